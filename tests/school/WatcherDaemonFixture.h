// The daemon script's test fixtures: a small school portal on loopback, as demanding as a real one
// about its sign-in cookie, and the script run through the watcher as the app runs it.
#pragma once

#include "school/SchoolPlatformConnection.h"
#include "school/SchoolPlatformStatus.h"
#include "school/SchoolWatcherService.h"
#include "school/WatcherRuntimeInstaller.h"

#include "Processes.h"
#include "SchoolTestSupport.h"
#include "TestCredentials.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace schooltest {

using namespace std::chrono_literals;

// The text of the large page's body after its signed-in element: 1.5 MB.
inline const QByteArray& largeSchoolText() {
    static const QByteArray text = QByteArray("Riverside High ").repeated(100'000);
    return text;
}

// A page that shows the signed-in element and then, once loaded, runs a script that never ends.
inline const char* const loopingPage =
    "<html><body><div id='dashboard'>Welcome back</div><span id='school'>Riverside High</span>"
    "<script>window.addEventListener('load', () => setTimeout(() => { for (;;) {} }, 0));</script>"
    "</body></html>";

// A signed-in page that carries a picture whose host never answers (a tracker a school network
// drops silently): the page never finishes loading.
inline const char* const pageWithAPictureThatNeverAnswers =
    "<html><body><div id='dashboard'>Welcome back</div><span id='school'>Riverside High</span>"
    "<img src='/never.png'></body></html>";

inline const char* const signInForm = "<html><body><form>Sign in</form></body></html>";

// What the portal's "/" answers.
enum class Root {
    page,              // the page given, to anyone
    signedInByCookie,  // the signed-in page only to a browser that signed in at "/signin"
    signedInByForm,    // the page given to a browser its sign-in form signed in, else the form
    neverAnswers,      // nothing, ever
};

// The cookie by which the form's answer signs a browser in. Its value is fresh and random at each
// sign-in and renewal; the portal accepts only the values it has not ended.
enum class SignInCookie {
    lasting30Days,
    forTheSession,       // no expiry: it lasts as long as the browser
    renewedAtEachVisit,  // each signed-in visit gets a new one, and the one it came with ends
    renewedByThePage,    // a signed-in page asks "/keepalive" at once and then every 150 ms, which
                         // renews it as a visit does
    // The rest last for the browser's session, and something other than the page's own requests
    // renews them, each renewal ending the value it came with:
    renewedByABeaconAsThePageHides,  // a beacon the signed-in page sends from "pagehide"
    renewedByAFetchBeforeUnload,     // a keepalive fetch the signed-in page sends from "beforeunload"
    renewedByAServiceWorker,         // the portal's service worker asks "/keepalive" every 300 ms
    handedToThePageScript,           // each signed-in visit of "/" renews it, handing the new value
                                     // to the page's script, which sets it a second after the load
    refreshedOnceAfterTheLoad,       // the signed-in page asks "/keepalive" once, a second after its load
    renewedByAKeepaliveFetchAsThePageHides,  // a keepalive fetch the signed-in page sends from "pagehide"
    renewedByABeaconWhenHidden,      // a beacon the signed-in page sends once it is hidden
    renewedByADedicatedWorker,       // a worker of the signed-in page asks "/keepalive" every 300 ms
    renewedByASharedWorker,          // a shared worker of the signed-in page does, on its own timer
    renewedByAPopup,                 // a window the signed-in page opens does, every 300 ms
};

// A name for the test portal that only the school network's proxy knows (see network-proxy.cjs).
inline constexpr const char* schoolNetworkPortalHost = "portal.school.test";

// The portals' certificate, trusted by the browsers of this test home (Chromium reads the user's
// NSS database), as a school's is by everyone's.
inline const testsupport::TestCredentials& portalCredentials() {
    static const testsupport::TestCredentials credentials = [] {
        auto made = testsupport::makeTestCredentials(QStringLiteral("127.0.0.1"), "Test Portal",
                                                     {QString::fromLatin1(schoolNetworkPortalHost)});
        const QString database = QDir::homePath() + QStringLiteral("/.pki/nssdb");
        QDir().mkpath(database);
        QTemporaryFile pem;
        EXPECT_TRUE(pem.open());
        pem.write(made.certificatePem());
        pem.flush();
        const auto certutil = [&](const QStringList& arguments) {
            QProcess process;
            process.start(QStringLiteral("certutil"), QStringList{"-d", "sql:" + database} + arguments);
            EXPECT_TRUE(process.waitForFinished(-1)) << "certutil (libnss3-tools) did not run";
            return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        };
        if (!QFileInfo::exists(database + QStringLiteral("/cert9.db"))) {
            EXPECT_TRUE(certutil({"-N", "--empty-password"}));
        }
        EXPECT_TRUE(certutil({"-A", "-n", "Test Portal", "-t", "C,,", "-i", pem.fileName()}));
        return made;
    }();
    return credentials;
}

// The test portals' certificate trusted by the browsers of another home as well.
inline void trustTestPortalsIn(const QString& home) {
    portalCredentials();
    const QString from = QDir::homePath() + QStringLiteral("/.pki/nssdb/");
    const QString to = home + QStringLiteral("/.pki/nssdb/");
    ASSERT_TRUE(QDir().mkpath(to));
    for (const QString& name : QDir(from).entryList(QDir::Files)) ASSERT_TRUE(QFile::copy(from + name, to + name));
}

// A school portal whose pages show a signed-in student at once: "/" with a plain school name
// (or the page given), "/separators" with line and paragraph separators inside it, "/large" with
// a body of 1.5 MB; "/waiting" never shows the signed-in element; "/signin" signs the browser in
// with a cookie that lasts a day; "/never.png" is never answered while the portal runs.
// With Root::signedInByForm, "/" shows a sign-in form to a browser without a live "sid" cookie;
// the form's answer ("/login") sets one and is the signed-in page, as most portals sign in.
// Each sign-in starts a line of sessions that its renewals carry on: sign-ins are counted 0, 1, …
class TestPortal {
public:
    explicit TestPortal(std::string rootPage =
                            "<html><body><div id='dashboard'>Welcome back</div>"
                            "<span id='school'> Riverside High </span></body></html>",
                        Root root = Root::page, SignInCookie cookie = SignInCookie::lasting30Days)
        : m_cookie(cookie) {
        m_server.Get("/", [this, rootPage, root, cookie](const httplib::Request& request,
                                                         httplib::Response& response) {
            ++m_rootRequests;
            if (root == Root::neverAnswers) return holdUntilStopped();
            if (root == Root::signedInByForm) {
                if (!signedInWithCookie(request, response, cookie)) {
                    ++m_formVisits;
                    return response.set_content(signInFormPage(), "text/html");
                }
                ++m_signedInVisits;
                if (cookie == SignInCookie::handedToThePageScript)
                    return response.set_content(handingOnPage(rootPage, handOn(request)), "text/html");
                if (!m_holdSignedIn) return response.set_content(signedInPage(rootPage, cookie), "text/html");
                return response.set_content(
                    signedInPage("<html><body>Loading your courses<script>fetch('/courses').then((answer) => "
                                 "answer.text())"
                                 ".then((part) => document.body.insertAdjacentHTML('beforeend', "
                                 "part));</script></body></html>",
                                 cookie),
                    "text/html");
            }
            const bool signedIn =
                request.get_header_value("Cookie").find("portal_session=1") != std::string::npos;
            response.set_content(root == Root::signedInByCookie && !signedIn ? signInForm : rootPage,
                                 "text/html");
        });
        m_server.Post("/login",
                      [this, rootPage, cookie](const httplib::Request& request, httplib::Response& response) {
                          if (!request.has_param("student") || request.get_param_value("student").empty()) {
                              return response.set_content(signInFormPage(), "text/html");
                          }
                          setSession(response, cookie);
                          response.set_content(signedInPage(rootPage, cookie), "text/html");
                      });
        // The answer to a renewal comes a while after the portal renewed, as over the internet.
        const auto renewal = [this](const httplib::Request& request, httplib::Response& response) {
            if (!renewed(request, response)) {
                response.status = 401;
                return;
            }
            std::unique_lock lock(m_holdMutex);
            m_held.wait_for(lock, m_answerDelay.load(), [this] { return m_stopping; });
        };
        m_server.Get("/keepalive", renewal);
        m_server.Post("/keepalive", renewal);
        m_server.Post("/beacon", renewal);
        // Workers and a popup that renew the sign-in every 300 ms.
        m_server.Get("/dedicated.js", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("setInterval(() => fetch('/keepalive'), 300);", "text/javascript");
        });
        m_server.Get("/shared.js", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("onconnect = () => {}; setInterval(() => fetch('/keepalive'), 300);",
                                 "text/javascript");
        });
        m_server.Get("/popup", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<html><body>Messages<script>setInterval(() => fetch('/keepalive'), 300);"
                                 "</script></body></html>",
                                 "text/html");
        });
        m_server.Get("/worker.js", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(
                "self.addEventListener('install', () => self.skipWaiting());"
                "self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));"
                "self.addEventListener('message', () => {});"
                "setInterval(() => fetch('/keepalive'), 300);",
                "text/javascript");
        });
        m_server.Get("/signin", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "portal_session=1; Max-Age=86400; Path=/");
            response.set_content("<html><body><div id='dashboard'>Welcome back</div></body></html>",
                                 "text/html");
        });
        m_server.Get("/courses", [this, rootPage](const httplib::Request&, httplib::Response& response) {
            ++m_heldParts;
            std::unique_lock lock(m_holdMutex);
            m_held.wait(lock, [this] { return m_stopping || !m_holdSignedIn; });
            response.set_content(rootPage, "text/html");
        });
        m_server.Get("/never.png",
                     [this](const httplib::Request&, httplib::Response&) { holdUntilStopped(); });
        m_server.Get("/marks", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(
                "<html><body><div id='dashboard'>Welcome back</div><span id='school'>"
                "\u202ERiverside\uFEFF\tHigh\u0007\u0085</span></body></html>",
                "text/html; charset=utf-8");
        });
        m_server.Get("/waiting", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(signInForm, "text/html");
        });
        m_server.Get("/separators", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(
                "<html><body><div id='dashboard'>Welcome back</div>"
                "<span id='school'>North&#x2029;Riverside&#x2028;High</span></body></html>",
                "text/html");
        });
        m_server.Get("/large", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(QByteArray("<html><body><div id='dashboard'>Welcome back</div>" +
                                            largeSchoolText() + "</body></html>")
                                     .toStdString(),
                                 "text/html");
        });
        // A worker for each connection, held ones included: several browsers at once each keep a
        // connection open for their pages' requests beside one the portal holds.
        m_server.new_task_queue = [] { return new httplib::ThreadPool(64); };
        // A loaded machine may take seconds over a handshake or a request: the portal waits as a
        // real one does, rather than hang up after the library's 5 s.
        m_server.set_read_timeout(120, 0);
        m_server.set_write_timeout(120, 0);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] {
            m_server.listen_after_bind();
            m_listenEnded = true;
        });
        // A stop() that comes before the server runs is lost, and the join would never end.
        EXPECT_TRUE(testsupport::waitUntil([this] { return m_server.is_running() || m_listenEnded; }));
        EXPECT_TRUE(m_server.is_running()) << "the test portal is not listening";
    }
    ~TestPortal() {
        {
            const std::lock_guard lock(m_holdMutex);
            m_stopping = true;
        }
        m_held.notify_all();
        m_server.stop();
        m_thread.join();
    }
    [[nodiscard]] QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }
    // Answers to renewals come this long after the portal renewed.
    void answerRenewalsAfter(std::chrono::milliseconds delay) { m_answerDelay = delay; }
    // Whether the portal accepts `value` as a sign-in.
    [[nodiscard]] bool isLive(const QString& value) {
        const std::lock_guard lock(m_sessionsMutex);
        return m_sessions.count(value.toStdString()) > 0;
    }
    [[nodiscard]] int rootRequests() const { return m_rootRequests; }
    [[nodiscard]] int heldRequests() const { return m_heldRequests; }
    // Visits of "/" that came with a live sign-in cookie.
    [[nodiscard]] int signedInVisits() const { return m_signedInVisits; }
    // The student at the sign-in window: the next form the portal shows, they fill in and send,
    // as typing their name and pressing Return does. Nobody fills in any other.
    void studentSignsIn() { m_studentAtTheWindow = true; }
    // A signed-in page comes in two parts, the signed-in element in the second ("/courses", which
    // the first asks for), held until the test lets it go: a slow portal.
    void holdSignedInPages(bool hold) {
        {
            const std::lock_guard lock(m_holdMutex);
            m_holdSignedIn = hold;
        }
        m_held.notify_all();
    }
    // Visits of "/" that got the sign-in form.
    [[nodiscard]] int formVisits() const { return m_formVisits; }
    // Renewals of the sessions that sign-in `line` (0 for the first) started.
    [[nodiscard]] int renewals(int line) {
        const std::lock_guard lock(m_sessionsMutex);
        const auto found = m_renewals.find(line);
        return found == m_renewals.end() ? 0 : found->second;
    }
    // Requests of a held page's second part: a browser has read the first.
    [[nodiscard]] int heldParts() const { return m_heldParts; }

