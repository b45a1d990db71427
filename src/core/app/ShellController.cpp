/*
 * Builds the one web page of the shell, wires it to the bridge and the coordinator, and decides
 * for each path whether a native page or the web view shows it. A path from the page, the
 * coordinator or the app goes through load; a web path goes on to performLoad, which trades a
 * stored session for a one-time address when it can and otherwise loads the target as it is. Two
 * generation counters let a waiting load notice a sign-out or a newer load. Work that needs a
 * started controller waits in a process-wide list until releaseHeldWork.
 */
#include "app/ShellController.h"

#include "app/ShellBridge.h"
#include "app/ShellWebCoordinator.h"
#include "appcore/KeyStore.h"
#include "school/SchoolDocHandler.h"
#include "school/SchoolPlatformConnection.h"
#include "service/RestNetwork.h"
#include "service/ServiceRequest.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QColor>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <qcoronetworkreply.h>

#include <utility>
#include <vector>

namespace {

// Set at the end of the constructor; a later controller replaces an earlier one, and the pointer
// turns null when its controller is destroyed.
QPointer<ShellController> sharedController;
// The controller that has started its first load, and the work waiting for one.
QPointer<ShellController> readyController;
std::vector<std::pair<QPointer<QObject>, std::function<void(ShellController&)>>> heldWork;
// Belongs to the process, not to a controller, so it survives the shell being rebuilt during a
// sign-in.
bool awaitingOAuth = false;

// Query values escaped whole, "+", "&" and "=" included.
QString queryPair(const QString& name, const QString& value) {
    // Only the value is escaped, so names must be plain literals. "a+b&c" becomes "a%2Bb%26c".
    return name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

}  // namespace

ShellController::ShellController(QObject* parent) : QObject(parent) {
    m_coordinator = new ShellWebCoordinator(this);
    connect(m_coordinator, &ShellWebCoordinator::dispatchRequested, this,
            &ShellController::dispatchRequested);
    connect(m_coordinator, &ShellWebCoordinator::overlayRequested, this, &ShellController::overlayRequested);
    connect(m_coordinator, &ShellWebCoordinator::pathRequested, this, &ShellController::load);
    // Each finished load may have changed the session cookie, so the key store is brought level
    // with it here.
    connect(m_coordinator, &ShellWebCoordinator::loadFinished, this,
            &ShellController::syncWebsiteSessionIntoKeyStore);
    QWebEngineProfile* webProfile = profile();

    auto* page = new ShellWebPage(webProfile, m_coordinator);
    m_page.reset(page);
    page->setBackgroundColor(QColor(10, 12, 13));

    // The bridge: reply handlers, one-way messages, and the scripts that define them.
    QPointer<QWebEnginePage> guardedPage(page);
    // The URL is read when a message arrives, not now, and is empty once the page has gone, so the
    // bridge has no page host to accept.
    m_bridge = new ShellBridge([guardedPage] { return guardedPage ? guardedPage->url() : QUrl(); }, this);
    m_imageTextHandler = new ImageTextHandler(this);
    m_schoolDocHandler = new SchoolDocHandler(this);
    m_schoolNotificationsHandler = new SchoolNotificationsHandler(this);
    m_bridge->addReplyHandler(
        QStringLiteral("recognizeImageText"),
        [handler = QPointer(m_imageTextHandler)](const QJsonValue& body, ShellBridge::Reply reply) {
            if (handler) handler->handle(body, std::move(reply));
        });
    m_bridge->addReplyHandler(
        QStringLiteral("schoolDoc"),
        [handler = QPointer(m_schoolDocHandler)](const QJsonValue& body, ShellBridge::Reply reply) {
            if (handler) handler->handle(body, std::move(reply));
        });
    m_bridge->addReplyHandler(
        QStringLiteral("setSchoolNotifications"),
        [handler = QPointer(m_schoolNotificationsHandler)](const QJsonValue& body, ShellBridge::Reply reply) {
            if (handler) handler->handle(body, std::move(reply));
        });
    m_messageHandler = new ShellMessageHandler(*this, this);
    m_bridge->setMessageHandler(
        ShellMessageHandler::names(),
        [handler = QPointer(m_messageHandler)](const QString& name, const QJsonValue& body) {
            if (handler) handler->receive(name, body);
        });
    connect(m_messageHandler, &ShellMessageHandler::dispatchRequested, this,
            &ShellController::dispatchRequested);
    connect(m_messageHandler, &ShellMessageHandler::overlayRequested, this,
            &ShellController::overlayRequested);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QString::fromLatin1(ShellBridge::channelName), m_bridge);
    page->setWebChannel(m_channel, QWebEngineScript::MainWorld);

