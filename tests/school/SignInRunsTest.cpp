// Discovery, sign-in, reconnect and learning runs in the daemon's place.
#include "school/SchoolPlatformStatus.h"
#include "school/SchoolWatcherService.h"

#include "SchoolTestSupport.h"

#include <gtest/gtest.h>

#include <QDesktopServices>

#include <signal.h>

#include <functional>

using namespace schooltest;
using namespace std::chrono_literals;

namespace {

// Runs a watcher service against a fake runtime and a scripted service, and checks what each kind
// of run launches, what it reports at its end and whether the daemon returns. Every test begins
// with one daemon started by the fixture, so a start count of 2 means the daemon came back and 1
// means it did not. The behaviour set on the runtime before a run opens decides whether that run
// exits, floods its output or hangs. A hung run lasts until the test fires the 20-minute timer or
// stops the watcher. Callbacks only count or store what they get, and the tests wait on those
// values.
const QString& tokenPath = watcherTokenPath;

// Records what the default browser was asked to open.
class BrowserRecorder : public QObject {
    Q_OBJECT
public:
    // One entry per request, in order, so comparing the whole list also shows that nothing was
    // opened twice.
    QList<QUrl> opened;
public slots:
    // Qt calls this slot by the name passed to setUrlHandler as a string, so a renamed slot would
    // still compile but receive nothing.
    void open(const QUrl& url) { opened << url; }
};

class SignInRuns : public WatcherServiceTest {
protected:
    void SetUp() override {
        WatcherServiceTest::SetUp();
        m_watcher->startIfAuthenticated();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // without its first daemon.
        ASSERT_TRUE(waitForDaemonStarts(1));
    }
    void TearDown() override {
        // URL handlers belong to the whole process. A failed ASSERT leaves a test before its own
        // unset call, so the handler is removed here too, before it can reach later tests.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        WatcherServiceTest::TearDown();
    }

    // The platform id has a capital and a space and differs from the profile key, so a reconnect
    // that rewrote the id or derived the key from it would show in the launch arguments.
    void saveConnection(const QString& origin = QStringLiteral("https://portal.school.example")) {
        writeFile(SchoolPlatformConnection::filePath(),
                  QJsonDocument(QJsonObject{{"platformId", "Canvas LMS"},
                                            {"platformLabel", "Canvas"},
                                            {"origin", origin},
                                            {"profileKey", "canvas-1"},
                                            {"connectedAt", "2025-01-31T08:15:00Z"}})
                      .toJson());
    }
};

TEST_F(SignInRuns, DiscoveryReadsAFloodOfOutputAndReportsTheConnectionThenTheDaemonComesBack) {
    m_runtime.setBehaviour("discover", "flood");
    std::vector<std::optional<SchoolPlatformConnection>> reports;
    // Keeping each report as an optional tells three outcomes apart: no report yet (empty vector),
    // a report without a connection, and a report with one.
    m_watcher->openDiscovery([&](std::optional<SchoolPlatformConnection> c) { reports.push_back(c); });
    // Checked without a wait: the daemon must already count as stopped when openDiscovery returns.
    EXPECT_FALSE(m_watcher->isDaemonRunning());
    ASSERT_TRUE(testsupport::waitUntil([&] { return reports.size() == 1; }));
    ASSERT_TRUE(reports[0].has_value());
    EXPECT_EQ(reports[0]->platformId, QStringLiteral("canvas"));
    EXPECT_EQ(m_runtime.launches("discover").front().arguments,
              (QStringList{m_runtime.root() + "/watcher-daemon.cjs", "--discover",
                           "--base-url=" + service().baseUrl()}));
    EXPECT_TRUE(m_runtime.launches("discover").front().standardInput.isEmpty());
    // Both conditions matter: a daemon that started and ended at once would satisfy the start
    // count alone.
    ASSERT_TRUE(testsupport::waitUntil([&] { return daemonStarts() == 2 && m_watcher->isDaemonRunning(); }));
}

TEST_F(SignInRuns, ARunWithoutAResultStillReportsItsEnd) {
    m_runtime.setBehaviour("discover", "exit");
    int ends = 0;
    // This starts out empty, so the final check means something only because the test first waits
    // for the callback to have run.
    std::optional<SchoolPlatformConnection> last;
    m_watcher->openDiscovery([&](std::optional<SchoolPlatformConnection> c) {
        ++ends;
        last = c;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return ends == 1; }));
    EXPECT_FALSE(last.has_value());
}

