// Supervision of the watcher daemon with a fake node script and hand-moved time.
#include "school/SchoolPlatformStatus.h"
#include "school/SchoolWatcherService.h"

#include "OddFiles.h"
#include "SchoolTestSupport.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDirIterator>
#include <QFileInfo>
#include <QSignalSpy>

#include <signal.h>
#include <sys/stat.h>

using namespace schooltest;
using namespace std::chrono_literals;

namespace {

// One path serves both directions: a POST to it mints a watcher token and a DELETE revokes it.
const QString& mintPath = watcherTokenPath;

// The daemon is a real process running a fake script, whose behaviour is set by name and whose
// launches are recorded, while the service's delays run on m_timers and pass when a test fires
// them. So a test waits in real time for processes and requests, and moves the restart, retry and
// watchdog delays by hand. Setting or resetting m_session signs the user in or out, but the
// watcher acts on it when it is next called or one of its timers fires.
class WatcherSupervision : public WatcherServiceTest {
protected:
    // Ends the running fake daemon from outside, as a crash would.
    void crashDaemon() {
        // The last launch is taken as the running one, so a start must have been recorded before
        // this is called.
        const qint64 pid = m_runtime.launches("daemon").back().pid;
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        // The process dies at once, but the service learns of it through the event loop; a test
        // that went on sooner could still see the daemon as running.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !m_watcher->isDaemonRunning(); }));
    }
    void writeStatus(bool connected) {
        writeFile(SchoolPlatformStatus::filePath(), QJsonDocument(QJsonObject{{"sourceKey", "vendor:canvas"},
                                                                              {"platformLabel", "Canvas"},
                                                                              {"connected", connected},
                                                                              {"syncMode", "browser"},
                                                                              {"actionReason", "none"}})
                                                        .toJson());
    }
};

TEST_F(WatcherSupervision, TheDaemonGetsItsWatcherTokenOnStandardInputOnly) {
    // The status starts as connected so that the change to false, checked further down, can be
    // told from a status that was false all along.
    writeStatus(true);
    m_watcher->startIfAuthenticated();
    ASSERT_TRUE(waitForDaemonStarts(1));

    const FakeRuntime::Launch launch = m_runtime.launches("daemon").front();
    EXPECT_EQ(launch.arguments, (QStringList{m_runtime.root() + "/watcher-daemon.cjs", "--token-stdin",
                                             "--base-url=" + service().baseUrl()}));
    // The token is followed by a single newline and nothing else.
    EXPECT_EQ(launch.standardInput, watcherToken.toUtf8() + '\n');
    // A process's environment can be read through /proc by other programs of the same user, so
    // neither the watcher token nor the session token may be in it.
    EXPECT_FALSE(launch.environment.contains(watcherToken.toUtf8()));
    EXPECT_FALSE(launch.environment.contains("session-abc"));
    // The recorded environment has one variable a line. The newline at the end of each expected
    // text makes the value match up to its end, so a longer path would not pass.
    for (const QByteArray& line : {"PLAYWRIGHT_BROWSERS_PATH=" + m_runtime.root().toUtf8() + "/browsers\n",
                                   "NODE_PATH=" + m_runtime.root().toUtf8() + "/node_modules\n",
                                   QByteArray("ORVANTA_DESKTOP_BUNDLED=1\n")}) {
        EXPECT_TRUE(launch.environment.contains(line)) << line.constData();
    }
    // The status is marked stale before the start.
    EXPECT_EQ(readObject(SchoolPlatformStatus::filePath())["connected"], false);

    const auto mints = service().requests("POST", mintPath);
    // One start mints one token, and the request carries the session token as its bearer.
    ASSERT_EQ(mints.size(), 1U);
    EXPECT_EQ(mints[0].header("authorization"), "Bearer session-abc");
    EXPECT_EQ(mints[0].header("accept"), "application/json");
    EXPECT_FALSE(mints[0].hasHeader("origin"));
    // In Qt's permission flags 0x0070 are the group's bits and 0x0007 those of others, so zero
    // means that the owner alone has access to the log, as with mode 0600.
    EXPECT_EQ((QFileInfo(homePath(".orvanta/watcher/daemon.log")).permissions() & 0x0077).toInt(), 0);

    // The same session again: nothing is minted and nothing restarts.
    m_watcher->restartWithCurrentSession();
    // By now the daemon runs with this session's token, which is why a repeated call has nothing
    // to do. The next test makes the same two calls before a daemon is up, and there both of them
    // mint.
    m_watcher->restartWithCurrentSession();
    QCoreApplication::processEvents();
    EXPECT_EQ(service().requests("POST", mintPath).size(), 1U);
    EXPECT_EQ(daemonStarts(), 1U);
}

TEST_F(WatcherSupervision, TwoQuickSignInsStartOneDaemon) {
    m_watcher->restartWithCurrentSession();
    m_watcher->restartWithCurrentSession();
    ASSERT_TRUE(waitForDaemonStarts(1));
    // Both calls come before the first mint is answered, so both ask for a token. Waiting for the
    // second request makes sure that its answer could have led to a second daemon, which must not
    // happen.
    ASSERT_TRUE(testsupport::waitUntil([&] { return service().requests("POST", mintPath).size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(daemonStarts(), 1U);
}

TEST_F(WatcherSupervision, ADaemonThatKeepsExitingIsRestartedSixTimesWithBackOffThenLeftDown) {
    // This daemon ends by itself soon after each start, so every start leads to another restart
    // until the limit is reached.
    m_runtime.setBehaviour("daemon", "exit");
    m_watcher->startIfAuthenticated();
    // The wait doubles from 1 s to 32 s, six restarts in all. In real time that would be 63 s;
    // here each wait is fired as soon as it is pending.
    for (const long long seconds : {1, 2, 4, 8, 16, 32}) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return m_timers->has(std::chrono::seconds(seconds)); }))
            << seconds;
        // An exact comparison, so a timer left over from the daemon that has just ended, such as
        // its watchdog, would show up here.
        EXPECT_EQ(m_timers->pending(), (std::vector<long long>{seconds * 1000})) << "only the restart waits";
        EXPECT_TRUE(m_timers->fire(std::chrono::seconds(seconds)));
    }
    // Seven starts are the first one and six restarts. The daemon must also have ended again, or
    // the check for pending timers would come too early.
    ASSERT_TRUE(testsupport::waitUntil([&] { return daemonStarts() == 7 && !m_watcher->isDaemonRunning(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_timers->pending().empty());
    EXPECT_EQ(service().requests("POST", mintPath).size(), 7U) << "every restart mints afresh";

    // Signing in again starts over with the count at zero.
    m_watcher->restartWithCurrentSession();
    // A wait of 1 s, and not a further doubling after 32 s, shows that the count was reset.
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_timers->has(1s); }));
}

