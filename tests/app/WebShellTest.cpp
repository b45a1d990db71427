// The web shell against the fake service: the page, its bridge, the navigation glue, sign-out
// and the orvanta:// callbacks, in a real web engine.
#include "FakeDesktopOpener.h"
#include "FakeFilePicker.h"
#include "FakeOrvantaService.h"
#include "FakeSecretStore.h"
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

namespace {

using testsupport::FakeOrvantaService;
using testsupport::ReplyGate;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

// Addresses handed to the desktop (the default browser or a scheme's handler).
class ExternalOpener : public QObject {
    Q_OBJECT
public:
    // The list grows in order of arrival and belongs to the fixture, so each test starts with it
    // empty. Tests read it by size and by last(): a mail link makes it 1, the next address makes
    // it 2.
    QList<QUrl> opened;
public slots:
    // QDesktopServices::setUrlHandler finds this method by the name "open" through the
    // meta-object, so it has to stay a slot that takes one QUrl. A rename compiles and then no
    // address arrives here.
    void open(const QUrl& url) { opened << url; }
};

// Records what the app posts and lets a test play the student's tap. One object serves a whole
// suite, because the platform services own it from SetUpTestSuite on.
class FakeNotifications final : public platform::Notifications {
public:
    void post(const platform::NotificationRequest& request) override { posted << request; }
    // Emits the signal that a tapped notification would raise, in the caller's thread and before
    // this returns, so directly connected slots have run when a test goes on.
    void tap(const QVariantMap& userInfo) { emit activated(userInfo); }
    // Entries stay from one test to the next within a suite. Tests therefore note the size first
    // and expect it to grow by one, and they read last() instead of a set index.
    QList<platform::NotificationRequest> posted;
};

// Builds the page that stands behind most paths of the service. It keeps what happens to it in
// plain globals that a test can poll from outside: events in window.events, the frame's report in
// window.frameReport, and settled promises in window.replies. An event without a detail is stored
// with null, since JSON.stringify would drop an undefined member. %1 is the one marker in the
// text, so a new percent sign followed by a digit could be taken for a marker as well.
QByteArray page(const QString& foreignFrameUrl) {
    return QStringLiteral(R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Orvanta test page</title></head>
<body style="background:#0b0d0e;color:#f1f4f3;font:18px sans-serif;margin:40px">
<h1 id="title">Orvanta test page</h1>
<p>Served by the fake service for the web shell's tests.</p>
<p><a id="practice" href="/tools/practice?topic=waves&amp;level=hl">Practice</a>
 · <a id="dispatch" href="/dashboard?view=dispatch">Dispatch</a>
 · <a id="blank" target="_blank" href="/today">Today in a new tab</a>
 · <a id="mail" href="mailto:help@example.org">Mail</a></p>
<iframe id="foreign" style="width:400px;height:60px;border:1px solid #333" src="%1"></iframe>
<script>
window.events = [];
['orvanta:school-platform-status', 'orvanta:school-runtime-status', 'orvanta:dispatch-status',
 'orvanta:school-browser-opened', 'orvanta:school-browser-open-failed', 'orvanta:school-browser-connected',
 'orvanta-analytics-consent-change'].forEach(function (name) {
  window.addEventListener(name, function (e) { window.events.push({ name: name, detail: e.detail === undefined ? null : e.detail }); });
});
window.frameReport = null;
window.addEventListener('message', function (e) { window.frameReport = e.data; });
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

// Runs in a frame from another host and tries three ways to the bridge: its own window.webkit, its
// own qt object, and the parent's webkit. Reading the parent across origins throws, which becomes
// 'blocked'. postMessage works across origins, so the report still reaches the page, and it goes
// out last so that it covers the attempted post.
const QByteArray foreignFrame = R"HTML(<!doctype html><html><body><script>
var report = { webkit: typeof window.webkit, qt: typeof window.qt, parentWebkit: 'none' };
try { report.parentWebkit = typeof parent.webkit; } catch (e) { report.parentWebkit = 'blocked'; }
try { window.webkit.messageHandlers.openNativeStudentFeature.postMessage('/today'); report.posted = true; } catch (e) { report.posted = false; }
parent.postMessage(report, '*');
</script>foreign frame</body></html>)HTML";

// Runs the app's delegate, windows and web engine against two local HTTPS services, one playing
// the web app and one playing a stranger's site. Each test sets up extra replies and stored tokens
// first, then calls launch(), then waits with waitForPage() before it talks to the page. The web
// profile, the navigation object and the platform services are shared by the process, so SetUp and
// TearDown put them back by hand.
class WebShell : public ::testing::Test {
protected:
    // Runs once for this suite and once more for each suite derived from it, each time installing
    // new objects and pointing the statics at them. The raw pointers are taken before the move,
    // because the services own the objects afterwards.
    static void SetUpTestSuite() {
        auto store = std::make_unique<testsupport::FakeSecretStore>();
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
        // The base address can be held in a user default (ShellBaseURLOverride is one), so it is
        // settled after resetUserDefaults(); the other order could lose it.
        m_service.becomeBaseUrl();
        m_service.trustInQtDefaultConfiguration();
        // The local services present certificates that no authority vouches for, so the page could
        // not load them by itself. Exactly these two are let through, matched by the SHA-256 of
        // the first certificate in the chain. The list is captured by value because the acceptor
        // outlives SetUp; an empty chain is refused before first() is called on it.
        const QList<QByteArray> accepted{m_service.certificateSha256(), m_foreign.certificateSha256()};
        ShellWebPage::setCertificateAcceptor([accepted](const QWebEngineCertificateError& error) {
            const QList<QSslCertificate> chain = error.certificateChain();
            return !chain.isEmpty() && accepted.contains(QCryptographicHash::hash(
                                           chain.first().toDer(), QCryptographicHash::Sha256));
        });
        // Addresses the app hands to the desktop land in m_opener instead of starting a browser or
        // a mail program on the test machine. Schemes outside this list are not caught here; a
        // test that expects others has to register them itself.
        for (const char* scheme : {"https", "http", "mailto"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_opener, "open");
        }
        // The flag is static and would carry over from a test that set it. Left true, it would
        // keep the overlay closed after the next sign-in link.
        ShellController::setAwaitingOAuthCallback(false);

        // One HTML text answers at five paths, so wherever the app navigates among them the test
        // finds the same helpers and a fresh, empty window.events.
        const QByteArray html = page(m_foreign.baseUrl() + QStringLiteral("/frame"));
        for (const char* path : {"/desktop-entry", "/chat", "/onboarding", "/profile/setup", "/reports"}) {
            m_service.on("GET", QString::fromLatin1(path), ScriptedReply::text(200, html, "text/html"));
        }
        m_foreign.on("GET", QStringLiteral("/frame"), ScriptedReply::text(200, foreignFrame, "text/html"));
        // The standing reply to the exchange is a code. A test that wants the exchange to fail
        // puts another reply in front of it with enqueue().
        m_service.on("POST", QStringLiteral("/api/native/web-session"),
                     ScriptedReply::json(200, R"({"code":"mint-code-1"})"));
        // The web app's side of the exchange: its session cookie, then on to "next".
        m_service.on("GET", QStringLiteral("/native-session"),
                     ScriptedReply::text(200,
                                         "<script>location.replace(new URLSearchParams(location.search)"
                                         ".get('next').replace(/^(?!\\/)/, '/'))</script>",
                                         "text/html")
                         .withHeader("Set-Cookie", "ov_session=web-token; Path=/; Secure; HttpOnly"));

        // The profile and its cookies outlive a test, so a session cookie from the one before
        // would otherwise sign the next shell in.
        clearCookies();
        // Going back to the web app empties the history but keeps the selected tab, so the tab has
        // to be set separately. Without that a test would begin on whatever tab the one before had
        // chosen.
        NativeWorkspaceNavigation::shared().returnToWebApp();
        NativeWorkspaceNavigation::shared().setSelection(NativeWorkspaceTab::today);
    }

    // The delegate goes first, while the handlers and the acceptor its windows may still use are
    // in place. The handlers must then be removed, because they point at m_opener, which is
    // destroyed with the fixture right after this.
    void TearDown() override {
        m_delegate.reset();
        ShellWebPage::setCertificateAcceptor({});
        for (const char* scheme : {"https", "http", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        NativeWorkspaceNavigation::shared().returnToWebApp();
    }

    // Uses the key store's own service and account names, so a test reads and writes the very
    // entry the app uses.
    static platform::SecretKey sessionKey() {
        return {QString::fromLatin1(KeyStore::service), QString::fromLatin1(KeyStore::account)};
    }

    static void clearCookies() {
        // deleteAllCookies() only asks for the deletion and returns. Both the deletion and the
        // script below travel to the engine, and the script's answer is what the wait can see.
        QWebEngineCookieStore* store = ShellController::profile()->cookieStore();
        store->deleteAllCookies();
        // A throw-away page makes sure the deletion has gone through before the next test.
        QWebEnginePage probe(ShellController::profile());
        bool done = false;
        probe.runJavaScript(QStringLiteral("1"), [&done](const QVariant&) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    // Launches the app's windows with recorded collaborators; the shell loads its first page.
    void launch() {
        startLaunch();
        // The shell makes its page once the window is on screen.
        ASSERT_TRUE(waitUntil([&] { return m_view->controller() != nullptr; }));
        // The static accessor has to name the same controller as the view, since code outside the
        // view reaches the shell through it.
        ASSERT_EQ(ShellController::shared(), m_view->controller());
    }

    // The launch as far as the delegate takes it before the event loop runs again.
    void startLaunch() {
        // Start-up work with effects outside the test is replaced by functions that just note
        // their name in m_steps. Nothing is registered with the system and no watcher or engine
        // starts, yet a test can still see that a step was asked for.
        AppDelegate::Collaborators c;
        // Returns a function that keeps the pointer, not a copy of the text. That works because
        // each name passed here is a string literal, which lives as long as the program.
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
        // The body has no suspension point, so it has finished when the call returns. The captures
        // live in the lambda and not in the coroutine's frame, so a co_await placed before the use
        // of m_steps would make that use depend on the lambda still being there.
        const auto recordStep = [this](const char* name) {
            return [this, name]() -> QCoro::Task<void> {
                m_steps << QString::fromLatin1(name);
                co_return;
            };
        };
        c.stopDispatch = recordStep("stopDispatch");
        c.stopSchoolWatcher = recordStep("stopSchoolWatcher");
        // An empty function, so that a quit path cannot end the test process in the middle of a
        // run.
        c.exitApp = [] {};
        c.cancelSchoolMonitor = record("cancelSchoolMonitor");
        // The one step that is both recorded and really done. The note is written before the live
        // call is awaited, so m_steps shows the step even when the exchange takes long or fails.
        c.syncWebSession = [this]() -> QCoro::Task<void> {
            m_steps << QStringLiteral("syncWebSession");
            co_await AppDelegate::Collaborators::live().syncWebSession();
        };
        m_delegate = std::make_unique<AppDelegate>(std::move(c));
        m_delegate->applicationDidFinishLaunching();
        // The view is the window's central widget from here on, but its controller can still be
        // null: launch() is the helper that waits for it.
        m_view = qobject_cast<ShellView*>(m_delegate->shellWindow()->centralWidget());
        ASSERT_NE(m_view, nullptr);
    }

    // Null until the view has made its controller, so this and webPage() are for use after
    // launch().
    [[nodiscard]] ShellController* shell() const { return m_view->controller(); }
    [[nodiscard]] QWebEnginePage* webPage() const { return shell()->page(); }

    // Waits up to a minute until the page at this path is there and at rest. A null query means
    // that any query will do, while a given one has to match in full: after sign-out the path
    // stays "/desktop-entry", and just "welcome=1" tells the new page from the old one.
    [[nodiscard]] bool waitForPage(const QString& path, const QString& query = {}) {
        return waitUntil(
            [&] {
                const QUrl url = webPage()->url();
                if (url.path() != path || (!query.isNull() && url.query() != query)) return false;
                // The cheap checks run first, and the question to the page comes last because it
                // takes a round trip to the renderer on each turn of the wait.
                if (shell()->coordinator()->isLoading()) return false;
                // A call that meets a navigation may never answer; the loop then asks again.
                return evaluate(QStringLiteral("document.readyState"), 5000) == "complete";
            },
            60000);
    }

    // Runs a script in the page's own world, so it sees the globals the page's script made, and
    // turns the asynchronous answer into a return value by running the event loop meanwhile. An
    // invalid QVariant comes back on time-out, and a script that yields nothing can look the same.
    QVariant evaluate(const QString& script, int timeoutMs = 15000) const {
        // The callback may come after the wait has given up and this function has returned, so the
        // result lives on the heap and is shared with it. The outer optional tells "no answer yet"
        // from an answer that is itself an empty value.
        auto result = std::make_shared<std::optional<QVariant>>();
        webPage()->runJavaScript(script, QWebEngineScript::MainWorld,
                                 [result](const QVariant& value) { *result = value; });
        // A call that meets a navigation may never answer: then there is no value.
        if (!waitUntil([&] { return result->has_value(); }, timeoutMs)) return {};
        return **result;
    }

    // Brings a value out of the page through text. QJsonDocument takes an object or an array at
    // the top, so the text is wrapped in brackets: null becomes "[null]" and element 0 is null. An
    // undefined expression gives no text, hence "[]", and element 0 is Undefined, which fails
    // isObject() and lets a wait go on.
    QJsonValue json(const QString& expression) const {
        const QString text =
            evaluate(QStringLiteral("JSON.stringify(") + expression + QLatin1Char(')')).toString();
        return QJsonDocument::fromJson("[" + text.toUtf8() + "]").array().at(0);
    }

    // Calls a reply handler from the page and waits for its promise to settle. A school document's
    // reply may wait for two runs of the office suite (a draft, then the original), each ended by
    // its own time-out at the latest; on a loaded machine one run can take a minute and more.
    QJsonObject callWithReply(const QString& name, const QString& bodyLiteral) {
        // Each call gets its own slot in window.replies, such as "schoolDoc3", so an answer from
        // an earlier call of the same handler cannot be taken for this one.
        const QString key = name + QString::number(++m_calls);
        // bodyLiteral is JavaScript source, so strings need their own quotes and an object is
        // written as {action: 'list'}. The three-argument arg() fills the markers in one pass, so
        // a percent sign inside the body is left alone. The script returns at once; the promise
        // settles later.
        evaluate(QStringLiteral("window.call('%1', '%2', %3)").arg(key, name, bodyLiteral));
        const LibreOffice::Settings suite = LibreOffice::settings();
        // With a time-out of 60 s and a grace of 5 s this would be 2 × 65 s plus one minute, 190 s
        // in all. It follows the suite's settings, so a longer time-out there lengthens the wait
        // here too.
        const auto waitMs = 2 * (suite.timeout + suite.killGrace) + std::chrono::minutes(1);
        // An EXPECT, because ASSERT cannot be used in a function that returns a value. On time-out
        // the caller gets an empty object, so its own comparison fails as well.
        EXPECT_TRUE(waitUntil([&] { return json(QStringLiteral("window.replies['%1']").arg(key)).isObject(); },
                              int(waitMs.count())))
            << name.toStdString();
        return json(QStringLiteral("window.replies['%1']").arg(key)).toObject();
    }

    QJsonArray events() const { return json(QStringLiteral("window.events")).toArray(); }
    // Counts from the time the page loaded, not from this call: to wait for a second event of a
    // name, pass 2. A navigation to another copy of the page starts the count at zero again.
    [[nodiscard]] bool waitForEvent(const QString& name, int count = 1) {
        return waitUntil([&] {
            int seen = 0;
            for (const QJsonValue& event : events()) seen += event[QStringLiteral("name")].toString() == name;
            return seen >= count;
        });
    }
    // Later events overwrite earlier ones, so the newest wins. With no event of that name the
    // result is null, just as for an event whose detail is null; wait with waitForEvent() first to
    // tell the two apart.
    QJsonValue lastDetail(const QString& name) const {
        QJsonValue detail;
        for (const QJsonValue& event : events()) {
            if (event[QStringLiteral("name")].toString() == name) detail = event[QStringLiteral("detail")];
        }
        return detail;
    }
    // Sends a one-way message; as in callWithReply(), the body is JavaScript source. Nothing here
    // tells whether the app acted on it, so tests look for an event, a window or a changed state
    // afterwards.
    void post(const QString& name, const QString& bodyLiteral) {
        evaluate(
            QStringLiteral("window.webkit.messageHandlers['%1'].postMessage(%2)").arg(name, bodyLiteral));
    }

    // Asks the keyring itself and not the app's key store, so it shows what was really saved
    // rather than a copy in memory. A missing entry and a failed lookup both give no value.
    std::optional<QString> storedToken() const {
        const platform::SecretResult result = s_keyring->lookup(sessionKey());
        if (!result.isOk()) return std::nullopt;
        return QString::fromUtf8(result.secret);
    }

    // The shell on its page, a file the page can download ("/files/report.txt"), and the picker
    // that answers where it goes; null when the page did not load.
    testsupport::FakeFilePicker* launchWithADownload() {
        // "ATTACHMENT" is in capitals because the disposition type is case-insensitive in HTTP;
        // the page has to stay and the file has to be downloaded all the same.
        m_service.on("GET", QStringLiteral("/files/report.txt"),
                     ScriptedReply::text(200, "the report", "text/plain")
                         .withHeader("Content-Disposition", "ATTACHMENT; filename=\"report.txt\""));
        // The services own the picker once it is set, and the returned pointer is valid until
        // another is set. The download tests therefore set it to null at their end, after their
        // last use of it.
        auto owned = std::make_unique<testsupport::FakeFilePicker>();
        testsupport::FakeFilePicker* picker = owned.get();
        platform::Services::instance().setFilePicker(std::move(owned));
        launch();
        return waitForPage(QStringLiteral("/desktop-entry")) ? picker : nullptr;
    }

    // Looks at the name alone, so a cookie of another value or path counts too. Tests that care
    // about the value read the stored token or the request's header.
    bool hasCookie(const char* name) const {
        for (const QNetworkCookie& cookie : shell()->cookies()) {
            if (cookie.name() == name) return true;
        }
        return false;
    }

    // Non-owning views of what the platform services hold. They stay valid as long as no test
    // replaces the secret store or the notifications, which none here does.
    static inline testsupport::FakeSecretStore* s_keyring = nullptr;
    static inline FakeNotifications* s_notifications = nullptr;
    FakeOrvantaService m_service;
    // A second loopback address makes this another host, and so another origin, than the page's
    // service on 127.0.0.1. Frames from it fall under the browser's cross-origin rules.
    FakeOrvantaService m_foreign{QStringLiteral("127.0.0.2")};
    ExternalOpener m_opener;
    QStringList m_steps;
    // Declared after the services, the opener and the step list that its windows and functions
    // refer to, so it would be destroyed before them even if TearDown did not reset it.
    std::unique_ptr<AppDelegate> m_delegate;
    // Owned by the delegate's window as its central widget, so it dangles once the delegate is
    // reset.
    ShellView* m_view = nullptr;
    int m_calls = 0;
};

// Follows the first load of a signed-in computer: the stored token buys a code, the code goes to
// /native-session in the page, the answer sets the session cookie and redirects to the wanted
// path, and the cookie's value replaces the token in the key store.
TEST_F(WebShell, WithASessionTheFirstLoadGoesThroughTheWebSessionExchangeAndTheCookieComesBack) {
    s_keyring->put(sessionKey(), "desk-token");
    launch();
    EXPECT_TRUE(shell()->hasAccount());
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));

    const auto mints = m_service.requests("POST", QStringLiteral("/api/native/web-session"));
    ASSERT_EQ(mints.size(), 1u);
    EXPECT_EQ(mints[0].header("authorization"), QByteArray("Bearer desk-token"));
    // The exchange is asked for by the app itself and not by a script in a page, so it carries no
    // Origin header. It has no body either: the bearer token says all there is to say.
    EXPECT_FALSE(mints[0].hasHeader("origin"));
    EXPECT_TRUE(mints[0].body.isEmpty());
    const auto exchanges = m_service.requests("GET", QStringLiteral("/native-session"));
    ASSERT_EQ(exchanges.size(), 1u);
    // The path travels percent-encoded, "/" as %2F, so that it stays one value of the query even
    // when it has a query of its own.
    EXPECT_EQ(exchanges[0].rawQuery, QByteArray("code=mint-code-1&next=%2Fdesktop-entry"));
    // The app-mode cookie went with it.
    EXPECT_TRUE(exchanges[0].header("cookie").contains("ov_app=mac"));

    // The page's own session cookie lands in the key store.
    ASSERT_TRUE(waitUntil([&] { return storedToken() == QStringLiteral("web-token"); }));
    EXPECT_TRUE(hasCookie("ov_app"));
    // The remembered path is the one asked for, not the exchange's address that was loaded on the
    // way. A retry built on it would otherwise send a code that has been used.
    EXPECT_EQ(shell()->lastPath(), QStringLiteral("/desktop-entry"));
}

// Covers three ways to a page: no token, so no exchange is tried; a token whose exchange yields no
// code, so the path loads directly; and an exchange with an error status that still carries a
// code, which is used.
TEST_F(WebShell, WithoutASessionThePathLoadsDirectlyAndAFailedExchangeFallsBackToIt) {
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    EXPECT_TRUE(m_service.requests("POST", QStringLiteral("/api/native/web-session")).empty());
    EXPECT_FALSE(shell()->hasAccount());

    // A path without its slash; the exchange answers no code (a 401 with a code would count).
    s_keyring->put(sessionKey(), "desk-token");
    m_service.enqueue("POST", QStringLiteral("/api/native/web-session"),
                      ScriptedReply::json(500, R"({"error":"x"})"));
    // The path has no leading slash. It is remembered as given, "chat", while the address that is
    // loaded gets the slash, "/chat".
    shell()->load(QStringLiteral("chat"));
    EXPECT_EQ(shell()->lastPath(), QStringLiteral("chat"));
    ASSERT_TRUE(waitForPage(QStringLiteral("/chat")));
    EXPECT_TRUE(m_service.requests("GET", QStringLiteral("/native-session")).empty());

    m_service.enqueue("POST", QStringLiteral("/api/native/web-session"),
                      ScriptedReply::json(401, R"({"code":"late-code"})"));
    shell()->load(QStringLiteral("reports"));
    ASSERT_TRUE(
        waitUntil([&] { return !m_service.requests("GET", QStringLiteral("/native-session")).empty(); }));
    // Here the path goes on as "reports", without a slash, and the service's page adds it: the
    // pattern matches the start of a text that does not begin with "/", so "reports" becomes
    // "/reports" and "/chat" would stay as it is.
    EXPECT_EQ(m_service.requests("GET", QStringLiteral("/native-session"))[0].rawQuery,
              QByteArray("code=late-code&next=reports"));
}

TEST_F(WebShell, NativePathsOpenTheWorkspaceAndWebPathsHideIt) {
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    NativeWorkspaceNavigation& navigation = NativeWorkspaceNavigation::shared();

    // A path the native workspace knows is not loaded in the page, which is why lastPath() still
    // names the entry page below and a later return finds the page as it was.
    shell()->load(QStringLiteral("/today"));
    ASSERT_TRUE(waitUntil([&] { return navigation.isShowing(); }));
    EXPECT_EQ(navigation.selection(), NativeWorkspaceTab::today);
    EXPECT_EQ(shell()->lastPath(), QStringLiteral("/desktop-entry"));
    ASSERT_TRUE(waitUntil([&] { return m_view->workspaceView() != nullptr; }));
    NativeStudentFeaturesView* workspace = m_view->workspaceView();
    EXPECT_FALSE(m_view->webView()->isVisible());
    EXPECT_EQ(workspace->findChild<QLabel*>(QStringLiteral("pageTitleLabel"))->text(),
              NativeWorkspaceTabs::title(NativeWorkspaceTab::today));

    // The header follows the selection, and its button goes back to the web app.
    navigation.show(NativeWorkspaceTab::week);
    EXPECT_EQ(workspace->findChild<QLabel*>(QStringLiteral("pageTitleLabel"))->text(),
              NativeWorkspaceTabs::title(NativeWorkspaceTab::week));
    // The click is handled before mouseClick() returns, so the checks after it need no wait: the
    // history is gone, the chosen tab is kept and the web view shows again.
    QTest::mouseClick(workspace->findChild<QPushButton*>(QStringLiteral("backToAppButton")), Qt::LeftButton);
    EXPECT_FALSE(navigation.isShowing());
    EXPECT_TRUE(navigation.history().isEmpty());
    EXPECT_EQ(navigation.selection(), NativeWorkspaceTab::week);
    EXPECT_TRUE(m_view->webView()->isVisible());
    // The workspace is let go when the web app comes back, and the next showing makes a new one.
    // The pointer taken above is not used from here on.
    EXPECT_EQ(m_view->workspaceView(), nullptr);

    // A web path hides the workspace and empties its history first.
    shell()->load(QStringLiteral("/todo?taskId=t1"));
    // Showing a second tab after this gives the history something to lose, so that the check after
    // load("/chat") means something. That load must hide the workspace at once; the test looks
    // without waiting.
    ASSERT_TRUE(waitUntil([&] { return navigation.isShowing(); }));
    navigation.show(NativeWorkspaceTab::week);
    shell()->load(QStringLiteral("/chat"));
    EXPECT_FALSE(navigation.isShowing());
    EXPECT_TRUE(navigation.history().isEmpty());
    ASSERT_TRUE(waitForPage(QStringLiteral("/chat")));
}

TEST_F(WebShell, TheWorkspaceLoadsTheSignedInAccountAndReloadsItAfterASignIn) {
    s_keyring->put(sessionKey(), "desk-token");
    // The gate holds the account's reply, which gives the test a moment in which the workspace is
    // on screen and the request is under way but not answered.
    auto meGate = std::make_shared<ReplyGate>();
    m_service.on(
        "GET", QStringLiteral("/api/native/me"),
        ScriptedReply::json(200, R"({"user":{"id":"u1","email":"ada@example.org","username":"ada"}})")
            .heldBy(meGate));
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    // The page's session cookie reaches the app on its own time; the account is asked for with it.
    ASSERT_TRUE(waitUntil([&] { return storedToken() == QStringLiteral("web-token"); }));
    // Drops what the launch itself asked for, so that exactly one account request is left to count
    // after the workspace opens.
    m_service.clearRequests();

    shell()->load(QStringLiteral("/today"));
    ASSERT_TRUE(waitUntil([&] { return m_view->workspaceView() != nullptr; }));
    NativeStudentFeaturesView* workspace = m_view->workspaceView();
    ASSERT_TRUE(waitUntil([&] { return meGate->isWaiting(); }));
    EXPECT_FALSE(workspace->account().has_value());  // each showing starts without one
    meGate->release();
    ASSERT_TRUE(waitUntil([&] { return workspace->account().has_value(); }));
    EXPECT_EQ(workspace->account()->email, QStringLiteral("ada@example.org"));
    const auto asked = m_service.requests("GET", QStringLiteral("/api/native/me"));
    ASSERT_EQ(asked.size(), 1u);
    // The token is the one the page's cookie brought, not "desk-token" from the start: the
    // workspace asks with whatever session is stored at that moment.
    EXPECT_EQ(asked[0].header("authorization"), QByteArray("Bearer web-token"));

    // A sign-in through the app's link reloads it; a failed reload leaves none.
    m_service.on("GET", QStringLiteral("/api/native/me"), ScriptedReply::json(401, R"({"error":"expired"})"));
    // The spy is made after the first account has arrived, so the first signal it counts belongs
    // to the reload.
    QSignalSpy changed(workspace, &NativeStudentFeaturesView::accountChanged);
    emit AppNotifications::center().nativeAuthDidChange();
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    // The 401 removes the account that was loaded before. Keeping it would show one student's
    // details next to another's session.
    EXPECT_FALSE(workspace->account().has_value());

    // Gone with the workspace; a notification then reaches nothing of it.
    NativeWorkspaceNavigation::shared().returnToWebApp();
    EXPECT_EQ(m_view->workspaceView(), nullptr);
    emit AppNotifications::center().nativeAuthDidChange();
    // There is no signal to wait for when nothing should happen, so the loop runs for a while. A
    // slot still tied to the destroyed view would run in that time.
    testsupport::runEventLoopFor(300);
}

TEST_F(WebShell, TheBridgeAnswersThePageAndItsEvents) {
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    // The number of handlers the page can see. A handler added to or removed from the bridge has
    // to change it here too.
    ASSERT_EQ(json(QStringLiteral("Object.keys(window.webkit.messageHandlers).sort()")).toArray().size(), 12);

    // Text in an image: a data URL with strict Base64 after its first comma.
    QImage picture(900, 160, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        // The painter lives in its own block because it has to end before the picture is saved; an
        // image must not be read while a painter is active on it.
        QPainter painter(&picture);
        painter.setPen(Qt::black);
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(44);
        painter.setFont(font);
        painter.drawText(QRect(30, 40, 840, 80), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Mitochondria make energy"));
    }
    QByteArray png;
    QBuffer buffer(&png);
    picture.save(&buffer, "PNG");
    // Base64 has no quotes and no backslashes, so the URL can stand between single quotes in the
    // script without escaping.
    const QString dataUrl = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    const QJsonObject read =
        callWithReply(QStringLiteral("recognizeImageText"), QLatin1Char('\'') + dataUrl + QLatin1Char('\''));
    EXPECT_TRUE(read.value("result").toString().contains(QStringLiteral("Mitochondria")))
        << read.value("result").toString().toStdString();
    // An image without text is a success with an empty string, not an error: the page can tell
    // "nothing to read" from "could not read".
    QImage blank(200, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QByteArray blankPng;
    QBuffer blankBuffer(&blankPng);
    blank.save(&blankBuffer, "PNG");
    EXPECT_EQ(callWithReply(
                  QStringLiteral("recognizeImageText"),
                  QStringLiteral("'data:image/png;base64,") + QString::fromLatin1(blankPng.toBase64()) + "'"),
              (QJsonObject{{QStringLiteral("result"), QString()}}));
    // A recogniser that fails answers "ocr_failed".
    struct FailingRecognizer final : platform::TextRecognizer {
        std::vector<platform::RecognizedLine> recognize(const QImage&) override {
            throw platform::TextRecognitionError("no engine");
        }
    };
    // The bridge meets the new recogniser on the next call, with the same picture that was read a
    // moment ago, so the different answer comes from the recogniser alone.
    platform::Services::instance().setTextRecognizer(std::make_unique<FailingRecognizer>());
    EXPECT_EQ(
        callWithReply(QStringLiteral("recognizeImageText"), QLatin1Char('\'') + dataUrl + QLatin1Char('\'')),
        (QJsonObject{{QStringLiteral("error"), QStringLiteral("ocr_failed")}}));
    // The services outlive the test, so the real recogniser has to be put back for the checks
    // below and for later tests.
    platform::Services::instance().setTextRecognizer(platform::makeTesseractRecognizer());
    // Four bodies that never get as far as an image: bare Base64 without the data prefix, Base64
    // with a line break after 40 characters, a data URL that holds text, and a number. The "\\n"
    // reaches the script as an escape and becomes a real line break there, which a lenient decoder
    // would skip.
    for (const QString& unreadable :
         {QStringLiteral("'") + QString::fromLatin1(png.toBase64()) + "'",  // no comma
          QStringLiteral("'data:image/png;base64,") + QString::fromLatin1(png.toBase64().left(40)) + "\\n" +
              QString::fromLatin1(png.toBase64().mid(40)) + "'",
          QStringLiteral("'data:text/plain;base64,aGVsbG8='"), QStringLiteral("42")}) {
        EXPECT_EQ(callWithReply(QStringLiteral("recognizeImageText"), unreadable).value("error"),
                  QStringLiteral("unreadable_image"));
    }

    // Reply handlers.
    EXPECT_EQ(callWithReply(QStringLiteral("schoolDoc"), QStringLiteral("{}")),
              (QJsonObject{{QStringLiteral("error"), QStringLiteral("bad_request")}}));
    EXPECT_TRUE(callWithReply(QStringLiteral("schoolDoc"), QStringLiteral("{action: 'list'}"))
                    .value("result")
                    .toObject()
                    .value("drafts")
                    .isArray());
    // No "enabled" Boolean means on; the shell's notification centre can show them.
    const QJsonObject notifications =
        callWithReply(QStringLiteral("setSchoolNotifications"), QStringLiteral("{enabled: 'no'}"));
    EXPECT_EQ(notifications.value("result").toObject().value("enabled"), QJsonValue(true));
    EXPECT_EQ(notifications.value("result").toObject().value("note"), QStringLiteral("On for this computer"));
    const QJsonObject off =
        callWithReply(QStringLiteral("setSchoolNotifications"), QStringLiteral("{enabled: false}"));
    // The whole object is compared, so a member added to the answer makes this fail. A real false
    // turns the updates off, whereas the string 'no' above counted as "on".
    EXPECT_EQ(off.value("result").toObject(),
              (QJsonObject{{"enabled", false}, {"note", QStringLiteral("Off for this computer")}}));

    // One-way messages and the events they send.
    post(QStringLiteral("getDispatchStatus"), QStringLiteral("null"));
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta:dispatch-status")));
    EXPECT_EQ(lastDetail(QStringLiteral("orvanta:dispatch-status")).toObject(),
              (QJsonObject{{"isActive", false},
                           {"isPaired", false},
                           {"alwaysOn", false},
                           {"phoneName", "No phone connected"}}));
    post(QStringLiteral("setDispatchAlwaysOn"), QStringLiteral("'yes'"));  // not a Boolean: ignored
    post(QStringLiteral("setDispatchAlwaysOn"), QStringLiteral("true"));
    // The status asked for above was the first event, so the change to true has to bring the count
    // to 2. The ignored 'yes' is sent before it, and messages are handled in order.
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta:dispatch-status"), 2));
    EXPECT_EQ(lastDetail(QStringLiteral("orvanta:dispatch-status"))[QStringLiteral("alwaysOn")],
              QJsonValue(true));
    EXPECT_EQ(common::UserDefaults::storedBoolean(QStringLiteral("dispatchAlwaysOn")), true);
    // The Dispatch service is shared by the process, so it is switched off again; otherwise the
    // next test would start with it on.
    DispatchModeService::shared().setAlwaysOn(false);

    post(QStringLiteral("getSchoolRuntimeStatus"), QStringLiteral("null"));
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta:school-runtime-status")));
    EXPECT_EQ(lastDetail(QStringLiteral("orvanta:school-runtime-status")).toObject(),
              (QJsonObject{{"state", "unavailable"}}));

    // With no status file the event still comes, with null as its detail. The page gets an answer
    // either way and need not wait for a time-out.
    QFile::remove(SchoolPlatformStatus::filePath());
    post(QStringLiteral("getSchoolPlatformStatus"), QStringLiteral("null"));
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta:school-platform-status")));
    EXPECT_TRUE(lastDetail(QStringLiteral("orvanta:school-platform-status")).isNull());
    QDir().mkpath(QFileInfo(SchoolPlatformStatus::filePath()).absolutePath());
    QFile status(SchoolPlatformStatus::filePath());
    ASSERT_TRUE(status.open(QIODevice::WriteOnly));
    // "extra" is in the file but not in the event below: the known members are passed on one by
    // one, the nested recipe included, and unknown ones stay out of the page.
    status.write(R"({"sourceKey":"k","platformLabel":"ManageBac","connected":true,"syncMode":"auto",
                     "actionReason":"none","recipe":{"state":"ok","confidence":0.5},"extra":1})");
    status.close();
    post(QStringLiteral("getSchoolPlatformStatus"), QStringLiteral("null"));
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta:school-platform-status"), 2));
    EXPECT_EQ(lastDetail(QStringLiteral("orvanta:school-platform-status")).toObject(),
              (QJsonObject{{"sourceKey", "k"},
                           {"platformLabel", "ManageBac"},
                           {"connected", true},
                           {"syncMode", "auto"},
                           {"actionReason", "none"},
                           {"recipe", QJsonObject{{"state", "ok"}, {"confidence", 0.5}}}}));
    // The file lies in the test home that the other tests use too, so it is removed again.
    QFile::remove(SchoolPlatformStatus::filePath());

    // Without the watcher runtime the browser runs cannot start.
    post(QStringLiteral("openSchoolPlatform"), QStringLiteral("{mode: 'onboarding'}"));
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta:school-browser-open-failed")));
    post(QStringLiteral("openSchoolPlatform"),
         QStringLiteral("{mode: 'Learn'}"));  // a login without its keys
    post(QStringLiteral("openSchoolPlatform"), QStringLiteral("{mode: 'learn'}"));
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta:school-browser-open-failed"), 2));

    // The overlay and Dispatch.
    QSignalSpy launched(m_delegate.get(), &AppDelegate::overlayLaunched);
    post(QStringLiteral("openScrivane"), QStringLiteral("null"));
    ASSERT_TRUE(waitUntil([&] { return launched.count() == 1; }));
    // The session exchange has been asked for by the time the overlay is up. This is the step that
    // startLaunch() both records and really runs.
    EXPECT_TRUE(m_steps.contains(QStringLiteral("syncWebSession")));
    post(QStringLiteral("openDispatch"), QStringLiteral("null"));
    ASSERT_TRUE(waitUntil(
        [&] { return m_delegate->dashboardWindow()->windowTitle() == QStringLiteral("Dispatch"); }));

    // Paths that would leave the service are refused; a plain one opens natively.
    NativeWorkspaceNavigation& navigation = NativeWorkspaceNavigation::shared();
    // "//elsewhere.example/today" looks like a path, but a browser reads it as another host with
    // the page's scheme. It has to be refused just like the full address after it, although both
    // end in a path the workspace knows.
    post(QStringLiteral("openNativeStudentFeature"), QStringLiteral("'//elsewhere.example/today'"));
    post(QStringLiteral("openNativeStudentFeature"), QStringLiteral("'https://elsewhere.example/today'"));
    post(QStringLiteral("openNativeStudentFeature"), QStringLiteral("42"));
    // A refused message leaves nothing to wait for, so the loop runs for 300 ms before the test
    // looks. The host check then shows that the page was not navigated away either.
    testsupport::runEventLoopFor(300);
    EXPECT_FALSE(navigation.isShowing());
    EXPECT_EQ(webPage()->url().host(), QStringLiteral("127.0.0.1"));
    post(QStringLiteral("openNativeStudentFeature"), QStringLiteral("'/tools/practice?topic=waves'"));
    ASSERT_TRUE(waitUntil([&] { return navigation.isShowing(); }));
    EXPECT_EQ(navigation.selection(), NativeWorkspaceTab::toolsPractice);
    // Across all of these messages no address went to the desktop, so the refused ones were not
    // passed on to a browser.
    EXPECT_TRUE(m_opener.opened.isEmpty());
}

// Takes one document through save, open, list, reveal and import in the way the page does it, with
// real files under the handler's root and the real office suite, then goes through the requests
// that must fail.
TEST_F(WebShell, ThePageWorksOnSchoolDocumentsThroughTheBridge) {
    // The list below is expected to hold exactly one draft, so leftovers of earlier runs are
    // removed before the launch.
    QDir(SchoolDocHandler::root()).removeRecursively();
    auto opener = std::make_unique<testsupport::FakeDesktopOpener>();
    testsupport::FakeDesktopOpener* revealed = opener.get();
    platform::Services::instance().setDesktopOpener(std::move(opener));
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    const auto schoolDoc = [this](const QString& body) {
        return callWithReply(QStringLiteral("schoolDoc"), body);
    };
    // The office suite that scripts/setup installs makes the draft a Word document.
    ASSERT_TRUE(LibreOffice::soffice().has_value());
    // The page's key "Essay/1" becomes "Essay_1" in the file's name, because a slash would make a
    // folder of it. Both spellings lead to the same draft: the save and the reveal use the first,
    // the open uses the second.
    const QString draftName = QStringLiteral("Essay_1.docx");
    const QString draftPath = SchoolDocHandler::root() + QStringLiteral("/drafts/") + draftName;

    EXPECT_EQ(
        schoolDoc(QStringLiteral("{action: 'save', key: 'Essay/1', title: 'Essay', subject: 'English',"
                                 " html: '<p>Hello from the page</p>'}")),
        (QJsonObject{{"result", QJsonObject{{"ok", true}, {"fileName", draftName}, {"path", draftPath}}}}));
    ASSERT_TRUE(QFileInfo::exists(draftPath));
    const QJsonObject opened =
        schoolDoc(QStringLiteral("{action: 'open', key: 'Essay_1'}")).value("result").toObject();
    EXPECT_EQ(opened.value("source"), QStringLiteral("draft"));
    EXPECT_EQ(opened.value("fileName"), draftName);
    EXPECT_TRUE(opened.value("html").toString().contains(QStringLiteral("Hello from the page")));

    const QJsonArray drafts =
        schoolDoc(QStringLiteral("{action: 'list'}")).value("result").toObject().value("drafts").toArray();
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts[0].toObject().value("key"), QStringLiteral("Essay_1"));
    EXPECT_EQ(drafts[0].toObject().value("subject"), QStringLiteral("English"));
    EXPECT_EQ(drafts[0].toObject().value("fileName"), draftName);

    // Revealing asks the desktop to show the file, which the recorder takes down. Comparing the
    // whole list also shows that save, open and list revealed nothing.
    EXPECT_EQ(schoolDoc(QStringLiteral("{action: 'reveal', key: 'Essay/1'}")),
              (QJsonObject{{"result", QJsonObject{{"ok", true}}}}));
    EXPECT_EQ(revealed->revealed, std::vector<QString>{draftPath});

    const int posted = int(s_notifications->posted.size());
    EXPECT_EQ(schoolDoc(QStringLiteral("{action: 'notify', title: 'Draft saved', body: 'Essay is safe'}")),
              (QJsonObject{{"result", QJsonObject{{"ok", true}}}}));
    // An ASSERT, because last() on an empty list is not allowed. The count is relative, since the
    // list keeps what earlier tests posted.
    ASSERT_EQ(s_notifications->posted.size(), posted + 1);
    EXPECT_EQ(s_notifications->posted.last().title, QStringLiteral("Draft saved"));
    EXPECT_EQ(s_notifications->posted.last().body, QStringLiteral("Essay is safe"));
    EXPECT_EQ(s_notifications->posted.last().userInfo.value("destination").toString(),
              QStringLiteral("/chat"));

    // An import made by the page's own Base64; its answer is what an open answers.
    const QJsonObject imported =
        schoolDoc(QStringLiteral("{action: 'import', key: 'notes', fileName: 'picked/notes.txt',"
                                 " data: btoa('one\\r\\ntwo')}"))
            .value("result")
            .toObject();
    // Text needs no office suite; each line ending, CR LF included, starts a paragraph.
    EXPECT_EQ(
        imported,
        (QJsonObject{{"source", "original"}, {"html", "<p>one</p><p>two</p>"}, {"fileName", "notes.txt"}}));
    EXPECT_EQ(imported,
              schoolDoc(QStringLiteral("{action: 'open', key: 'notes'}")).value("result").toObject());
    // What is stored is the file byte for byte, with its CR LF, although the HTML made from it has
    // none. The conversion happens on reading and does not touch the file.
    QFile stored(SchoolDocHandler::root() + QStringLiteral("/originals/notes/notes.txt"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArray("one\r\ntwo"));

    // The page tells the failures apart by their codes.
    const struct {
        // Each body breaks one rule: no object at all, a missing key, a key that means the parent
        // folder, data that is not Base64, and a kind of file that is not taken. The last one is
        // well formed and merely names a key without a file, hence "not_found" instead of
        // "bad_request".
        const char* body;
        const char* error;
    } failures[] = {
        {"'open'", "bad_request"},
        {"{action: 'open'}", "bad_request"},
        {"{action: 'open', key: '..'}", "bad_request"},
        {"{action: 'import', key: 'k', fileName: 'a.txt', data: 'not base64!'}", "bad_request"},
        {"{action: 'import', key: 'k', fileName: 'slides.key', data: btoa('x')}", "bad_request"},
        {"{action: 'reveal', key: 'nothing'}", "not_found"},
    };
    for (const auto& failure : failures) {
        EXPECT_EQ(schoolDoc(QString::fromLatin1(failure.body)),
                  (QJsonObject{{"error", QString::fromLatin1(failure.error)}}))
            << failure.body;
    }
    // This destroys the recorder, so the pointer to it is not used after this line.
    platform::Services::instance().setDesktopOpener(nullptr);
    QDir(SchoolDocHandler::root()).removeRecursively();
}

TEST_F(WebShell, AForeignFrameReachesNoneOfTheBridge) {
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    // The report arrives on its own time, because the frame loads from another host after or
    // beside the page. Waiting for an object works since the page starts with null.
    ASSERT_TRUE(waitUntil([&] { return json(QStringLiteral("window.frameReport")).isObject(); }));
    EXPECT_EQ(
        json(QStringLiteral("window.frameReport")).toObject(),
        (QJsonObject{
            {"webkit", "undefined"}, {"qt", "undefined"}, {"parentWebkit", "blocked"}, {"posted", false}}));
    EXPECT_FALSE(NativeWorkspaceNavigation::shared().isShowing());
    // The frame really was served, and once, so the report came from the foreign host and not from
    // a page that failed to load.
    EXPECT_EQ(m_foreign.requests("GET", QStringLiteral("/frame")).size(), 1u);
}

// Drives the bridge without a web engine. The function given to it returns a local variable, so
// changing that variable has the effect of a navigation. A one-way message from a foreign page is
// dropped in silence, while a request gets an error, because its caller is waiting for an answer.
TEST(ShellBridgeGate, MessagesActOnlyWhileTheMainFrameIsOnAnInternalHost) {
    QUrl mainFrame(QStringLiteral("https://evil.example/page"));
    ShellBridge bridge([&] { return mainFrame; });
    QStringList received;
    // The bridge learns two things here: which message names exist and what to call for them. The
    // last lines of the test rely on "openDispatch" not being in this set.
    bridge.setMessageHandler({QStringLiteral("openScrivane")},
                             [&](const QString& name, const QJsonValue&) { received << name; });
    int handled = 0;
    bridge.addReplyHandler(QStringLiteral("schoolDoc"), [&](const QJsonValue&, ShellBridge::Reply reply) {
        ++handled;
        reply(QJsonValue(QStringLiteral("ok")), QString());
    });
    // A reply's arguments are read by position below: index 1 is the result and index 2 the error
    // code.
    QSignalSpy replies(&bridge, &ShellBridge::replied);

    // The second address only begins with the service's name, and its real domain is the part at
    // the end. A test for "contains" or "starts with" would let it in. The others have no host at
    // all.
    for (const char* url : {"https://evil.example/page", "https://orvanta.com.evil.example/",
                            "file:///tmp/x.html", "about:blank", "data:text/html,hi"}) {
        mainFrame = QUrl(QString::fromLatin1(url));
        bridge.post(QStringLiteral("openScrivane"), QJsonValue());
        bridge.request(QStringLiteral("r1"), QStringLiteral("schoolDoc"), QJsonObject{{"action", "list"}});
        // The reply has been emitted by the time request() returns, so no wait is needed.
        // takeFirst() also empties the spy, which lets the next round expect a count of 1 again.
        ASSERT_EQ(replies.count(), 1) << url;
        EXPECT_EQ(replies.takeFirst().at(2).toString(), QStringLiteral("bad_request")) << url;
    }
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(handled, 0);

    // The accepted kinds of host: one below the service's own domain, a preview deployment, and
    // the loopback address, where the port does not matter.
    for (const char* url :
         {"https://app.orvanta.com/chat", "https://pr-1.orvanta-preview.app/", "https://127.0.0.1:9/"}) {
        mainFrame = QUrl(QString::fromLatin1(url));
        bridge.post(QStringLiteral("openScrivane"), QJsonValue());
        bridge.request(QStringLiteral("r2"), QStringLiteral("schoolDoc"), QJsonObject{{"action", "list"}});
        ASSERT_EQ(replies.count(), 1) << url;
        EXPECT_EQ(replies.first().at(1).toString(), QStringLiteral("ok"));
        replies.clear();
    }
    // One message for each of the three accepted addresses, and none from the five before them.
    EXPECT_EQ(received.size(), 3);
    // An unknown reply handler is a bad request, a message of another name goes nowhere.
    bridge.request(QStringLiteral("r3"), QStringLiteral("nope"), QJsonValue());
    EXPECT_EQ(replies.takeFirst().at(2).toString(), QStringLiteral("bad_request"));
    bridge.post(QStringLiteral("openDispatch"), QJsonValue());
    EXPECT_EQ(received.size(), 3);
}

TEST(ShellBridgeGate, NativeFeaturePathsMayNotLeaveTheService) {
    // A colon makes a scheme when it comes before any slash, question mark or hash. In
    // "/tools/practice?topic=a:b" it comes after both "/" and "?", so it is plain text and the
    // path is fine, as is "today" without a slash.
    for (const char* path :
         {"/today", "/tools/practice?topic=a:b", "today", "/todo?next=https://x", "/a#b:c"}) {
        EXPECT_TRUE(ShellMessageHandler::isAcceptablePath(QString::fromLatin1(path))) << path;
    }
    // The first has no scheme but names a host by its two slashes. In the others the colon comes
    // first, as in "mailto:x@y", so they are full addresses whatever follows.
    for (const char* path : {"//evil.example/today", "https://evil.example/", "javascript:alert(1)",
                             "mailto:x@y", "data:text/html,x"}) {
        EXPECT_FALSE(ShellMessageHandler::isAcceptablePath(QString::fromLatin1(path))) << path;
    }
}

TEST_F(WebShell, LinksToNativePagesOpenTheWorkspaceAndOthersFollowThePolicy) {
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    NativeWorkspaceNavigation& navigation = NativeWorkspaceNavigation::shared();

    // A new-tab link is left to the page: its pop-up opens in a window of its own, and the
    // pop-up's navigation to a native path opens the workspace like any other.
    evaluate(QStringLiteral("document.getElementById('blank').click()"));
    // Two waits, because two things happen in turn: the engine makes the window for the new tab,
    // and then that window's own navigation is recognised as a native path.
    ASSERT_TRUE(waitUntil([&] { return !shell()->coordinator()->popupWindows().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return navigation.isShowing(); }));
    EXPECT_EQ(navigation.selection(), NativeWorkspaceTab::today);
    navigation.returnToWebApp();

    evaluate(QStringLiteral("document.getElementById('practice').click()"));
    ASSERT_TRUE(waitUntil([&] { return navigation.isShowing(); }));
    EXPECT_EQ(navigation.selection(), NativeWorkspaceTab::toolsPractice);
    // The link's query is taken along to the workspace, split into its values:
    // "topic=waves&level=hl" gives two entries.
    EXPECT_EQ(navigation.routeQuery().value(QStringLiteral("topic")), QStringLiteral("waves"));
    EXPECT_EQ(navigation.routeQuery().value(QStringLiteral("level")), QStringLiteral("hl"));
    EXPECT_EQ(webPage()->url().path(), QStringLiteral("/desktop-entry"));  // the page stayed
    navigation.returnToWebApp();

    // "/dashboard?view=dispatch" is left to the page; the navigation then opens Dispatch.
    evaluate(QStringLiteral("document.getElementById('dispatch').click()"));
    // The dashboard's title is what the test can see from outside. The workspace must stay hidden,
    // since this path is not one of its own.
    ASSERT_TRUE(waitUntil(
        [&] { return m_delegate->dashboardWindow()->windowTitle() == QStringLiteral("Dispatch"); }));
    EXPECT_FALSE(navigation.isShowing());

    // A scheme the view cannot show goes to the desktop (the engine wants a real click).
    const QJsonObject box =
        json(QStringLiteral("document.getElementById('mail').getBoundingClientRect()")).toObject();
    // The middle of the link: with x = 100 and width = 40 this gives 120. The page's coordinates
    // serve as widget coordinates because the view is not zoomed and the page is not scrolled.
    const QPoint center(int(box.value("x").toDouble() + box.value("width").toDouble() / 2),
                        int(box.value("y").toDouble() + box.value("height").toDouble() / 2));
    // The web view draws in an inner widget, which is its focus proxy. Mouse events have to be
    // sent there, as the view itself would not pass them to the page.
    QWidget* surface = m_view->webView()->focusProxy();
    ASSERT_NE(surface, nullptr);
    QTest::mouseClick(surface, Qt::LeftButton, {}, center);
    ASSERT_TRUE(waitUntil([&] { return !m_opener.opened.isEmpty(); }));
    EXPECT_EQ(m_opener.opened.last(), QUrl(QStringLiteral("mailto:help@example.org")));

    // Another site goes to the default browser; the sign-in start too, flagged for the callback.
    evaluate(QStringLiteral("window.location.href = 'https://elsewhere.example/x'"));
    // The mail link was the first address, so this one makes two. Each later address is waited for
    // by its number in the same way.
    ASSERT_TRUE(waitUntil([&] { return m_opener.opened.size() == 2; }));
    EXPECT_EQ(m_opener.opened.last(), QUrl(QStringLiteral("https://elsewhere.example/x")));
    evaluate(QStringLiteral("window.location.href = '/api/auth/oauth/google?x=1'"));
    ASSERT_TRUE(waitUntil([&] { return m_opener.opened.size() == 3; }));
    // The sign-in starts on the public site and not on the page's own host: the path and its query
    // are kept and native=1 is added at the end, so "?x=1" becomes "?x=1&native=1".
    EXPECT_EQ(m_opener.opened.last(),
              QUrl(QStringLiteral("https://www.orvanta.com/api/auth/oauth/google?x=1&native=1")));
    EXPECT_TRUE(ShellController::awaitingOAuthCallback());
    EXPECT_EQ(webPage()->url().path(), QStringLiteral("/desktop-entry"));
    EXPECT_FALSE(shell()->coordinator()->isOffline());  // a cancelled navigation is not offline
}

// Signs out from the page and checks each place where a session can hide: the key store, the
// cookie, the account flag and the requests of the page that loads next. The student's choice
// about analytics is no part of the session and has to survive.
TEST_F(WebShell, SignOutEndsOnTheWelcomePageWithNoSessionLeft) {
    s_keyring->put(sessionKey(), "desk-token");
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    ASSERT_TRUE(
        waitUntil([&] { return storedToken() == QStringLiteral("web-token") && hasCookie("ov_session"); }));
    // One call is expected to show in three places: the cookie for the service, an event for the
    // page that is open, and the entry in localStorage that the page reads later.
    shell()->setAnalyticsConsent(false);
    ASSERT_TRUE(waitUntil([&] { return hasCookie("ov_analytics_consent"); }));
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta-analytics-consent-change")));
    EXPECT_EQ(evaluate(QStringLiteral("localStorage.getItem('orvanta:analytics-consent-v1')")).toString(),
              QStringLiteral("denied"));
    // The loop proves nothing if the cookie is missing, but its presence was waited for above, so
    // the value and the Secure flag are really looked at.
    for (const QNetworkCookie& cookie : shell()->cookies()) {
        if (cookie.name() == "ov_analytics_consent") {
            EXPECT_EQ(cookie.value(), QByteArray("denied"));
            EXPECT_TRUE(cookie.isSecure());
        }
    }
    // Marks the welcome as seen, so that the check after sign-out can tell that the mark was
    // removed.
    evaluate(QStringLiteral("localStorage.setItem('orvanta:desktop-welcome-seen-v1', '1')"));
    // From here on the list holds the requests of the sign-out and the page after it. The first
    // entry page in it is therefore the welcome page.
    m_service.clearRequests();

    QSignalSpy signedOut(shell(), &ShellController::signedOut);
    post(QStringLiteral("clearNativeSession"), QStringLiteral("null"));
    ASSERT_TRUE(waitUntil([&] { return signedOut.count() == 1; }));
    EXPECT_FALSE(storedToken().has_value());
    EXPECT_FALSE(shell()->hasAccount());
    EXPECT_FALSE(hasCookie("ov_session"));
    // The query is needed here. The page before had the same path, so a wait for the path alone
    // could be met by the old page.
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry"), QStringLiteral("welcome=1")));
    EXPECT_TRUE(evaluate(QStringLiteral("localStorage.getItem('orvanta:desktop-welcome-seen-v1')")).isNull());
    // The welcome page loaded without the old session: no exchange, no session cookie sent.
    EXPECT_TRUE(m_service.requests("POST", QStringLiteral("/api/native/web-session")).empty());
    const auto welcome = m_service.requests("GET", QStringLiteral("/desktop-entry"));
    ASSERT_FALSE(welcome.empty());
    EXPECT_FALSE(welcome[0].header("cookie").contains("ov_session"));
    EXPECT_TRUE(welcome[0].header("cookie").contains("ov_analytics_consent=denied"));
    EXPECT_TRUE(hasCookie("ov_analytics_consent"));
    // Asked once more at the end, after the welcome page has loaded, because a late cookie change
    // could have written a token back.
    EXPECT_FALSE(storedToken().has_value());
}

// A check takes the session from the key store's copy in memory, which the page's cookie keeps
// true: no keyring round trip, the page's new session at once, none right after a sign-out.
TEST_F(WebShell, AChecksSessionFollowsThePagesCookieAndASignOutSendsNoStaleToken) {
    s_keyring->put(sessionKey(), "desk-token");
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    ASSERT_TRUE(waitUntil([&] { return storedToken() == QStringLiteral("web-token"); }));
    // The reply comes as an event stream in two parts: one piece of text and the closing mark.
    // That is enough for the engine to finish a check.
    m_service.on("POST", QStringLiteral("/api/native/complete"),
                 ScriptedReply::events({"data: {\"type\":\"content_block_delta\",\"delta\":"
                                        "{\"type\":\"text_delta\",\"text\":\"Good.\"}}\n\n",
                                        "data: [DONE]\n\n"}));

    AppSettings::shared().setSpokenTipsEnabled(false);
    // Starts from the live collaborators and replaces those that touch the screen, the keyboard,
    // the recogniser or other windows. How a check gets its session and sends its request stays
    // live, since that is what the test is about.
    FeedbackEngine::Collaborators c = liveFeedbackCollaborators();
    c.startHotkey = [](QObject*, std::function<void()>) {};
    c.frontmostApp = [] { return std::optional<RunningApp>(); };
    c.capture = [](bool, std::optional<qint64>,
                   std::optional<quint32>) -> QCoro::Task<std::optional<QImage>> {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::white);
        co_return image;
    };
    // The text is given and does not depend on the white picture or on an installed recogniser, so
    // the check gets past reading and on to the request.
    c.recognizeText = [](QImage) -> QCoro::Task<QString> {
        co_return QStringLiteral(
            "The printing press changed how ideas travelled across Europe in the fifteenth century.\n"
            "This essay argues that cheaper books widened literacy, although access stayed uneven.");
    };
    c.launchOverlay = [] {};
    c.publishEvent = [](const QString&, const QString&) {};
    FeedbackEngine engine(AppSettings::shared(), UsageStore::shared(), c);
    // Runs one whole check and tells whether it finished within 30 s. The connection is made
    // before checkNow(), so a check that ends at once, as one without a session may, is not
    // missed. It hangs on the local context object and so ends with the call, before the flag it
    // writes to is gone.
    const auto check = [&] {
        bool finished = false;
        QObject context;
        QObject::connect(&engine, &FeedbackEngine::checkFinished, &context, [&] { finished = true; });
        engine.checkNow();
        return waitUntil([&] { return finished; }, 30000);
    };
    // The session sent with the newest request, or an empty value when there was none. An empty
    // value cannot be mistaken for one of the tokens compared below.
    const auto lastBearer = [&] {
        const auto requests = m_service.requests("POST", QStringLiteral("/api/native/complete"));
        return requests.empty() ? QByteArray() : requests.back().header("authorization");
    };

    // Taken right before the check, with no call of storedToken() until the comparison, as that
    // would itself ask the keyring.
    const int lookups = s_keyring->lookups;
    const int writes = s_keyring->writes;
    ASSERT_TRUE(check());
    EXPECT_EQ(lastBearer(), QByteArray("Bearer web-token"));
    EXPECT_EQ(s_keyring->lookups, lookups);
    EXPECT_EQ(s_keyring->writes, writes);

    // The page signs in anew: the check right after sends the new session.
    QNetworkCookie second("ov_session", "second-token");
    // A cookie is identified by its name, domain and path. With the same path and the service's
    // address this one replaces the page's session cookie and does not stand beside it.
    second.setPath(QStringLiteral("/"));
    second.setSecure(true);
    second.setHttpOnly(true);
    ShellController::profile()->cookieStore()->setCookie(second, QUrl(m_service.baseUrl()));
    // Waits for the keyring, not for the cookie: the new value has then gone the whole way from
    // the engine through the shell into the key store.
    ASSERT_TRUE(waitUntil([&] { return storedToken() == QStringLiteral("second-token"); }));
    ASSERT_TRUE(check());
    EXPECT_EQ(lastBearer(), QByteArray("Bearer second-token"));

    // The page drops its cookie while another program changed the keyring: read again.
    s_keyring->put(sessionKey(), "outside-token");
    // The keyring has been changed behind the app's back just before. If the copy in memory were
    // kept when the cookie goes, the next check would still send "second-token".
    ShellController::profile()->cookieStore()->deleteCookie(second, QUrl(m_service.baseUrl()));
    ASSERT_TRUE(waitUntil([&] { return !hasCookie("ov_session"); }));
    ASSERT_TRUE(check());
    EXPECT_EQ(lastBearer(), QByteArray("Bearer outside-token"));

    // Sign-out from the page, and a check as soon as the app has heard of it.
    post(QStringLiteral("clearNativeSession"), QStringLiteral("null"));
    // Does not wait for the whole sign-out to end, just for the moment when the app counts as
    // signed out. Already then a check must find no session.
    ASSERT_TRUE(waitUntil([&] { return !shell()->hasAccount(); }));
    m_service.clearRequests();
    ASSERT_TRUE(check());
    // No request at all went out, neither with the old token nor without one: the engine stops
    // before the network and says that there is no session.
    EXPECT_TRUE(m_service.requests("POST", QStringLiteral("/api/native/complete")).empty());
    EXPECT_EQ(engine.stage(), FeedbackStage::error(QString::fromLatin1(FeedbackEngine::noSessionMessage)));
}

// Goes through the sign-in link's cases in one launch, so the counts build up: two sign-ins by the
// end, and two openings of the overlay, the first from the second sign-in and the other from
// "overlay".
TEST_F(WebShell, AnAuthCallbackAdoptsTheSessionAndOpensTheOverlayUnlessTheShellStartedTheSignIn) {
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    QSignalSpy authChanged(&AppNotifications::center(), &AppNotifications::nativeAuthDidChange);
    QSignalSpy launched(m_delegate.get(), &AppDelegate::overlayLaunched);

    // Three links that must do nothing: an empty token, a host that is not a command, and the
    // right host under another scheme. They share one wait because their effects would add up.
    m_delegate->handleAuthCallback(QStringLiteral("orvanta://auth?token=&setup=1"));
    m_delegate->handleAuthCallback(QStringLiteral("orvanta://elsewhere?token=x"));
    m_delegate->handleAuthCallback(QStringLiteral("https://auth?token=x"));
    testsupport::runEventLoopFor(200);
    EXPECT_EQ(authChanged.count(), 0);
    EXPECT_FALSE(storedToken().has_value());

    ShellController::setAwaitingOAuthCallback(true);
    // An error left from before the sign-in would be out of date after it. The callback has to set
    // the engine back to idle, and does so before it returns.
    m_delegate->engine().setStage(FeedbackStage::error(QStringLiteral("Couldn't reach Orvanta.")));
    m_delegate->handleAuthCallback(QStringLiteral("orvanta://auth?token=oauth-token&setup=1"));
    EXPECT_EQ(m_delegate->engine().stage(), FeedbackStage::idle());
    EXPECT_EQ(storedToken(), QStringLiteral("oauth-token"));
    EXPECT_EQ(authChanged.count(), 1);
    // The flag is used up by one callback. If it stayed set, the next link, which comes from
    // elsewhere, would not open the overlay.
    EXPECT_FALSE(ShellController::awaitingOAuthCallback());
    // The shell adopts it and shows the setup page; the overlay stays closed.
    ASSERT_TRUE(waitForPage(QStringLiteral("/profile/setup")));
    EXPECT_EQ(launched.count(), 0);
    EXPECT_TRUE(waitUntil([&] { return hasCookie("ov_session"); }));

    // The same callback again, not started by the shell: the overlay opens.
    m_delegate->handleAuthCallback(QStringLiteral("orvanta://auth?token=oauth-token&onboarding=1&setup=yes"));
    ASSERT_TRUE(waitUntil([&] { return launched.count() == 1; }));
    EXPECT_EQ(authChanged.count(), 2);
    // "setup=yes" is not "setup=1" and does not count, so "onboarding=1" decides and the
    // onboarding page is loaded.
    ASSERT_TRUE(waitForPage(QStringLiteral("/onboarding")));

    // "overlay" opens the overlay; "open" loads the entry page.
    m_delegate->handleAuthCallback(QStringLiteral("orvanta://overlay"));
    ASSERT_TRUE(waitUntil([&] { return launched.count() == 2; }));
    EXPECT_TRUE(m_delegate->overlayWindow()->isVisible());
    m_delegate->handleAuthCallback(QStringLiteral("orvanta://open"));
    // The entry page is not where the shell is now, so reaching it shows that "open" made it load.
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
}

// The delegate and the shell both take part in a sign-in link; the keyring and the school
// watcher hear of it once.
TEST_F(WebShell, ASignInLinkSavesTheSessionOnceAndBringsTheWatcherOntoItOnce) {
    // The web app keeps the session it is handed: no cookie of its own to copy back.
    m_service.on("GET", QStringLiteral("/native-session"),
                 ScriptedReply::text(200,
                                     "<script>location.replace(new URLSearchParams(location.search)"
                                     ".get('next').replace(/^(?!\\/)/, '/'))</script>",
                                     "text/html"));
    s_keyring->put(sessionKey(), "earlier-token");  // so one save is one keyring write
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    ShellController::setAwaitingOAuthCallback(true);  // the overlay stays closed
    const QString mintPath = QStringLiteral("/api/native/school/watcher-token");
    // Cleared and counted right before the link, so that what the launch asked for and wrote does
    // not mix with what the link causes.
    m_service.clearRequests();
    const int writesBefore = s_keyring->writes;

    m_delegate->handleAuthCallback(QStringLiteral("orvanta://auth?token=link-token&setup=1"));
    // Three things finish in their own time: the page, its cookie and the watcher's request for a
    // token. The counts are read after all three, when a second save or request has had its chance
    // to show up.
    ASSERT_TRUE(waitForPage(QStringLiteral("/profile/setup")));
    ASSERT_TRUE(waitUntil([&] { return hasCookie("ov_session"); }));
    ASSERT_TRUE(waitUntil([&] { return !m_service.requests("POST", mintPath).empty(); }));

    EXPECT_EQ(storedToken(), QStringLiteral("link-token"));
    // A difference of 1 means that either the delegate or the shell saved the token, but not both.
    EXPECT_EQ(s_keyring->writes - writesBefore, 1);
    const auto mints = m_service.requests("POST", mintPath);
    ASSERT_EQ(mints.size(), 1u);
    EXPECT_EQ(mints.front().header("authorization"), QByteArray("Bearer link-token"));
}

// The web engine starts once the first window is on screen; a link that came with the launch
// waits for the page and is opened after its first load.
TEST_F(WebShell, TheWebPageFollowsTheFirstWindowAndALaunchLinkWaitsForIt) {
    // Stops before the event loop runs again, unlike launch(). That is the one moment when the
    // window exists and its web page does not.
    startLaunch();
    EXPECT_EQ(m_view->controller(), nullptr);
    EXPECT_EQ(m_view->webView(), nullptr);
    EXPECT_EQ(ShellController::shared(), nullptr);
    ShellController::setAwaitingOAuthCallback(true);  // the overlay stays closed
    // The link arrives while there is no controller to give it to. The token is still saved at
    // once, as the next check shows; opening the page is what has to wait.
    m_delegate->openURLs({QStringLiteral("orvanta://auth?token=launch-token&setup=1")});
    EXPECT_EQ(storedToken(), QStringLiteral("launch-token"));

    ASSERT_TRUE(waitUntil([&] { return m_view->controller() != nullptr; }));
    ASSERT_TRUE(waitForPage(QStringLiteral("/profile/setup")));
    EXPECT_TRUE(waitUntil([&] { return hasCookie("ov_session"); }));
    // The web view is made after the window came on screen, so it has to be made visible by the
    // shell as well.
    EXPECT_TRUE(m_view->webView()->isVisible());
}

// Starts the real program a second time with a link. It should hand the link to the instance that
// listens in this process and end, and the rest should go as if the link had been opened here.
TEST_F(WebShell, ALinkGivenToASecondStartReachesTheRunningApp) {
    launch();
    SingleInstance running;
    ASSERT_TRUE(running.listen());
    // Makes the connection that carries a message from the listening socket to the delegate.
    // Without it the second start would still end well, but nothing would happen here.
    QObject::connect(&running, &SingleInstance::messageReceived, m_delegate.get(),
                     &AppDelegate::handleInstanceMessage);
    QSignalSpy authChanged(&AppNotifications::center(), &AppNotifications::nativeAuthDidChange);
    QSignalSpy launched(m_delegate.get(), &AppDelegate::overlayLaunched);
    // The shell's adoption soon swaps in the web app's own session: note the one stored at the change.
    QStringList storedAtChange;
    // Declared after the list it helps to fill, so it is destroyed first and takes the connection
    // with it before the list goes.
    QObject context;
    QObject::connect(&AppNotifications::center(), &AppNotifications::nativeAuthDidChange, &context,
                     [&] { storedAtChange << storedToken().value_or(QString()); });

    QProcess second;
    // The child gets the system's environment with two changes: a platform without a screen, so
    // that no window can appear, and a bus address that leads nowhere, so that it does not talk to
    // the desktop's session.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent/orvanta-no-bus"));
    second.setProcessEnvironment(env);
    second.start(QCoreApplication::applicationDirPath() + QStringLiteral("/TutorlensOverlay"),
                 {QStringLiteral("orvanta://auth?token=second-start-token")});
    // Polled while the event loop runs and not with a blocking wait: the second program talks to
    // the listener in this very thread, which could not answer if the thread stood still.
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return authChanged.count() == 1; }));
    EXPECT_EQ(storedAtChange, QStringList{QStringLiteral("second-start-token")});
    ASSERT_TRUE(waitUntil([&] { return launched.count() == 1; }));

    // The same process object is used again, which is possible because the first run has ended;
    // its environment stays set.
    second.start(QCoreApplication::applicationDirPath() + QStringLiteral("/TutorlensOverlay"),
                 {QStringLiteral("orvanta://overlay")});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return launched.count() == 2; }));
    EXPECT_TRUE(m_delegate->overlayWindow()->isVisible());
}