TEST_F(SignInRuns, SignInHandsOverTheWatcherTokenAndEveryValueAsOneArgument) {
    m_runtime.setBehaviour("login", "hang");
    int ends = 0;
    // The label starts with dashes, as an option would. Passed as "--label=--My School LMS" it
    // stays one argument, unchanged, while the id and profile key derived from it become
    // "my-school-lms". The URL likewise keeps its own "?" and "=".
    m_watcher->openLogin(QStringLiteral("--My School LMS"),
                         QUrl(QStringLiteral("https://portal.school.example/login?next=/home")),
                         [&] { ++ends; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_runtime.launches("login").size() == 1; }));
    const FakeRuntime::Launch launch = m_runtime.launches("login").front();
    EXPECT_EQ(
        launch.arguments,
        (QStringList{m_runtime.root() + "/watcher-daemon.cjs", "--login=my-school-lms",
                     "--label=--My School LMS", "--url=https://portal.school.example/login?next=/home",
                     "--profile-key=my-school-lms", "--base-url=" + service().baseUrl(), "--token-stdin"}));
    // The token travels as one line on standard input, announced by --token-stdin. The exact
    // argument list above also proves that it is not on the command line, where other processes
    // could read it.
    EXPECT_EQ(launch.standardInput, watcherToken.toUtf8() + '\n');

    // A page load syncs the web session again meanwhile: the run is left alone.
    m_watcher->restartWithCurrentSession();
    // Gives a restart that was wrongly queued the chance to happen before the counts are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(daemonStarts(), 1U);
    EXPECT_EQ(m_watcher->runningRunCount(), 1);

    // A hung run ends at its time-out, reports its end, and the daemon comes back.
    EXPECT_TRUE(m_timers->fire(20min));
    ASSERT_TRUE(testsupport::waitUntil([&] { return ends == 1 && daemonStarts() == 2; }));
    EXPECT_EQ(m_watcher->runningRunCount(), 0);
}

TEST_F(SignInRuns, BadPlatformsAndURLsStartNothing) {
    // "***" holds no letter or digit to build an id from. The second call has a usable name and
    // fails on its http scheme.
    EXPECT_THROW(
        m_watcher->openLogin(QStringLiteral("***"), QUrl(QStringLiteral("https://p.example")), [] {}),
        SchoolWatcherError);
    EXPECT_THROW(
        m_watcher->openLogin(QStringLiteral("Canvas"), QUrl(QStringLiteral("http://p.example")), [] {}),
        SchoolWatcherError);
    EXPECT_TRUE(m_runtime.launches("login").empty());
    // A refusal has to come before the daemon is stopped to make way for the run, otherwise a bad
    // URL would end the checks.
    EXPECT_TRUE(m_watcher->isDaemonRunning());
}

TEST_F(SignInRuns, ReconnectUsesTheSavedConnectionAsStoredAndWithoutATokenNoStandardInput) {
    // Must come before saveConnection, since it needs the state with no connection file. A try
    // block is used because the error's kind is checked, not just its type.
    try {
        m_watcher->openReconnect([] {});
        ADD_FAILURE() << "no saved connection";
    } catch (const SchoolWatcherError& error) {
        EXPECT_EQ(error.kind(), SchoolWatcherError::Kind::connectionMissing);
    }
    saveConnection();
    // The daemon runs on the session token: nothing to hand over.
    service().on("POST", tokenPath, testsupport::ScriptedReply::empty(404));
    // The daemon from SetUp already runs, so the scripted 404 takes effect only through a restart.
    // The reconnect waits for that second daemon, which has no watcher token.
    m_session = QStringLiteral("session-other");
    m_watcher->restartWithCurrentSession();
    ASSERT_TRUE(testsupport::waitUntil([&] { return daemonStarts() == 2 && m_watcher->isDaemonRunning(); }));

    m_runtime.setBehaviour("login", "exit");
    int ends = 0;
    m_watcher->openReconnect([&] { ++ends; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return ends == 1; }));
    const FakeRuntime::Launch launch = m_runtime.launches("login").front();
    // Skips the script path at index 0 and takes the next four arguments. "Canvas LMS" arrives as
    // saved, unlike a name given to openLogin, which is turned into an id.
    EXPECT_EQ(launch.arguments.mid(1, 4),
              (QStringList{"--login=Canvas LMS", "--label=Canvas", "--url=https://portal.school.example",
                           "--profile-key=canvas-1"}));
    EXPECT_FALSE(launch.arguments.contains("--token-stdin"));
    EXPECT_TRUE(launch.standardInput.isEmpty());
}

