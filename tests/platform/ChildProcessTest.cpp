// Programs that cannot start: the failure comes back from start() as text, and nothing runs.
// Children kept off the network, and children stopped for their memory.
#include "platform/ChildProcess.h"

#include "CaseName.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <unistd.h>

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

TEST_P(ChildProcessStart, AProgramThatCannotStartIsReportedAndLeavesNothingRunning) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    platform::ChildProcess::Setup setup;
    setup.program = GetParam().make(QDir(dir.path()));
    setup.standardInput = QByteArray("input\n");
    platform::ChildProcess process(setup);
    QSignalSpy finished(&process, &platform::ChildProcess::finished);

    const std::optional<QString> failure = process.start();
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->isEmpty());
    EXPECT_FALSE(process.isRunning());
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0) << "finished() is for a process that ran";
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
