// Programs that cannot start: the failure comes back from start() as text, and nothing runs.
// Children kept off the network, children stopped for their memory or time, and children that
// end with their owner.
#include "platform/ChildProcess.h"

#include "CaseName.h"
#include "PoolGate.h"
#include "Processes.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

struct UnstartableCase {
    const char* name;
    // Makes the program in the folder and returns its path.
    QString (*make)(const QDir& dir);
};

QString writeProgram(const QDir& dir, const char* name, const QByteArray& content,
                     QFile::Permissions permissions) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return path;
    file.write(content);
    file.close();
    file.setPermissions(permissions);
    return path;
}

class ChildProcessStart : public ::testing::TestWithParam<UnstartableCase> {};

// Started directly, and through the helper that binds a run to its owner.
TEST_P(ChildProcessStart, AProgramThatCannotStartIsReportedAndLeavesNothingRunning) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "bound" : "plain");
        platform::ChildProcess::Setup setup;
        setup.program = GetParam().make(QDir(dir.path()));
        setup.standardInput = QByteArray("input\n");
        setup.ownProcessGroup = bound;
        setup.boundToOwner = bound;
        platform::ChildProcess process(setup);
        QSignalSpy finished(&process, &platform::ChildProcess::finished);

        const std::optional<QString> failure = process.start();
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->contains(setup.program)) << "the log names the program: " << failure->toStdString();
        EXPECT_FALSE(process.isRunning());
        QCoreApplication::processEvents();
        EXPECT_EQ(finished.count(), 0) << "finished() is for a process that ran";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ChildProcessStart,
    ::testing::Values(
        UnstartableCase{"Missing", [](const QDir& dir) { return dir.filePath(QStringLiteral("missing")); }},
        UnstartableCase{"NotExecutable",
                        [](const QDir& dir) {
                            return writeProgram(dir, "plain", "#!/bin/sh\nexit 0\n",
                                                QFile::ReadOwner | QFile::WriteOwner);
                        }},
        UnstartableCase{"MissingInterpreter",
                        [](const QDir& dir) {
                            return writeProgram(dir, "script", "#!/nonexistent/interpreter\n",
                                                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                        }},
        UnstartableCase{"Folder", [](const QDir& dir) { return dir.path(); }}),
    testsupport::CaseName{});

}  // namespace

