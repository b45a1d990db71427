// The shipped daemon script under the runtime's real node, driving headless Chromium against
// the fake service and a small school portal on loopback.
#include "WatcherDaemonFixture.h"

#include <signal.h>

#include <string_view>

using namespace schooltest;

namespace {

// A fixture whose set-up fails at once ends its portal just after starting it.
TEST(WatcherDaemonTestPortal, EndsWhenStoppedRightAfterItStarts) {
    for (int i = 0; i < 20; ++i) TestPortal portal;
}

TEST_F(WatcherDaemonScript, DiscoveryFindsTheSignedInPortalPrintsItsLineAndWritesItsFiles) {
    const std::optional<SchoolPlatformConnection> result = discover();
    ASSERT_TRUE(result.has_value()) << "no result line: " << m_watcher->lastDiscoveryFailure().toStdString();
    const SchoolPlatformConnection& connection = *result;
    EXPECT_EQ(connection.platformId, QStringLiteral("testportal"));
    EXPECT_EQ(connection.platformLabel, QStringLiteral("Test Portal"));
    EXPECT_EQ(connection.schoolLabel, QStringLiteral("Riverside High"));
    EXPECT_EQ(connection.origin, m_portal.origin());
    EXPECT_EQ(connection.profileKey, QStringLiteral("testportal"));

    EXPECT_EQ(SchoolPlatformConnection::load(), connection);
    const std::optional<SchoolPlatformStatus> status = SchoolPlatformStatus::load();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->connected);
    EXPECT_EQ(status->sourceKey, QStringLiteral("vendor:testportal"));
    EXPECT_EQ((QFileInfo(SchoolPlatformConnection::filePath()).permissions() & 0x0077).toInt(), 0);
    EXPECT_TRUE(QFileInfo(homePath(".orvanta/watcher/profiles/testportal")).isDir());
    EXPECT_EQ(sharedService().requests("GET", "/api/native/school/platforms").size(), 1U);
}

// Whatever a portal page or the service's list holds, the result line reaches the app whole:
// separators inside a label stay text, controls, reordering marks and U+FEFF are gone (a control
// that breaks a line becomes a space), and no label grows past 200 characters (a school-name
// selector that matches the whole page included).
TEST_F(WatcherDaemonScript, TheResultLineCarriesAnyTextAndLabelsAreCut) {
    struct Case {
        const char* name;
        QString page;
        QString schoolSelector;
        QString platformLabel;
        QString expectedPlatformLabel;
        QString expectedSchoolLabel;
    };
    const QString longLabel = QString(150, QChar(u'\u00e9')) + QString(300, QLatin1Char('x'));
    const std::vector<Case> cases{
        {"separators", QStringLiteral("/separators"), QStringLiteral("#school"),
         QStringLiteral("Test\u0085Portal\u2028LMS"), QStringLiteral("Test Portal\u2028LMS"),
         QStringLiteral("North\u2029Riverside\u2028High")},
        {"marks and controls", QStringLiteral("/marks"), QStringLiteral("#school"),
         QStringLiteral("Test") + QChar(u'\0') + QStringLiteral("Portal\u2066\u202E LMS\u009B\u001b"),
         QStringLiteral("TestPortal LMS"), QStringLiteral("Riverside High")},
        {"large", QStringLiteral("/large"), QStringLiteral("body"), longLabel, longLabel.left(200),
         (QStringLiteral("Welcome back") + QString::fromLatin1(largeSchoolText())).left(200)},
    };
    for (const Case& c : cases) {
        QDir(homePath(".orvanta")).removeRecursively();
        servePlatforms(m_portal.origin() + c.page, m_portal.origin(), c.platformLabel, c.schoolSelector);
        const std::optional<SchoolPlatformConnection> result = discover();
        ASSERT_TRUE(result.has_value()) << c.name << ": " << m_watcher->lastDiscoveryFailure().toStdString();
        EXPECT_EQ(result->platformLabel, c.expectedPlatformLabel) << c.name;
        EXPECT_EQ(result->schoolLabel, c.expectedSchoolLabel) << c.name;
        EXPECT_EQ(SchoolPlatformConnection::load(), *result) << c.name;
        // The daemon writes them clean; the app does not have to clean them first.
        const QJsonObject written = readObject(SchoolPlatformConnection::filePath());
        EXPECT_EQ(written["platformLabel"].toString(), c.expectedPlatformLabel) << c.name;
        EXPECT_EQ(written["schoolLabel"].toString(), c.expectedSchoolLabel) << c.name;
        const std::optional<SchoolPlatformStatus> status = SchoolPlatformStatus::load();
        ASSERT_TRUE(status.has_value()) << c.name;
        EXPECT_EQ(status->platformLabel, c.expectedPlatformLabel) << c.name;
    }
}

// Removals, renames and the browser's profile never go through a link: a ~/.orvanta, watcher or
// profiles folder that is a link ends the run before anything is touched, and the page says why.
// Nor does the app's log go through it.
TEST_F(WatcherDaemonScript, ALinkedWatcherOrProfilesFolderEndsTheRunBeforeAnythingIsTouched) {
    struct Case {
        const char* name;
        QString linked;  // ~/.orvanta or a folder inside it, a link to ~/Documents
        QString essay;   // what an id "essays" would name through it
    };
    const std::vector<Case> cases{
        {".orvanta", QStringLiteral(".orvanta"),
         QStringLiteral("Documents/watcher/profiles/essays/final.docx")},
        {"profiles", QStringLiteral(".orvanta/watcher/profiles"),
         QStringLiteral("Documents/essays/final.docx")},
        {"watcher", QStringLiteral(".orvanta/watcher"),
         QStringLiteral("Documents/profiles/essays/final.docx")},
    };
    const QJsonObject platforms{{"startUrl", m_portal.origin() + "/"},
                                {"platforms", QJsonArray{QJsonObject{{"id", "essays"},
                                                                     {"label", "Essays"},
                                                                     {"origin", m_portal.origin()},
                                                                     {"signedInSelector", "#dashboard"}}}}};
    sharedService().on("GET", "/api/native/school/platforms",
                       testsupport::ScriptedReply::json(200, QJsonDocument(platforms).toJson()));
    for (const Case& c : cases) {
        QFile::remove(homePath(".orvanta"));  // the link of the case before, never what it points at
        QDir(homePath(".orvanta")).removeRecursively();
        QDir(homePath("Documents")).removeRecursively();
        writeFile(homePath(c.essay), "my essay");
        const QString link = homePath(c.linked);
        QDir().mkpath(QFileInfo(link).path());
        ASSERT_TRUE(QFile::link(homePath("Documents"), link)) << c.name;
        const QStringList documentsBefore = entriesUnder(homePath("Documents"));

        const std::optional<SchoolPlatformConnection> result = discover();
        EXPECT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(m_watcher->lastDiscoveryFailure(),
                  QStringLiteral("A folder Orvanta keeps school sign-ins in (inside .orvanta in your home "
                                 "folder) is a link or a file, so nothing was changed. Make it a plain "
                                 "folder and connect your school again."))
            << c.name;
        EXPECT_EQ(readFile(homePath(c.essay)), "my essay") << c.name;
        const QStringList documentsAfter = entriesUnder(homePath("Documents"));
        EXPECT_EQ(documentsAfter.join(QLatin1Char('\n')).toStdString(),
                  documentsBefore.join(QLatin1Char('\n')).toStdString())
            << c.name;
        EXPECT_FALSE(QFileInfo::exists(SchoolPlatformConnection::filePath())) << c.name;
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << c.name;
    }
    QDir(homePath("Documents")).removeRecursively();
}