TEST_F(SignInRuns, StopEndsARunWhichReportsItsEndButBringsNoDaemonBack) {
    m_runtime.setBehaviour("discover", "hang");
    int ends = 0;
    m_watcher->openDiscovery([&](auto) { ++ends; });
    // Waits for the launch so that stop() meets a process that is really running.
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_runtime.launches("discover").size() == 1; }));
    testsupport::await(m_watcher->stop());
    ASSERT_TRUE(testsupport::waitUntil([&] { return ends == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(daemonStarts(), 1U);
    EXPECT_FALSE(m_watcher->isDaemonRunning());
}

// A second discovery while one runs is refused with a sentence of its own and starts nothing;
// the first goes on, and once it has ended a new one starts.
TEST_F(SignInRuns, ASecondDiscoveryWhileOneRunsIsRefused) {
    m_runtime.setBehaviour("discover", "hang");
    int ends = 0;
    m_watcher->openDiscovery([&](auto) { ++ends; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_runtime.launches("discover").size() == 1; }));
    try {
        // Shares the counter with the first discovery, so the later check for 0 shows that neither
        // callback ran, the refused one's included.
        m_watcher->openDiscovery([&](auto) { ++ends; });
        ADD_FAILURE() << "a second discovery started";
    } catch (const SchoolWatcherError& error) {
        EXPECT_EQ(error.kind(), SchoolWatcherError::Kind::discoveryRunning);
        EXPECT_EQ(error.description(),
                  QStringLiteral("School sign-in is already open in a browser window. Finish it there, or "
                                 "close that window, then connect your school again."));
    }
    EXPECT_EQ(m_watcher->runningRunCount(), 1);
    EXPECT_EQ(ends, 0);

    // The hung run ends at its time-out; then a discovery may start again.
    EXPECT_TRUE(m_timers->fire(20min));
    ASSERT_TRUE(testsupport::waitUntil([&] { return ends == 1; }));
    m_watcher->openDiscovery([&](auto) { ++ends; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_runtime.launches("discover").size() == 2; }));
    EXPECT_EQ(m_watcher->runningRunCount(), 1);
}