TEST_F(WatcherSupervision, SixtySecondsOfSteadyRunningClearTheRestartCount) {
    m_runtime.setBehaviour("daemon", "exit");
    m_watcher->startIfAuthenticated();
    // Uses up two restarts, so that the next wait is 4 s and the count is clearly above zero
    // before the steady run begins.
    for (const auto delay : {1s, 2s}) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return m_timers->has(delay); }));
        ASSERT_TRUE(m_timers->fire(delay));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_timers->has(4s); }));
    // Must be set before the 4 s timer fires, since that timer starts the daemon that has to stay
    // up.
    m_runtime.setBehaviour("daemon", "hang");
    ASSERT_TRUE(m_timers->fire(4s));
    // The fourth start: the first one and the restarts after 1, 2 and 4 s.
    ASSERT_TRUE(waitForDaemonStarts(4));
    // Stands for sixty seconds of running without an exit, after which the restart count goes back
    // to zero.
    EXPECT_TRUE(m_timers->fire(60s));
    crashDaemon();
    // With the count kept, the wait after this crash would have been 8 s, the next after 4 s. It
    // is 1 s again because the steady run cleared it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_timers->has(1s); }));
    EXPECT_FALSE(m_timers->has(8s));
}

TEST_F(WatcherSupervision, LateCallbacksOfAStoppedDaemonChangeNothing) {
    m_runtime.setBehaviour("daemon", "exit");
    m_watcher->startIfAuthenticated();
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_timers->has(1s); }));
    // Signed out while the restart waits: the timer is cancelled and the daemon stays down.
    m_session.reset();
    m_watcher->restartWithCurrentSession();
    // Firing gives false when no such timer is pending, so this shows that the restart was
    // cancelled and not merely ignored when it came due.
    EXPECT_FALSE(m_timers->fire(1s));
    EXPECT_FALSE(m_watcher->isDaemonRunning());

    // A daemon stopped by the service exits later; its exit schedules nothing.
    m_session = QStringLiteral("session-abc");
    m_runtime.setBehaviour("daemon", "hang");
    m_watcher->restartWithCurrentSession();
    // The second start on record; the first was the daemon that exited at the top of the test.
    ASSERT_TRUE(waitForDaemonStarts(2));
    const qint64 pid = m_runtime.launches("daemon").back().pid;
    m_session.reset();
    m_watcher->restartWithCurrentSession();
    // Signal 0 sends nothing and just asks whether the process exists. It fails once the process
    // has ended and its parent has collected it, so the exit has reached this program by then.
    ASSERT_TRUE(testsupport::waitUntil([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));
    QCoreApplication::processEvents();
    // An exit that the service brought about itself must not be taken for a crash, which would
    // leave a 1 s restart pending here.
    EXPECT_TRUE(m_timers->pending().empty());
}

