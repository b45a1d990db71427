// The user defaults' file, which QSettings opens and reads itself: real files, FIFOs, sockets
// and devices under the temporary home.
#include "FullDisk.h"
#include "LogRecorder.h"
#include "OddFiles.h"
#include "Processes.h"
#include "TestHome.h"
#include "Wait.h"
#include "common/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

// A settings probe (tests/common/helpers) with the configuration folder `configHome`, fed
// `commands`. One that has not answered all of them within the bound, or that holds more memory
// than the probe ever needs (a read of /dev/zero grows without end), is killed and counts as
// having hung.
class Probe {
public:
    explicit Probe(const QString& configHome, const QStringList& wrapper = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        m_process.setProcessEnvironment(environment);
        const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/settings_probe");
        if (wrapper.isEmpty()) {
            m_process.start(probe, {});
        } else {
            m_process.start(wrapper.first(), wrapper.mid(1) << probe);
        }
    }
    ~Probe() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();  // by its own id
            m_process.waitForFinished(60000);
        }
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Sends the commands and waits for `answers` more lines of answer; whether they came.
    [[nodiscard]] bool ask(const QByteArray& commands, int answers) {
        m_process.write(commands);
        m_expected += answers;
        return awaitAnswer([&] { return m_output.count('\n') >= m_expected; });
    }
    // Closes its input and waits for it to end; whether it did.
    [[nodiscard]] bool finish() {
        m_process.closeWriteChannel();
        return awaitAnswer([&] { return m_process.state() == QProcess::NotRunning; });
    }
    [[nodiscard]] QByteArray output() const { return m_output; }
    [[nodiscard]] QByteArray errors() {
        m_errors += m_process.readAllStandardError();
        return m_errors;
    }

private:
    template <class Done>
    bool awaitAnswer(Done done) {
        constexpr qint64 memoryBoundKiB = 1024 * 1024;
        bool grew = false;
        const bool answered = testsupport::waitUntil(
            [&] {
                m_output += m_process.readAllStandardOutput();
                m_errors += m_process.readAllStandardError();
                grew = grew || residentKiB() > memoryBoundKiB;
                return done() || grew || m_process.state() == QProcess::NotRunning;
            },
            60000);
        m_output += m_process.readAllStandardOutput();
        return answered && !grew && done();
    }
    qint64 residentKiB() const {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly)) return 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        return 0;
    }

    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
    qsizetype m_expected = 0;
};

// A fresh configuration folder of its own under the temporary home; the settings file's path in it.
QString freshConfigHome(const QString& name) {
    const QString home = testsupport::testHome() + QStringLiteral("/config-") + name;
    QDir(home).removeRecursively();
    QDir().mkpath(home + QStringLiteral("/Orvanta"));
    return home;
}