private:
    // A form that posts the student's name to "/login".
    std::string signInFormPage() {
        std::string page =
            "<html><body><form method='post' action='/login'>Sign in "
            "<input name='student' autofocus></form>";
        if (m_studentAtTheWindow.exchange(false)) {
            page +=
                "<script>const form = document.forms[0]; form.student.value = 'Ana';"
                " form.requestSubmit();</script>";
        }
        return page + "</body></html>";
    }
    // A signed-in page as this portal's cookie asks: one that renews it from the page carries
    // the script that does.
    static std::string signedInPage(const std::string& page, SignInCookie cookie) {
        switch (cookie) {
        case SignInCookie::renewedByThePage:
            return "<script>const keepalive = () => fetch('/keepalive'); keepalive();"
                   " setInterval(keepalive, 150);</script>" +
                   page;
        case SignInCookie::renewedByABeaconAsThePageHides:
            return "<script>addEventListener('pagehide', () => navigator.sendBeacon('/beacon'));</script>" + page;
        case SignInCookie::renewedByAFetchBeforeUnload:
            return "<script>addEventListener('beforeunload', () => { fetch('/keepalive', {keepalive: true}); });"
                   "</script>" +
                   page;
        case SignInCookie::refreshedOnceAfterTheLoad:
            return "<script>addEventListener('load', () => setTimeout(() => fetch('/keepalive'), 1000));</script>" +
                   page;
        case SignInCookie::renewedByAKeepaliveFetchAsThePageHides:
            return "<script>addEventListener('pagehide', () => { fetch('/keepalive', {method: 'POST', keepalive: true});"
                   " });</script>" +
                   page;
        case SignInCookie::renewedByABeaconWhenHidden:
            return "<script>document.addEventListener('visibilitychange', () => {"
                   " if (document.visibilityState === 'hidden') navigator.sendBeacon('/beacon'); });</script>" +
                   page;
        case SignInCookie::renewedByADedicatedWorker:
            return "<script>new Worker('/dedicated.js');</script>" + page;
        case SignInCookie::renewedByASharedWorker:
            return "<script>new SharedWorker('/shared.js').port.start();</script>" + page;
        case SignInCookie::renewedByAPopup:
            return "<script>window.open('/popup', 'messages');</script>" + page;
        case SignInCookie::renewedByAServiceWorker:
            // Registered once; each signed-in page wakes it, as a page's message does.
            return "<script>navigator.serviceWorker.register('/worker.js')"
                   ".then(() => navigator.serviceWorker.ready)"
                   ".then((registration) => registration.active.postMessage('awake'));</script>" +
                   page;
        default:
            return page;
        }
    }
    // A signed-in page whose script sets the renewed value a second after the page has loaded.
    static std::string handingOnPage(const std::string& page, const std::string& value) {
        return "<script>addEventListener('load', () => setTimeout(() => { document.cookie = 'sid=" + value +
               "; path=/'; }, 1000));</script>" + page;
    }
    // The live session the request carries, if any (the cookie header holds one "sid").
    std::map<std::string, int>::iterator liveSession(const httplib::Request& request) {
        const std::string cookies = request.get_header_value("Cookie");
        for (auto session = m_sessions.begin(); session != m_sessions.end(); ++session) {
            if (cookies.find("sid=" + session->first) != std::string::npos) return session;
        }
        return m_sessions.end();
    }
    // Whether the request carries a live session; a portal renewing at each visit ends it and
    // sets the next.
    bool signedInWithCookie(const httplib::Request& request, httplib::Response& response,
                            SignInCookie cookie) {
        if (cookie == SignInCookie::renewedAtEachVisit) return renewed(request, response);
        const std::lock_guard lock(m_sessionsMutex);
        return liveSession(request) != m_sessions.end();
    }
    // Ends the live session the request carries and sets its successor; false without one.
    bool renewed(const httplib::Request& request, httplib::Response& response) {
        const std::lock_guard lock(m_sessionsMutex);
        const auto session = liveSession(request);
        if (session == m_sessions.end()) return false;
        const int line = session->second;
        m_sessions.erase(session);
        ++m_renewals[line];
        setSessionLocked(response, m_cookie, line);
        return true;
    }
    // Ends the live session the request carries and gives its successor's value, set by nobody
    // but the page's script.
    std::string handOn(const httplib::Request& request) {
        const std::lock_guard lock(m_sessionsMutex);
        const auto session = liveSession(request);
        if (session == m_sessions.end()) return "ended";  // ended by a request meanwhile
        const int line = session->second;
        m_sessions.erase(session);
        ++m_renewals[line];
        return newSessionLocked(line);
    }
    std::string newSessionLocked(int line) {
        std::string id;
        for (int i = 0; i < 4; ++i) id += QByteArray::number(m_random(), 16).rightJustified(8, '0').toStdString();
        m_sessions.emplace(id, line);
        return id;
    }
    void setSession(httplib::Response& response, SignInCookie cookie) {
        const std::lock_guard lock(m_sessionsMutex);
        setSessionLocked(response, cookie, m_lines++);
    }
    void setSessionLocked(httplib::Response& response, SignInCookie cookie, int line) {
        const std::string id = newSessionLocked(line);
        const bool lasting = cookie == SignInCookie::lasting30Days || cookie == SignInCookie::renewedAtEachVisit ||
                             cookie == SignInCookie::renewedByThePage;
        // A value the page's script sets cannot replace an HttpOnly one.
        const bool httpOnly = cookie != SignInCookie::handedToThePageScript;
        response.set_header("Set-Cookie", "sid=" + id + "; Path=/" + (httpOnly ? "; HttpOnly" : "") +
                                              (lasting ? "; Max-Age=2592000" : ""));
    }

    std::mutex m_sessionsMutex;
    std::map<std::string, int> m_sessions;  // each live value with the sign-in it descends from
    std::map<int, int> m_renewals;
    int m_lines = 0;
    const SignInCookie m_cookie;
    std::mt19937 m_random{std::random_device{}()};
    std::atomic<bool> m_studentAtTheWindow = false;
    std::atomic<std::chrono::milliseconds> m_answerDelay{std::chrono::milliseconds(0)};
    std::atomic<bool> m_holdSignedIn = false;
    std::atomic<int> m_heldParts = 0;
    std::atomic<int> m_formVisits = 0;
    std::atomic<int> m_signedInVisits = 0;
    void holdUntilStopped() {
        ++m_heldRequests;
        std::unique_lock lock(m_holdMutex);
        m_held.wait(lock, [this] { return m_stopping; });
    }

    std::mutex m_holdMutex;
    std::condition_variable m_held;
    bool m_stopping = false;
    std::atomic<int> m_heldRequests = 0;
    std::atomic<int> m_rootRequests = 0;
    httplib::SSLServer m_server{portalCredentials().certificate.get(), portalCredentials().key.get()};
    int m_port = 0;
    std::atomic<bool> m_listenEnded = false;
    std::thread m_thread;
};