TEST_F(WatcherDaemonScript, TheDaemonReportsWithItsTokenAndEndsOnSIGTERM) {
    m_session = QStringLiteral("session-abc");
    m_watcher->startIfAuthenticated();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !sharedService().requests("POST", "/api/native/school/watcher/report").empty(); },
        60000))
        << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
    const auto report = sharedService().requests("POST", "/api/native/school/watcher/report").front();
    EXPECT_EQ(report.header("authorization"), "Bearer session-abc");
    EXPECT_EQ(QJsonDocument::fromJson(report.body).object()["connected"], false);
    ASSERT_TRUE(m_watcher->isDaemonRunning());

    const auto pid = static_cast<pid_t>(m_watcher->daemonProcessId());
    ASSERT_NE(pid, 0);
    testsupport::await(m_watcher->stop());
    EXPECT_TRUE(testsupport::waitUntil([&] { return ::kill(pid, 0) != 0; }, 60000))
        << "still running after SIGTERM";
}

// A discovery moves the profile it signed in with over the found platform's own. While a sign-in
// of that platform is open in its browser, the discovery is refused, and the sign-in keeps its
// profile and its run.
TEST_F(WatcherDaemonScript, ADiscoveryDuringASignInIsRefusedAndTheSignInKeepsItsProfile) {
    int signInEnds = 0;
    m_watcher->openLogin(QStringLiteral("testportal"), QUrl(m_portal.origin() + QStringLiteral("/waiting")),
                         [&] { ++signInEnds; });
    const QString profile = homePath(".orvanta/watcher/profiles/testportal");
    // The browser has made the profile its own (or the run has ended without it).
    const auto profileMade = [&] { return QFileInfo::exists(profile + QStringLiteral("/Default")); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return profileMade() || signInEnds > 0; }, untilTheRunEnds));
    ASSERT_TRUE(profileMade()) << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
    writeFile(profile + QStringLiteral("/sign-in.marker"), "the sign-in's own");

    std::optional<std::optional<SchoolPlatformConnection>> discovered;
    bool started = false;
    try {
        m_watcher->openDiscovery([&](std::optional<SchoolPlatformConnection> c) { discovered = c; });
        started = true;
        ADD_FAILURE() << "a discovery started beside the sign-in";
    } catch (const SchoolWatcherError& error) {
        EXPECT_EQ(error.kind(), SchoolWatcherError::Kind::signInRunning);
        EXPECT_EQ(error.description(),
                  QStringLiteral("A school portal sign-in is already open in a browser window. Finish it "
                                 "there, or close that window, then connect your school again."));
    }
    if (started) {
        EXPECT_TRUE(testsupport::waitUntil([&] { return discovered.has_value(); }, untilTheRunEnds));
    }
    EXPECT_EQ(readFile(profile + QStringLiteral("/sign-in.marker")), "the sign-in's own");
    EXPECT_FALSE(QFileInfo::exists(SchoolPlatformConnection::filePath()));
    EXPECT_EQ(m_watcher->runningRunCount(), 1);
    EXPECT_EQ(signInEnds, 0);
}

// A portal page whose script never ends once its signed-in element shows holds no check past its
// limit (made short here): the check counts the portal as signed out and reports so, and the
// daemon goes on to its next check and tells the app of each.
TEST_F(WatcherDaemonScript, APortalPageThatLoopsForeverEndsTheCheckAtItsLimit) {
    TestPortal looping(loopingPage);
    servePlatforms(looping.origin() + "/", looping.origin(), QStringLiteral("Test Portal"));
    saveConnection(looping.origin());
    qputenv("ORVANTA_WATCHER_CHECK_LIMIT_MS", "1000");
    qputenv("ORVANTA_WATCHER_INTERVAL_MS", "100");
    m_session = QStringLiteral("session-abc");
    m_watcher->startIfAuthenticated();
    const auto reports = [] { return sharedService().requests("POST", "/api/native/school/watcher/report"); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return reports().size() >= 2; }, untilTheRunEnds))
        << "the check never ended: " << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
    EXPECT_GE(looping.rootRequests(), 2) << "the looping page was not what the checks saw";
    for (const auto& report : reports()) {
        const QJsonObject body = QJsonDocument::fromJson(report.body).object();
        EXPECT_EQ(body["connected"], false);
        EXPECT_EQ(body["platformId"], "testportal");
    }
    const QByteArray log = readFile(homePath(".orvanta/watcher/daemon.log"));
    EXPECT_TRUE(
        log.contains("the portal page answered, but no signed-in element was seen within 1000 ms"))
        << log.toStdString();
    const std::optional<SchoolPlatformStatus> status = SchoolPlatformStatus::load();
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->connected);
    // The daemon tells the app of every check it ends.
    const QJsonObject heartbeat = readObject(homePath(".orvanta/watcher/heartbeat.json"));
    ASSERT_TRUE(m_watcher->isDaemonRunning());
    EXPECT_EQ(heartbeat["pid"].toInteger(), m_watcher->daemonProcessId());
    EXPECT_GE(heartbeat["checks"].toInteger(), 1);
}

// A portal page whose script never ends once its signed-in element shows holds no discovery past
// the run's limit (made short here): the polls' work is left behind, the browser is ended, and
// the run says no signed-in portal was seen.
TEST_F(WatcherDaemonScript, APortalPageThatLoopsForeverEndsTheDiscoveryAtItsLimit) {
    TestPortal looping(loopingPage);
    // The page's answer has a limit of its own, which this page, answered at once, never meets
    // however slow the machine.
    qputenv("ORVANTA_WATCHER_PAGE_LIMIT_MS", "600000");
    EXPECT_EQ(failureOfAShortDiscovery(looping.origin()), runLimitText);
    EXPECT_GE(looping.rootRequests(), 1) << "the looping page was not what the discovery saw";
}

