// The web shell against the fake service, in a real web engine: the fixture the web-shell tests share.
#pragma once

#include "FakeDesktopOpener.h"
#include "FakeFilePicker.h"
#include "FakeOrvantaService.h"
#include "FakeSecretStore.h"
#include "OddFiles.h"
#include "TestHome.h"
#include "Wait.h"
#include "app/AppDelegate.h"
#include "app/LiveCollaborators.h"
#include "app/NativeStudentFeaturesView.h"
#include "app/ShellBridge.h"
#include "app/ShellController.h"
#include "app/ShellView.h"
#include "app/ShellWebCoordinator.h"
#include "app/SingleInstance.h"
#include "appcore/AppNotifications.h"
#include "appcore/AppSettings.h"
#include "appcore/KeyStore.h"
#include "common/AtomicFile.h"
#include "common/TemporaryFolder.h"
#include "common/UserDefaults.h"
#include "dispatch/DispatchModeService.h"
#include "overlay/FeedbackEngine.h"
#include "overlay/UsageStore.h"
#include "platform/Notifications.h"
#include "platform/Services.h"
#include "platform/TextRecognizer.h"
#include "school/LibreOffice.h"
#include "school/SchoolDocHandler.h"
#include "school/SchoolPlatformStatus.h"
#include "school/WatcherRuntimeInstaller.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace webshell {

using testsupport::FakeOrvantaService;
using testsupport::ReplyGate;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

// Addresses handed to the desktop (the default browser or a scheme's handler).
class ExternalOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Qt calls this by the name "open" given to setUrlHandler, so it has to stay a slot taking one
    // QUrl. It only records the address, in order of arrival, so no browser or mail program starts
    // during a test.
    void open(const QUrl& url) { opened << url; }
};

// One instance serves the whole suite and SetUp does not empty it, so posted keeps the requests of
// earlier tests. A test therefore takes posted.size() first and compares against that, not against
// zero.
class FakeNotifications final : public platform::Notifications {
public:
    void post(const platform::NotificationRequest& request) override { posted << request; }
    // Plays the user's click on a notification: whoever is connected to activated gets userInfo as
    // if the desktop had sent it.
    void tap(const QVariantMap& userInfo) { emit activated(userInfo); }
    QList<platform::NotificationRequest> posted;
};

// Builds the main page with the address of the foreign frame put in for its one marker. The script
// keeps what happens in window globals that the fixture polls: events collects the app's events,
// with a missing detail stored as null because JSON would drop an undefined one, and call files
// the answer or error of a handler under the caller's key once the promise settles.
inline QByteArray page(const QString& foreignFrameUrl) {
    return QStringLiteral(R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Orvanta test page</title></head>
<body style="background:#0b0d0e;color:#f1f4f3;font:18px sans-serif;margin:40px">
<h1 id="title">Orvanta test page</h1>
<p>Served by the fake service for the web shell's tests.</p>
<p><a id="practice" href="/tools/practice?topic=waves&amp;level=hl">Practice</a>
 · <a id="dispatch" href="/dashboard?view=dispatch">Dispatch</a>
 · <a id="blank" target="_blank" href="/today">Today in a new tab</a>
 · <a id="mail" href="mailto:help@example.org">Mail</a></p>
<script>
// Before the frame: a frame that loads and posts before the parser gets past it still reports.
window.frameReport = null;
window.addEventListener('message', function (e) { window.frameReport = e.data; });
</script>
<iframe id="foreign" style="width:400px;height:60px;border:1px solid #333" src="%1"></iframe>
<script>
window.events = [];
['orvanta:school-platform-status', 'orvanta:school-runtime-status', 'orvanta:dispatch-status',
 'orvanta:school-browser-opened', 'orvanta:school-browser-open-failed', 'orvanta:school-browser-connected',
 'orvanta-analytics-consent-change'].forEach(function (name) {
  window.addEventListener(name, function (e) { window.events.push({ name: name, detail: e.detail === undefined ? null : e.detail }); });
});
window.replies = {};
window.call = function (key, name, body) {
  window.webkit.messageHandlers[name].postMessage(body).then(
    function (r) { window.replies[key] = { result: r }; },
    function (e) { window.replies[key] = { error: String(e) }; });
};
</script></body></html>)HTML")
        .arg(foreignFrameUrl)
        .toUtf8();
}