    QWebEngineScript bridgeScript;
    bridgeScript.setName(QStringLiteral("orvanta-bridge"));
    // Must come after the handlers are registered: the script source is built from the names the
    // bridge knows at this moment.
    bridgeScript.setSourceCode(m_bridge->bridgeScriptSource());
    bridgeScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The same world as the channel above; in another one the script would find no channel
    // transport and the page would not see what it defines.
    bridgeScript.setWorldId(QWebEngineScript::MainWorld);
    bridgeScript.setRunsOnSubFrames(false);
    page->scripts().insert(bridgeScript);

    QWebEngineScript routeScript;
    routeScript.setName(QStringLiteral("orvanta-routes"));
    routeScript.setSourceCode(ShellBridge::routeInterceptionScriptSource());
    routeScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    routeScript.setWorldId(QWebEngineScript::MainWorld);
    routeScript.setRunsOnSubFrames(false);
    page->scripts().insert(routeScript);

    mirrorCookies(webProfile->cookieStore());

    m_hasAccount = KeyStore::loadSessionToken().has_value();
    // Set last, so shared() cannot hand out a controller that is still being built.
    sharedController = this;
}

ShellController::~ShellController() {
    // The page goes before the channel and the bridge it talks to.
    m_page.reset();
}

ShellController* ShellController::shared() {
    return sharedController.data();
}

// Context counts only for held work: a null one is dropped at release, while the immediate branch
// runs without looking at it.
void ShellController::whenReady(QObject* context, std::function<void(ShellController&)> work) {
    if (readyController && readyController == sharedController) {
        work(*readyController);
        return;
    }
    heldWork.emplace_back(context, std::move(work));
}

void ShellController::releaseHeldWork() {
    readyController = this;
    // The list is emptied before any step runs, so a step that calls whenReady cannot disturb the
    // loop. A step skipped below is not kept for later.
    auto work = std::exchange(heldWork, {});
    for (auto& [context, step] : work) {
        if (context && sharedController == this) step(*this);
    }
}

bool ShellController::awaitingOAuthCallback() {
    return awaitingOAuth;
}

void ShellController::setAwaitingOAuthCallback(bool awaiting) {
    awaitingOAuth = awaiting;
}