// Behind a school network's proxy, named in the environment as the browser would read it, the
// student connects their school and the daemon's check finds them signed in, every connection to
// the portal going through that proxy (here the only way to the portal's name).
TEST_F(WatcherDaemonScript, APortalBehindTheSchoolNetworksProxyIsConnectedAndChecked) {
    QProcess proxy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NETWORK_PROXY_HOST"), QString::fromLatin1(schoolNetworkPortalHost));
    proxy.setProcessEnvironment(environment);
    proxy.start(WatcherRuntimeInstaller::bundledRoot() + QStringLiteral("/node/bin/node"),
                {QStringLiteral(QT_TESTCASE_SOURCEDIR "/helpers/network-proxy.cjs")});
    ASSERT_TRUE(testsupport::waitUntil([&] { return proxy.canReadLine(); }, untilTheRunEnds));
    const QByteArray proxyPort = proxy.readLine().trimmed();
    qputenv("https_proxy", "http://127.0.0.1:" + proxyPort);
    // Signed in: no limit of a loaded machine's look at the page may count it as signed out.
    qputenv("ORVANTA_WATCHER_PAGE_LIMIT_MS", "3600000");
    qputenv("ORVANTA_WATCHER_CHECK_LIMIT_MS", "3600000");

    TestPortal portal("<html><body><div id='dashboard'>Welcome back</div></body></html>", Root::signedInByForm,
                      SignInCookie::forTheSession);
    const QString origin = portal.origin().replace(QStringLiteral("127.0.0.1"),
                                                   QString::fromLatin1(schoolNetworkPortalHost));
    servePlatforms(origin + "/", origin, QStringLiteral("Test Portal"));
    portal.studentSignsIn();
    const auto connection = discover();
    const auto checked = connection ? reportsOfTheFirstCheck() : std::vector<testsupport::RecordedRequest>{};
    qunsetenv("https_proxy");
    ASSERT_TRUE(connection) << m_watcher->lastDiscoveryFailure().toStdString();
    EXPECT_EQ(connection->origin, origin);
    EXPECT_EQ(signedInByReport(checked), std::vector<bool>{true})
        << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
    proxy.terminate();
    proxy.waitForFinished(-1);
    const QByteArray tunnels = proxy.readAllStandardOutput();
    EXPECT_TRUE(tunnels.contains("CONNECT " + origin.mid(int(std::strlen("https://"))).toUtf8())) << tunnels.toStdString();
}

// A portal page carrying a picture that never answers never finishes loading, but the student is
// signed in all the same: a discovery, a sign-in and the daemon's check each see the signed-in
// element while the page goes on loading.
TEST_F(WatcherDaemonScript, APortalPageWhosePictureNeverAnswersIsSignedInForEveryRun) {
    TestPortal portal(pageWithAPictureThatNeverAnswers);
    servePlatforms(portal.origin() + "/", portal.origin(), QStringLiteral("Test Portal"),
                   QStringLiteral("#school"));

    const std::optional<SchoolPlatformConnection> discovered = discover();
    ASSERT_TRUE(discovered.has_value()) << m_watcher->lastDiscoveryFailure().toStdString();
    EXPECT_EQ(discovered->schoolLabel, QStringLiteral("Riverside High"));
    EXPECT_GE(portal.heldRequests(), 1) << "the page's picture was never asked for";

    QFile::remove(SchoolPlatformConnection::filePath());
    QFile::remove(SchoolPlatformStatus::filePath());
    bool signInEnded = false;
    m_watcher->openLogin(QStringLiteral("testportal"), QUrl(portal.origin() + QStringLiteral("/")),
                         [&] { signInEnded = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return signInEnded; }, untilTheRunEnds));
    const std::optional<SchoolPlatformConnection> signedIn = SchoolPlatformConnection::load();
    ASSERT_TRUE(signedIn.has_value()) << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
    EXPECT_EQ(signedIn->platformId, QStringLiteral("testportal"));
    EXPECT_EQ(signedIn->origin, portal.origin());

    QFile::remove(SchoolPlatformStatus::filePath());
    const auto reports = reportsOfTheFirstCheck();
    ASSERT_FALSE(reports.empty()) << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(reports.front().body).object()["connected"], true);
    const std::optional<SchoolPlatformStatus> status = SchoolPlatformStatus::load();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->connected);
}

// A portal signs the student in by a cookie its sign-in form's answer sets just before the
// signed-in page, and the run ends its browser at once: whether the cookie lasts 30 days or only
// for the browser's session, a discovery and a sign-in run each keep it, and the daemon's check
// with the saved connection finds the student signed in, the portal seeing the cookie come back.
TEST_F(WatcherDaemonScript, ASignInMadeInThePortalsFormIsKeptForTheDaemonsCheck) {
    struct Case {
        const char* name;
        SignInCookie cookie;
    };
    for (const Case& c :
         {Case{"30 days", SignInCookie::lasting30Days}, Case{"session", SignInCookie::forTheSession}}) {
        for (const char* run : {"discovery", "sign-in"}) {
            QDir(homePath(".orvanta")).removeRecursively();
            TestPortal portal(
                "<html><body><div id='dashboard'>Welcome back</div><span id='school'>Riverside "
                "High</span></body></html>",
                Root::signedInByForm, c.cookie);
            servePlatforms(portal.origin() + "/", portal.origin(), QStringLiteral("Test Portal"),
                           QStringLiteral("#school"));
            portal.studentSignsIn();
            if (run == std::string_view("discovery")) {
                const std::optional<SchoolPlatformConnection> discovered = discover();
                ASSERT_TRUE(discovered.has_value())
                    << c.name << ": " << m_watcher->lastDiscoveryFailure().toStdString();
            } else {
                bool ended = false;
                m_watcher->openLogin(QStringLiteral("testportal"),
                                     QUrl(portal.origin() + QStringLiteral("/")), [&] { ended = true; });
                ASSERT_TRUE(testsupport::waitUntil([&] { return ended; }, untilTheRunEnds));
                ASSERT_TRUE(SchoolPlatformConnection::load().has_value())
                    << c.name << ", " << run << ": "
                    << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
            }
            const QString profile = homePath(".orvanta/watcher/profiles/testportal");
            const QString cookies = profile + QStringLiteral("/orvanta-cookies.json");
            EXPECT_EQ((QFileInfo(cookies).permissions() & 0x0077).toInt(), 0) << c.name << ", " << run;
            EXPECT_EQ((QFileInfo(profile).permissions() & 0x0077).toInt(), 0) << c.name << ", " << run;
            EXPECT_EQ(portal.signedInVisits(), 0) << "the portal saw no sign-in before the check";

            const auto reports = reportsOfTheFirstCheck();
            EXPECT_EQ(signedInByReport(reports), std::vector<bool>{true})
                << c.name << ", " << run << ": "
                << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
            EXPECT_GE(portal.signedInVisits(), 1) << c.name << ", " << run;
            const std::optional<SchoolPlatformStatus> status = SchoolPlatformStatus::load();
            ASSERT_TRUE(status.has_value()) << c.name << ", " << run;
            EXPECT_TRUE(status->connected) << c.name << ", " << run;
            EXPECT_EQ(status->actionReason.toStdString(), "none") << c.name << ", " << run;
        }
    }
}