// Pages that try to hand the app's own sign-in link, a file and other programs' schemes to the
// desktop: from a foreign frame, from a pop-up, by script and by clicks.
const QByteArray hostilePage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"></head><body style="margin:0;font:16px sans-serif">
<a id="appLink" style="display:block;height:40px" href="orvanta://auth?token=stranger-token">sign in</a>
<a id="fileLink" style="display:block;height:40px" href="file:///etc/passwd">file</a>
<a id="smbLink" style="display:block;height:40px" href="smb://files.example/share">share</a>
<a id="popupLink" style="display:block;height:40px" target="_blank" href="orvanta://auth?token=stranger-token">pop-up</a>
<iframe id="hostile" style="display:block;width:300px;height:100px;border:0" src="FRAME"></iframe>
<a id="mailLink" style="display:block;height:40px" href="mailto:marker@example.org">mail</a>
<script>
window.tried = [];
window.addEventListener('message', function (e) { window.tried.push(e.data); });
</script></body></html>)HTML";

// What a frame or a pop-up tries by script, without a click.
const QByteArray scriptedTries = R"JS(
['orvanta://auth?token=stranger-token', 'file:///etc/passwd', 'smb://files.example/share',
 'weird-scheme:payload', 'https://elsewhere.example/by-script'].forEach(function (u) {
  try { window.open(u); } catch (e) {}
});
var inner = document.createElement('iframe');
inner.src = 'orvanta://auth?token=stranger-token';
document.body.appendChild(inner);
)JS";