TEST_F(WatcherSupervision, StopEndsTheDaemonInStagesAndRevokesWithinTwoSeconds) {
    m_runtime.setBehaviour("daemon", "ignore-term");
    m_watcher->startIfAuthenticated();
    ASSERT_TRUE(waitForDaemonStarts(1));
    const qint64 pid = m_runtime.launches("daemon").back().pid;
    // Holds back the answer to the revoke, so that the stop can finish only by giving up waiting
    // for it.
    auto gate = std::make_shared<testsupport::ReplyGate>();
    service().on("DELETE", mintPath, testsupport::ScriptedReply::empty(204).heldBy(gate));

    testsupport::await(m_watcher->stop());
    // The service has not answered, yet the stop is over.
    EXPECT_TRUE(gate->isWaiting());
    const auto revokes = service().requests("DELETE", mintPath);
    ASSERT_EQ(revokes.size(), 1U);
    // The revoke is signed with the session token, as the mint was, and not with the watcher token
    // that it withdraws.
    EXPECT_EQ(revokes[0].header("authorization"), "Bearer session-abc");
    EXPECT_FALSE(revokes[0].hasHeader("origin"));
    // It ignored SIGTERM, so SIGKILL followed after the grace period.
    EXPECT_TRUE(testsupport::waitUntil([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));
    // Released after the checks above, since an answer that arrived earlier would hide a stop that
    // waits for the service without limit.
    gate->release();
    EXPECT_FALSE(m_watcher->isDaemonRunning());
    EXPECT_TRUE(m_timers->pending().empty());
}

TEST_F(WatcherSupervision, ASessionTokenThatIsItselfAWatcherTokenIsNeverRevoked) {
    // The prefix "owt_" marks a watcher token. With such a token as its session the watcher must
    // not send the DELETE at all, although stop() otherwise revokes.
    m_session = QStringLiteral("owt_handed_over_token");
    testsupport::await(m_watcher->stop());
    EXPECT_TRUE(service().requests("DELETE", mintPath).empty());
}

TEST_F(WatcherSupervision, OnlyAServiceWithoutWatcherTokensGetsTheSessionTokenHandedOver) {
    struct Case {
        const char* name;
        std::vector<testsupport::ScriptedReply> answers;
        std::optional<QByteArray> standardInput;  // none: the daemon is not started
    };
    // Well-formed JSON with a token in it, but without the watcher prefix, so it has to count as a
    // failed mint and must not reach the daemon.
    const QByteArray noPrefix = QJsonDocument(QJsonObject{{"token", "abcdefghijklmnop"}}).toJson();
    // The last answer of a case is the standing one and those before it are given out first, once
    // each. 404 and 501 say that the service has no watcher tokens, and the session token is then
    // handed over. A 500, a bad token or a dropped connection says no such thing, so the daemon
    // stays off and the mint is tried again.
    const std::vector<Case> cases{
        {"404", {testsupport::ScriptedReply::empty(404)}, QByteArray("session-abc\n")},
        {"501", {testsupport::ScriptedReply::empty(501)}, QByteArray("session-abc\n")},
        {"500 then minted",
         {testsupport::ScriptedReply::empty(500),
          testsupport::ScriptedReply::json(200,
                                           QJsonDocument(QJsonObject{{"token", watcherToken}}).toJson())},
         watcherToken.toUtf8() + '\n'},
        {"always 500", {testsupport::ScriptedReply::empty(500)}, std::nullopt},
        {"token without prefix", {testsupport::ScriptedReply::json(200, noPrefix)}, std::nullopt},
        {"no answer", {testsupport::ScriptedReply::empty(200)}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The cases share one watcher, so each begins with the daemon stopped, an empty record
        // folder and no counted requests; the counts of starts and mints below then belong to the
        // case alone.
        testsupport::await(m_watcher->stop());
        QDir(m_runtime.recordFolder()).removeRecursively();
        QDir().mkpath(m_runtime.recordFolder());
        m_runtime.setBehaviour("daemon", "hang");
        service().clearRequests();
        service().on("POST", mintPath, c.answers.back());
        // For "500 then minted" this queues the 500, and the standing reply set above it gives the
        // token on the next try.
        for (size_t i = 0; i + 1 < c.answers.size(); ++i) service().enqueue("POST", mintPath, c.answers[i]);
        // The empty 200 in the table is a placeholder. A reply that closes the connection is made
        // through a field, so it is put in place here.
        if (QByteArray(c.name) == "no answer") {
            testsupport::ScriptedReply dropped;
            dropped.closeWithoutAnswer = true;
            service().on("POST", mintPath, dropped);
        }
        m_watcher->startIfAuthenticated();
        if (c.standardInput) {
            // Either outcome may come first: with 404 and 501 the daemon starts straight away,
            // while after a 500 the 2 s retry has to be fired before it can start.
            ASSERT_TRUE(testsupport::waitUntil([&] { return m_timers->has(2s) || daemonStarts() == 1; }))
                << c.name;
            if (!daemonStarts()) {
                ASSERT_TRUE(m_timers->fire(2s)) << c.name;
            }
            ASSERT_TRUE(waitForDaemonStarts(1)) << c.name;
            EXPECT_EQ(m_runtime.launches("daemon").front().standardInput, *c.standardInput) << c.name;
            EXPECT_TRUE(m_watcher->problem().isEmpty());
        } else {
            ASSERT_TRUE(testsupport::waitUntil([&] { return m_timers->has(2s); })) << c.name;
            EXPECT_FALSE(m_watcher->problem().isEmpty()) << c.name;
            ASSERT_TRUE(m_timers->fire(2s)) << c.name;
            // The waits of 2 s and 5 s have passed and one of 10 s is pending, so three mints were
            // sent: the first and two retries.
            ASSERT_TRUE(testsupport::waitUntil([&] { return m_timers->has(5s); })) << c.name;
            ASSERT_TRUE(m_timers->fire(5s)) << c.name;
            // Not given up: the next try is already waiting.
            ASSERT_TRUE(testsupport::waitUntil([&] { return m_timers->has(10s); })) << c.name;
            EXPECT_EQ(service().requests("POST", mintPath).size(), 3U) << c.name;
            EXPECT_EQ(daemonStarts(), 0U) << c.name;
        }
    }
}

// After failed mints the watcher keeps trying, each wait longer up to five minutes, for as
// long as a session exists; `problem()` says why it is off meanwhile.
TEST_F(WatcherSupervision, FailedMintsAreRetriedWithAGrowingBoundedDelay) {
    service().on("POST", mintPath, testsupport::ScriptedReply::empty(500));
    m_watcher->startIfAuthenticated();
    // After the first 2 s the wait doubles from 5 s up to 160 s. The next doubling would be 320 s,
    // which is held to 300 s, and it stays there however often the mint fails.
    const std::vector<std::chrono::seconds> waits{2s, 5s, 10s, 20s, 40s, 80s, 160s, 300s, 300s, 300s};
    for (size_t i = 0; i < waits.size(); ++i) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(waits[i]);
        ASSERT_TRUE(testsupport::waitUntil([&] { return m_timers->has(wait); })) << "wait " << i;
        // Exactly one timer is pending, so failures do not pile up several retries side by side.
        EXPECT_EQ(m_timers->pending(), std::vector<long long>{wait.count()}) << "wait " << i;
        EXPECT_FALSE(m_watcher->problem().isEmpty());
        EXPECT_FALSE(m_watcher->isDaemonRunning());
        ASSERT_TRUE(m_timers->fire(wait));
    }
    // The service answers again: the daemon starts with its token and the reason goes.
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_timers->has(300s); }));
    // Replaces the standing 500 while a retry is waiting. That retry then succeeds without a new
    // call from outside.
    service().on(
        "POST", mintPath,
        testsupport::ScriptedReply::json(200, QJsonDocument(QJsonObject{{"token", watcherToken}}).toJson()));
    ASSERT_TRUE(m_timers->fire(300s));
    ASSERT_TRUE(waitForDaemonStarts(1));
    EXPECT_TRUE(m_watcher->problem().isEmpty());
    EXPECT_EQ(m_runtime.launches("daemon").front().standardInput, watcherToken.toUtf8() + '\n');
    // Twelve in all: the first mint, the ten retries fired in the loop and the one that got the
    // token.
    EXPECT_EQ(service().requests("POST", mintPath).size(), waits.size() + 2);

    // Once the session is gone a pending retry mints nothing and clears the reason.
    testsupport::await(m_watcher->stop());
    service().on("POST", mintPath, testsupport::ScriptedReply::empty(500));
    service().clearRequests();
    m_watcher->startIfAuthenticated();
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_timers->has(2s); }));
    // The watcher is not told of the sign-out, so unlike after restartWithCurrentSession the timer
    // is still pending and does fire. The retry itself has to notice that there is no session.
    m_session.reset();
    ASSERT_TRUE(m_timers->fire(2s));
    EXPECT_TRUE(m_watcher->problem().isEmpty());
    EXPECT_TRUE(m_timers->pending().empty());
    // The one request is the mint from startIfAuthenticated; the fired retry added none.
    EXPECT_EQ(service().requests("POST", mintPath).size(), 1U);
}