namespace {

using testsupport::waitUntil;

std::unique_ptr<platform::ChildProcess> started(platform::ChildProcess::Setup setup) {
    auto process = std::make_unique<platform::ChildProcess>(std::move(setup));
    const std::optional<QString> failure = process->start();
    EXPECT_FALSE(failure.has_value()) << failure.value_or(QString()).toStdString();
    return process;
}

TEST(ChildProcessIsolation, AnIsolatedChildHasANetworkOfItsOwnWithOnlyALoopback) {
    platform::ChildProcess::Setup setup;
    setup.program = QStringLiteral("/bin/sh");
    // Its namespace, every interface in it, and who it is.
    setup.arguments = {QStringLiteral("-c"),
                       QStringLiteral("readlink /proc/self/ns/net; grep -v -e '^Inter' -e '^ face' /proc/net/dev "
                                      "| cut -d: -f1; id -u")};
    setup.output = platform::ChildProcess::Output::capture;
    setup.isolateNetwork = true;
    setup.ownProcessGroup = true;
    const auto process = started(setup);
    ASSERT_TRUE(waitUntil([&] { return !process->isRunning(); }));
    if (!platform::ChildProcess::networkIsolationAvailable()) {
        // Never run unisolated: the program did not run at all.
        EXPECT_FALSE(process->exitedWithSuccess());
        EXPECT_EQ(process->capturedOutput(), QByteArray());
        return;
    }
    ASSERT_TRUE(process->exitedWithSuccess());
    const QList<QByteArray> lines = process->capturedOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << process->capturedOutput().toStdString();
    EXPECT_NE(lines[0], QFile::symLinkTarget(QStringLiteral("/proc/self/ns/net")).toUtf8());
    EXPECT_NE(lines[0], QByteArray());
    // Only the loopback exists, and the child is still this user.
    EXPECT_EQ(lines[1].trimmed(), "lo");
    EXPECT_EQ(lines[2].toUInt(), ::getuid());
}

struct MemoryCase {
    const char* name;
    int fillMiB;  // what a member of the group (not its leader) fills before it waits
    bool killed;
};

class ChildProcessMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(ChildProcessMemory, AGroupPastItsResidentLimitIsKilledAtOnceAndSaysSo) {
    platform::ChildProcess::Setup setup;
    setup.program = QStringLiteral("/usr/bin/python3");
    // The member waits ten minutes when over the limit, a moment when within it.
    setup.arguments = {QStringLiteral("-c"),
                       QStringLiteral("import subprocess, sys; sys.exit(subprocess.run([sys.executable, '-c', "
                                      "\"import time; b = b'x' * (%1 << 20); time.sleep(%2)\"]).returncode)")
                           .arg(GetParam().fillMiB)
                           .arg(GetParam().killed ? 600 : 1)};
    setup.ownProcessGroup = true;
    setup.residentLimit = qint64(128) << 20;
    setup.residentPoll = std::chrono::milliseconds(20);
    setup.killGrace = std::chrono::minutes(10);  // the limit must not wait for a grace period
    const auto process = started(setup);
    ASSERT_TRUE(waitUntil([&] { return !process->isRunning(); }, 120000));
    EXPECT_EQ(process->exceededResidentLimit(), GetParam().killed);
    EXPECT_EQ(process->exitedWithSuccess(), !GetParam().killed);
    EXPECT_TRUE(platform::ChildProcess::processGroupMembers(process->processId()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Groups, ChildProcessMemory,
                         ::testing::Values(MemoryCase{"PastTheLimit", 400, true},
                                           MemoryCase{"WithinTheLimit", 16, false}),
                         testsupport::CaseName{});

}  // namespace

namespace {

using testsupport::waitUntil;

// A group whose leader and member both ignore SIGTERM, as the office suite's launcher does; it
// prints a line once both ignore it.
const QString stubbornGroup = QStringLiteral("trap '' TERM; sleep 600 & echo ready; exec sleep 600");

// Waits without letting the event loop turn: only what runs on other threads can act.
bool blockedUntil(const std::function<bool()>& done) {
    QDeadlineTimer safety(std::chrono::minutes(2));
    while (!done()) {
        if (safety.hasExpired()) return false;
        QThread::msleep(10);
    }
    return true;
}

TEST(ChildProcessWatch, TheMemoryLimitHoldsWhileEveryThreadOfTheGlobalPoolIsBusy) {
    const testsupport::PoolGate gate;
    platform::ChildProcess::Setup setup;
    setup.program = QStringLiteral("/usr/bin/python3");
    setup.arguments = {
        QStringLiteral("-c"),
        QStringLiteral("import subprocess, sys; sys.exit(subprocess.run([sys.executable, '-c', "
                       "\"import time; b = b'x' * (400 << 20); time.sleep(600)\"]).returncode)")};
    setup.ownProcessGroup = true;
    setup.residentLimit = qint64(128) << 20;
    setup.residentPoll = std::chrono::milliseconds(20);
    const auto process = started(setup);
    ASSERT_TRUE(waitUntil([&] { return !process->isRunning(); }, 120000));
    EXPECT_TRUE(process->exceededResidentLimit());
}

TEST(ChildProcessWatch, AStoppedGroupThatIgnoresTerminateIsKilledWhileTheEventLoopStands) {
    platform::ChildProcess::Setup setup;
    setup.program = QStringLiteral("/bin/sh");
    setup.arguments = {QStringLiteral("-c"), stubbornGroup};
    setup.ownProcessGroup = true;
    setup.output = platform::ChildProcess::Output::capture;
    setup.killGrace = std::chrono::milliseconds(100);
    const auto process = started(setup);
    ASSERT_TRUE(waitUntil([&] { return process->capturedOutput().contains('\n'); }));
    const qint64 group = process->processId();
    ASSERT_EQ(platform::ChildProcess::processGroupMembers(group).size(), 2);
    process->terminate();
    EXPECT_TRUE(blockedUntil([&] { return platform::ChildProcess::processGroupMembers(group).isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return !process->isRunning(); }));
    EXPECT_FALSE(process->exitedWithSuccess());
    EXPECT_FALSE(process->exceededTimeLimit());
}

struct EndingCase {
    const char* name;
    const char* command;
    const char* ending;
};

class ChildProcessEnding : public ::testing::TestWithParam<EndingCase> {};

// A run bound to its owner ends as its program did: a program killed from outside is told from
// one that exits with 128 + the signal's number.
TEST_P(ChildProcessEnding, IsTheProgramsOwnWhetherTheRunIsBoundOrNot) {
    for (const bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "bound" : "plain");
        platform::ChildProcess::Setup setup;
        setup.program = QStringLiteral("/bin/sh");
        setup.arguments = {QStringLiteral("-c"), QString::fromLatin1(GetParam().command)};
        setup.ownProcessGroup = bound;
        setup.boundToOwner = bound;
        const auto process = started(setup);
        ASSERT_TRUE(waitUntil([&] { return !process->isRunning(); }));
        EXPECT_EQ(process->ending(), QString::fromLatin1(GetParam().ending));
        EXPECT_FALSE(process->exitedWithSuccess());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ChildProcessEnding,
    ::testing::Values(EndingCase{"Killed", "ulimit -c 0; kill -KILL $$", "signal 9 (Killed)"},
                      EndingCase{"Terminated", "ulimit -c 0; kill -TERM $$", "signal 15 (Terminated)"},
                      EndingCase{"ProcessorTime", "ulimit -c 0; kill -XCPU $$", "signal 24 (CPU time limit exceeded)"},
                      EndingCase{"StatusOfAKill", "exit 137", "exit status 137"},
                      EndingCase{"Status", "exit 3", "exit status 3"}),
    testsupport::CaseName{});

TEST(ChildProcessWatch, AGroupPastItsTimeLimitIsStoppedWhileTheEventLoopStands) {
    platform::ChildProcess::Setup setup;
    setup.program = QStringLiteral("/bin/sh");
    setup.arguments = {QStringLiteral("-c"), stubbornGroup};
    setup.ownProcessGroup = true;
    setup.timeLimit = std::chrono::milliseconds(200);
    setup.killGrace = std::chrono::milliseconds(100);
    const auto process = started(setup);
    const qint64 group = process->processId();
    EXPECT_TRUE(blockedUntil([&] { return platform::ChildProcess::processGroupMembers(group).isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return !process->isRunning(); }));
    EXPECT_TRUE(process->exceededTimeLimit());
    EXPECT_FALSE(process->exitedWithSuccess());
}

struct OwnerEndCase {
    const char* name;
    const char* mode;     // how the owner ends: "quit" on its own, "hold" until killed
    const char* run;      // how the owner starts the child: "plain", "bound", "bound-refused"
    const char* command;  // the child's group; what it starts outside the group it lists in $RUN_PIDS
    bool allEnd;          // whether every process of the run ends with the owner
};

class ChildProcessOwnerEnd : public ::testing::TestWithParam<OwnerEndCase> {};

// The run's processes do not outlive the app, whether it quits with a stop under way or is
// killed. A killed owner of a plain run reaches only the leader (the suite's helpers end with
// it); one that quits kills the whole group. A bound run ends whole with its owner, processes
// that left its group too, or else carries limits in every process.
TEST_P(ChildProcessOwnerEnd, TheChildsRunEndsWithItsOwner) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString listed = dir.filePath(QStringLiteral("pids"));
    QProcess owner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("RUN_PIDS"), listed);
    owner.setProcessEnvironment(environment);
    owner.start(QCoreApplication::applicationDirPath() + QStringLiteral("/group_owner"),
                {QString::fromLatin1(GetParam().mode), QString::fromLatin1(GetParam().run),
                 QString::fromLatin1(GetParam().command)});
    ASSERT_TRUE(owner.waitForStarted());
    ASSERT_TRUE(
        waitUntil([&] { return owner.canReadLine() || owner.state() == QProcess::NotRunning; }, 120000));
    bool number = false;
    const qint64 group = owner.readLine().trimmed().toLongLong(&number);
    ASSERT_TRUE(number) << owner.readAllStandardError().toStdString();
    const auto runProcesses = [&] {
        QList<qint64> all = platform::ChildProcess::processGroupMembers(group);
        QFile file(listed);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                const qint64 pid = line.trimmed().toLongLong();
                if (pid > 0 && testsupport::isLive(pid)) all.append(pid);
            }
        }
        return all;
    };
    const QList<qint64> started = runProcesses();
    ASSERT_FALSE(started.isEmpty());
    if (QByteArray(GetParam().run) == "bound-refused") {
        for (const qint64 pid : started) {
            SCOPED_TRACE(pid);
            EXPECT_EQ(testsupport::limitOf(pid, "Max data size"), "536870912 536870912");
            EXPECT_EQ(testsupport::limitOf(pid, "Max cpu time"), "600 600");
        }
    }
    if (QByteArray(GetParam().mode) == "hold") {
        owner.kill();
    } else {
        owner.write("quit\n");
    }
    ASSERT_TRUE(waitUntil([&] { return owner.state() == QProcess::NotRunning; }, 120000));
    const bool gone = GetParam().allEnd && waitUntil([&] { return runProcesses().isEmpty(); }, 120000);
    // Nothing of the test stays behind.
    for (const qint64 pid : runProcesses()) ::kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_EQ(gone, GetParam().allEnd);
}