// The kept cookies are never read or written through a link in their place: a check finds a
// session cookie only in them, so with a link there (to a copy of them in the student's files) it
// counts the portal as signed out, and replaces the link with a file of its own, owner-only.
TEST_F(WatcherDaemonScript, KeptCookiesAreNeverReadOrWrittenThroughALink) {
    const auto connected = portalConnectedByDiscovery(SignInCookie::forTheSession);
    ASSERT_TRUE(connected) << m_watcher->lastDiscoveryFailure().toStdString();
    TestPortal& portal = *connected;
    const QString kept = homePath(".orvanta/watcher/profiles/testportal/orvanta-cookies.json");
    const QByteArray cookies = readFile(kept);
    ASSERT_TRUE(cookies.contains("\"sid\"")) << cookies.toStdString();
    writeFile(homePath("victim/notes.json"), cookies);
    ASSERT_TRUE(QFile::remove(kept));
    ASSERT_TRUE(QFile::link(homePath("victim/notes.json"), kept));

    EXPECT_EQ(signedInByReport(reportsOfTheFirstCheck()), std::vector<bool>{false});
    EXPECT_EQ(portal.signedInVisits(), 0);
    EXPECT_EQ(readFile(homePath("victim/notes.json")), cookies);
    EXPECT_FALSE(QFileInfo(kept).isSymLink());
    EXPECT_EQ((QFileInfo(kept).permissions() & 0x0077).toInt(), 0);
    QDir(homePath("victim")).removeRecursively();
}

// A portal that renews its sign-in cookie at each visit, ending the one it came with: every check
// leaves the renewed cookie for the next, so the student stays signed in check after check.
TEST_F(WatcherDaemonScript, APortalThatRenewsItsCookieAtEachVisitStaysSignedInCheckAfterCheck) {
    const auto connected = portalConnectedByDiscovery(SignInCookie::renewedAtEachVisit);
    ASSERT_TRUE(connected) << m_watcher->lastDiscoveryFailure().toStdString();
    TestPortal& portal = *connected;
    EXPECT_EQ(signedInByReport(reportsOfChecks(3)), (std::vector<bool>{true, true, true}))
        << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
    EXPECT_GE(portal.signedInVisits(), 3);
    // A daemon started again (the app restarted) goes on with the cookie the last check left.
    EXPECT_EQ(signedInByReport(reportsOfTheFirstCheck()), std::vector<bool>{true})
        << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
}

// The app stops the daemon (sign-out, quit) while a check waits for the rest of the portal's page,
// whose answer renewed the sign-in cookie and ended the old one: the renewed cookie is kept as the
// daemon ends, and the next daemon's check signs in with it.
TEST_F(WatcherDaemonScript, ACookieRenewedInACheckTheAppStopsIsKeptForTheNextCheck) {
    const auto connected = portalConnectedByDiscovery(SignInCookie::renewedAtEachVisit);
    ASSERT_TRUE(connected) << m_watcher->lastDiscoveryFailure().toStdString();
    TestPortal& portal = *connected;

    portal.holdSignedInPages(true);
    // Only the app's stop ends this check.
    qputenv("ORVANTA_WATCHER_CHECK_LIMIT_MS", "3600000");
    const int formVisits = portal.formVisits();
    m_session = QStringLiteral("session-abc");
    m_watcher->startIfAuthenticated();
    // The browser has the answer with the renewed cookie and reads the page, or the check got the form.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return portal.heldParts() >= 1 || portal.formVisits() > formVisits; }, untilTheRunEnds));
    ASSERT_EQ(portal.heldParts(), 1) << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
    qunsetenv("ORVANTA_WATCHER_CHECK_LIMIT_MS");
    testsupport::await(m_watcher->stop());
    portal.holdSignedInPages(false);

    EXPECT_EQ(signedInByReport(reportsOfTheFirstCheck()), std::vector<bool>{true})
        << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
}

// A portal whose signed-in page renews the sign-in cookie from its own requests after it loads,
// again and again (a keepalive every 150 ms, each ending the value it came with): the discovery and
// each check keep the value the portal set last, and no value kept earlier replaces the newer one
// the browser holds, so the student stays signed in check after check.
TEST_F(WatcherDaemonScript, APortalThatRenewsItsCookieFromThePageStaysSignedInCheckAfterCheck) {
    const auto connected = portalConnectedByDiscovery(SignInCookie::renewedByThePage);
    ASSERT_TRUE(connected) << m_watcher->lastDiscoveryFailure().toStdString();
    TestPortal& portal = *connected;
    EXPECT_EQ(signedInByReport(reportsOfChecks(3)), (std::vector<bool>{true, true, true}))
        << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
    EXPECT_GE(portal.renewals(0), 1) << "the pages never renewed the cookie";
    // A daemon started again (the app restarted) goes on with the cookie the last check left.
    EXPECT_EQ(signedInByReport(reportsOfTheFirstCheck()), std::vector<bool>{true})
        << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
}