// A daemon stuck in a check (a page or a call that never returns) tells of no more checks: the
// watchdog ends it, and the end brings the usual restart with its back-off. One that tells of a
// check in time is left alone.
TEST_F(WatcherSupervision, ADaemonThatStopsReportingItsChecksIsRestarted) {
    // As the fixture's watcher took it from the environment.
    const std::chrono::milliseconds watchdog = SchoolWatcherService::reportWatchdogPeriod();
    // The daemon's time between checks, as it reads it, and ten minutes for the longest check.
    const QByteArray interval = qgetenv("ORVANTA_WATCHER_INTERVAL_MS");
    // 60000 ms is one minute between checks, and with the ten minutes for a check the period is 11
    // minutes. An empty value, zero and a word all give 25 minutes, that is, a default of 15
    // minutes plus the same ten.
    const std::vector<std::pair<QByteArray, std::chrono::milliseconds>> periods{
        {"", 25min}, {"60000", 11min}, {"0", 25min}, {"soon", 25min}};
    for (const auto& [value, period] : periods) {
        qputenv("ORVANTA_WATCHER_INTERVAL_MS", value);
        EXPECT_EQ(SchoolWatcherService::reportWatchdogPeriod(), period) << value.constData();
    }
    // A null value means that the variable was not set, which is different from set but empty, so
    // it is removed again rather than set to nothing. This happens before the daemons below start,
    // as they may inherit it.
    if (interval.isNull()) {
        qunsetenv("ORVANTA_WATCHER_INTERVAL_MS");
    } else {
        qputenv("ORVANTA_WATCHER_INTERVAL_MS", interval);
    }
    struct Case {
        const char* name;
        const char* behaviour;
        // How many watchdog periods must pass without harm to the daemon before the one that ends
        // it.
        int watchdogsLeftAlone;
    };
    // The daemon that reports once is spared by the first watchdog, since a check was told of in
    // that period. The second finds no new check and ends it.
    const std::vector<Case> cases{
        {"never tells of a check", "hang", 0},
        {"tells of one check, then none", "report-once", 1},
    };
    for (const Case& c : cases) {
        testsupport::await(m_watcher->stop());
        QDir(m_runtime.recordFolder()).removeRecursively();
        QDir().mkpath(m_runtime.recordFolder());
        // The heartbeat of the case before must not be there when this case's watchdog looks for
        // one.
        QFile::remove(homePath(".orvanta/watcher/heartbeat.json"));
        m_runtime.setBehaviour("daemon", c.behaviour);
        m_watcher->startIfAuthenticated();
        ASSERT_TRUE(waitForDaemonStarts(1)) << c.name;
        const qint64 pid = m_runtime.launches("daemon").back().pid;
        // Without this wait the watchdog could fire before the fake daemon has written its
        // heartbeat, and the daemon would be ended one period too soon.
        if (c.watchdogsLeftAlone > 0) {
            ASSERT_TRUE(testsupport::waitUntil([&] {
                return readObject(homePath(".orvanta/watcher/heartbeat.json"))["pid"].toInteger() == pid;
            })) << c.name;
        }
        for (int i = 0; i < c.watchdogsLeftAlone; ++i) {
            // The period comes round again after a check was found: the same timer can be fired
            // once more below.
            ASSERT_TRUE(m_timers->fire(watchdog)) << c.name;
            QCoreApplication::processEvents();
            EXPECT_TRUE(m_watcher->isDaemonRunning()) << c.name;
            EXPECT_EQ(m_watcher->daemonProcessId(), pid) << c.name;
        }
        ASSERT_TRUE(m_timers->fire(watchdog)) << c.name << ": no watchdog";
        ASSERT_TRUE(testsupport::waitUntil([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }))
            << c.name;
        // A daemon ended by the watchdog goes the way of a crashed one, so its restart waits for
        // the first back-off step of 1 s.
        ASSERT_TRUE(testsupport::waitUntil([&] { return m_timers->has(1s); })) << c.name;
        EXPECT_FALSE(m_watcher->isDaemonRunning()) << c.name;
        ASSERT_TRUE(m_timers->fire(1s)) << c.name;
        ASSERT_TRUE(waitForDaemonStarts(2)) << c.name;
        // A different process id shows that a new daemon is running and not the stuck one.
        EXPECT_NE(m_watcher->daemonProcessId(), pid) << c.name;
    }
}