// The second process leaves the run's group and session, and lists its id as this system's
// /proc shows it (its own namespace may number it otherwise).
constexpr const char* runBesideItsGroup =
    "trap '' TERM; sleep 600 & "
    "setsid sh -c 'read -r pid rest < /proc/self/stat; echo \"$pid\" > \"$RUN_PIDS\"; exec sleep 600' & "
    "until [ -s \"$RUN_PIDS\" ]; do sleep 0.01; done; echo ready; exec sleep 600";

INSTANTIATE_TEST_SUITE_P(
    Ends, ChildProcessOwnerEnd,
    ::testing::Values(OwnerEndCase{"QuitsWhileTheStopWaitsForItsGracePeriod", "quit", "plain",
                                   "trap '' TERM; sleep 600 & echo ready; exec sleep 600", true},
                      OwnerEndCase{"IsKilled", "hold", "plain", "trap '' TERM; echo ready; exec sleep 600", true},
                      OwnerEndCase{"QuitsWithABoundRun", "quit", "bound", runBesideItsGroup, true},
                      OwnerEndCase{"IsKilledWithABoundRun", "hold", "bound", runBesideItsGroup, true},
                      OwnerEndCase{"IsKilledWithABoundRunWhereNamespacesAreRefused", "hold", "bound-refused",
                                   runBesideItsGroup, false}),
    testsupport::CaseName{});

}  // namespace
