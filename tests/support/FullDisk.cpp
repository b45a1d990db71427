/*
 * Runs the current test a second time in a child process of the same executable, where the room
 * for files can be used up. Two environment variables carry the arrangement: the folder's path,
 * whose presence marks the child, and the kind of limit, by which fill() and roomAfterFill()
 * choose their way. The parent picks the kind, starts the child with a filter for this one test,
 * and judges it by its exit and its output.
 */
#include "FullDisk.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUuid>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace testsupport::FullDisk {

namespace {

constexpr const char* folderVariable = "ORVANTA_FULL_DISK_FOLDER";
constexpr const char* kindVariable = "ORVANTA_FULL_DISK_KIND";
// In bytes; both the limit that fill() sets and the answer of roomAfterFill(), which must agree.
constexpr qint64 fileSizeLimit = 4096;

bool tmpfs() {
    return qEnvironmentVariable(kindVariable) == QLatin1String("tmpfs");
}

// Whether this process may make a private mount namespace (root, and not forbidden by a
// container).
bool canMount() {
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()) return false;
    // A trial run: only an actual `unshare` shows whether root is allowed to do this here.
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {"-m", "--propagation", "private", "true"});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

}  // namespace

bool inChild() {
    return !qEnvironmentVariableIsEmpty(folderVariable);
}

void runThisTestInChild() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()));
    const QString dir = testHome() + QStringLiteral("/full-disk-") +
                        QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString self = QCoreApplication::applicationFilePath();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Otherwise the child would write its own report to the place meant for the parent's.
    environment.remove(QStringLiteral("GTEST_OUTPUT"));
    environment.insert(QLatin1String(folderVariable), dir);
    QProcess child;
    if (canMount()) {
        environment.insert(QLatin1String(kindVariable), QStringLiteral("tmpfs"));
        child.setProgram(QStringLiteral("unshare"));
        // `sh -c` takes the first argument after the script as $0, here the folder, and the rest
        // as "$@": the executable and its filter. If the mount fails, && skips the test and the
        // shell's exit code fails the parent. `exec` puts the test in the shell's place, so the
        // exit status seen is the test's own.
        child.setArguments({"-m", "--propagation", "private", "--", "sh", "-c",
                            R"(mount -t tmpfs -o size=256k,mode=0700 tmpfs "$0" && exec "$@")", dir, self,
                            filter});
    } else {
        environment.insert(QLatin1String(kindVariable), QStringLiteral("fsize"));
        child.setProgram(self);
        child.setArguments({filter});
    }
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start();
    ASSERT_TRUE(child.waitForStarted(60000)) << child.errorString().toStdString();
    // A generous safety net; the child normally ends within seconds.
    const bool finished = child.waitForFinished(600000);
    // Read before the checks, so that a child that ran out of time shows its output too.
    const QByteArray output = child.readAll();
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The child's run of this one test, not an empty filter.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

QString folder() {
    return qEnvironmentVariable(folderVariable);
}

bool separateFileSystem() {
    return tmpfs();
}

void fill() {
    if (tmpfs()) {
        QFile filler(folder() + QStringLiteral("/.filler"));
        // Unbuffered, so that each write reaches the file system and a full one shows as a short
        // write at once.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        // Whatever is left is less than a block: fill that too.
        while (filler.write("f", 1) == 1) {
        }
        return;
    }
    // The signal's default action ends the process; ignored, it leaves the write to fail with an
    // error.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Only the soft limit is lowered. It holds for every file the process writes, not just those
    // in the folder.
    limit.rlim_cur = fileSizeLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

qint64 roomAfterFill() {
    return tmpfs() ? 0 : fileSizeLimit;
}

}  // namespace testsupport::FullDisk