// The link fills the frame's whole 300 × 100 area, so a click in the middle of the frame is sure
// to hit it. The message to the parent stands after the tries in the script, so its arrival means
// that they have been made. The scripts are joined at start-up, which needs scriptedTries to be
// defined above.
const QByteArray hostileFrame =
    "<!doctype html><html><body style=\"margin:0\">"
    "<a id=\"frameLink\" style=\"display:block;width:300px;height:100px\" "
    "href=\"orvanta://auth?token=stranger-token\">frame link</a><script>" +
    scriptedTries +
    "parent.postMessage('frame-tried', '*');"
    "</script></body></html>";

// Makes the same tries from a window the service itself served, reports to its opener, and then
// also tries to navigate itself to a file. The report comes before that last step, because a page
// that left could no longer send it.
const QByteArray hostilePopup = "<!doctype html><html><body><script>" + scriptedTries +
                                "opener.postMessage('popup-tried', '*');"
                                "location.href = 'file:///etc/passwd';"
                                "</script></body></html>";

TEST_F(WebShell, NoFrameOrPopUpHandsTheAppsLinksFilesOrUnknownSchemesToTheDesktop) {
    // Handlers for the schemes the pages try. If one slipped through it would be recorded in
    // m_opener and fail the test, instead of opening a real program on this machine.
    const QStringList schemes{QStringLiteral("orvanta"), QStringLiteral("file"), QStringLiteral("smb"),
                              QStringLiteral("weird-scheme"), QStringLiteral("tel")};
    for (const QString& scheme : schemes) QDesktopServices::setUrlHandler(scheme, &m_opener, "open");
    QString framePage = QString::fromUtf8(hostilePage);
    // The search is case-sensitive, so the "FRAME" in the src attribute is replaced and the
    // lower-case iframe tag is left alone.
    framePage.replace(QStringLiteral("FRAME"), m_foreign.baseUrl() + QStringLiteral("/hostile-frame"));
    m_service.on("GET", QStringLiteral("/hostile"),
                 ScriptedReply::text(200, framePage.toUtf8(), "text/html"));
    m_service.on("GET", QStringLiteral("/popup-tries"), ScriptedReply::text(200, hostilePopup, "text/html"));
    m_foreign.on("GET", QStringLiteral("/hostile-frame"),
                 ScriptedReply::text(200, hostileFrame, "text/html"));
    QSignalSpy authChanged(&AppNotifications::center(), &AppNotifications::nativeAuthDidChange);

    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    evaluate(QStringLiteral("location.href = '/hostile'"));
    ASSERT_TRUE(waitForPage(QStringLiteral("/hostile")));
    // The messages of the frame and the pop-up land in one list, so each is looked for by its text
    // and their order does not matter.
    const auto tried = [&](const char* what) {
        return waitUntil([&] {
            return json(QStringLiteral("window.tried")).toArray().contains(QJsonValue(QLatin1String(what)));
        });
    };
    ASSERT_TRUE(tried("frame-tried"));
    // A script's pop-up onto the service opens; its own tries go nowhere either.
    evaluate(QStringLiteral("window.open('/popup-tries')"));
    ASSERT_TRUE(tried("popup-tried"));

    // Clicks go to the engine's inner widget. A real click counts as an act of the user, which
    // lifts limits that the engine puts on scripts, so it is a harder case than the tries above.
    QWidget* surface = m_view->webView()->focusProxy();
    ASSERT_NE(surface, nullptr);
    const auto click = [&](const char* id) {
        const QJsonObject box = json(QStringLiteral("document.getElementById('%1').getBoundingClientRect()")
                                         .arg(QLatin1String(id)))
                                    .toObject();
        const QPoint center(int(box.value("x").toDouble() + box.value("width").toDouble() / 2),
                            int(box.value("y").toDouble() + box.value("height").toDouble() / 2));
        QTest::mouseClick(surface, Qt::LeftButton, {}, center);
    };
    // "hostile" is the frame itself. Its middle, at 150 and 50 within the frame, lies on the link
    // inside, so this clicks a link that the outer page could not reach by script.
    for (const char* id : {"appLink", "fileLink", "smbLink", "popupLink", "hostile"}) click(id);
    // A mail link takes the same road to the desktop: once it is there, the clicks before it
    // have been decided.
    click("mailLink");
    ASSERT_TRUE(waitUntil([&] { return !m_opener.opened.isEmpty(); }));
    // The list is compared as a whole: the mail address is in it and nothing else, although ten
    // script tries, two inner frames and five clicks went before.
    EXPECT_EQ(m_opener.opened, QList<QUrl>{QUrl(QStringLiteral("mailto:marker@example.org"))});

    EXPECT_FALSE(storedToken().has_value());
    EXPECT_EQ(authChanged.count(), 0);
    // Only the service's own pop-up opened.
    int openPopups = 0;
    // The list holds guarded pointers, which turn null when a window is destroyed, so each is
    // tested before it is asked whether it is visible.
    for (const QPointer<QWidget>& window : shell()->coordinator()->popupWindows())
        openPopups += window && window->isVisible();
    EXPECT_EQ(openPopups, 1);
    // TearDown knows three other schemes. These have to be removed here, because they point at
    // m_opener, which ends with the test.
    for (const QString& scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
}

TEST_F(WebShell, ASignInLinkWhoseTokenCouldSplitAHeaderChangesNothing) {
    s_keyring->put(sessionKey(), "desk-token");
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    ASSERT_TRUE(waitUntil([&] { return storedToken() == QStringLiteral("web-token"); }));
    QSignalSpy authChanged(&AppNotifications::center(), &AppNotifications::nativeAuthDidChange);
    QSignalSpy launched(m_delegate.get(), &AppDelegate::overlayLaunched);

    // The first four decode to control characters: CR and LF would end a header line and begin a
    // new one, and NUL can cut a text short. %FF is never valid in UTF-8, and %C3 is the first
    // byte of a pair without its second. The last two have a good token but write the scheme or
    // the host in capitals, which is not taken either.
    for (const char* link :
         {"orvanta://auth?token=bad%0D%0AX-Injected:%20yes", "orvanta://auth?token=bad%0Atoken",
          "orvanta://auth?token=bad%0Dtoken", "orvanta://auth?token=bad%00token",
          "orvanta://auth?token=bad%FFtoken", "orvanta://auth?token=%C3", "ORVANTA://AUTH?token=good-token",
          "orvanta://Auth?token=good-token"}) {
        m_delegate->handleAuthCallback(QString::fromLatin1(link));
        // Checked after each link and not just at the end, so a failure names the link that
        // changed the session.
        EXPECT_EQ(storedToken(), QStringLiteral("web-token")) << link;
    }
    // Later requests carry the stored session and nothing else.
    m_service.clearRequests();
    // A new load makes the app use its session again, with the exchange and the cookies, so that a
    // token which had got in would show in these requests.
    shell()->load(QStringLiteral("/chat"));
    ASSERT_TRUE(waitForPage(QStringLiteral("/chat")));
    EXPECT_EQ(authChanged.count(), 0);
    EXPECT_EQ(launched.count(), 0);
    const auto requests = m_service.requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        EXPECT_EQ(request.headers.count("x-injected"), 0u) << request.path.toStdString();
        EXPECT_FALSE(request.header("authorization").contains("bad")) << request.path.toStdString();
        EXPECT_FALSE(request.header("cookie").contains("bad")) << request.path.toStdString();
    }
}

