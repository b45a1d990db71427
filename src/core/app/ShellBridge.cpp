/*
 * Carries calls from the page's JavaScript to the app over Qt WebChannel and brings answers back.
 * The injected script gives the page window.webkit.messageHandlers: one-way names arrive in
 * post(), names with a reply in request(), whose answer returns through the replied signal under
 * the id the page chose. Both turn calls away unless the main frame shows an internal host.
 * ShellMessageHandler turns one-way messages into work for the shell, the school watcher and
 * Dispatch, while the last two handlers answer requests. Handlers must be registered before
 * bridgeScriptSource() is called, because it writes their names into the script.
 */
#include "app/ShellBridge.h"

#include "app/NativeRoutes.h"
#include "app/ShellController.h"
#include "app/ShellHosts.h"
#include "common/LogCategories.h"
#include "dispatch/DispatchModeService.h"
#include "overlay/OCR.h"
#include "school/NativeMacSchoolNotifications.h"
#include "school/SchoolWatcherService.h"
#include "school/WatcherRuntimeInstaller.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <qcorotask.h>

namespace {

// Compact JSON is also a valid JavaScript array literal, for example
// ["openDispatch","openScrivane"], so the scripts can take it in as code with its quoting done.
QString jsonArrayOf(const QStringList& names) {
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
}

// Runs `work` on the event loop once the page's call has returned.
void later(std::function<void()> work) {
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(work));
}

}  // namespace

// Takes a function rather than an address, so each check asks where the main frame is at that
// moment.
ShellBridge::ShellBridge(std::function<QUrl()> mainFrameUrl, QObject* parent)
    : QObject(parent), m_mainFrameUrl(std::move(mainFrameUrl)) {}

void ShellBridge::addReplyHandler(const QString& name, ReplyHandler handler) {
    // Adding a name a second time replaces its earlier handler.
    m_replyHandlers[name] = std::move(handler);
}

void ShellBridge::setMessageHandler(const QStringList& names, MessageHandler handler) {
    // One handler serves all the listed names, and a second call replaces both the list and the
    // handler.
    m_messageNames = names;
    m_messageHandler = std::move(handler);
}

QStringList ShellBridge::replyHandlerNames() const {
    QStringList names;
    for (const auto& [name, handler] : m_replyHandlers) names << name;
    return names;
}

bool ShellBridge::mainFrameIsInternal() const {
    // Without a callback the address is empty; its scheme then matches neither test and the answer
    // is no.
    const QUrl url = m_mainFrameUrl ? m_mainFrameUrl() : QUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return false;
    return ShellHosts::isInternal(url.host());
}

void ShellBridge::post(const QString& name, const QJsonValue& body) {
    // A one-way call has no answer, so the page is not told when its message is dropped here or by
    // the next test.
    if (!m_messageHandler || !m_messageNames.contains(name)) return;
    if (!mainFrameIsInternal()) return;
    m_messageHandler(name, body);
}

void ShellBridge::request(const QString& id, const QString& name, const QJsonValue& body) {
    QPointer<ShellBridge> self(this);
    // The error text decides the outcome: when it is not empty the result is replaced by an empty
    // value, and the script rejects the promise with that text. Handlers may answer long after the
    // call, so the bridge is held by a QPointer and a late answer is dropped once it is gone.
    const auto answer = [self, id](const QJsonValue& result, const QString& error) {
        if (self) emit self->replied(id, error.isEmpty() ? result.toVariant() : QVariant(), error);
    };
    const auto handler = m_replyHandlers.find(name);
    // An unknown name and a page outside the internal hosts get the same answer. Replying, rather
    // than just returning, keeps the page's promise from staying pending.
    if (handler == m_replyHandlers.end() || !mainFrameIsInternal()) {
        answer(QJsonValue(), QStringLiteral("bad_request"));
        return;
    }
    // Each handler answers exactly once; a second answer finds no promise on the page.
    handler->second(body, answer);
}