QWebEngineProfile* ShellController::profile() {
    // Owned by the application object, so it goes after every page of the run.
    static QPointer<QWebEngineProfile> shellProfile;
    // Made on first use, so the application object must exist by then. The name is what makes the
    // profile keep its data on disk.
    if (!shellProfile) {
        shellProfile = new QWebEngineProfile(QStringLiteral("Orvanta"), QCoreApplication::instance());
        shellProfile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        // A scheme the engine cannot load reaches the page's navigation policy only from a
        // click, and the engine opens it on the desktop only when the policy accepts it, which
        // the policy never does (it opens mailto: and tel: itself). Refusing such schemes
        // outright would skip the policy and lose mail and phone links, so the engine's
        // click-only rule stays, set here so that no default can widen it.
        // A failed load shows the app's own offline notice; the engine's error page would
        // show through it.
        shellProfile->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        shellProfile->settings()->setUnknownUrlSchemePolicy(
            QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
    }
    return shellProfile;
}

QUrl ShellController::base() {
    return service::RestNetwork::baseURL();
}

QWebEnginePage* ShellController::page() const {
    return m_page.get();
}

void ShellController::setHasAccount(bool hasAccount) {
    // Setting the same value again emits nothing, so listeners hear real changes only.
    if (m_hasAccount == hasAccount) return;
    m_hasAccount = hasAccount;
    emit hasAccountChanged();
}

void ShellController::load(const QString& path) {
    if (NativeWorkspaceNavigation::route(path)) {
        QPointer<ShellController> self(this);
        // Load can be called straight from a signal of the page's navigation, so the native page
        // opens from the event loop once that call has returned. This branch leaves m_lastPath and
        // a web load still in flight as they are.
        QTimer::singleShot(0, this, [self, path] {
            if (!self) return;
            self->syncWebsiteSessionIntoKeyStore();
            NativeWorkspaceNavigation::shared().openNativePath(path);
        });
        return;
    }
    NativeWorkspaceNavigation& navigation = NativeWorkspaceNavigation::shared();
    navigation.setHistory({});
    navigation.setShowing(false);
    m_lastPath = path;
    performLoad(path);
}

// Runs at once up to the co_await and carries on after load has dropped the task. The path is
// taken by value because the caller's string may be gone by then.
QCoro::Task<void> ShellController::performLoad(QString path) {
    QPointer<ShellController> self(this);
    const quint64 generation = m_signOutGeneration;
    const QUrl baseUrl = base();
    const QString absolute = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    const QUrl target = baseUrl.resolved(QUrl(absolute));
    // Checked before the counter moves, so a path that gives no usable URL does not cancel a load
    // already waiting. If load A takes 1 and load B takes 2 meanwhile, A resumes, sees 1 against 2
    // and stops.
    if (!target.isValid() || target.isRelative()) co_return;
    // A later load wins over this one while this one waits for its session exchange.
    const quint64 load = ++m_loadGeneration;

    installAppModeCookie();
    // Captures this unguarded, so after the co_await it may be called only past the check of self.
    const auto loadDirectly = [this, target] { m_page->load(target); };

    const service::ServiceRequest session(KeyStore::loadSessionToken());
    if (!session.hasSession()) {
        loadDirectly();
        co_return;
    }

    const QNetworkRequest request =
        session.to(service::ServiceRequest::below(baseUrl, QStringLiteral("api/native/web-session")));
    QNetworkReply* reply = service::RestNetwork::start(request, "POST", std::nullopt);
    co_await reply;
    // Comes before the early returns so that they free the reply too. Deletion waits for the event
    // loop, and nothing below suspends again, so the reply can still be read.
    reply->deleteLater();
    if (!self || generation != m_signOutGeneration) co_return;  // a sign-out came in between
    if (load != m_loadGeneration) co_return;

    // Any answer with a string "code" counts, whatever its status.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // Without an HTTP status the request never got an answer; the empty body then yields no code
    // and the target is loaded directly. {"code":7} ends the same way, as the code must be a
    // string.
    const QJsonDocument body = QJsonDocument::fromJson(answered ? reply->readAll() : QByteArray());
    const QJsonValue code = body.isObject() ? body.object().value(QStringLiteral("code")) : QJsonValue();
    if (!code.isString()) {
        loadDirectly();
        co_return;
    }
    // For code "k1" and path "/chat?x=1" the query is "code=k1&next=%2Fchat%3Fx%3D1", so the
    // path's own "?" and "=" stay inside next. The text is already escaped, and StrictMode takes
    // it as it stands.
    QUrl exchange = service::ServiceRequest::below(baseUrl, QStringLiteral("native-session"));
    exchange.setQuery(queryPair(QStringLiteral("code"), code.toString()) + QLatin1Char('&') +
                          queryPair(QStringLiteral("next"), path),
                      QUrl::StrictMode);
    m_page->load(exchange);
}

// Sign-out removes this cookie, so each web load sets it again. It has no expiry date, which makes
// it a session cookie.
void ShellController::installAppModeCookie() {
    const QUrl origin = base();
    QNetworkCookie cookie(appModeCookieName, "mac");
    cookie.setPath(QStringLiteral("/"));
    profile()->cookieStore()->setCookie(cookie, origin);
}

// Platform "A&B" and school "North High" give
// "/dashboard?view=dispatch&schoolPlatform=A%26B&schoolName=North%20High"; a missing or empty
// school label leaves schoolName out.
void ShellController::showSchoolConnection(const SchoolPlatformConnection& connection) {
    QString text = queryPair(QStringLiteral("view"), QStringLiteral("dispatch")) + QLatin1Char('&') +
                   queryPair(QStringLiteral("schoolPlatform"), connection.platformLabel);
    if (connection.schoolLabel && !connection.schoolLabel->isEmpty()) {
        text += QLatin1Char('&') + queryPair(QStringLiteral("schoolName"), *connection.schoolLabel);
    }
    load(QStringLiteral("/dashboard?") + text);
}