// Reports what a frame of another origin can reach. Reading a property of a cross-origin parent
// throws, which gives "blocked", and the attempt to post to a handler sets posted to true or
// false. The report goes to the parent with target "*", as the frame does not know the parent's
// origin, and ends up in window.frameReport.
inline const QByteArray foreignFrame = R"HTML(<!doctype html><html><body><script>
var report = { webkit: typeof window.webkit, qt: typeof window.qt, parentWebkit: 'none' };
try { report.parentWebkit = typeof parent.webkit; } catch (e) { report.parentWebkit = 'blocked'; }
try { window.webkit.messageHandlers.openNativeStudentFeature.postMessage('/today'); report.posted = true; } catch (e) { report.posted = false; }
parent.postMessage(report, '*');
</script>foreign frame</body></html>)HTML";

// Each test gets a fresh fixture with its own two services, opener and delegate, while the secret
// store and the notifications are shared by the suite. A test first adds any replies of its own to
// m_service, then calls launch() and waitForPage(); the helpers that touch the page work only
// after that, since m_view is null until the launch.
class WebShell : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto store = std::make_unique<testsupport::FakeSecretStore>();
        // The plain pointer is taken before the move, which leaves store empty. Services owns the
        // object from then on, so s_keyring is good only while this store stays installed; the
        // same goes for s_notifications below.
        s_keyring = store.get();
        platform::Services::instance().setSecretStore(std::move(store));
        auto notifications = std::make_unique<FakeNotifications>();
        s_notifications = notifications.get();
        platform::Services::instance().setNotifications(std::move(notifications));
        // The shell's school messages meet a computer without the watcher runtime, so no
        // sign-in starts a real watcher here.
        WatcherRuntimeInstaller::setBundledRootForTesting(testsupport::testHome() +
                                                          QStringLiteral("/no-runtime"));
    }

    void SetUp() override {
        testsupport::resetUserDefaults();
        (void)s_keyring->remove(sessionKey());
        m_service.becomeBaseUrl();
        m_service.trustInQtDefaultConfiguration();
        // The SHA-256 digests of both fake services' certificates. The acceptor compares them with
        // the digest of the first certificate in the chain and refuses an empty chain or any other
        // certificate. It holds the list by value because it is called long after SetUp has
        // returned.
        const QList<QByteArray> accepted{m_service.certificateSha256(), m_foreign.certificateSha256()};
        ShellWebPage::setCertificateAcceptor([accepted](const QWebEngineCertificateError& error) {
            const QList<QSslCertificate> chain = error.certificateChain();
            return !chain.isEmpty() && accepted.contains(QCryptographicHash::hash(
                                           chain.first().toDer(), QCryptographicHash::Sha256));
        });
        for (const char* scheme : {"https", "http", "mailto"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_opener, "open");
        }
        // Set through a static function, so a value left by an earlier test could otherwise reach
        // this one.
        ShellController::setAwaitingOAuthCallback(false);

        const QByteArray html = page(m_foreign.baseUrl() + QStringLiteral("/frame"));
        // All these paths serve the same markup, so a test can tell them apart only by the
        // address, not by title or content.
        for (const char* path : {"/desktop-entry", "/chat", "/onboarding", "/profile/setup", "/reports"}) {
            m_service.on("GET", QString::fromLatin1(path), ScriptedReply::text(200, html, "text/html"));
        }
        m_foreign.on("GET", QStringLiteral("/frame"), ScriptedReply::text(200, foreignFrame, "text/html"));
        // Together with the next route this plays the sign-in exchange: a code is handed out here,
        // then /native-session sets the cookie and moves on to "next". Its script adds a leading
        // slash only where one is lacking, so "chat" becomes "/chat" and "/chat" stays as it is.
        // The cookie is HttpOnly, hence out of reach for page scripts; hasCookie() looks for it on
        // the shell's side.
        m_service.on("POST", QStringLiteral("/api/native/web-session"),
                     ScriptedReply::json(200, R"({"code":"mint-code-1"})"));
        // The web app's side of the exchange: its session cookie, then on to "next".
        m_service.on("GET", QStringLiteral("/native-session"),
                     ScriptedReply::text(200,
                                         "<script>location.replace(new URLSearchParams(location.search)"
                                         ".get('next').replace(/^(?!\\/)/, '/'))</script>",
                                         "text/html")
                         .withHeader("Set-Cookie", "ov_session=web-token; Path=/; Secure; HttpOnly"));

        clearCookies();
        NativeWorkspaceNavigation::shared().returnToWebApp();
        NativeWorkspaceNavigation::shared().setSelection(NativeWorkspaceTab::today);
    }

    void TearDown() override {
        // The delegate goes first, so whatever it still does while closing meets the acceptor, the
        // address recorder and the fake services. From here on m_view must not be used.
        m_delegate.reset();
        ShellWebPage::setCertificateAcceptor({});
        for (const char* scheme : {"https", "http", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        NativeWorkspaceNavigation::shared().returnToWebApp();
    }

    // Built from the app's own KeyStore constants, so that SetUp clears and storedToken() reads
    // the very entry the app uses.
    static platform::SecretKey sessionKey() {
        return {QString::fromLatin1(KeyStore::service), QString::fromLatin1(KeyStore::account)};
    }

    static void clearCookies() {
        QWebEngineCookieStore* store = ShellController::profile()->cookieStore();
        store->deleteAllCookies();
        // A throw-away page makes sure the deletion has gone through before the next test.
        // The flag outlives the probe: a probe that dies waiting runs its callback as it goes.
        auto done = std::make_shared<bool>(false);
        QWebEnginePage probe(ShellController::profile());
        probe.runJavaScript(QStringLiteral("1"), [done](const QVariant&) { *done = true; });
        // A failed ASSERT returns only from this function and SetUp carries on, but GoogleTest
        // then skips the test body, so no test runs with cookies left over.
        ASSERT_TRUE(waitUntil([&] { return *done; }));
    }

    // Launches the app's windows with recorded collaborators; the shell loads its first page.
    void launch() {
        startLaunch();
        // The shell makes its page once the window is on screen.
        ASSERT_TRUE(waitUntil([&] { return m_view->controller() != nullptr; }));
        ASSERT_EQ(ShellController::shared(), m_view->controller());
    }

    // The launch as far as the delegate takes it before the event loop runs again.
    void startLaunch() {
        AppDelegate::Collaborators c;
        // Makes a collaborator that does nothing but add its name to m_steps, which lets a test
        // check both which steps ran and in what order. The name is kept as a bare pointer, so
        // pass string literals only.
        const auto record = [this](const char* name) {
            return [this, name] { m_steps << QString::fromLatin1(name); };
        };
        c.migrateKeyStore = record("migrateKeyStore");
        c.installBrowserBridge = record("installBrowserBridge");
        c.registerLoginItem = record("registerLoginItem");
        c.ensureRuntimeInstalled = record("ensureRuntimeInstalled");
        c.startSchoolWatcher = record("startSchoolWatcher");
        c.startSchoolNotifications = record("startSchoolNotifications");
        c.startEngine = record("startEngine");
        c.startDispatch = record("startDispatch");
        // The same for collaborators that are awaited. The captures of a coroutine lambda live in
        // the lambda object, not in the coroutine's frame, so a co_await placed before the m_steps
        // line would need that object to be still alive afterwards.
        const auto recordStep = [this](const char* name) {
            return [this, name]() -> QCoro::Task<void> {
                m_steps << QString::fromLatin1(name);
                co_return;
            };
        };
        c.stopDispatch = recordStep("stopDispatch");
        c.stopSchoolWatcher = recordStep("stopSchoolWatcher");
        // Left empty so that a quit under test does not end the test process.
        c.exitApp = [] {};
        c.cancelSchoolMonitor = record("cancelSchoolMonitor");
        // Unlike the other collaborators this one also does the live work, against the fake
        // service. The step is recorded before the await, so finding it in m_steps means the sync
        // began, not that it finished.
        c.syncWebSession = [this]() -> QCoro::Task<void> {
            m_steps << QStringLiteral("syncWebSession");
            co_await AppDelegate::Collaborators::live().syncWebSession();
        };
        m_delegate = std::make_unique<AppDelegate>(std::move(c));
        m_delegate->applicationDidFinishLaunching();
        m_view = qobject_cast<ShellView*>(m_delegate->shellWindow()->centralWidget());
        ASSERT_NE(m_view, nullptr);
    }

    [[nodiscard]] ShellController* shell() const { return m_view->controller(); }
    [[nodiscard]] QWebEnginePage* webPage() const { return shell()->page(); }

    // A null query, the default, accepts any query; an empty but non-null string asks for a page
    // without one. Only the path and query are compared, not the host. The result carries
    // pageReport() on failure, so use it directly inside ASSERT_TRUE.
    [[nodiscard]] ::testing::AssertionResult waitForPage(const QString& path, const QString& query = {}) {
        const bool loaded = waitUntil(
            [&] {
                const QUrl url = webPage()->url();
                if (url.path() != path || (!query.isNull() && url.query() != query)) return false;
                // The cheap checks come first, and the script runs only once the address fits and
                // loading is over. Its limit is 5 seconds because a lost call uses up part of the
                // 60: with the default of 15, four lost calls would take it all.
                if (shell()->coordinator()->isLoading()) return false;
                // A call that meets a navigation may never answer; the loop then asks again.
                return evaluate(QStringLiteral("document.readyState"), 5000) == "complete";
            },
            60000);
        if (loaded) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "waiting for " << path.toStdString() << " " << pageReport();
    }

    // What a stalled page was doing: a failed wait then reads apart from any other failure.
    [[nodiscard]] std::string pageReport() const {
        const ShellWebCoordinator* coordinator = shell()->coordinator();
        QString report = QStringLiteral("on %1, isLoading %2, isOffline %3, render process %4; the service had")
                             .arg(webPage()->url().toString())
                             .arg(coordinator->isLoading())
                             .arg(coordinator->isOffline())
                             .arg(webPage()->renderProcessPid());
        // Holds the requests to m_service alone; those for the foreign frame are not listed.
        const std::vector<testsupport::RecordedRequest> requests = m_service.requests();
        if (requests.empty()) report += QStringLiteral(" no requests");
        for (const testsupport::RecordedRequest& request : requests) {
            // Both values go in with a single arg call, so a percent escape in the target, as in
            // "/a%20b", is not taken for a marker.
            report += QStringLiteral(" [%1 %2]").arg(QString::fromLatin1(request.method),
                                                   QString::fromLatin1(request.target));
        }
        return report.toStdString();
    }

    QVariant evaluate(const QString& script, int timeoutMs = 15000) const {
        // On the heap and shared with the callback, which may still run after this function has
        // given up. The optional tells "no answer yet" from an answer of undefined, which arrives
        // as an invalid QVariant. Callers cannot see that difference: a time-out returns an
        // invalid QVariant too.
        auto result = std::make_shared<std::optional<QVariant>>();
        // The main world is the one the page's own scripts run in, so window.events,
        // window.replies and window.call are visible here.
        webPage()->runJavaScript(script, QWebEngineScript::MainWorld,
                                 [result](const QVariant& value) { *result = value; });
        // A call that meets a navigation may never answer: then there is no value.
        if (!waitUntil([&] { return result->has_value(); }, timeoutMs)) return {};
        return **result;
    }

    QJsonValue json(const QString& expression) const {
        const QString text =
            evaluate(QStringLiteral("JSON.stringify(") + expression + QLatin1Char(')')).toString();
        // Qt's parser may refuse a bare value at the top level, so the text is wrapped in an array
        // and unwrapped again: 5 becomes [5] and comes back as 5. An undefined expression or a
        // time-out leaves "[]", and at(0) then gives an Undefined value rather than null.
        return QJsonDocument::fromJson("[" + text.toUtf8() + "]").array().at(0);
    }

    // Calls a reply handler from the page and waits for its promise to settle. A school document's
    // reply may wait for two runs of the office suite (a draft, then the original), each ended by
    // its own time-out at the latest; on a loaded machine one run can take a minute and more.
    QJsonObject callWithReply(const QString& name, const QString& bodyLiteral) {
        // The counter gives each call its own key, so a late answer to an earlier call to the same
        // handler is not taken for this one.
        const QString key = name + QString::number(++m_calls);
        // The body is pasted in as JavaScript source: a string needs its own quotes, and an object
        // is written as a literal.
        evaluate(QStringLiteral("window.call('%1', '%2', %3)").arg(key, name, bodyLiteral));
        const LibreOffice::Settings suite = LibreOffice::settings();
        // With a time-out of 60 s and a grace of 5 s, for example, this is 2 * 65 + 60 = 190 s.
        const auto waitMs = 2 * (suite.timeout + suite.killGrace) + std::chrono::minutes(1);
        // The entry is missing until the promise settles and an object afterwards, even if the
        // handler answered undefined. After a time-out the test fails but goes on, and the caller
        // gets an empty object.
        EXPECT_TRUE(waitUntil([&] { return json(QStringLiteral("window.replies['%1']").arg(key)).isObject(); },
                              int(waitMs.count())))
            << name.toStdString();
        return json(QStringLiteral("window.replies['%1']").arg(key)).toObject();
    }

    // Read afresh from the page each time. A navigation makes a new window, so events from the
    // page before are gone.
    QJsonArray events() const { return json(QStringLiteral("window.events")).toArray(); }
    // Waits for at least count events since the page loaded, not since this call: to wait for a
    // second one, pass 2.
    [[nodiscard]] bool waitForEvent(const QString& name, int count = 1) {
        return waitUntil([&] {
            int seen = 0;
            for (const QJsonValue& event : events()) seen += event[QStringLiteral("name")].toString() == name;
            return seen >= count;
        });
    }
    // The latest event of that name wins. The value is Undefined when there was none, and null
    // when the event had no detail.
    QJsonValue lastDetail(const QString& name) const {
        QJsonValue detail;
        for (const QJsonValue& event : events()) {
            if (event[QStringLiteral("name")].toString() == name) detail = event[QStringLiteral("detail")];
        }
        return detail;
    }
    // Returns without waiting for the handler's answer, and a refusal goes unnoticed; use
    // callWithReply() where the answer matters.
    void post(const QString& name, const QString& bodyLiteral) {
        evaluate(
            QStringLiteral("window.webkit.messageHandlers['%1'].postMessage(%2)").arg(name, bodyLiteral));
    }

    std::optional<QString> storedToken() const {
        const platform::SecretResult result = s_keyring->lookup(sessionKey());
        // A missing entry and a failed lookup both come back as nullopt.
        if (!result.isOk()) return std::nullopt;
        return QString::fromUtf8(result.secret);
    }

    // The shell on its page, a file the page can download ("/files/report.txt"), and the picker
    // that answers where it goes; null when the page did not load.
    testsupport::FakeFilePicker* launchWithADownload() {
        // The attachment header turns the navigation into a download, so the page stays where it
        // is, and its file name is what the picker gets suggested.
        m_service.on("GET", QStringLiteral("/files/report.txt"),
                     ScriptedReply::text(200, "the report", "text/plain")
                         .withHeader("Content-Disposition", "ATTACHMENT; filename=\"report.txt\""));
        auto owned = std::make_unique<testsupport::FakeFilePicker>();
        // Services owns the picker after the move, so the pointer returned here is dead once the
        // test calls setFilePicker(nullptr). TearDown does not make that call; each test does so
        // at its end.
        testsupport::FakeFilePicker* picker = owned.get();
        platform::Services::instance().setFilePicker(std::move(owned));
        launch();
        return waitForPage(QStringLiteral("/desktop-entry")) ? picker : nullptr;
    }

    bool hasCookie(const char* name) const {
        for (const QNetworkCookie& cookie : shell()->cookies()) {
            if (cookie.name() == name) return true;
        }
        return false;
    }

    static inline testsupport::FakeSecretStore* s_keyring = nullptr;
    static inline FakeNotifications* s_notifications = nullptr;
    // Members are destroyed in reverse order, so the services and the opener, declared before
    // m_delegate, outlive it.
    FakeOrvantaService m_service;
    FakeOrvantaService m_foreign{QStringLiteral("127.0.0.2")};
    ExternalOpener m_opener;
    QStringList m_steps;
    std::unique_ptr<AppDelegate> m_delegate;
    ShellView* m_view = nullptr;
    int m_calls = 0;
};

}  // namespace webshell
