// The user defaults' file, which QSettings opens and reads itself: real files, FIFOs, sockets
// and devices under the temporary home.
#include "OddFiles.h"
#include "TestHome.h"
#include "common/UserDefaults.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <functional>
#include <vector>

#include <sys/stat.h>

namespace {

using testsupport::Fifo;

bool isFifo(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// QSettings opens and reads the defaults' file itself, as it is made: a FIFO or device there
// would hold the app. Such a file reads as empty, takes no writes and stays as it is.
class UserDefaultsFile : public ::testing::Test {
protected:
    void SetUp() override { testsupport::resetUserDefaults(); }
    void TearDown() override {
        testsupport::oddfiles::clear(common::UserDefaults::filePath());
        testsupport::resetUserDefaults();
    }
};

TEST_F(UserDefaultsFile, ThatIsNoPlainFileReadsAsEmptyAndIsLeftAsItIs) {
    const QString path = common::UserDefaults::filePath();
    Fifo fifo;
    ASSERT_TRUE(fifo.made());
    struct Row {
        const char* name;
        std::function<bool()> make;
        std::function<bool()> leftAsItIs;
    };
    const std::vector<Row> rows{
        {"FIFO", [&] { return fifo.placeAt(path); }, [&] { return isFifo(path); }},
        // Not a link to a real device: QSettings writes through a link, so a build without the
        // guard, run as root, would replace the device itself.
        {"link to a FIFO", [&] { return testsupport::makeLink(path, fifo.path()); },
         [&] { return QFileInfo(path).symLinkTarget() == fifo.path() && isFifo(fifo.path()); }},
        {"socket", [&] { return testsupport::makeSocket(path); },
         [&] { return QFileInfo(path).exists() && !QFileInfo(path).isFile(); }},
        {"far too large (sparse)",
         [&] { return testsupport::makeSparse(path, qint64(1) << 30, "[General]\nkept=true\n"); },
         [&] { return QFileInfo(path).size() == qint64(1) << 30; }},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(row.make()) << row.name;
        EXPECT_FALSE(common::UserDefaults::object(QStringLiteral("kept")).isValid()) << row.name;
        EXPECT_FALSE(common::UserDefaults::contains(QStringLiteral("kept"))) << row.name;
        common::UserDefaults::set(QStringLiteral("written"), true);
        common::UserDefaults::remove(QStringLiteral("kept"));
        EXPECT_TRUE(row.leftAsItIs()) << row.name;
        EXPECT_FALSE(common::UserDefaults::storedBoolean(QStringLiteral("written")).has_value()) << row.name;
        EXPECT_FALSE(fifo.wasOpenedForReading()) << row.name;
    }
    // A plain file there again is read and written as ever, where QSettings keeps the file of the
    // app's names.
    testsupport::oddfiles::clear(path);
    common::UserDefaults::set(QStringLiteral("written"), true);
    EXPECT_EQ(common::UserDefaults::storedBoolean(QStringLiteral("written")), true);
    const QSettings byName(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvanta"),
                           QStringLiteral("TutorlensOverlay"));
    EXPECT_EQ(byName.fileName(), path);
    EXPECT_EQ(byName.value(QStringLiteral("written")).toString(), QStringLiteral("true"));
}

}  // namespace