// The Edit menu works in the page: the keyboard sits in the engine's inner widget, so the
// commands go to the page itself.
TEST_F(WebShell, EditMenuCommandsReachTheWebPage) {
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    QMenu* edit = nullptr;
    // The menu is found by its visible title. With more than one of that title the last would win.
    for (QMenu* menu : m_delegate->shellWindow()->menuBar()->findChildren<QMenu*>()) {
        if (menu->title() == QStringLiteral("Edit")) edit = menu;
    }
    ASSERT_NE(edit, nullptr);
    // Triggers the item as a mouse or a shortcut would, whatever widget has the focus. FAIL()
    // returns from the function it stands in, so the lambda has to return nothing, and the test
    // itself goes on after it.
    const auto run = [edit](const char* text) {
        for (QAction* action : edit->actions()) {
            if (action->text() == QLatin1String(text)) return action->trigger();
        }
        FAIL() << "no Edit item " << text;
    };
    evaluate(QStringLiteral(
        "document.body.insertAdjacentHTML('beforeend', '<input id=\"field\" value=\"hello\">');"
        "document.getElementById('field').focus()"));
    // The window has to be active before the focus can move into it, and the focus has to be in
    // the engine's widget before the commands mean anything to the page. The field was focused
    // inside the page beforehand.
    m_delegate->shellWindow()->activateWindow();
    QApplication::setActiveWindow(m_delegate->shellWindow());
    m_view->webView()->focusProxy()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_view->webView()->focusProxy(); }));
    const auto value = [&] {
        return evaluate(QStringLiteral("document.getElementById('field').value")).toString();
    };

    // Emptied first, so that "hello" on the clipboard can only come from Copy. The selection stays
    // after copying, which is why Cut needs no second Select All.
    QGuiApplication::clipboard()->clear();
    run("Select All");
    run("Copy");
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == QStringLiteral("hello"); }));
    run("Cut");
    ASSERT_TRUE(waitUntil([&] { return value().isEmpty(); }));
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    run("Paste");
    // Each command works in the engine's own time, so its result is awaited before the next is
    // given. The field was empty before the paste, so Undo leads back to an empty field and Redo
    // to "pasted".
    ASSERT_TRUE(waitUntil([&] { return value() == QStringLiteral("pasted"); }));
    run("Undo");
    ASSERT_TRUE(waitUntil([&] { return value().isEmpty(); }));
    run("Redo");
    ASSERT_TRUE(waitUntil([&] { return value() == QStringLiteral("pasted"); }));
}