// A run of the daemon script ends by its own limits, whatever the portal or the machine does
// (watcher-daemon.cjs: the service's list, the browser's start, the first page's load, the wait
// for the signed-in element with its polls, and the browser's close: about half an hour at the
// most). A test waits for the run's own end or result line, however long a loaded machine takes
// to get there; CTest's time-out ends a run that hangs.
inline constexpr int untilTheRunEnds = -1;

class WatcherDaemonScript : public ::testing::Test {
protected:
    // The service's list of portals: one, "testportal", at `origin`, signed in once "#dashboard"
    // shows, its school's name under `schoolSelector` when one is given (an empty one too).
    static void servePlatforms(const QString& startUrl, const QString& origin, const QString& label,
                               const QString& schoolSelector = {}) {
        QJsonObject platform{
            {"id", "testportal"}, {"label", label}, {"origin", origin}, {"signedInSelector", "#dashboard"}};
        if (!schoolSelector.isNull()) platform.insert("schoolLabelSelector", schoolSelector);
        const QJsonObject platforms{{"startUrl", startUrl}, {"platforms", QJsonArray{platform}}};
        sharedService().on("GET", "/api/native/school/platforms",
                           testsupport::ScriptedReply::json(200, QJsonDocument(platforms).toJson()));
    }

    void SetUp() override {
        QDir(homePath(".orvanta")).removeRecursively();
        // A test that failed half-way may have left a student's folder of its own.
        QDir(homePath("victim")).removeRecursively();
        WatcherRuntimeInstaller::setBundledRootForTesting({});
        ASSERT_TRUE(WatcherRuntimeInstaller::isUsableHeavyRuntime(WatcherRuntimeInstaller::bundledRoot()))
            << "scripts/setup assembles the runtime in resources/WatcherRuntime";
        // node trusts the fake service's certificate; the browser only visits the plain portal.
        ASSERT_TRUE(m_certificate.open());
        m_certificate.write(sharedService().certificate().toPem());
        m_certificate.flush();
        qputenv("NODE_EXTRA_CA_CERTS", m_certificate.fileName().toUtf8());
        qputenv("ORVANTA_WATCHER_HEADLESS", "1");
        sharedService().trustInQtDefaultConfiguration();
        sharedService().becomeBaseUrl();
        sharedService().clearRequests();
        servePlatforms(m_portal.origin() + "/", m_portal.origin(), QStringLiteral("Test Portal"),
                       QStringLiteral("#school"));
        sharedService().on("POST", "/api/native/school/watcher-token",
                           testsupport::ScriptedReply::empty(404));
        sharedService().on("DELETE", "/api/native/school/watcher-token",
                           testsupport::ScriptedReply::empty(204));
        sharedService().on("POST", "/api/native/school/watcher/report",
                           testsupport::ScriptedReply::empty(204));

        SchoolWatcherService::Collaborators c;
        c.loadSessionToken = [this] { return m_session; };
        c.ensureRuntimeInstalled = [] {};
        c.timers = m_timers;
        // Long enough that only the script's own SIGTERM handling can end it in time.
        c.killGrace = 120s;
        m_watcher = std::make_unique<SchoolWatcherService>(c);
    }
    void TearDown() override {
        if (m_watcher) testsupport::await(m_watcher->stop());
        m_watcher.reset();
        qunsetenv("NODE_EXTRA_CA_CERTS");
        qunsetenv("ORVANTA_WATCHER_CHECK_LIMIT_MS");
        qunsetenv("ORVANTA_WATCHER_PAGE_LIMIT_MS");
        qunsetenv("ORVANTA_WATCHER_RUN_LIMIT_MS");
        qunsetenv("ORVANTA_WATCHER_INTERVAL_MS");
        common::UserDefaults::remove(QStringLiteral("ShellBaseURLOverride"));
        QDir(homePath(".orvanta")).removeRecursively();
    }

