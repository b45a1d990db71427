// Programs that cannot start: the failure comes back from start() as text, and nothing runs.
#include "platform/ChildProcess.h"

#include "CaseName.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Each row supplies a recipe that is run only inside the test, against that test's own temporary
// folder, and yields a path. The one parameterised test gives this path to a ChildProcess and
// checks three things: the returned error, the running state and the absence of a finished()
// signal.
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
    // Set explicitly after writing, so the umask cannot alter the mode a row relies on.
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
    // Attached before start(), so a signal emitted during the call is counted too.
    QSignalSpy finished(&process, &platform::ChildProcess::finished);

    const std::optional<QString> failure = process.start();
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->isEmpty());
    EXPECT_FALSE(process.isRunning());
    // Delivers anything start() queued, so a late finished() would reach the count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0) << "finished() is for a process that ran";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ChildProcessStart,
    ::testing::Values(
        UnstartableCase{"Missing", [](const QDir& dir) { return dir.filePath(QStringLiteral("missing")); }},
        UnstartableCase{"NotExecutable",
                        [](const QDir& dir) {
                            // The script itself is valid, so only the absent execute permission
                            // stops it.
                            return writeProgram(dir, "plain", "#!/bin/sh\nexit 0\n",
                                                QFile::ReadOwner | QFile::WriteOwner);
                        }},
        UnstartableCase{"MissingInterpreter",
                        [](const QDir& dir) {
                            // Here the file exists and is executable; the kernel fails on the
                            // interpreter its first line names.
                            return writeProgram(dir, "script", "#!/nonexistent/interpreter\n",
                                                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                        }},
        UnstartableCase{"Folder", [](const QDir& dir) { return dir.path(); }}),
    testsupport::CaseName{});

}  // namespace