QString ShellBridge::bridgeScriptSource() const {
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (channelScript.open(QIODevice::ReadOnly)) source = QString::fromUtf8(channelScript.readAll());
    // The leading semicolon keeps the opening parenthesis from joining the end of qwebchannel.js
    // as a call. Calls made before the channel is ready wait in `queued` and then run in order. An
    // id is a text made for this document plus a counter, such as "k3f9:1" and "k3f9:2", so an
    // answer meant for an earlier document finds no entry in `waiting` and is ignored. A missing
    // value is sent as null.
    source += QStringLiteral(R"JS(
;(function () {
  'use strict';
  if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
  var oneWay = %1;
  var withReply = %2;
  var bridge = null;
  var queued = [];
  var waiting = {};
  var document_ = Math.random().toString(36).slice(2) + Date.now().toString(36);
  var counter = 0;
  function send(call) { if (bridge) call(bridge); else queued.push(call); }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.%3;
    bridge.replied.connect(function (id, result, error) {
      var pending = waiting[id];
      if (!pending) return;
      delete waiting[id];
      if (error) pending.reject(error); else pending.resolve(result);
    });
    queued.splice(0).forEach(function (call) { call(bridge); });
  });
  function body(value) { return value === undefined ? null : value; }
  var handlers = {};
  oneWay.forEach(function (name) {
    handlers[name] = { postMessage: function (value) { var b = body(value); send(function (o) { o.post(name, b); }); } };
  });
  withReply.forEach(function (name) {
    handlers[name] = {
      postMessage: function (value) {
        var b = body(value);
        return new Promise(function (resolve, reject) {
          var id = document_ + ':' + (++counter);
          waiting[id] = { resolve: resolve, reject: reject };
          send(function (o) { o.request(id, name, b); });
        });
      }
    };
  });
  Object.freeze(handlers);
  window.webkit = Object.freeze({ messageHandlers: handlers });
})();
)JS")
                  .arg(jsonArrayOf(m_messageNames), jsonArrayOf(replyHandlerNames()),
                       QString::fromLatin1(channelName));
    return source;
}

QString ShellBridge::routeInterceptionScriptSource() {
    // Listens in the capture phase, ahead of handlers on the link itself. Only plain left clicks
    // on same-origin links count; new-tab, download and modified clicks stay with the browser. The
    // path alone is compared with the routes, but the query goes along: with "/dashboard" in the
    // list, "/dashboard?view=week" is posted whole, while view=dispatch is left to the page. The
    // default action is cancelled only after the handler is found, so without the bridge the link
    // works as usual.
    return QStringLiteral(R"JS(
(function () {
  var routes = new Set(%1);
  document.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0) return;
    if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
    var start = event.target instanceof Element ? event.target : (event.target && event.target.parentElement);
    var link = start && start.closest ? start.closest('a[href]') : null;
    if (!link || link.getAttribute('target') === '_blank' || link.hasAttribute('download')) return;
    var url;
    try { url = new URL(link.getAttribute('href'), window.location.href); } catch (e) { return; }
    if (url.origin !== window.location.origin || !routes.has(url.pathname)) return;
    if (url.pathname === '/dashboard' && url.searchParams.get('view') === 'dispatch') return;
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (!handlers || !handlers.openNativeStudentFeature) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    handlers.openNativeStudentFeature.postMessage(url.pathname + url.search);
  }, true);
})();
)JS")
        .arg(jsonArrayOf(NativeRoutes::nativeStudentFeatureRoutes()));
}

// --- one-way messages ---

ShellMessageHandler::ShellMessageHandler(ShellController& shell, QObject* parent)
    : QObject(parent), m_shell(&shell) {}

// Each name here has a branch of its own in receive(), and receive() ignores any other name. A new
// message needs both.
const QStringList& ShellMessageHandler::names() {
    static const QStringList all{
        QStringLiteral("openScrivane"),
        QStringLiteral("openDispatch"),
        QStringLiteral("openNativeStudentFeature"),
        QStringLiteral("clearNativeSession"),
        QStringLiteral("openSchoolPlatform"),
        QStringLiteral("getSchoolPlatformStatus"),
        QStringLiteral("getSchoolRuntimeStatus"),
        QStringLiteral("getDispatchStatus"),
        QStringLiteral("setDispatchAlwaysOn"),
    };
    return all;
}