// A heartbeat file that is no small plain file (a FIFO, a link to a device, one far past what a
// heartbeat holds) tells of no check, and reading it never waits: the watchdog ends the daemon
// as one that has stopped telling of its checks.
TEST_F(WatcherSupervision, AHeartbeatThatIsNoSmallPlainFileTellsOfNoCheck) {
    const std::chrono::milliseconds watchdog = SchoolWatcherService::reportWatchdogPeriod();
    const QString heartbeat = homePath(".orvanta/watcher/heartbeat.json");
    enum class Odd { fifo, deviceLink, large };
    struct Case {
        const char* name;
        Odd odd;
    };
    const std::vector<Case> cases{
        {"a FIFO", Odd::fifo},
        {"a link to /dev/zero", Odd::deviceLink},
        {"this daemon's heartbeat padded to 1 MB", Odd::large},
    };
    for (const Case& c : cases) {
        // A new FIFO for each case, made before the daemon starts and moved to the heartbeat's
        // name in the one case that needs it.
        testsupport::Fifo fifo;
        ASSERT_TRUE(fifo.made()) << c.name;
        testsupport::await(m_watcher->stop());
        QDir(m_runtime.recordFolder()).removeRecursively();
        QDir().mkpath(m_runtime.recordFolder());
        QFile::remove(heartbeat);
        // The hanging daemon writes no heartbeat of its own, so the odd file placed below is what
        // the watchdog finds.
        m_runtime.setBehaviour("daemon", "hang");
        m_watcher->startIfAuthenticated();
        ASSERT_TRUE(waitForDaemonStarts(1)) << c.name;
        const qint64 pid = m_runtime.launches("daemon").back().pid;
        switch (c.odd) {
            case Odd::fifo:
                ASSERT_TRUE(fifo.placeAt(heartbeat)) << c.name;
                break;
            case Odd::deviceLink:
                // /dev/zero can be opened at once but has no end, so a reader that followed the
                // link and read up to the end would not come back.
                ASSERT_TRUE(testsupport::makeLink(heartbeat, QStringLiteral("/dev/zero"))) << c.name;
                break;
            case Odd::large: {
                // Valid JSON naming this daemon: a reader that took it whole would count its check.
                const QByteArray beat = QJsonDocument(QJsonObject{{"pid", pid}, {"checks", 1}}).toJson();
                // Spaces after the value are still valid JSON, so the size is the sole reason to
                // refuse this file.
                writeFile(heartbeat, beat + QByteArray(1024 * 1024, ' '));
                break;
            }
        }
        ASSERT_TRUE(m_timers->fire(watchdog)) << c.name << ": no watchdog";
        ASSERT_TRUE(testsupport::waitUntil([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }))
            << c.name << ": the daemon was left running";
        // Opening a FIFO for reading normally blocks until something opens it for writing, so it
        // must be recognised without being opened that way.
        EXPECT_FALSE(fifo.wasOpenedForReading()) << c.name;
        QFile::remove(heartbeat);
    }
}