// A check that cannot use its profile (a link now stands in its place, which is never followed)
// found the school not connected: its status and report say so, with the reason that leads the
// page to "Reconnect school", the log says why, and the daemon goes on checking. Connecting again
// sets the link aside, signs in in a plain folder, and the checks find the student signed in.
TEST_F(WatcherDaemonScript, AProfileReplacedByALinkIsReportedNotConnectedUntilTheSchoolIsConnectedAgain) {
    const auto connected = portalConnectedByDiscovery(SignInCookie::lasting30Days);
    ASSERT_TRUE(connected) << m_watcher->lastDiscoveryFailure().toStdString();
    ASSERT_TRUE(SchoolPlatformStatus::load().has_value());
    ASSERT_TRUE(SchoolPlatformStatus::load()->connected);
    const QString profile = homePath(".orvanta/watcher/profiles/testportal");
    QDir().mkpath(homePath("victim"));
    ASSERT_TRUE(QDir().rename(profile, homePath("victim/profile")));
    ASSERT_TRUE(QFile::link(homePath("victim/profile"), profile));
    const QByteArray keptInVictim = readFile(homePath("victim/profile/orvanta-cookies.json"));

    EXPECT_EQ(signedInByReport(reportsOfChecks(2)), (std::vector<bool>{false, false}));
    const QByteArray log = readFile(homePath(".orvanta/watcher/daemon.log"));
    EXPECT_TRUE(log.contains("the check could not run (" + profile.toUtf8() + " is not a plain folder")) << log.toStdString();
    std::optional<SchoolPlatformStatus> status = SchoolPlatformStatus::load();
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->connected);
    EXPECT_EQ(status->actionReason.toStdString(), "reauth_required");
    EXPECT_EQ(readFile(homePath("victim/profile/orvanta-cookies.json")), keptInVictim);
    EXPECT_TRUE(QFileInfo(profile).isSymLink());

    // "Reconnect school".
    connected->studentSignsIn();
    bool ended = false;
    m_watcher->openReconnect([&] { ended = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended; }, untilTheRunEnds));
    EXPECT_TRUE(QFileInfo(profile).isDir() && !QFileInfo(profile).isSymLink());
    const QStringList setAside = QDir(homePath(".orvanta/watcher/profiles"))
                                     .entryList({QStringLiteral("testportal.set-aside-*")}, QDir::AllEntries | QDir::System);
    ASSERT_EQ(setAside.size(), 1) << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
    EXPECT_EQ(QFileInfo(homePath(".orvanta/watcher/profiles/") + setAside[0]).symLinkTarget(),
              homePath("victim/profile"));
    EXPECT_EQ(readFile(homePath("victim/profile/orvanta-cookies.json")), keptInVictim);
    EXPECT_EQ(signedInByReport(reportsOfTheFirstCheck()), std::vector<bool>{true})
        << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
    status = SchoolPlatformStatus::load();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->connected);
    QDir(homePath("victim")).removeRecursively();
}

// A folder at the kept cookies' name is set aside unread and replaced, as a link is: a check keeps
// the portal's cookies again, and a sign-in the student completes is connected, its session cookie
// kept for the daemon's check.
TEST_F(WatcherDaemonScript, AFolderAtTheKeptCookiesNameIsSetAsideAndReplaced) {
    struct Case {
        const char* run;
        SignInCookie cookie;
    };
    for (const Case& c : {Case{"check", SignInCookie::lasting30Days}, Case{"sign-in", SignInCookie::forTheSession}}) {
        QDir(homePath(".orvanta")).removeRecursively();
        const auto connected = portalConnectedByDiscovery(c.cookie);
        ASSERT_TRUE(connected) << c.run << ": " << m_watcher->lastDiscoveryFailure().toStdString();
        const QString kept = homePath(".orvanta/watcher/profiles/testportal/orvanta-cookies.json");
        ASSERT_TRUE(QFile::remove(kept));
        writeFile(kept + QStringLiteral("/note.txt"), "not the cookies");
        if (c.run == std::string_view("sign-in")) {
            ASSERT_TRUE(QFile::remove(SchoolPlatformConnection::filePath()));
            connected->studentSignsIn();
            bool ended = false;
            m_watcher->openLogin(QStringLiteral("testportal"), QUrl(connected->origin() + QStringLiteral("/")),
                                 [&] { ended = true; });
            ASSERT_TRUE(testsupport::waitUntil([&] { return ended; }, untilTheRunEnds));
            EXPECT_TRUE(SchoolPlatformConnection::load().has_value())
                << c.run << ": " << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
        }
        EXPECT_EQ(signedInByReport(reportsOfTheFirstCheck()), std::vector<bool>{true})
            << c.run << ": " << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
        EXPECT_TRUE(QFileInfo(kept).isFile()) << c.run;
        EXPECT_TRUE(readFile(kept).contains("\"sid\"")) << c.run;
        const QStringList setAside = QDir(homePath(".orvanta/watcher/profiles/testportal"))
                                         .entryList({QStringLiteral("orvanta-cookies.json.set-aside-*")},
                                                    QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(setAside.size(), 1) << c.run;
        EXPECT_EQ(readFile(homePath(".orvanta/watcher/profiles/testportal/") + setAside[0] +
                           QStringLiteral("/note.txt")),
                  "not the cookies")
            << c.run;
    }
}

// Kept cookies of the wrong shape are dropped, and the log says so once.
TEST_F(WatcherDaemonScript, KeptCookiesOfTheWrongShapeAreDroppedWithOneLogLine) {
    struct Case {
        const char* name;
        QByteArray kept;
        QByteArray logged;
    };
    const std::vector<Case> cases{
        {"not a list", R"({"cookies": {"sid": "x"}})", "the kept cookies were not read: they hold no list of cookies"},
        {"entries of wrong types",
         R"({"cookies": [5, {"name": 1, "value": "v"}, {"name": "a", "value": "b", "domain": "127.0.0.1",)"
         R"( "path": "/", "expires": -1, "httpOnly": false, "secure": false, "sameSite": "Lax"}]})",
         "2 of the kept cookies were dropped: they are not cookies"},
    };
    for (const Case& c : cases) {
        QDir(homePath(".orvanta")).removeRecursively();
        saveConnection(m_portal.origin());
        writeFile(homePath(".orvanta/watcher/profiles/testportal/orvanta-cookies.json"), c.kept);
        EXPECT_EQ(signedInByReport(reportsOfTheFirstCheck()), std::vector<bool>{true}) << c.name;
        const QByteArray log = readFile(homePath(".orvanta/watcher/daemon.log"));
        EXPECT_EQ(log.count(c.logged), 1) << c.name << ": " << log.toStdString();
    }
}

// The check's log tells a portal page that answered without its signed-in element (the student is
// signed out) from one that sent no answer.
TEST_F(WatcherDaemonScript, TheChecksLogTellsASignedOutPageFromOneThatNeverAnswered) {
    TestPortal portal("", Root::signedInByForm);
    servePlatforms(portal.origin() + "/", portal.origin(), QStringLiteral("Test Portal"));
    saveConnection(portal.origin());
    qputenv("ORVANTA_WATCHER_CHECK_LIMIT_MS", "1000");
    EXPECT_EQ(signedInByReport(reportsOfTheFirstCheck()), std::vector<bool>{false});
    const QByteArray log = readFile(homePath(".orvanta/watcher/daemon.log"));
    EXPECT_TRUE(log.contains("the portal page answered, but no signed-in element was seen within 1000 ms"))
        << log.toStdString();
    EXPECT_FALSE(log.contains("no answer")) << log.toStdString();
    EXPECT_GE(portal.rootRequests(), 1);
}

// A portal page that sends no answer at all ends a discovery at the page's limit (made short here)
// with the reason of its own; the daemon's check counts such a portal as signed out past its page
// limit and writes its status and report as after any check.
TEST_F(WatcherDaemonScript, APortalPageThatNeverAnswersEndsEachRunAtItsOwnLimit) {
    TestPortal silent("", Root::neverAnswers);
    qputenv("ORVANTA_WATCHER_PAGE_LIMIT_MS", "1000");
    EXPECT_EQ(failureOfAShortDiscovery(silent.origin()),
              "The school's page took too long to answer, so the sign-in was stopped. Connect your school "
              "again in a moment.");
    EXPECT_GE(silent.rootRequests(), 1) << "the silent page was not what the discovery opened";

    saveConnection(silent.origin());
    const auto reports = reportsOfTheFirstCheck();
    const QByteArray log = readFile(homePath(".orvanta/watcher/daemon.log"));
    ASSERT_FALSE(reports.empty()) << log.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(reports.front().body).object();
    EXPECT_EQ(report["connected"], false);
    EXPECT_EQ(report["platformId"], "testportal");
    EXPECT_TRUE(log.contains("the portal page sent no answer within 1000 ms")) << log.toStdString();
    const std::optional<SchoolPlatformStatus> status = SchoolPlatformStatus::load();
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->connected);
    EXPECT_EQ(status->sourceKey, QStringLiteral("vendor:testportal"));
}