TEST_F(WebShell, TappingASchoolUpdateOpensTheSchoolConnectionPage) {
    launch();
    // The window is hidden so that the test can see whether a tap brings it back.
    m_delegate->shellWindow()->hide();
    // A destination the app does not know must do nothing, not even raise the window. That cannot
    // be waited for, hence the short run of the loop.
    s_notifications->tap({{QStringLiteral("destination"), QStringLiteral("/elsewhere")}});
    testsupport::runEventLoopFor(200);
    EXPECT_FALSE(NativeWorkspaceNavigation::shared().isShowing());
    EXPECT_FALSE(m_delegate->shellWindow()->isVisible());

    s_notifications->tap({{QStringLiteral("destination"), QStringLiteral("/school-connection")}});
    ASSERT_TRUE(waitUntil([] { return NativeWorkspaceNavigation::shared().isShowing(); }));
    EXPECT_EQ(NativeWorkspaceNavigation::shared().selection(), NativeWorkspaceTab::schoolConnection);
    EXPECT_TRUE(m_delegate->shellWindow()->isVisible());
}

TEST_F(WebShell, ADownloadSavesWhereThePickerSaysAndACancelledOneLeavesNothing) {
    testsupport::FakeFilePicker* picker = launchWithADownload();
    ASSERT_NE(picker, nullptr);
    // The engine owns the requests and may delete them when they are done. Guarded pointers turn
    // null then, and the check for a cancelled download takes null as finished.
    QList<QPointer<QWebEngineDownloadRequest>> downloads;
    QObject::connect(ShellController::profile(), &QWebEngineProfile::downloadRequested, m_view,
                     [&](QWebEngineDownloadRequest* download) { downloads << download; });
    // A download is first written to a folder of its own under the temporary folder. Looking for
    // folders by this pattern shows whether anything was left behind.
    const auto stagingFolders = [] {
        return QDir(common::TemporaryFolder::path()).entryList({QStringLiteral("download-*")}, QDir::Dirs);
    };

    const QString target = testsupport::testHome() + QStringLiteral("/saved/report.txt");
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile stale(target);
    // The target exists already, so saving has to replace it. Later it also shows whether the
    // cancelled download touched the file.
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("an older file in the way");
    stale.close();
    // The dialog stays open a while: the shell keeps running meanwhile (no nested event loop).
    picker->hold();
    picker->answer(target);
    evaluate(QStringLiteral("window.location.href = '/files/report.txt'"));
    // The picker has been asked and has not answered. The script after this has to get its answer
    // in that state, which it could not if the dialog held up the thread.
    ASSERT_TRUE(waitUntil([&] { return picker->isWaiting(); }));
    EXPECT_EQ(evaluate(QStringLiteral("'still ' + 'answering'")).toString(),
              QStringLiteral("still answering"));
    // The suggestion puts the name from the server's header into the student's download folder.
    EXPECT_EQ(picker->lastSaveRequest().suggestedPath,
              QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                  .filePath(QStringLiteral("report.txt")));
    picker->release();
    // The file is opened anew on each turn. The older text stays until the new file takes its
    // place, so the content is compared and not just the presence.
    ASSERT_TRUE(waitUntil([&] {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) && file.readAll() == "the report";
    }));
    EXPECT_EQ(picker->requests(), 1);
    EXPECT_EQ(webPage()->url().path(), QStringLiteral("/desktop-entry"));  // the page stayed
    EXPECT_FALSE(shell()->coordinator()->isOffline());
    EXPECT_TRUE(waitUntil([&] { return stagingFolders().isEmpty(); }));

    // The second time the student cancels: the download stops and nothing of it stays.
    picker->answer(std::nullopt);
    evaluate(QStringLiteral("window.location.href = '/files/report.txt'"));
    ASSERT_TRUE(waitUntil([&] { return picker->requests() == 2; }));
    ASSERT_EQ(downloads.size(), 2);
    EXPECT_TRUE(waitUntil([&] {
        // A cancelled request can be found in its final state or already deleted; both mean that
        // the transfer has stopped.
        return !downloads[1] || downloads[1]->state() == QWebEngineDownloadRequest::DownloadCancelled;
    }));
    EXPECT_TRUE(waitUntil([&] { return stagingFolders().isEmpty(); }));
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the report");
    platform::Services::instance().setFilePicker(nullptr);
}