// Bodies are checked at once, but the work goes through later(), so the page's call has returned
// before the shell loads another page or opens a window. By then the shell or this handler may be
// gone, which is why the queued work holds QPointers and tests them.
void ShellMessageHandler::receive(const QString& name, const QJsonValue& body) {
    if (name == QLatin1String("openScrivane")) {
        later([self = QPointer(this)] {
            if (self) emit self->overlayRequested();
        });
    } else if (name == QLatin1String("openDispatch")) {
        later([self = QPointer(this)] {
            if (self) emit self->dispatchRequested();
        });
    } else if (name == QLatin1String("openNativeStudentFeature")) {
        // The path comes from the page, so anything but a string that isAcceptablePath() admits is
        // dropped before it can reach load().
        if (!body.isString() || !isAcceptablePath(body.toString())) return;
        later([path = body.toString(), shell = m_shell] {
            if (shell) shell->load(path);
        });
    } else if (name == QLatin1String("clearNativeSession")) {
        later([shell = m_shell] {
            if (shell) shell->clearSessionAndShowWelcome();
        });
    } else if (name == QLatin1String("openSchoolPlatform")) {
        if (!body.isObject()) return;
        later([object = body.toObject(), self = QPointer(this)] {
            if (self) self->openSchoolPlatform(object);
        });
    } else if (name == QLatin1String("getSchoolPlatformStatus")) {
        later([shell = m_shell] {
            if (shell) shell->emitSchoolPlatformStatus();
        });
    } else if (name == QLatin1String("getSchoolRuntimeStatus")) {
        later([shell = m_shell] {
            // Called before the status is sent, so the page hears the state after this request and
            // not before it.
            WatcherRuntimeInstaller::shared().ensureInstalled();
            if (shell) shell->emitSchoolRuntimeStatus();
        });
    } else if (name == QLatin1String("getDispatchStatus")) {
        later([shell = m_shell] {
            if (shell) shell->emitDispatchStatus();
        });
    } else if (name == QLatin1String("setDispatchAlwaysOn")) {
        // Only a JSON boolean counts: 1 or the text "true" is ignored.
        if (!body.isBool()) return;
        later([on = body.toBool(), shell = m_shell] {
            // The page hears back once the sleep lock is settled, so "isActive" is already true.
            [](bool value, QPointer<ShellController> target) -> QCoro::Task<void> {
                // The value and the shell are parameters, not captures: the coroutine keeps its
                // parameters across the wait, whereas captures would vanish with the temporary
                // lambda.
                co_await DispatchModeService::shared().setAlwaysOn(value);
                if (target) target->emitDispatchStatus();
            }(on, shell);
        });
    }
}

// The text in "mode" picks the window to open. Any other or missing mode falls through to a direct
// sign-in, which needs "platform" and "loginUrl" as strings. Onboarding, reconnect and learn tell
// the page whether the window opened; discover and the direct sign-in only log a failure.
void ShellMessageHandler::openSchoolPlatform(const QJsonObject& body) {
    SchoolWatcherService& watcher = SchoolWatcherService::shared();
    const QJsonValue mode = body.value(QStringLiteral("mode"));
    const QString modeName = mode.isString() ? mode.toString() : QString();
    const auto opened = [shell = m_shell](bool ok) {
        if (!shell) return;
        if (ok) {
            shell->emitSchoolBrowserOpened();
        } else {
            shell->emitSchoolBrowserOpenFailed();
        }
    };

    if (modeName == QLatin1String("discover")) {
        try {
            // The callback holds the shell and not this handler, so a connection found later still
            // arrives if the handler is gone. It is copied into the queued work, and an empty one
            // changes nothing.
            watcher.openDiscovery([shell = m_shell](std::optional<SchoolPlatformConnection> connection) {
                if (!connection) return;
                later([connection = *connection, shell] {
                    if (shell) {
                        shell->showSchoolConnection(connection);
                        shell->emitSchoolPlatformStatus();
                    }
                });
            });
        } catch (const std::exception&) {
            qCWarning(common::lcApp) << "the school connection window could not be opened";
        }
        return;
    }
    if (modeName == QLatin1String("onboarding")) {
        try {
            // Opens the same window as discover, but a found connection is reported to the page
            // instead of being shown by the shell.
            watcher.openDiscovery([shell = m_shell](std::optional<SchoolPlatformConnection> connection) {
                if (!connection) return;
                later([connection = *connection, shell] {
                    if (shell) {
                        shell->emitSchoolBrowserConnected(connection);
                        shell->emitSchoolPlatformStatus();
                    }
                });
            });
        } catch (const std::exception&) {
            qCWarning(common::lcApp) << "the school connection window for onboarding could not be opened";
            opened(false);
            return;
        }
        // Stands after the try block, so it is reached only when opening did not throw.
        opened(true);
        return;
    }
    if (modeName == QLatin1String("reconnect")) {
        try {
            // The status is sent when the watcher calls back, not when the window opens.
            watcher.openReconnect([shell = m_shell] {
                later([shell] {
                    if (shell) shell->emitSchoolPlatformStatus();
                });
            });
        } catch (const std::exception&) {
            qCWarning(common::lcApp) << "the school reconnection window could not be opened";
            opened(false);
            return;
        }
        opened(true);
        return;
    }
    if (modeName == QLatin1String("learn")) {
        try {
            watcher.openLearning();
        } catch (const std::exception&) {
            qCWarning(common::lcApp) << "the school learning window could not be opened";
            opened(false);
            return;
        }
        opened(true);
        // openLearning() is given no callback, so the status is sent straight away.
        if (m_shell) m_shell->emitSchoolPlatformStatus();
        return;
    }

    const QJsonValue platform = body.value(QStringLiteral("platform"));
    const QJsonValue loginUrl = body.value(QStringLiteral("loginUrl"));
    if (!platform.isString() || !loginUrl.isString()) return;
    // Strict parsing refuses a malformed address, such as one with a bare space in its path,
    // instead of repairing it.
    const QUrl url(loginUrl.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty()) return;
    try {
        watcher.openLogin(platform.toString(), url, [] {});
    } catch (const std::exception&) {
        qCWarning(common::lcApp) << "the school sign-in window could not be opened";
    }
}