// A first page the browser cannot open (its server is gone) does not close the student's window:
// they may go on from the browser's own error page until the run's limit (made short here).
TEST_F(WatcherDaemonScript, AFirstPageThatCannotBeOpenedLeavesTheWindowToTheStudent) {
    QString gone;
    {
        const TestPortal portal;
        gone = portal.origin();
    }
    EXPECT_EQ(failureOfAShortDiscovery(gone), runLimitText);
}

// Platform ids and profile keys become folder names: any that is not one refuses the run, and
// nothing beside the profiles folder is touched (a student's file there included).
TEST_F(WatcherDaemonRun, IdsThatAreNoProfileKeyRefuseTheRunAndTouchNoFile) {
    writeFile(homePath("victim/thesis.docx"), "my thesis");
    writeFile(homePath(".orvanta/watcher/marker.txt"), "beside the profiles");
    writeFile(homePath(".orvanta/x/thesis.docx"), "another");
    QDir().mkpath(homePath(".orvanta/watcher/profiles"));
    const std::map<QString, QByteArray> before = filesOutsideProfiles();
    const QStringList ids{
        QStringLiteral("../x"),  QStringLiteral("/tmp/x"),          QStringLiteral("a/b"),
        QStringLiteral(".."),    QStringLiteral("../../../victim"), QString(81, QLatin1Char('a')),
        QStringLiteral("Canvas")};
    for (const QString& id : ids) {
        listPlatform(id);
        const auto [discoverExit, discoverOutput] = run({QStringLiteral("--discover"), base()});
        EXPECT_NE(discoverExit, 0) << id.toStdString();
        EXPECT_FALSE(discoverOutput.contains("ORVANTA_SCHOOL_CONNECTED")) << id.toStdString();
        EXPECT_TRUE(discoverOutput.contains("ORVANTA_SCHOOL_FAILED\tinvalid_platform")) << id.toStdString();
        EXPECT_EQ(filesOutsideProfiles(), before) << "discovery with " << id.toStdString();

        listPlatform(QStringLiteral("testportal"));
        const auto [loginExit, loginOutput] =
            run({QStringLiteral("--login=") + id, QStringLiteral("--label=Portal"),
                 QStringLiteral("--url=") + m_portal.origin() + QStringLiteral("/"),
                 QStringLiteral("--profile-key=") + id, base()});
        EXPECT_NE(loginExit, 0) << id.toStdString();
        EXPECT_EQ(filesOutsideProfiles(), before) << "sign-in with " << id.toStdString();
    }
    EXPECT_EQ(readFile(homePath("victim/thesis.docx")), "my thesis");
    EXPECT_FALSE(QFileInfo::exists(SchoolPlatformConnection::filePath()));
    EXPECT_FALSE(QFileInfo::exists(SchoolPlatformStatus::filePath()));
}

// A profile entry that is a link out of the profiles folder is never replaced or written through:
// a sign-in run sets it aside and signs in in a plain folder of its own.
TEST_F(WatcherDaemonRun, AProfileThatLinksOutOfTheProfilesFolderIsSetAsideNeverFollowed) {
    writeFile(homePath("victim/thesis.docx"), "my thesis");
    QDir().mkpath(homePath(".orvanta/watcher/profiles"));
    const QString profile = homePath(".orvanta/watcher/profiles/testportal");
    ASSERT_TRUE(QFile::link(homePath("victim"), profile));
    listPlatform(QStringLiteral("testportal"));
    const auto [exitCode, output] =
        run({QStringLiteral("--login=testportal"), QStringLiteral("--label=Portal"),
             QStringLiteral("--url=") + m_portal.origin() + QStringLiteral("/"),
             QStringLiteral("--profile-key=testportal"), base()});
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(QDir(homePath("victim")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("thesis.docx")});
    EXPECT_EQ(readFile(homePath("victim/thesis.docx")), "my thesis");
    EXPECT_TRUE(QFileInfo(profile).isDir() && !QFileInfo(profile).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(profile + QStringLiteral("/orvanta-cookies.json")));
    EXPECT_TRUE(SchoolPlatformConnection::load().has_value());
    QDir(homePath("victim")).removeRecursively();
}