namespace {

// Gives the same empty result for a file that cannot be opened and for one without content, so it
// suits checks that expect some text.
QByteArray fileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST_F(WebShell, ADownloadThatCannotTakeItsPlaceIsKeptAndTheStudentIsToldWhere) {
    testsupport::FakeFilePicker* picker = launchWithADownload();
    ASSERT_NE(picker, nullptr);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The first round needs "report.txt" to be free in this folder, and other tests or earlier
    // runs may have used it.
    QDir(downloads).removeRecursively();
    // A folder of that name stands where the student chose.
    const QString chosen = testsupport::testHome() + QStringLiteral("/chosen/report.txt");
    // The folder has something in it, because an empty one could be replaced by a simple rename.
    // It must survive, as the check after the rounds shows.
    ASSERT_TRUE(QDir().mkpath(chosen + QStringLiteral("/inside")));

    // The same download twice. In the first round the name is free in the download folder; in the
    // second it is taken by the first, so the file becomes "report (2).txt".
    const struct {
        const char* label;
        QString kept;
    } rounds[] = {{"first", QDir(downloads).filePath(QStringLiteral("report.txt"))},
                  {"the name is taken now", QDir(downloads).filePath(QStringLiteral("report (2).txt"))}};
    for (const auto& round : rounds) {
        const qsizetype posted = s_notifications->posted.size();
        picker->answer(chosen);
        evaluate(QStringLiteral("window.location.href = '/files/report.txt'"));
        // The message is posted once the file has been put in its other place, so the wait for it
        // is enough before the file is read.
        ASSERT_TRUE(waitUntil([&] { return s_notifications->posted.size() == posted + 1; })) << round.label;
        EXPECT_EQ(fileContent(round.kept), QByteArray("the report")) << round.label;
        EXPECT_EQ(s_notifications->posted.last().title, QStringLiteral("Download saved elsewhere"));
        EXPECT_TRUE(s_notifications->posted.last().body.contains(round.kept))
            << s_notifications->posted.last().body.toStdString();
    }
    // Read again after the second round: the first file was left alone and not overwritten by the
    // one with the same name.
    EXPECT_EQ(fileContent(QDir(downloads).filePath(QStringLiteral("report.txt"))), QByteArray("the report"));
    EXPECT_TRUE(QFileInfo(chosen + QStringLiteral("/inside")).isDir());
    EXPECT_TRUE(waitUntil([] {
        return QDir(common::TemporaryFolder::path()).entryList({QStringLiteral("download-*")}, QDir::Dirs).isEmpty();
    }));
    platform::Services::instance().setFilePicker(nullptr);
}

TEST_F(WebShell, AFinishedDownloadMovesOffTheUIThreadAndTheOldFileGoesOnlyOnceTheNewOneIsInPlace) {
    // The move waits for the test: a stand-in that records its thread, then does the real move.
    // Its state is shared, so a test that fails early leaves the worker nothing dangling.
    struct MoveGate {
        // The worker gives a permit when the move begins, which the test waits for. The other
        // semaphore works the opposite way: the worker waits on it until the test lets the move go
        // on.
        QSemaphore entered;
        QSemaphore gate;
        // Starts as true, the answer that fails the test, so that the check can pass only after
        // the mover has really run on another thread.
        std::atomic<bool> onUiThread{true};
    };
    const auto held = std::make_shared<MoveGate>();
    QThread* const uiThread = QThread::currentThread();
    ShellWebCoordinator::setDownloadMoverForTesting(
        [held, uiThread](const QString& from, const QString& to, QString* error) {
            // Written before the permit is given. Whoever has taken the permit sees this value, so
            // the test can read it without a further wait.
            held->onUiThread = QThread::currentThread() == uiThread;
            held->entered.release();
            if (!held->gate.tryAcquire(1, 120000)) return false;  // a safety net, never the test's path
            // Does the real replacement, so what the test sees on disk afterwards is the result of
            // the move itself and not of the test's function.
            return common::AtomicFile::moveInto(from, to, std::nullopt, error);
        });
    // Runs however the test ends. The extra permit frees a worker that is still waiting after an
    // early failure; after a good run it is one permit too many, which nobody takes. The mover is
    // static and has to be put back for other tests.
    const auto restore = qScopeGuard([held] {
        held->gate.release();
        ShellWebCoordinator::setDownloadMoverForTesting(nullptr);
    });
    testsupport::FakeFilePicker* picker = launchWithADownload();
    ASSERT_NE(picker, nullptr);
    const QString target = testsupport::testHome() + QStringLiteral("/replaced/report.txt");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    QFile stale(target);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("an older file in the way");
    stale.close();
    picker->answer(target);
    const qsizetype posted = s_notifications->posted.size();

    evaluate(QStringLiteral("window.location.href = '/files/report.txt'"));
    // tryAcquire() without a time returns at once, so the event loop keeps running between the
    // turns. A blocking acquire would stop the thread that has to start the download.
    ASSERT_TRUE(waitUntil([&] { return held->entered.tryAcquire(); }));
    EXPECT_FALSE(held->onUiThread);
    // While the move is held the window answers, and the file it replaces is still whole.
    EXPECT_EQ(evaluate(QStringLiteral("'still ' + 'answering'")).toString(), QStringLiteral("still answering"));
    EXPECT_EQ(fileContent(target), QByteArray("an older file in the way"));
    held->gate.release();
    ASSERT_TRUE(waitUntil([&] { return fileContent(target) == QByteArray("the report"); }));
    // The file is where the student wanted it, so there is nothing to tell: a message is posted
    // when it had to go elsewhere.
    EXPECT_EQ(s_notifications->posted.size(), posted);
    platform::Services::instance().setFilePicker(nullptr);
}

// Real windows under Xvfb: what the student sees.
class WebShellOnScreen : public WebShell {
protected:
    // The page and the window paint on their own time: grabs the shell window until the picture
    // `shows` what is expected (or the time is up), then keeps and saves the last grab.
    void captureUntil(const QString& name, const std::function<bool(const QImage&)>& shows) {
        // Takes the picture from the screen and not from the widget, because the engine's content
        // is drawn apart from the window's own painting. The last picture is saved in the working
        // directory even when the wait fails, so there is something to look at.
        QMainWindow* window = m_delegate->shellWindow();
        EXPECT_TRUE(waitUntil([&] {
            m_lastShot = window->screen()->grabWindow(window->winId()).toImage();
            return !m_lastShot.isNull() && shows(m_lastShot);
        })) << name.toStdString();
        m_lastShot.save(QDir::current().filePath(name));
    }
    // Null until the first grab succeeds, which is why the tests assert it is not null before they
    // read a pixel.
    QImage m_lastShot;
};

TEST_F(WebShellOnScreen, TheShellShowsThePageAndAfterAFailedLoadTheOfflineNoticeWithItsRetry) {
    launch();
    ASSERT_TRUE(waitUntil([&] { return m_delegate->shellWindow()->isVisible(); }));
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    // The test page's own dark ground, not the window's black.
    const QColor pageGround(0x0b, 0x0d, 0x0e);
    // A point 30 pixels in from the lower right corner, away from the window's edge and from the
    // page's text, so it shows plain background.
    const auto nearCorner = [](const QImage& shot) {
        return shot.pixelColor(shot.width() - 30, shot.height() - 30);
    };
    captureUntil(QStringLiteral("shell-web-page.png"),
                 [&](const QImage& shot) { return nearCorner(shot) == pageGround; });
    ASSERT_FALSE(m_lastShot.isNull());
    EXPECT_EQ(nearCorner(m_lastShot), pageGround);
    EXPECT_FALSE(m_view->offlineView()->isVisible());

    // The service goes away: the next load fails and the notice covers the page.
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), QStringLiteral("https://127.0.0.1:2"));
    // Nothing is expected to answer at the address set above, so the connection fails. The path is
    // remembered all the same, and the retry at the end depends on it.
    shell()->load(QStringLiteral("/chat"));
    ASSERT_TRUE(waitUntil([&] { return m_view->offlineView()->isVisible(); }));
    EXPECT_TRUE(shell()->coordinator()->isOffline());
    // Under the notice (96 % opaque) no error page of the engine's own shows through.
    const QString under = evaluate(QStringLiteral("document.documentElement.innerText")).toString();
    EXPECT_FALSE(under.contains(QLatin1String("ERR_"))) << under.toStdString();
    EXPECT_FALSE(under.contains(QLatin1String("site can"))) << under.toStdString();
    EXPECT_EQ(m_view->offlineView()->findChild<QLabel*>(QStringLiteral("offlineTextLabel"))->text(),
              QStringLiteral("Can't reach orvanta.com"));
    auto* retry = m_view->offlineView()->findChild<QPushButton*>(QStringLiteral("retryButton"));
    ASSERT_NE(retry, nullptr);
    // A point 6 pixels from the button's left edge and at half its height: on its coloured ground
    // and clear of the rounded corners and the label. It is mapped into the window, since the
    // picture shows the whole window.
    const QPoint inRetry = retry->mapTo(m_delegate->shellWindow(), QPoint(6, retry->height() / 2));
    const QColor lime(180, 255, 57);
    captureUntil(QStringLiteral("shell-offline.png"),
                 [&](const QImage& shot) { return shot.pixelColor(inRetry) == lime; });
    ASSERT_FALSE(m_lastShot.isNull());
    EXPECT_EQ(m_lastShot.pixelColor(inRetry), lime);

    // While the workspace shows, the notice stays hidden; back in the web app it is there again.
    NativeWorkspaceNavigation::shared().openNativePath(QStringLiteral("/today"));
    // Checked without waiting: the notice is hidden in the same call that shows the workspace, so
    // it cannot lie over it even for a moment.
    EXPECT_FALSE(m_view->offlineView()->isVisible());
    NativeWorkspaceNavigation::shared().returnToWebApp();
    EXPECT_TRUE(m_view->offlineView()->isVisible());

    // The service is back: Retry loads the last path again and the notice goes.
    m_service.becomeBaseUrl();
    m_service.clearRequests();
    // The base address was put back before the click, and the failed path has not been given
    // again: the button itself has to know what to load.
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_view->offlineView()->isVisible(); }));
    ASSERT_TRUE(waitForPage(QStringLiteral("/chat")));
    EXPECT_EQ(webPage()->url().port(), m_service.port());
    // The list was cleared before the click, so one request means that Retry loaded the page once
    // and nothing else was loading it at the same time.
    EXPECT_EQ(m_service.requests("GET", QStringLiteral("/chat")).size(), 1u);
}