// The log is appended to, never written through a link in its place (to ~/.bashrc, say), nor
// through a ~/.orvanta or a watcher folder that is a link: the output is then discarded.
TEST_F(WatcherSupervision, TheLogIsNeverWrittenThroughALink) {
    const QString log = homePath(".orvanta/watcher/daemon.log");
    // A file of the kind that does harm when written to: lines added to a shell's start-up file
    // are run as commands.
    const QString victim = homePath("victim/.bashrc");
    struct Case {
        const char* name;
        QString link;    // made to point at `target`, when not empty
        QString target;
        QString written; // where the output must land (empty: nowhere)
    };
    // The dangling link has a case of its own because opening it for writing with O_CREAT would
    // create the file it points at. The last two cases put the link higher up, where the log's own
    // name is no link and a check of the last path component alone would miss it.
    const std::vector<Case> cases{
        {"a plain log", {}, {}, log},
        {"the log a link to a file", log, victim, {}},
        {"the log a dangling link", log, homePath("victim/new.log"), {}},
        {"~/.orvanta a link", homePath(".orvanta"), homePath("victim"), {}},
        {"the watcher folder a link", homePath(".orvanta/watcher"), homePath("victim"), {}},
    };
    for (const Case& c : cases) {
        // The daemon of the case before has to end first, so that it cannot write into the folders
        // while they are being cleared.
        testsupport::await(m_watcher->stop());
        QFile::remove(homePath(".orvanta"));  // a link is removed, never what it points at
        // Runs after the removal above, so a link at this name is already gone and its target is
        // not emptied through it. Where ~/.orvanta is a real folder the removal above does nothing
        // and this line clears it.
        QDir(homePath(".orvanta")).removeRecursively();
        QDir(homePath("victim")).removeRecursively();
        writeFile(victim, "export PATH\n");
        if (!c.link.isEmpty()) {
            QDir().mkpath(QFileInfo(c.link).path());
            ASSERT_TRUE(QFile::link(c.target, c.link)) << c.name;
        }
        // The launches are not cleared between the cases, so the new start is counted from the
        // number so far.
        const size_t starts = daemonStarts();
        m_watcher->startIfAuthenticated();
        ASSERT_TRUE(waitForDaemonStarts(starts + 1)) << c.name;
        if (!c.written.isEmpty()) {
            // The text has to be there twice before the file is looked at; one occurrence would
            // mean that the daemon's output was still on its way or partly lost.
            ASSERT_TRUE(testsupport::waitUntil([&] { return readFile(c.written).count("fake node daemon") == 2; }))
                << c.name << ": " << readFile(c.written).toStdString();
            EXPECT_EQ((QFileInfo(c.written).permissions() & 0x0077).toInt(), 0) << c.name;
        }
        // Stopped before the victim folder is listed, so that nothing can still be written after
        // the check.
        testsupport::await(m_watcher->stop());
        QStringList inVictim;
        QDirIterator it(homePath("victim"), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) inVictim << it.next();
        // The victim file must be the one entry below the folder. That catches a new.log made
        // through the dangling link, and a daemon.log or a watcher folder made through a linked
        // parent.
        EXPECT_EQ(inVictim.join(QLatin1Char(' ')).toStdString(), victim.toStdString()) << c.name;
        EXPECT_EQ(readFile(victim).toStdString(), "export PATH\n") << c.name;
        if (!c.link.isEmpty()) {
            // The link must also still be a link: refusing to write through it does not mean
            // replacing it with a file.
            EXPECT_TRUE(QFileInfo(c.link).isSymLink()) << c.name;
        }
    }
    QFile::remove(homePath(".orvanta"));
    QDir(homePath("victim")).removeRecursively();
}