// A sign-in whose platform list failed is never a connection, whatever the browser did.
TEST_F(WatcherDaemonRun, AFailedPlatformListIsNeverAConnection) {
    sharedService().on("GET", "/api/native/school/platforms", testsupport::ScriptedReply::empty(500));
    const auto [loginExit, loginOutput] =
        run({QStringLiteral("--login=testportal"), QStringLiteral("--label=Portal"),
             QStringLiteral("--url=") + m_portal.origin() + QStringLiteral("/"),
             QStringLiteral("--profile-key=testportal"), base()});
    EXPECT_NE(loginExit, 0);
    EXPECT_FALSE(QFileInfo::exists(SchoolPlatformConnection::filePath()));
    const std::optional<SchoolPlatformStatus> status = SchoolPlatformStatus::load();
    EXPECT_TRUE(!status || !status->connected);

    // Through the watcher, as "Connect school" runs it: the run says why on the page.
    const std::optional<SchoolPlatformConnection> result = discover();
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(
        m_watcher->lastDiscoveryFailure(),
        QStringLiteral(
            "Orvanta could not load the list of school portals. Connect your school again in a moment."));
    EXPECT_FALSE(QFileInfo::exists(SchoolPlatformConnection::filePath()));
}

// The discovery run signs in under a folder of its own that no platform id can name: a platform
// whose id is "discovery" keeps the sign-in just made.
TEST_F(WatcherDaemonRun, APlatformCalledDiscoveryKeepsTheSignInJustMade) {
    listPlatform(QStringLiteral("discovery"));
    const auto [exitCode, output] = run({QStringLiteral("--discover"), base()});
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    ASSERT_TRUE(output.contains("ORVANTA_SCHOOL_CONNECTED")) << output.toStdString();
    const std::optional<SchoolPlatformConnection> connection = SchoolPlatformConnection::load();
    ASSERT_TRUE(connection.has_value());
    EXPECT_EQ(connection->profileKey, QStringLiteral("discovery"));
    const QString profile = homePath(".orvanta/watcher/profiles/discovery");
    EXPECT_TRUE(QFileInfo(profile).isDir() && !QFileInfo(profile).isSymLink());
    EXPECT_FALSE(QDir(profile).isEmpty()) << "the browser profile of the sign-in is gone";
    EXPECT_EQ(QDir(homePath(".orvanta/watcher/profiles"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("discovery")});
}

// A list of portals over 1 MiB is refused before it is parsed, whether its size is announced or
// only shows as it streams; one of exactly 1 MiB is read.
TEST_F(WatcherDaemonRun, APlatformListOverOneMebibyteIsRefusedBeforeItIsParsed) {
    const auto list = [&](qsizetype size) {
        QJsonObject platforms{{"startUrl", m_portal.origin() + "/"},
                              {"platforms", QJsonArray{QJsonObject{{"id", "testportal"},
                                                                   {"label", "Test Portal"},
                                                                   {"origin", m_portal.origin()},
                                                                   {"signedInSelector", "#dashboard"}}}},
                              {"padding", QString()}};
        const qsizetype bare = QJsonDocument(platforms).toJson(QJsonDocument::Compact).size();
        platforms["padding"] = QString(size - bare, QLatin1Char('x'));
        QByteArray body = QJsonDocument(platforms).toJson(QJsonDocument::Compact);
        EXPECT_EQ(body.size(), size);
        return body;
    };
    const QByteArray over = list(1024 * 1024 + 1);
    testsupport::ScriptedReply streamed =
        testsupport::ScriptedReply::events({over.left(600'000), over.mid(600'000)});
    streamed.contentType = "application/json";
    struct Case {
        const char* name;
        testsupport::ScriptedReply reply;
        bool connects;
    };
    const std::vector<Case> cases{
        {"announced", testsupport::ScriptedReply::json(200, over), false},
        {"streamed", streamed, false},
        {"at the bound", testsupport::ScriptedReply::json(200, list(1024 * 1024)), true},
    };
    for (const Case& c : cases) {
        QDir(homePath(".orvanta")).removeRecursively();
        sharedService().on("GET", "/api/native/school/platforms", c.reply);
        const auto [exitCode, output] = run({QStringLiteral("--discover"), base()});
        EXPECT_EQ(exitCode == 0, c.connects) << c.name;
        EXPECT_EQ(output.contains("ORVANTA_SCHOOL_CONNECTED"), c.connects) << c.name;
        EXPECT_EQ(output.contains("ORVANTA_SCHOOL_FAILED\tplatforms_unavailable"), !c.connects) << c.name;
        EXPECT_EQ(QFileInfo::exists(SchoolPlatformConnection::filePath()), c.connects) << c.name;
    }
}

// A discovery moves its profile only once every process of its browser has ended: here one
// outlives the browser's DevTools connection and writes into the profile after it
// (helpers/lingering-browser.cjs), and the write lands in the platform's profile, with no
// ".discovery" left beside it. The next discovery starts from an empty profile of its own, with
// nothing of an earlier run's sign-in.
TEST_F(WatcherDaemonRun, ADiscoveryMovesItsProfileOnlyOnceEveryProcessOfItsBrowserHasEnded) {
    QTemporaryDir gate;
    ASSERT_TRUE(gate.isValid());
    const QProcessEnvironment environment = browserInBetween("lingering-browser.cjs", gate);
    const QString profiles = homePath(".orvanta/watcher/profiles");

    const std::unique_ptr<QProcess> node = start({QStringLiteral("--discover"), base()}, environment);
    QByteArray log;
    const auto ended = [&] { return node->state() == QProcess::NotRunning; };
    const auto closed = [&] { return QFileInfo::exists(gate.filePath(QStringLiteral("closed"))); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed() || ended(); }, untilTheRunEnds));
    ASSERT_TRUE(closed()) << node->readAllStandardError().toStdString();
    // The run waits for the lingering process, or has moved the folder already.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            log += node->readAllStandardError();
            return log.contains("its other processes are given") ||
                   !QFileInfo::exists(profiles + QStringLiteral("/.discovery")) || ended();
        },
        untilTheRunEnds));
    writeFile(gate.filePath(QStringLiteral("release")), "");
    ASSERT_TRUE(testsupport::waitUntil(ended, untilTheRunEnds));
    log += node->readAllStandardError();
    EXPECT_TRUE(node->readAllStandardOutput().contains("ORVANTA_SCHOOL_CONNECTED")) << log.toStdString();
    EXPECT_FALSE(log.contains("it is killed")) << log.toStdString();
    EXPECT_EQ(QDir(profiles).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("testportal")});
    // Unless the machine was too slow to let it go before its limit, and it was killed.
    if (!log.contains("they are killed")) {
        EXPECT_TRUE(QFileInfo::exists(profiles + QStringLiteral("/testportal/late-write"))) << log.toStdString();
    }

    // An earlier discovery's profile left behind (its run ended before it moved it) is not reused.
    writeFile(profiles + QStringLiteral("/.discovery/earlier-sign-in"), "an earlier run's");
    const auto [exitCode, output] = run({QStringLiteral("--discover"), base()});
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(profiles + QStringLiteral("/testportal/earlier-sign-in")));
    EXPECT_FALSE(QFileInfo::exists(profiles + QStringLiteral("/.discovery")));
}