// --- reply handlers ---

void ImageTextHandler::handle(const QJsonValue& body, ShellBridge::Reply reply) {
    QImage image;
    // The limit is tested first, so no image is decoded while maximumInFlight recognitions are
    // running. The image then stays null, and the page gets the same error as for a body that is
    // not text or cannot be decoded.
    if (m_inFlight < maximumInFlight) image = decodeImage(body.isString() ? body.toString() : QString());
    if (image.isNull()) {
        reply(QJsonValue(), QStringLiteral("unreadable_image"));
        return;
    }
    // Counted before the coroutine starts, since that may run to its end at once and take the
    // count down again.
    ++m_inFlight;
    [](QImage picture, ShellBridge::Reply answer, QPointer<ImageTextHandler> self) -> QCoro::Task<void> {
        QString text;
        bool failed = false;
        try {
            text = co_await OCR::recognizeText(std::move(picture));
        } catch (const platform::TextRecognitionError& error) {
            // The recogniser's messages say what failed, never what it read.
            qCWarning(common::lcApp) << "text recognition for the page failed:" << error.what();
            failed = true;
        } catch (const std::exception&) {
            qCWarning(common::lcApp) << "text recognition for the page failed";
            failed = true;
        }
        // Lowered on success and on failure alike, and before the answer, so a page that sends its
        // next image on hearing back finds the place free.
        if (self) --self->m_inFlight;
        if (failed) {
            answer(QJsonValue(), QStringLiteral("ocr_failed"));
        } else {
            answer(QJsonValue(text), QString());
        }
    }(std::move(image), std::move(reply), QPointer<ImageTextHandler>(this));
}

void SchoolNotificationsHandler::handle(const QJsonValue& body, ShellBridge::Reply reply) {
    // Only an explicit false turns notifications off: {"enabled": false} does, while {}, null or
    // {"enabled": 0} leaves the value at true.
    bool enabled = true;
    const QJsonValue value =
        body.isObject() ? body.toObject().value(QStringLiteral("enabled")) : QJsonValue();
    if (value.isBool()) enabled = value.toBool();
    [](bool on, ShellBridge::Reply answer) -> QCoro::Task<void> {
        const NativeMacSchoolNotifications::State state =
            co_await NativeMacSchoolNotifications::setEnabled(on);
        // Reports the state setEnabled() returned, which need not be the one asked for. A missing
        // note is sent as empty text, so both keys are present in each answer.
        answer(QJsonObject{{QStringLiteral("enabled"), state.on},
                           {QStringLiteral("note"), state.note.value_or(QString())}},
               QString());
    }(enabled, std::move(reply));
}