// A FIFO at the log's name (which no one reads) never holds the daemon's start, which would
// freeze the window: the daemon starts with its output discarded, and the FIFO stays as it was.
TEST_F(WatcherSupervision, AFifoAtTheLogsNameNeverHoldsTheDaemonsStart) {
    const QString log = homePath(".orvanta/watcher/daemon.log");
    QDir().mkpath(QFileInfo(log).path());
    // With no reader at the other end, a plain open for writing would block here until one came.
    ASSERT_EQ(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
    const size_t starts = daemonStarts();
    m_watcher->startIfAuthenticated();
    ASSERT_TRUE(waitForDaemonStarts(starts + 1));
    // The start goes through although the log cannot be used; losing the output is no reason to go
    // without the daemon.
    EXPECT_TRUE(m_watcher->isDaemonRunning());
    testsupport::await(m_watcher->stop());
    // lstat looks at the name itself and follows no link, so this shows that the FIFO was neither
    // removed nor replaced by a file.
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(log).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(WatcherSupervision, WithoutARuntimeTheInstallIsAskedForAndTheStatusStillGoesStale) {
    // Without its node program the runtime does not count as usable, so no daemon can be started
    // from it.
    QFile::remove(m_runtime.root() + QStringLiteral("/node/bin/node"));
    writeStatus(true);
    m_watcher->startIfAuthenticated();
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_installRequests > 0; }));
    // No daemon is there to renew the status, so a "connected" left from earlier must not stay; it
    // is set to false even though the start goes no further.
    EXPECT_EQ(readObject(SchoolPlatformStatus::filePath())["connected"], false);
    EXPECT_FALSE(m_watcher->isDaemonRunning());
    try {
        // A missing runtime is reported by throwing from the call itself, so the callback may be
        // empty.
        m_watcher->openDiscovery([](auto) {});
        ADD_FAILURE() << "a run started without a runtime";
    } catch (const SchoolWatcherError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("The bundled school-platform runtime is unavailable."));
    }
}

}  // namespace