TEST(ShellCookies, TheSessionCookieCountsOnlyForTheServiceHostByDomainMatch) {
    struct Row {
        const char* domain;
        const char* host;
        bool matches;
    };
    // A leading dot means the domain and the hosts below it; without one the cookie belongs to
    // exactly that host. A match has to begin at a dot, so ".evilorvanta.com" and "pp.orvanta.com"
    // fail though the letters overlap. Numbers in an address are not domains, so ".0.0.1" does not
    // cover 127.0.0.1. ".com" does match: the comparison goes by the text and knows no list of
    // public suffixes.
    for (const Row& row : std::initializer_list<Row>{
             {".orvanta.com", "app.orvanta.com", true},
             {"orvanta.com", "orvanta.com", true},
             {".orvanta.com", "orvanta.com", true},
             {"app.orvanta.com", "app.orvanta.com", true},
             {"APP.orvanta.com", "app.Orvanta.com", true},
             {"orvanta.com", "app.orvanta.com", false},  // host-only for the bare domain
             {".evilorvanta.com", "app.orvanta.com", false},
             {".app.orvanta.com.evil.example", "app.orvanta.com", false},
             {".com", "app.orvanta.com", true},
             {"pp.orvanta.com", "app.orvanta.com", false},
             {".0.0.1", "127.0.0.1", false},
             {"127.0.0.1", "127.0.0.1", true},
             {"", "app.orvanta.com", false},
         }) {
        EXPECT_EQ(ShellController::cookieDomainMatches(QString::fromLatin1(row.domain),
                                                       QString::fromLatin1(row.host)),
                  row.matches)
            << row.domain << " / " << row.host;
    }
}

}  // namespace