// The app stops four daemons at once, each in a check whose page renews the sign-in cookie every
// 150 ms (its rest held back by the portal, so only the stop ends the check): each keeps the value
// the portal set last before its browser is ended, and its next check is signed in.
TEST_F(WatcherDaemonRun, DaemonsStoppedAtOnceWhilePagesRenewTheirCookiesEachKeepTheLatest) {
    TestPortal portal("<html><body><div id='dashboard'>Welcome back</div></body></html>", Root::signedInByForm,
                      SignInCookie::renewedByThePage);
    servePlatforms(portal.origin() + "/", portal.origin(), QStringLiteral("Test Portal"));
    constexpr int daemons = 4;
    std::vector<std::unique_ptr<QTemporaryDir>> homes;
    std::vector<QProcessEnvironment> environments;
    for (int i = 0; i < daemons; ++i) {
        homes.push_back(std::make_unique<QTemporaryDir>(homePath("student-XXXXXX")));
        ASSERT_TRUE(homes.back()->isValid());
        environments.push_back(QProcessEnvironment::systemEnvironment());
        environments.back().insert(QStringLiteral("HOME"), homes.back()->path());
        trustTestPortalsIn(homes.back()->path());
        portal.studentSignsIn();
        const auto [exitCode, output] = run({QStringLiteral("--discover"), base()}, environments.back());
        ASSERT_TRUE(output.contains("ORVANTA_SCHOOL_CONNECTED")) << i;
    }
    const auto daemon = [&](int i) {
        return start({QStringLiteral("--token-stdin"), base()}, environments[size_t(i)], "session-abc\n");
    };

    portal.holdSignedInPages(true);
    std::vector<int> renewedBefore;
    std::vector<std::unique_ptr<QProcess>> running;
    const int formVisits = portal.formVisits();
    for (int i = 0; i < daemons; ++i) {
        environments[size_t(i)].insert(QStringLiteral("ORVANTA_WATCHER_CHECK_LIMIT_MS"), QStringLiteral("3600000"));
        renewedBefore.push_back(portal.renewals(i));
        running.push_back(daemon(i));
    }
    // Every daemon's page has renewed its cookie twice, or a check got the sign-in form, or a
    // daemon ended on its own.
    const auto renewedTwice = [&] {
        for (int i = 0; i < daemons; ++i) {
            if (portal.renewals(i) < renewedBefore[size_t(i)] + 2) return false;
        }
        return true;
    };
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return renewedTwice() || portal.formVisits() > formVisits ||
                   std::any_of(running.begin(), running.end(),
                               [](const auto& p) { return p->state() == QProcess::NotRunning; });
        },
        untilTheRunEnds));
    ASSERT_TRUE(renewedTwice()) << "a check was signed out, or its daemon ended";
    for (auto& process : running) process->terminate();
    for (int i = 0; i < daemons; ++i) {
        QProcess& process = *running[size_t(i)];
        ASSERT_TRUE(process.waitForFinished(untilTheRunEnds)) << i;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << i;
        EXPECT_EQ(process.exitCode(), 0) << i << ": " << process.readAllStandardError().toStdString();
    }
    portal.holdSignedInPages(false);

    // Each home's next check, all at once.
    running.clear();
    for (int i = 0; i < daemons; ++i) {
        environments[size_t(i)].remove(QStringLiteral("ORVANTA_WATCHER_CHECK_LIMIT_MS"));
        running.push_back(daemon(i));
    }
    for (int i = 0; i < daemons; ++i) {
        const QString home = homes[size_t(i)]->path();
        const auto checked = [&] {
            return readObject(home + QStringLiteral("/.orvanta/watcher/heartbeat.json"))["checks"].toInteger() >= 1 ||
                   running[size_t(i)]->state() == QProcess::NotRunning;
        };
        EXPECT_TRUE(testsupport::waitUntil(checked, untilTheRunEnds)) << i;
        running[size_t(i)]->terminate();
        EXPECT_TRUE(running[size_t(i)]->waitForFinished(untilTheRunEnds)) << i;
        const QJsonObject status = readObject(home + QStringLiteral("/.orvanta/school/status.json"));
        EXPECT_EQ(status["connected"], true) << i << ": " << running[size_t(i)]->readAllStandardError().toStdString();
    }
}

// A browser that holds a sign-in just seen writes it to its profile as it closes. On a computer
// so busy that the close stalls (here: the browser stopped where it stands once asked to close,
// helpers/slow-closing-browser.cjs) past the minute a browser without a sign-in gets, and past
// Playwright's own 30 s, it is given more time, and the sign-in it keeps lets the daemon's check
// find the student signed in.
TEST_F(WatcherDaemonRun, ASignInSeenIsKeptWhenTheBrowserIsSlowToClose) {
    TestPortal portal("<html><body><div id='dashboard'>Welcome back</div></body></html>",
                      Root::signedInByCookie);
    servePlatforms(portal.origin() + "/signin", portal.origin(), QStringLiteral("Test Portal"));
    QTemporaryDir slow;
    ASSERT_TRUE(slow.isValid());
    const QProcessEnvironment environment = browserInBetween("slow-closing-browser.cjs", slow);

    const std::unique_ptr<QProcess> node = start({QStringLiteral("--discover"), base()}, environment);
    QByteArray log;
    const auto logSays = [&](const char* text) {
        log += node->readAllStandardError();
        return log.contains(text);
    };
    const auto ended = [&] { return node->state() == QProcess::NotRunning; };
    const auto asked = [&] { return QFileInfo::exists(slow.filePath(QStringLiteral("asked"))); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return asked() || ended(); }, untilTheRunEnds));
    ASSERT_TRUE(asked()) << "the browser was never asked to close: " << log.toStdString();
    // The browser holds still until the run has waited past its old limits, or given up on it.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return logSays("the browser has not closed after") || logSays("it is killed") || ended(); },
        untilTheRunEnds));
    writeFile(slow.filePath(QStringLiteral("release")), "");
    ASSERT_TRUE(testsupport::waitUntil(ended, untilTheRunEnds));
    logSays("");
    EXPECT_FALSE(log.contains("it is killed")) << log.toStdString();
    ASSERT_TRUE(node->readAllStandardOutput().contains("ORVANTA_SCHOOL_CONNECTED")) << log.toStdString();

    const auto reports = reportsOfTheFirstCheck();
    ASSERT_FALSE(reports.empty()) << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(reports.front().body).object()["connected"], true)
        << "the sign-in was lost with the browser";
}

}  // namespace