// A discovery moves its sign-in over the found platform's profile at its end, so it never runs
// beside a sign-in or reconnect: whichever comes second is refused with its own sentence, starts
// nothing, and leaves the open one running.
TEST_F(SignInRuns, ADiscoveryAndASignInNeverRunTogether) {
    saveConnection();
    // The three openers share one signature so that the table can pair them freely. Each callback
    // keeps a reference to the caller's counter, which must therefore outlive the run.
    const auto discover = [this](int& ends) { m_watcher->openDiscovery([&ends](auto) { ++ends; }); };
    const auto signIn = [this](int& ends) {
        m_watcher->openLogin(QStringLiteral("Canvas"), QUrl(QStringLiteral("https://portal.school.example")),
                             [&ends] { ++ends; });
    };
    const auto reconnect = [this](int& ends) { m_watcher->openReconnect([&ends] { ++ends; }); };
    const QString discoveryOpen = QStringLiteral(
        "School sign-in is already open in a browser window. Finish it there, or close that window, "
        "then connect your school again.");
    const QString signInOpen = QStringLiteral(
        "A school portal sign-in is already open in a browser window. Finish it there, or close that "
        "window, then connect your school again.");
    struct Case {
        const char* name;
        const char* openMode;  // of the run that is open
        std::function<void(int&)> open;
        std::function<void(int&)> second;
        SchoolWatcherError::Kind refusal;
        QString text;
    };
    // A reconnect launches in "login" mode just as a sign-in does, so both share the same refusal
    // kind and sentence when a discovery comes second.
    const std::vector<Case> cases{
        {"discovery during a sign-in", "login", signIn, discover, SchoolWatcherError::Kind::signInRunning,
         signInOpen},
        {"discovery during a reconnect", "login", reconnect, discover,
         SchoolWatcherError::Kind::signInRunning, signInOpen},
        {"sign-in during a discovery", "discover", discover, signIn,
         SchoolWatcherError::Kind::discoveryRunning, discoveryOpen},
        {"reconnect during a discovery", "discover", discover, reconnect,
         SchoolWatcherError::Kind::discoveryRunning, discoveryOpen},
    };
    for (const Case& c : cases) {
        m_runtime.setBehaviour("discover", "hang");
        m_runtime.setBehaviour("login", "hang");
        // Launches pile up over the cases, so each case measures against the counts at its own
        // start.
        const size_t discoveries = m_runtime.launches("discover").size();
        const size_t signIns = m_runtime.launches("login").size();
        int openEnds = 0;
        int secondEnds = 0;
        c.open(openEnds);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return m_runtime.launches("discover").size() + m_runtime.launches("login").size() ==
                   discoveries + signIns + 1;
        })) << c.name;
        const qint64 openPid = m_runtime.launches(c.openMode).back().pid;
        try {
            c.second(secondEnds);
            ADD_FAILURE() << c.name << ": the second run started";
        } catch (const SchoolWatcherError& error) {
            EXPECT_EQ(error.kind(), c.refusal) << c.name;
            EXPECT_EQ(error.description(), c.text) << c.name;
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(m_runtime.launches("discover").size() + m_runtime.launches("login").size(),
                  discoveries + signIns + 1)
            << c.name;
        EXPECT_EQ(m_watcher->runningRunCount(), 1) << c.name;
        // Signal 0 delivers nothing and only asks whether the process exists.
        EXPECT_EQ(::kill(static_cast<pid_t>(openPid), 0), 0) << c.name << ": the open run was ended";
        EXPECT_EQ(openEnds + secondEnds, 0) << c.name;

        // Once the open run has ended, the other may start.
        EXPECT_TRUE(m_timers->fire(20min)) << c.name;
        ASSERT_TRUE(testsupport::waitUntil([&] { return openEnds == 1; })) << c.name;
        // The very call that was refused now succeeds, so the refusal left nothing behind that
        // blocks a later run.
        c.second(secondEnds);
        EXPECT_EQ(m_watcher->runningRunCount(), 1) << c.name;
        EXPECT_TRUE(m_timers->fire(20min)) << c.name;
        // The second run must end within its case: the next case needs no run open, and the
        // counters its callback refers to go out of scope here.
        ASSERT_TRUE(testsupport::waitUntil([&] { return secondEnds == 1; })) << c.name;
    }
}

TEST_F(SignInRuns, LearningWritesTheRequestAndOpensThePortalAndDisconnectForgetsEverything) {
    BrowserRecorder browser;
    // Registered before openLearning, so the portal address reaches the recorder and not a real
    // browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    saveConnection();
    writeFile(SchoolPlatformStatus::filePath(),
              R"({"sourceKey":"school:42","platformLabel":"Canvas","connected":true,"syncMode":"browser",
                  "actionReason":"manual_learning_required","missingCapabilities":["grades"]})");
    m_watcher->openLearning();
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://portal.school.example"))});
    // The request joins two files: "school:42" comes from the status and the origin from the saved
    // connection.
    const QJsonObject request = readObject(SchoolLearningRequest::filePath());
    EXPECT_EQ(request["sourceKey"], "school:42");
    EXPECT_EQ(request["origin"], "https://portal.school.example");
    EXPECT_TRUE(m_watcher->isDaemonRunning()) << "learning leaves the daemon alone";

    testsupport::await(m_watcher->disconnectSchool());
    for (const QString& path : {SchoolPlatformConnection::filePath(), SchoolPlatformStatus::filePath(),
                                SchoolLearningRequest::filePath()}) {
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    }
    EXPECT_FALSE(m_watcher->isDaemonRunning());
    // Counted before the second disconnect, so exactly one deletion belongs to the first.
    EXPECT_EQ(service().requests("DELETE", tokenPath).size(), 1U);
    // Nothing left to forget: still fine.
    testsupport::await(m_watcher->disconnectSchool());
    // The recorder is a local object, so its handler is removed before it goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

}  // namespace

#include "SignInRunsTest.moc"
