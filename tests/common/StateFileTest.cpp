// The bounded reader of the app's own small files, on real files, FIFOs, sockets and devices
// under the temporary home.
#include "LogRecorder.h"
#include "OddFiles.h"
#include "TestHome.h"
#include "common/StateFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <vector>

namespace {

using common::StateFile;
using Outcome = StateFile::Outcome;
using Refusal = StateFile::Refusal;
using testsupport::Fifo;
using testsupport::LogRecorder;

// The limit itself is allowed: 4096 bytes are read, 4097 are refused as too large.
constexpr qint64 limit = 4096;

QString folder() {
    return testsupport::testHome() + QStringLiteral("/state-files");
}

QString target() {
    return folder() + QStringLiteral("/state.json");
}

// Clears the path first, since opening a link for writing would write to its target, and opening a
// FIFO would wait for a reader. The file closes on return, so a read that follows finds all of the
// content.
bool writePlain(const QString& path, const QByteArray& content) {
    testsupport::oddfiles::clear(path);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// How often the reader said it would not read `path`.
int refusalsLogged(const QString& path) {
    // Counts over everything recorded so far, so a test that reads one path in several steps has
    // to compare the count before and after.
    int count = 0;
    for (const LogRecorder::Entry& entry : LogRecorder::entries()) {
        if (entry.text.contains(path) && entry.text.contains(QStringLiteral("is not read"))) ++count;
    }
    return count;
}

// Each test starts without the folder and leaves none behind, so no file or link from one test can
// decide the outcome of another.
class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override { QDir(folder()).removeRecursively(); }
    void TearDown() override { QDir(folder()).removeRecursively(); }
};

TEST_F(StateFileTest, OnlyAPlainFileWithinTheLimitIsReadAndNothingElseIsOpenedToWait) {
    // Shared by all rows, which hold it by reference, so that each row can be checked for having
    // opened it.
    Fifo fifo;
    ASSERT_TRUE(fifo.made());
    // The words never-logged are the marker searched for in the log after every row.
    const QByteArray secret = "{\"token\":\"never-logged\"}";
    struct Row {
        const char* name;
        // Puts the row's file at the given path; false means it could not be made, which ends the
        // test, as the read would then prove nothing.
        std::function<bool(const QString&)> make;
        Outcome outcome;
        Refusal refusal;
        // Empty for every missing or refused row: a file past the limit gives no bytes, not its
        // first 4096.
        QByteArray bytes;
        // Whether the file's status alone tells what a read finds.
        bool statusTells = true;
    };
    // A link is judged by what it leads to: to a plain file it is read, to a FIFO or device it is
    // refused. One that leads nowhere counts as missing, but a loop is refused as unreadable.
    const std::vector<Row> rows{
        {"plain file", [&](const QString& p) { return writePlain(p, secret); }, Outcome::read, Refusal::none,
         secret},
        {"empty file", [](const QString& p) { return writePlain(p, {}); }, Outcome::read, Refusal::none, {}},
        {"exactly the limit", [](const QString& p) { return writePlain(p, QByteArray(limit, 'x')); },
         Outcome::read, Refusal::none, QByteArray(limit, 'x')},
        {"link to a plain file",
         [&](const QString& p) {
             return writePlain(p + QStringLiteral(".real"), secret) &&
                    testsupport::makeLink(p, p + QStringLiteral(".real"));
         },
         Outcome::read, Refusal::none, secret},
        {"missing",
         [](const QString& p) {
             testsupport::oddfiles::clear(p);
             return true;
         },
         Outcome::missing,
         Refusal::none,
         {}},
        {"dangling link",
         [](const QString& p) { return testsupport::makeLink(p, p + QStringLiteral(".gone")); },
         Outcome::missing,
         Refusal::none,
         {}},
        {"FIFO",
         [&](const QString& p) { return fifo.placeAt(p); },
         Outcome::refused,
         Refusal::notPlainFile,
         {}},
        {"link to a FIFO",
         [&](const QString& p) { return testsupport::makeLink(p, fifo.path()); },
         Outcome::refused,
         Refusal::notPlainFile,
         {}},
        {"link to /dev/zero",
         [](const QString& p) { return testsupport::makeLink(p, QStringLiteral("/dev/zero")); },
         Outcome::refused,
         Refusal::notPlainFile,
         {}},
        {"socket",
         [](const QString& p) { return testsupport::makeSocket(p); },
         Outcome::refused,
         Refusal::notPlainFile,
         {}},
        {"folder",
         [](const QString& p) {
             testsupport::oddfiles::clear(p);
             return QDir().mkpath(p);
         },
         Outcome::refused,
         Refusal::notPlainFile,
         {}},
        {"one byte past the limit (sparse)",
         [&](const QString& p) { return testsupport::makeSparse(p, limit + 1, secret); },
         Outcome::refused,
         Refusal::tooLarge,
         {}},
        {"a gigabyte (sparse)",
         [&](const QString& p) { return testsupport::makeSparse(p, qint64(1) << 30, secret); },
         Outcome::refused,
         Refusal::tooLarge,
         {}},
        // Its status says 0 bytes and it holds more: only what is read counts.
        {"more than its status says (/proc)",
         [](const QString& p) { return testsupport::makeLink(p, QStringLiteral("/proc/self/smaps")); },
         Outcome::refused,
         Refusal::tooLarge,
         {},
         false},
        {"a loop of links",
         [](const QString& p) {
             // The two links name each other, so following either one never reaches a file and the
             // system reports an error.
             return testsupport::makeLink(p + QStringLiteral(".other"), p) &&
                    testsupport::makeLink(p, p + QStringLiteral(".other"));
         },
         Outcome::refused,
         Refusal::unreadable,
         {}},
    };
    for (const Row& row : rows) {
        const LogRecorder log;
        // A path of its own: a refusal at another row's path could be one logged already.
        const QString path = folder() + QLatin1Char('/') + QString::fromLatin1(row.name).replace(u'/', u'_') +
                             QStringLiteral(".json");
        ASSERT_TRUE(row.make(path)) << row.name;
        const StateFile::Result read = StateFile::read(path, limit);
        EXPECT_EQ(read.outcome, row.outcome) << row.name;
        EXPECT_EQ(read.refusal, row.refusal) << row.name;
        EXPECT_EQ(read.bytes, row.bytes) << row.name;
        // An empty file still has content, an empty value, which is how a caller can tell it from
        // a missing or refused one.
        EXPECT_EQ(read.content().has_value(), row.outcome == Outcome::read) << row.name;
        if (row.statusTells) {
            // check() comes to the same outcome but hands out no bytes. It runs after read() on
            // the same path, so the count below also shows that the second refusal adds no line.
            const StateFile::Result checked = StateFile::check(path, limit);
            EXPECT_EQ(checked.outcome, row.outcome) << row.name;
            EXPECT_TRUE(checked.bytes.isEmpty()) << row.name;
        }
        // Logged once, and never with what the file holds.
        EXPECT_EQ(refusalsLogged(path), row.outcome == Outcome::refused ? 1 : 0)
            << row.name << "\n"
            << LogRecorder::text().toStdString();
        EXPECT_FALSE(LogRecorder::text().contains(QStringLiteral("never-logged"))) << row.name;
        // An ordinary open of a FIFO for reading waits until someone writes, so the file's type
        // has to be known before such an open.
        EXPECT_FALSE(fifo.wasOpenedForReading()) << row.name;
        // Only some rows make these side files, but they are cleared after each one.
        testsupport::oddfiles::clear(path + QStringLiteral(".real"));
        testsupport::oddfiles::clear(path + QStringLiteral(".other"));
        testsupport::oddfiles::clear(path);
    }
}

// A file refused again for the same reason is not logged again, until it was read or missing
// in between, or is refused for another reason.
TEST_F(StateFileTest, EachRefusalIsLoggedOnceUntilTheFileWasFineInBetween) {
    // Lives through all the steps, so the counts below add up and each step looks at the
    // difference.
    const LogRecorder log;
    const QString path = target();
    const auto refusedAgain = [&] { return StateFile::read(path, limit).outcome == Outcome::refused; };
    ASSERT_TRUE(testsupport::makeLink(path, QStringLiteral("/dev/zero")));
    // Three refusals for one reason give one line. The steps below start from this state, with the
    // device already logged.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(refusedAgain());
    EXPECT_EQ(refusalsLogged(path), 1);

    struct Step {
        const char* name;
        // Returns whether the file took that state. All but the first step also read it there,
        // because a change that no read has seen cannot make the reader log again.
        std::function<bool()> between;  // what the file is in between
        bool logsAgain;
    };
    // In the last step the 8192-byte file is refused as too large, which differs from the device's
    // notPlainFile, so going back to the device is a new reason once more.
    const std::vector<Step> steps{
        {"still a device", [] { return true; }, false},
        {"read fine", [&] { return writePlain(path, "{}") && StateFile::read(path, limit).isRead(); }, true},
        {"missing",
         [&] {
             testsupport::oddfiles::clear(path);
             return StateFile::read(path, limit).outcome == Outcome::missing;
         },
         true},
        {"refused for another reason",
         [&] { return testsupport::makeSparse(path, limit * 2) && refusedAgain(); }, true},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(step.between()) << step.name;
        // Every step ends at the same device, so only what came in between can explain a new line.
        ASSERT_TRUE(testsupport::makeLink(path, QStringLiteral("/dev/zero"))) << step.name;
        // Taken after the step's own reads: the line logged for the file that is too large is
        // already in it and does not count as the device's.
        const int before = refusalsLogged(path);
        EXPECT_TRUE(refusedAgain()) << step.name;
        // A second read in the same state, so a step that logs again must still log only once.
        EXPECT_TRUE(refusedAgain()) << step.name;
        EXPECT_EQ(refusalsLogged(path) - before, step.logsAgain ? 1 : 0) << step.name;
    }
    // Another file is its own.
    const QString other = folder() + QStringLiteral("/other.json");
    // The same device and the same reason as at the first path, so a line here shows that refusals
    // are remembered for each path.
    ASSERT_TRUE(testsupport::makeLink(other, QStringLiteral("/dev/zero")));
    EXPECT_FALSE(StateFile::read(other, limit).isRead());
    EXPECT_EQ(refusalsLogged(other), 1);
}

}  // namespace