QString settingsIn(const QString& configHome) {
    return configHome + QStringLiteral("/Orvanta/TutorlensOverlay.ini");
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QSettings took a lock file beside the settings for every write, opened and read as it found
// it: a FIFO, a folder, a dangling link or a link to /dev/zero there held the app for good, a
// stale lock for half a minute. The app takes no lock and leaves whatever is there alone.
TEST(UserDefaultsLock, WhateverStandsAtTheLockNeitherHoldsAWriteNorIsTouched) {
    Fifo fifo;
    ASSERT_TRUE(fifo.made());
    const QByteArray staleLock("999999999\nTutorlensOverlay\n\n");
    struct Row {
        const char* name;
        std::function<bool(const QString&)> make;
        std::function<bool(const QString&)> leftAsItIs;
    };
    const std::vector<Row> rows{
        {"FIFO", [&](const QString& lock) { return fifo.placeAt(lock); },
         [&](const QString& lock) { return isFifo(lock) && !fifo.wasOpenedForReading(); }},
        {"folder", [](const QString& lock) { return QDir().mkpath(lock + QStringLiteral("/inside")); },
         [](const QString& lock) { return QFileInfo::exists(lock + QStringLiteral("/inside")); }},
        {"dangling link", [](const QString& lock) { return testsupport::makeLink(lock, lock + QStringLiteral(".gone")); },
         [](const QString& lock) { return QFileInfo(lock).isSymLink() && !QFileInfo::exists(lock); }},
        {"link to /dev/zero", [](const QString& lock) { return testsupport::makeLink(lock, QStringLiteral("/dev/zero")); },
         [](const QString& lock) { return QFileInfo(lock).symLinkTarget() == QStringLiteral("/dev/zero"); }},
        {"stale lock file",
         [&](const QString& lock) {
             QFile file(lock);
             return file.open(QIODevice::WriteOnly) && file.write(staleLock) == staleLock.size();
         },
         [&](const QString& lock) { return contentOf(lock) == staleLock; }},
    };
    int n = 0;
    for (const Row& row : rows) {
        const QString home = freshConfigHome(QStringLiteral("lock-%1").arg(n++));
        const QString lock = settingsIn(home) + QStringLiteral(".lock");
        ASSERT_TRUE(row.make(lock)) << row.name;
        Probe probe(home);
        EXPECT_TRUE(probe.ask("set spokenVoice Daniel\nget spokenVoice\n", 2)) << row.name;
        EXPECT_TRUE(probe.finish()) << row.name;
        EXPECT_EQ(probe.output(), QByteArray("set\nDaniel\n")) << row.name;
        EXPECT_TRUE(row.leftAsItIs(lock)) << row.name;
    }
}

TEST(UserDefaultsLock, AFolderAppearingAtTheLockWhileTheAppRunsHoldsNoLaterWrite) {
    const QString home = freshConfigHome(QStringLiteral("lock-appearing"));
    const QString lock = settingsIn(home) + QStringLiteral(".lock");
    Probe probe(home);
    ASSERT_TRUE(probe.ask("set coachingSubject tok\n", 1));
    ASSERT_TRUE(QDir().mkpath(lock));
    EXPECT_TRUE(probe.ask("set coachingSubject biology\nget coachingSubject\n", 2));
    EXPECT_TRUE(probe.finish());
    EXPECT_EQ(probe.output(), QByteArray("set\nset\nbiology\n"));
    EXPECT_TRUE(QFileInfo(lock).isDir());
}

// A setting changed where it cannot be saved is logged, once per reason and never with its
// value; the file keeps what it held.
TEST(UserDefaultsUnsaved, AReadOnlyConfigurationFolderIsLoggedOnce) {
    const QString home = freshConfigHome(QStringLiteral("read-only"));
    const QString folder = home + QStringLiteral("/Orvanta");
    {
        QFile file(settingsIn(home));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\nkept=yes\n");
    }
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // As root the folder's mode binds only without the privilege to pass over it, which a
    // student's account never has.
    QStringList wrapper;
    if (::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        ASSERT_FALSE(setpriv.isEmpty());
        wrapper = {setpriv, QStringLiteral("--inh-caps=-all"),
                   QStringLiteral("--bounding-set=-dac_override,-dac_read_search"), QStringLiteral("--")};
    }
    {
        Probe probe(home, wrapper);
        EXPECT_TRUE(probe.ask("set customInstructions secret-one\nset spokenVoice secret-two\nget kept\nget spokenVoice\n", 4));
        EXPECT_TRUE(probe.finish());
        EXPECT_EQ(probe.output(), QByteArray("set\nset\nyes\n(none)\n"));
        const QString errors = QString::fromUtf8(probe.errors());
        EXPECT_EQ(errors.count(QStringLiteral("the settings are not saved")), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains(settingsIn(home))) << errors.toStdString();
        EXPECT_FALSE(errors.contains(QStringLiteral("secret"))) << errors.toStdString();
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(contentOf(settingsIn(home)), QByteArray("[General]\nkept=yes\n"));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"TutorlensOverlay.ini"});
}

TEST(UserDefaultsUnsaved, AFullDiskIsLoggedOnce) {
    if (!testsupport::FullDisk::inChild()) return testsupport::FullDisk::runThisTestInChild();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(testsupport::FullDisk::folder()));
    const QString path = common::UserDefaults::filePath();
    ASSERT_TRUE(path.startsWith(testsupport::FullDisk::folder()));
    common::UserDefaults::set(QStringLiteral("llmProvider"), QStringLiteral("hosted"));
    const QByteArray before = contentOf(path);
    ASSERT_FALSE(before.isEmpty());
    testsupport::FullDisk::fill();

    testsupport::LogRecorder log;
    const QString large(int(testsupport::FullDisk::roomAfterFill()) + 8192, u'w');
    common::UserDefaults::set(QStringLiteral("customInstructions"), large);
    common::UserDefaults::set(QStringLiteral("customInstructions"), large + u'!');
    EXPECT_EQ(log.text().count(QStringLiteral("the settings are not saved")), 1) << log.text().toStdString();
    EXPECT_FALSE(log.text().contains(QStringLiteral("www"))) << log.text().toStdString();
    EXPECT_EQ(contentOf(path), before);
    EXPECT_EQ(common::UserDefaults::string(QStringLiteral("llmProvider")), QStringLiteral("hosted"));
}

}  // namespace