    // A discovery through the watcher, as "Connect school" starts it, to its end: the connection
    // it found, or none (lastDiscoveryFailure() says why).
    std::optional<SchoolPlatformConnection> discover() {
        std::optional<std::optional<SchoolPlatformConnection>> result;
        m_watcher->openDiscovery([&](std::optional<SchoolPlatformConnection> found) { result = found; });
        EXPECT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }, untilTheRunEnds));
        return result.value_or(std::nullopt);
    }

    // Why a discovery of the portal at `origin`, its run's limit made short, ended without a
    // connection: it found none and saved none.
    std::string failureOfAShortDiscovery(const QString& origin) {
        servePlatforms(origin + "/", origin, QStringLiteral("Test Portal"));
        qputenv("ORVANTA_WATCHER_RUN_LIMIT_MS", "1000");
        EXPECT_FALSE(discover().has_value());
        EXPECT_FALSE(QFileInfo::exists(SchoolPlatformConnection::filePath()));
        return m_watcher->lastDiscoveryFailure().toStdString();
    }
    static constexpr const char* runLimitText =
        "No signed-in school portal was seen in time, so the sign-in window was closed. Connect your school "
        "again when you are ready.";

    static void saveConnection(const QString& origin) {
        writeFile(SchoolPlatformConnection::filePath(),
                  QJsonDocument(SchoolPlatformConnection{"testportal", "Test Portal", std::nullopt, origin,
                                                         "testportal", "2025-01-31T08:15:00Z"}
                                    .toJson())
                      .toJson());
    }

    // A portal that signs in by the cookie its form's answer sets, to which the student has just
    // connected their school; none when the discovery found no connection.
    std::unique_ptr<TestPortal> portalConnectedByDiscovery(
        SignInCookie cookie, std::chrono::milliseconds answerDelay = std::chrono::milliseconds(0)) {
        auto portal = std::make_unique<TestPortal>(
            "<html><body><div id='dashboard'>Welcome back</div></body></html>", Root::signedInByForm, cookie);
        portal->answerRenewalsAfter(answerDelay);
        servePlatforms(portal->origin() + "/", portal->origin(), QStringLiteral("Test Portal"));
        portal->studentSignsIn();
        if (!discover()) portal.reset();
        return portal;
    }

    // Stops the watcher as sign-out does, and waits until its daemon has ended: what it keeps as it
    // ends is on disk then, and the next daemon meets none of it.
    void stopTheDaemon() {
        const qint64 pid = m_watcher->isDaemonRunning() ? m_watcher->daemonProcessId() : 0;
        testsupport::await(m_watcher->stop());
        if (pid > 0) {
            EXPECT_TRUE(testsupport::waitUntil([&] { return !testsupport::isLive(pid); }, untilTheRunEnds));
        }
    }
    // The reports of the daemon's first check, once it has told the app that check ended
    // (its heartbeat comes after its report, whatever the check found).
    std::vector<testsupport::RecordedRequest> reportsOfTheFirstCheck() { return reportsOfChecks(1); }
    // The reports of the daemon's first `checks` checks (the interval between them made short).
    std::vector<testsupport::RecordedRequest> reportsOfChecks(int checks) {
        if (checks > 1) qputenv("ORVANTA_WATCHER_INTERVAL_MS", "100");
        sharedService().clearRequests();
        QFile::remove(homePath(".orvanta/watcher/heartbeat.json"));
        m_session = QStringLiteral("session-abc");
        m_watcher->startIfAuthenticated();
        const auto checksEnded = [&] {
            const QJsonObject heartbeat = readObject(homePath(".orvanta/watcher/heartbeat.json"));
            return m_watcher->isDaemonRunning() &&
                   heartbeat["pid"].toInteger() == m_watcher->daemonProcessId() &&
                   heartbeat["checks"].toInteger() >= checks;
        };
        EXPECT_TRUE(testsupport::waitUntil(checksEnded, untilTheRunEnds));
        auto reports = sharedService().requests("POST", "/api/native/school/watcher/report");
        stopTheDaemon();
        if (reports.size() > std::size_t(checks)) reports.resize(std::size_t(checks));
        return reports;
    }
    // The sign-in value the watcher keeps in the test portal's profile, if any.
    static QString keptSignIn() {
        const QJsonObject kept = readObject(homePath(".orvanta/watcher/profiles/testportal/orvanta-cookies.json"));
        for (const auto& cookie : kept["cookies"].toArray()) {
            if (cookie.toObject()["name"].toString() == QLatin1String("sid"))
                return cookie.toObject()["value"].toString();
        }
        return {};
    }
    // Whether each report says the student is signed in.
    static std::vector<bool> signedInByReport(const std::vector<testsupport::RecordedRequest>& reports) {
        std::vector<bool> signedIn;
        for (const auto& report : reports)
            signedIn.push_back(QJsonDocument::fromJson(report.body).object()["connected"].toBool());
        return signedIn;
    }

    TestPortal m_portal;
    QTemporaryFile m_certificate;
    std::shared_ptr<FakeTimers> m_timers = std::make_shared<FakeTimers>();
    std::optional<QString> m_session;
    std::unique_ptr<SchoolWatcherService> m_watcher;
};