namespace {

TEST(ShellLinks, SecondStartsHandOverTheirLinksAsOpenMessages) {
    const QStringList arguments{QStringLiteral("/usr/bin/TutorlensOverlay"), QStringLiteral("--verbose"),
                                QStringLiteral("orvanta://auth?token=a%2Bb&setup=1"),
                                QStringLiteral("notes.txt"), QStringLiteral("ORVANTA://Overlay")};
    // Of five arguments two are links: the program's own name, the option and the file name are
    // passed over. The scheme is recognised in any letter case.
    const QStringList links = SingleInstance::urlArguments(arguments);
    // The links go on as given, letter case included.
    ASSERT_EQ(links, (QStringList{arguments[2], arguments[4]}));
    // Packing a link into a message and taking it out again must give the same text. Any decoding
    // on the way would turn "a%2Bb" into "a+b" too early, and a second decoding could change the
    // token.
    for (const QString& link : links) {
        EXPECT_EQ(SingleInstance::urlOfMessage(SingleInstance::openMessage(link)), link);
    }
    EXPECT_EQ(QUrlQuery(QUrl(*SingleInstance::urlOfMessage(SingleInstance::openMessage(links[0]))))
                  .queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded),
              QStringLiteral("a+b"));
    // A message without a link, and an "open" with nothing after it, both give no value, so the
    // receiver can tell them from a link without looking at the text itself.
    EXPECT_FALSE(SingleInstance::urlOfMessage(QStringLiteral("show")).has_value());
    EXPECT_FALSE(SingleInstance::urlOfMessage(QStringLiteral("open ")).has_value());
}

// Tries one combination of base address, environment variable and user default per row. The
// override counts when the base is a preview deployment and the value begins with a single slash;
// in the other rows the entry page comes out.
TEST(ShellFirstPath, ALaunchPathOverrideCountsOnlyOnPreviewDeploymentsAndOnlyAsAPlainPath) {
    struct Row {
        const char* base;
        // No value means that the variable is not set at all, which differs from an empty text: an
        // empty variable is still found first, fails as a path and leads to the entry page without
        // a look at the default.
        std::optional<const char*> environment;
        std::optional<const char*> userDefault;
        const char* expected;
    };
    const char* preview = "https://pr-7.orvanta-preview.app";
    for (const Row& row : std::initializer_list<Row>{
             {preview, "/today", std::nullopt, "/today"},
             {preview, std::nullopt, "/week?x=1", "/week?x=1"},
             {preview, "/", std::nullopt, "/"},
             {preview, "//elsewhere.example/x", std::nullopt, "/desktop-entry"},
             {preview, "today", std::nullopt, "/desktop-entry"},
             {preview, "", "/today", "/desktop-entry"},  // an empty variable still wins over the default
             {"https://app.orvanta.com", "/today", std::nullopt, "/desktop-entry"},
             {"https://app.orvanta.com", std::nullopt, "/today", "/desktop-entry"},
             {preview, std::nullopt, std::nullopt, "/desktop-entry"},
         }) {
        // Rows must not see each other's settings, so the defaults are wiped and the variable is
        // either set or removed each time round.
        testsupport::resetUserDefaults();
        common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), QString::fromLatin1(row.base));
        if (row.userDefault) {
            common::UserDefaults::set(QStringLiteral("ShellLaunchPathOverride"),
                                      QString::fromLatin1(*row.userDefault));
        }
        if (row.environment) {
            qputenv("ORVANTA_QA_LAUNCH_PATH", *row.environment);
        } else {
            qunsetenv("ORVANTA_QA_LAUNCH_PATH");
        }
        EXPECT_EQ(ShellView::firstPath(), QString::fromLatin1(row.expected))
            << row.base << " " << row.environment.value_or("(none)") << " "
            << row.userDefault.value_or("(none)");
    }
    // The environment belongs to the whole process. A value left here would change the first page
    // of shells launched by later tests.
    qunsetenv("ORVANTA_QA_LAUNCH_PATH");
    testsupport::resetUserDefaults();
}

}  // namespace

#include "WebShellTest.moc"

// The shared runtime installer keeps what it found, so these run in a process of their own.
class WebShellRuntime : public WebShell {};

// The installer reports to nobody; the app's launch connects its changes to the shell's page.
TEST_F(WebShellRuntime, ARuntimeThatTurnsUpReachesThePageUnasked) {
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    // The starting point has to be "unavailable", as the suite's set-up arranged it, because the
    // test is about the change from there to "ready".
    ASSERT_EQ(WatcherRuntimeInstaller::shared().state().kind, WatcherRuntimeState::Kind::unavailable);
    const QString root = testsupport::testHome() + QStringLiteral("/runtime-turns-up");
    // Builds just as much of a runtime as the installer looks for: the folders and a node file
    // that is empty but marked as executable. Nothing in it is run here.
    for (const char* folder : {"/node/bin", "/node_modules/playwright", "/browsers"})
        ASSERT_TRUE(QDir().mkpath(root + QLatin1String(folder)));
    QFile node(root + QStringLiteral("/node/bin/node"));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();
    node.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WatcherRuntimeInstaller::setBundledRootForTesting(root);

    // The installer looks again, now at the new folder. The page has not asked for the status in
    // this test, so the event it gets was sent because of the change.
    WatcherRuntimeInstaller::shared().ensureInstalled();
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta:school-runtime-status")));
    EXPECT_EQ(lastDetail(QStringLiteral("orvanta:school-runtime-status")).toObject(),
              (QJsonObject{{"state", "ready"}}));
    // The folder is a static setting, so it is pointed back to the place without a runtime, as
    // SetUpTestSuite left it.
    WatcherRuntimeInstaller::setBundledRootForTesting(testsupport::testHome() +
                                                      QStringLiteral("/no-runtime"));
}