// Every entry below a folder, sorted.
inline QStringList entriesUnder(const QString& folder) {
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) all << it.next();
    all.sort();
    return all;
}

// Every file under the home folder outside the browser profiles, with its content.
inline std::map<QString, QByteArray> filesOutsideProfiles() {
    std::map<QString, QByteArray> files;
    const QString home = QDir::homePath();
    const QString profiles = homePath(".orvanta/watcher/profiles");
    QDirIterator it(home, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(profiles + QLatin1Char('/'))) continue;
        // Tools of the test machine may keep caches in the home folder; the watcher's own files
        // and the markers are what count.
        if (!path.startsWith(homePath(".orvanta")) && !path.startsWith(homePath("victim"))) continue;
        files[path] = readFile(path);
    }
    return files;
}

class WatcherDaemonRun : public WatcherDaemonScript {
protected:
    // One run of the script under the runtime's node, as the app starts it; its exit code and
    // its standard output.
    std::pair<int, QByteArray> run(const QStringList& arguments,
                                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        const std::unique_ptr<QProcess> node = start(arguments, environment);
        EXPECT_TRUE(node->waitForFinished(untilTheRunEnds)) << node->readAllStandardError().toStdString();
        return {node->exitStatus() == QProcess::NormalExit ? node->exitCode() : -1,
                node->readAllStandardOutput()};
    }
    // The run started, its log on standard error; `environment` holds what differs from the app's,
    // `input` what it reads on its standard input (a daemon's token).
    static std::unique_ptr<QProcess> start(
        const QStringList& arguments,
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
        const QByteArray& input = {}) {
        auto node = std::make_unique<QProcess>();
        node->setProcessEnvironment(runEnvironment(std::move(environment)));
        node->setProcessChannelMode(QProcess::SeparateChannels);
        node->start(nodeProgram(), scriptArguments(arguments));
        node->write(input);
        node->closeWriteChannel();
        return node;
    }
    // What start() runs: the runtime's node, the script and its arguments, and the environment.
    static QString nodeProgram() { return WatcherRuntimeInstaller::bundledRoot() + QStringLiteral("/node/bin/node"); }
    static QStringList scriptArguments(const QStringList& arguments) {
        return QStringList{WatcherRuntimeInstaller::bundledRoot() + QStringLiteral("/watcher-daemon.cjs")} + arguments;
    }
    static QProcessEnvironment runEnvironment(QProcessEnvironment environment) {
        const QString root = WatcherRuntimeInstaller::bundledRoot();
        if (!environment.contains(QStringLiteral("PLAYWRIGHT_BROWSERS_PATH")))
            environment.insert(QStringLiteral("PLAYWRIGHT_BROWSERS_PATH"),
                               root + QStringLiteral("/browsers"));
        environment.insert(QStringLiteral("NODE_PATH"), root + QStringLiteral("/node_modules"));
        return environment;
    }
    [[nodiscard]] static QString base() { return QStringLiteral("--base-url=") + sharedService().baseUrl(); }
    // The environment of a run whose browser is `helper` (in helpers/) standing between the run and
    // the real browser, which it reaches as TEST_BROWSER; it and the test meet in `gate`.
    static QProcessEnvironment browserInBetween(const char* helper, const QTemporaryDir& gate) {
        const QString root = WatcherRuntimeInstaller::bundledRoot();
        const QString browser = gate.filePath(QStringLiteral("chromium"));
        writeFile(browser, QStringLiteral("#!/bin/sh\nexec '%1' '%2' \"$@\"\n")
                               .arg(root + QStringLiteral("/node/bin/node"),
                                    QStringLiteral(QT_TESTCASE_SOURCEDIR "/helpers/") + QLatin1String(helper))
                               .toUtf8());
        EXPECT_TRUE(QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PLAYWRIGHT_BROWSERS_PATH"), gate.path());
        environment.insert(QStringLiteral("TEST_BROWSER"), root + QStringLiteral("/browsers/chromium"));
        environment.insert(QStringLiteral("TEST_BROWSER_GATE"), gate.path());
        return environment;
    }
    void listPlatform(const QString& id) {
        const QJsonObject platforms{
            {"startUrl", m_portal.origin() + "/"},
            {"platforms", QJsonArray{QJsonObject{{"id", id},
                                                 {"label", "Test Portal"},
                                                 {"origin", m_portal.origin()},
                                                 {"signedInSelector", "#dashboard"}}}}};
        sharedService().on("GET", "/api/native/school/platforms",
                           testsupport::ScriptedReply::json(200, QJsonDocument(platforms).toJson()));
    }
};

}  // namespace schooltest
