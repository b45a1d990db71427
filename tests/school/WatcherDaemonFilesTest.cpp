// Files and folders in the watcher's place that it cannot use, and a full disk: the daemon script
// under the runtime's real node and Chromium, run as the app runs it.
#include "WatcherDaemonFixture.h"

#include "FullDisk.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

using namespace schooltest;

namespace {

// The lines of a log that are not lines of the watcher's own (each starts with its time): what
// another program's output spilled into it.
QStringList linesNotTheWatchers(const QByteArray& log) {
    static const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d"));
    QStringList foreign;
    for (const QString& line : QString::fromUtf8(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!stamped.match(line).hasMatch()) foreign << line;
    }
    return foreign;
}

// The entries of the profiles folder whose names start with `prefix`.
QStringList profileEntries(const QString& prefix) {
    return QDir(homePath(".orvanta/watcher/profiles"))
        .entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Whether the owner may read, write and enter the folder (what a browser needs of its profile).
bool ownerMayUse(const QString& folder) {
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    return QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink() &&
           (QFileInfo(folder).permissions() & owner) == owner;
}

class WatcherDaemonFiles : public WatcherDaemonRun {
protected:
    void TearDown() override {
        WatcherDaemonRun::TearDown();
        WatcherRuntimeInstaller::setBundledRootForTesting({});
    }

    // From now on the app starts the watcher without the privilege to pass over file modes (the
    // tests run as root; a student's account has no such privilege): a runtime beside the real one
    // whose node drops it before it runs the real one.
    void runWithoutPassingOverFileModes() {
        ASSERT_TRUE(m_runtime.isValid());
        const QString real = WatcherRuntimeInstaller::bundledRoot();
        for (const char* part : {"watcher-daemon.cjs", "watcher", "node_modules", "browsers", "runtime-manifest.json"}) {
            ASSERT_TRUE(QFile::link(real + QLatin1Char('/') + QLatin1String(part), m_runtime.filePath(QLatin1String(part))))
                << part;
        }
        const QString node = m_runtime.filePath(QStringLiteral("node/bin/node"));
        writeFile(node, QStringLiteral("#!/bin/sh\nexec setpriv --inh-caps=-all --bounding-set=-dac_override,-dac_read_search"
                                       " -- '%1' \"$@\"\n")
                            .arg(real + QStringLiteral("/node/bin/node"))
                            .toUtf8(),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WatcherRuntimeInstaller::setBundledRootForTesting(m_runtime.path());
        ASSERT_TRUE(WatcherRuntimeInstaller::isUsableHeavyRuntime(m_runtime.path()));
    }

    // What node with Playwright holds with room to spare; a read of /dev/zero passes it at once.
    static constexpr qint64 memoryBoundKiB = 512 * 1024;

    // The daemon started as the app starts it (without the app's own readers of the same files),
    // run until it has ended `checks` checks by its heartbeat (or it ended, or `gaveUp` says the
    // test has seen enough), and stopped as the app stops it, with SIGTERM. One that passes the
    // memory bound is killed there, before it takes the machine's memory.
    struct Checked {
        qint64 checks = 0;
        qint64 peakKiB = 0;  // the most memory it held meanwhile
        bool endedOnSIGTERM = false;
        QByteArray log;
    };
    Checked checkUntil(int checks, const std::function<bool()>& gaveUp) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANTA_WATCHER_INTERVAL_MS"), QStringLiteral("100"));
        QFile::remove(homePath(".orvanta/watcher/heartbeat.json"));
        const std::unique_ptr<QProcess> daemon =
            start({QStringLiteral("--token-stdin"), base()}, environment, "session-abc\n");
        Checked checked;
        const auto pid = static_cast<pid_t>(daemon->processId());
        const auto checksEnded = [&] {
            checked.log += daemon->readAllStandardError();
            const QJsonObject heartbeat = readObject(homePath(".orvanta/watcher/heartbeat.json"));
            if (heartbeat["pid"].toInteger() == pid) checked.checks = heartbeat["checks"].toInteger();
            checked.peakKiB = std::max(checked.peakKiB, peakMemoryKiB(pid));
            return checked.checks >= checks || daemon->state() == QProcess::NotRunning ||
                   checked.peakKiB >= memoryBoundKiB || gaveUp();
        };
        EXPECT_NE(pid, 0);
        EXPECT_TRUE(testsupport::waitUntil(checksEnded, untilTheRunEnds));
        if (checked.peakKiB >= memoryBoundKiB) daemon->kill();
        daemon->terminate();
        // The app kills it 5 s after its SIGTERM; the script's own handling ends it with 0.
        EXPECT_TRUE(daemon->waitForFinished(untilTheRunEnds));
        checked.endedOnSIGTERM = daemon->exitStatus() == QProcess::NormalExit && daemon->exitCode() == 0;
        checked.log += daemon->readAllStandardError();
        return checked;
    }

    // The most memory the process has held (VmHWM), 0 once it is gone.
    static qint64 peakMemoryKiB(pid_t pid) {
        const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
        static const QRegularExpression peak(QStringLiteral("VmHWM:\\s+(\\d+) kB"));
        const QRegularExpressionMatch found = peak.match(QString::fromLatin1(status));
        return found.hasMatch() ? found.captured(1).toLongLong() : 0;
    }

    QTemporaryDir m_runtime;
};

// A profile folder the watcher may not open (mode 000, as a run under another account leaves
// it): each check reports the school not connected, with the reason that leads to "Reconnect
// school", and logs one line that says so; "Reconnect school" sets the folder aside unread and
// signs in in a new one, and the next check is signed in.
TEST_F(WatcherDaemonFiles, AProfileThatCannotBeOpenedNeedsAReconnectWhichSetsItAsideAndSignsIn) {
    ASSERT_NO_FATAL_FAILURE(runWithoutPassingOverFileModes());
    const auto connected = portalConnectedByDiscovery(SignInCookie::lasting30Days);
    ASSERT_TRUE(connected) << m_watcher->lastDiscoveryFailure().toStdString();
    const QString profile = homePath(".orvanta/watcher/profiles/testportal");
    ASSERT_TRUE(QFile::setPermissions(profile, QFile::Permissions()));

    EXPECT_EQ(signedInByReport(reportsOfChecks(2)), (std::vector<bool>{false, false}));
    const QByteArray log = readFile(homePath(".orvanta/watcher/daemon.log"));
    EXPECT_TRUE(log.contains("the check could not run (" + profile.toUtf8() + " cannot be opened")) << log.toStdString();
    EXPECT_FALSE(log.contains("ProcessSingleton")) << log.toStdString();
    EXPECT_EQ(linesNotTheWatchers(log).join(QLatin1Char('\n')).toStdString(), "") << log.toStdString();
    std::optional<SchoolPlatformStatus> status = SchoolPlatformStatus::load();
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->connected);
    EXPECT_EQ(status->actionReason.toStdString(), "reauth_required");

    // "Reconnect school".
    connected->studentSignsIn();
    bool ended = false;
    m_watcher->openReconnect([&] { ended = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended; }, untilTheRunEnds));
    EXPECT_TRUE(ownerMayUse(profile));
    const QStringList setAside = profileEntries(QStringLiteral("testportal.set-aside-"));
    ASSERT_EQ(setAside.size(), 1) << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
    const QString aside = homePath(".orvanta/watcher/profiles/") + setAside[0];
    struct stat asideMode {};
    ASSERT_EQ(::lstat(QFile::encodeName(aside).constData(), &asideMode), 0);
    EXPECT_EQ(asideMode.st_mode & 07777, 0U) << "the folder set aside was changed";
    EXPECT_TRUE(QFileInfo::exists(aside + QStringLiteral("/orvanta-cookies.json"))) << "the folder set aside was emptied";
    EXPECT_EQ(signedInByReport(reportsOfTheFirstCheck()), std::vector<bool>{true})
        << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
    status = SchoolPlatformStatus::load();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->connected);
}

// "Connect school" when the platform's earlier profile cannot be opened, or cannot be removed (a
// folder inside it at mode 000): the sign-in the student just made is the platform's profile, the
// next check is signed in with it, and no sign-in is left behind in the discovery's own folder.
TEST_F(WatcherDaemonFiles, ADiscoveryKeepsTheSignInJustMadeWhateverTheProfileItReplaces) {
    ASSERT_NO_FATAL_FAILURE(runWithoutPassingOverFileModes());
    struct Case {
        const char* name;
        const char* locked;  // inside the platform's profile
    };
    for (const Case& c : {Case{"the profile at mode 000", ""}, Case{"a folder inside it at mode 000", "/Default"}}) {
        QDir(homePath(".orvanta")).removeRecursively();
        const auto portal = portalConnectedByDiscovery(SignInCookie::lasting30Days);
        ASSERT_TRUE(portal) << c.name << ": " << m_watcher->lastDiscoveryFailure().toStdString();
        const QString profile = homePath(".orvanta/watcher/profiles/testportal");
        ASSERT_TRUE(QFileInfo(profile + QLatin1String(c.locked)).isDir()) << c.name;
        ASSERT_TRUE(QFile::setPermissions(profile + QLatin1String(c.locked), QFile::Permissions())) << c.name;

        portal->studentSignsIn();
        const std::optional<SchoolPlatformConnection> found = discover();
        ASSERT_TRUE(found.has_value()) << c.name << ": " << m_watcher->lastDiscoveryFailure().toStdString();
        EXPECT_TRUE(ownerMayUse(profile)) << c.name;
        EXPECT_TRUE(QFileInfo(profile + QStringLiteral("/Default")).isDir()) << c.name;
        EXPECT_EQ(profileEntries(QStringLiteral(".discovery")), QStringList()) << c.name;
        EXPECT_EQ(signedInByReport(reportsOfTheFirstCheck()), std::vector<bool>{true})
            << c.name << ": " << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
        EXPECT_EQ(profileEntries(QStringLiteral(".discovery")), QStringList()) << c.name;
    }
}

// What stands at a browser lock's name in the watcher's profile that no browser of the watcher holds.
enum class Lock { linkToAnotherComputer, linkToAProcessNotRunning, linkToAProcessNoBrowser, folder, fifo };

// A lock link as Chromium makes it ("<host>-<pid>").
QString lockTarget(Lock kind) {
    switch (kind) {
    case Lock::linkToAnotherComputer:
        return QStringLiteral("otherhost-12345");
    case Lock::linkToAProcessNotRunning:
        // No process of this computer has an id as high as the largest it hands out.
        return QSysInfo::machineHostName() + QLatin1Char('-') +
               QString::fromLatin1(readFile(QStringLiteral("/proc/sys/kernel/pid_max"))).trimmed();
    case Lock::linkToAProcessNoBrowser:
        return QSysInfo::machineHostName() + QLatin1Char('-') + QString::number(::getpid());
    default:
        return {};
    }
}

void plantLock(const QString& path, Lock kind) {
    switch (kind) {
    case Lock::folder:
        ASSERT_TRUE(QDir().mkpath(path));
        writeFile(path + QStringLiteral("/kept"), "left by another computer");
        break;
    case Lock::fifo:
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
        break;
    default:
        ASSERT_TRUE(QFile::link(lockTarget(kind), path)) << path.toStdString();
    }
}

// The part of the log written since `from` bytes.
QByteArray logSince(qint64 from) {
    return readFile(homePath(".orvanta/watcher/daemon.log")).mid(from);
}

qint64 logSize() {
    return QFileInfo(homePath(".orvanta/watcher/daemon.log")).size();
}

// A browser lock in the profile that no browser of the watcher holds (a home copied from or
// shared with another computer, a browser that was killed, anything but a link at its name): the
// check sets it aside before its browser starts, with one line in the log naming it, and is signed
// in; a folder there is moved aside unread.
TEST_F(WatcherDaemonFiles, ABrowserLockNoBrowserOfTheWatcherHoldsIsSetAsideByTheCheck) {
    struct Case {
        const char* name;
        const char* file;  // in the profile
        Lock kind;
    };
    const std::vector<Case> cases{
        {"a lock naming another computer", "SingletonLock", Lock::linkToAnotherComputer},
        {"a lock naming a process of this computer that is not running", "SingletonLock",
         Lock::linkToAProcessNotRunning},
        {"a lock naming a process of this computer that is no browser", "SingletonLock",
         Lock::linkToAProcessNoBrowser},
        {"a folder at the lock's name", "SingletonLock", Lock::folder},
        {"a FIFO at the lock's name", "SingletonLock", Lock::fifo},
        {"a folder at the lock's socket link", "SingletonSocket", Lock::folder},
    };
    const auto portal = portalConnectedByDiscovery(SignInCookie::lasting30Days);
    ASSERT_TRUE(portal) << m_watcher->lastDiscoveryFailure().toStdString();
    const QString profile = homePath(".orvanta/watcher/profiles/testportal");
    for (const Case& c : cases) {
        const QString lock = profile + QLatin1Char('/') + QLatin1String(c.file);
        ASSERT_NO_FATAL_FAILURE(plantLock(lock, c.kind)) << c.name;
        const qint64 logBefore = logSize();

        EXPECT_EQ(signedInByReport(reportsOfTheFirstCheck()), std::vector<bool>{true})
            << c.name << ": " << logSince(logBefore).toStdString();
        const QByteArray log = logSince(logBefore);
        EXPECT_EQ(log.count(lock.toUtf8()), 1) << c.name << ": " << log.toStdString();
        if (c.kind == Lock::folder) {
            const QStringList aside =
                QDir(profile).entryList({QLatin1String(c.file) + QStringLiteral(".set-aside-*")},
                                        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
            ASSERT_EQ(aside.size(), 1) << c.name << ": " << log.toStdString();
            EXPECT_EQ(readFile(profile + QLatin1Char('/') + aside[0] + QStringLiteral("/kept")),
                      "left by another computer")
                << c.name;
            ASSERT_TRUE(QDir(profile + QLatin1Char('/') + aside[0]).removeRecursively());
        }
    }
}

// "Reconnect school" over a lock naming another computer (which Chromium refuses for good, or
// asks the student about in a window): the run sets it aside, saying so once, and signs in; the
// next check is signed in.
TEST_F(WatcherDaemonFiles, AReconnectSetsAsideALockNamingAnotherComputer) {
    const auto portal = portalConnectedByDiscovery(SignInCookie::lasting30Days);
    ASSERT_TRUE(portal) << m_watcher->lastDiscoveryFailure().toStdString();
    const QString lock = homePath(".orvanta/watcher/profiles/testportal/SingletonLock");
    ASSERT_NO_FATAL_FAILURE(plantLock(lock, Lock::linkToAnotherComputer));
    const QString connectedAt = readObject(SchoolPlatformConnection::filePath())["connectedAt"].toString();
    const qint64 logBefore = logSize();

    bool ended = false;
    m_watcher->openReconnect([&] { ended = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended; }, untilTheRunEnds));
    const QByteArray log = logSince(logBefore);
    EXPECT_EQ(log.count(lock.toUtf8()), 1) << log.toStdString();
    EXPECT_NE(readObject(SchoolPlatformConnection::filePath())["connectedAt"].toString(), connectedAt)
        << "the reconnect saved no new connection: " << log.toStdString();
    EXPECT_EQ(signedInByReport(reportsOfTheFirstCheck()), std::vector<bool>{true})
        << logSince(logBefore).toStdString();
}

// The profiles folder on a file system mounted read-only, or one this account may not write in: a
// check reports the school as needing a reconnect (as for any profile it cannot use), and "Connect
// school" ends before any browser window opens, saying why, and leaves no sign-in folder behind;
// the platform's profile stays as it was.
TEST_F(WatcherDaemonFiles, AProfilesFolderThatCannotBeWrittenNeedsAReconnectAndEndsADiscoveryBeforeItsWindow) {
    if (!testsupport::FullDisk::inChild()) return testsupport::FullDisk::runThisTestInChild();
    // A read-only mount of its own, in the private mount namespace of this run.
    ASSERT_TRUE(testsupport::FullDisk::separateFileSystem())
        << "a read-only file system needs a mount of its own (root)";
    ASSERT_NO_FATAL_FAILURE(runWithoutPassingOverFileModes());
    struct Case {
        const char* name;
        bool readOnlyMount;  // else the folder's mode forbids writing
    };
    const QString profiles = homePath(".orvanta/watcher/profiles");
    for (const Case& c :
         {Case{"a read-only file system", true}, Case{"a folder this account cannot write", false}}) {
        QDir(homePath(".orvanta")).removeRecursively();
        const auto portal = portalConnectedByDiscovery(SignInCookie::lasting30Days);
        ASSERT_TRUE(portal) << c.name << ": " << m_watcher->lastDiscoveryFailure().toStdString();
        if (c.readOnlyMount) {
            const QString mount = QStringLiteral("mount");
            ASSERT_EQ(QProcess::execute(mount, {"--bind", profiles, profiles}), 0) << c.name;
            ASSERT_EQ(QProcess::execute(mount, {"-o", "remount,bind,ro", profiles}), 0) << c.name;
        } else {
            ASSERT_TRUE(QFile::setPermissions(profiles, QFile::ReadOwner | QFile::ExeOwner)) << c.name;
        }

        if (c.readOnlyMount) {
            const qint64 logBefore = logSize();
            EXPECT_EQ(signedInByReport(reportsOfTheFirstCheck()), std::vector<bool>{false}) << c.name;
            const std::optional<SchoolPlatformStatus> status = SchoolPlatformStatus::load();
            ASSERT_TRUE(status.has_value()) << c.name;
            EXPECT_EQ(status->actionReason.toStdString(), "reauth_required")
                << c.name << ": " << logSince(logBefore).toStdString();
        }

        const int visitsBefore = portal->rootRequests();
        portal->studentSignsIn();
        EXPECT_FALSE(discover().has_value()) << c.name;
        EXPECT_EQ(m_watcher->lastDiscoveryFailure(),
                  QStringLiteral("The folder Orvanta keeps school sign-ins in (inside .orvanta in your home "
                                 "folder) cannot be written, so the sign-in was not started. Make it writable "
                                 "for your account (or make room on its disk) and connect your school again."))
            << c.name;
        EXPECT_EQ(portal->rootRequests(), visitsBefore) << c.name << ": a browser window opened";
        EXPECT_EQ(profileEntries(QStringLiteral(".")), QStringList()) << c.name;
        EXPECT_TRUE(QFileInfo(profiles + QStringLiteral("/testportal/Default")).isDir()) << c.name;

        if (c.readOnlyMount) {
            ASSERT_EQ(QProcess::execute(QStringLiteral("umount"), {profiles}), 0) << c.name;
        } else {
            ASSERT_TRUE(
                QFile::setPermissions(profiles, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
    }
}

// The heartbeat or the status as a folder, which no write can replace: the daemon goes on
// checking, and logs why it could not write the file once, not at every check.
TEST_F(WatcherDaemonFiles, AFileTheDaemonCannotWriteIsLoggedOnce) {
    for (const char* file : {".orvanta/watcher/heartbeat.json", ".orvanta/school/status.json"}) {
        QDir(homePath(".orvanta")).removeRecursively();
        sharedService().clearRequests();
        saveConnection(m_portal.origin());
        // The service no longer lists the connected portal: each check writes its status at once.
        listPlatform(QStringLiteral("otherportal"));
        const QString path = homePath(QLatin1String(file));
        ASSERT_TRUE(QDir().mkpath(path)) << file;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANTA_WATCHER_INTERVAL_MS"), QStringLiteral("100"));

        const std::unique_ptr<QProcess> daemon =
            start({QStringLiteral("--token-stdin"), base()}, environment, "session-abc\n");
        // The fourth check's report comes after the third check's heartbeat.
        const auto reported = [&] {
            return sharedService().requests("POST", "/api/native/school/watcher/report").size() >= 4 ||
                   daemon->state() == QProcess::NotRunning;
        };
        EXPECT_TRUE(testsupport::waitUntil(reported, untilTheRunEnds)) << file;
        daemon->terminate();
        EXPECT_TRUE(daemon->waitForFinished(untilTheRunEnds)) << file;
        const QByteArray log = daemon->readAllStandardError();
        EXPECT_GE(sharedService().requests("POST", "/api/native/school/watcher/report").size(), 4U)
            << file << ": " << log.toStdString();
        EXPECT_EQ(log.count(path.toUtf8() + " could not be written"), 1) << file << ": " << log.toStdString();
        EXPECT_EQ(log.count("could not be written"), 1) << file << ": " << log.toStdString();
    }
}

// A browser that cannot start at all (here one that ends at once) costs the check's log one line,
// not Playwright's call log and the browser's output.
TEST_F(WatcherDaemonFiles, TheLogOfABrowserThatCannotStartIsOneLine) {
    QTemporaryDir browsers;
    ASSERT_TRUE(browsers.isValid());
    writeFile(browsers.filePath(QStringLiteral("chromium")), "#!/bin/sh\necho 'a browser that will not start' >&2\nexit 1\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    saveConnection(m_portal.origin());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PLAYWRIGHT_BROWSERS_PATH"), browsers.path());

    const std::unique_ptr<QProcess> daemon = start({QStringLiteral("--token-stdin"), base()}, environment, "session-abc\n");
    const auto checked = [&] {
        return readObject(homePath(".orvanta/watcher/heartbeat.json"))["checks"].toInteger() >= 1 ||
               daemon->state() == QProcess::NotRunning;
    };
    ASSERT_TRUE(testsupport::waitUntil(checked, untilTheRunEnds));
    daemon->terminate();
    ASSERT_TRUE(daemon->waitForFinished(untilTheRunEnds));
    const QByteArray log = daemon->readAllStandardError();
    EXPECT_TRUE(log.contains("the check could not run (")) << log.toStdString();
    EXPECT_FALSE(log.contains("Call log")) << log.toStdString();
    EXPECT_FALSE(log.contains("a browser that will not start")) << log.toStdString();
    EXPECT_EQ(linesNotTheWatchers(log).join(QLatin1Char('\n')).toStdString(), "") << log.toStdString();
    const std::optional<SchoolPlatformStatus> status = SchoolPlatformStatus::load();
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->connected);
    EXPECT_EQ(status->actionReason.toStdString(), "connector_stale");
}

// What a file the daemon reads may be instead of a small plain one.
enum class Unusable { fifo, linkToDevZero, sparse50MB };

// A mark at the start of the large file: nothing of it may reach what the daemon writes.
constexpr const char* refusedMark = "REFUSED-CONTENT";

void makeUnusable(const QString& path, Unusable kind) {
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    switch (kind) {
    case Unusable::fifo:
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
        break;
    case Unusable::linkToDevZero:
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)) << path.toStdString();
        break;
    case Unusable::sparse50MB: {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(R"({"sourceKey": "vendor:testportal", "note": ")") + refusedMark);
        ASSERT_TRUE(file.resize(50 * 1024 * 1024));
        break;
    }
    }
}

// Whether a process holds `path` open for reading as a FIFO: a writer's open that does not wait
// then finds a reader (which then reads an end of file and goes on).
bool fifoOpenedForReading(const QString& path) {
    const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) return false;
    struct stat info {};
    const bool fifo = ::fstat(writer, &info) == 0 && S_ISFIFO(info.st_mode);
    ::close(writer);
    return fifo;
}

// A FIFO, a link to /dev/zero or a sparse file of 50 MB in the place of a file the daemon reads
// (the status, the connection, the app's learning request, the kept cookies): the daemon never
// opens it for reading or reads it whole, goes on checking with bounded memory, logs its refusal
// once, writes a small status carrying nothing of it, and ends when the app stops it.
TEST_F(WatcherDaemonFiles, TheDaemonGoesOnPastFilesItCannotUse) {
    struct Case {
        const char* file;  // under the home folder
        const char* kindName;
        Unusable kind;
    };
    std::vector<Case> cases;
    for (const char* file : {".orvanta/school/status.json", ".orvanta/watcher/connection.json",
                             ".orvanta/school/learning.json",
                             ".orvanta/watcher/profiles/testportal/orvanta-cookies.json"}) {
        cases.push_back({file, "a FIFO", Unusable::fifo});
        cases.push_back({file, "a link to /dev/zero", Unusable::linkToDevZero});
        cases.push_back({file, "a sparse file of 50 MB", Unusable::sparse50MB});
    }
    for (const Case& c : cases) {
        const std::string name = std::string(c.file) + " as " + c.kindName;
        QDir(homePath(".orvanta")).removeRecursively();
        sharedService().clearRequests();
        saveConnection(m_portal.origin());
        const QString path = homePath(QLatin1String(c.file));
        ASSERT_NO_FATAL_FAILURE(makeUnusable(path, c.kind)) << name;

        bool opened = false;
        const Checked checked = checkUntil(3, [&] {
            opened = opened || (c.kind == Unusable::fifo && fifoOpenedForReading(path));
            return opened;
        });
        const QByteArray& log = checked.log;
        EXPECT_FALSE(opened) << name << ": the daemon opened the FIFO for reading";
        EXPECT_GE(checked.checks, 3) << name << ": " << log.toStdString();
        EXPECT_LT(checked.peakKiB, memoryBoundKiB) << name;
        EXPECT_TRUE(checked.endedOnSIGTERM) << name << ": " << log.toStdString();
        EXPECT_GE(sharedService().requests("POST", "/api/native/school/watcher/report").size(), 3U) << name;
        EXPECT_EQ(log.count(path.toUtf8() + " was not read"), 1) << name << ": " << log.toStdString();

        // Read only when it is a plain file: the test is no safer a reader than the daemon.
        const QFileInfo statusFile(SchoolPlatformStatus::filePath());
        const bool plainStatus = statusFile.isFile() && !statusFile.isSymLink();
        if (c.file != std::string_view(".orvanta/watcher/connection.json") || statusFile.exists() || statusFile.isSymLink()) {
            EXPECT_TRUE(plainStatus) << name;
        }
        if (plainStatus) {
            const QByteArray status = readFile(statusFile.filePath());
            EXPECT_LT(status.size(), 1024) << name << ": " << status.toStdString();
            EXPECT_FALSE(status.contains(refusedMark)) << name << ": " << status.toStdString();
            EXPECT_FALSE(status.contains('\0')) << name;
            EXPECT_TRUE(QJsonDocument::fromJson(status).isObject()) << name << ": " << status.toStdString();
        }
    }
}

// A previous status the daemon can read but did not write (keys of its own, another portal's):
// the next status is written from what the check knows, and only the time of the last success of
// the same portal is carried on.
TEST_F(WatcherDaemonFiles, ANewStatusCarriesOnlyTheLastSuccessOfTheSamePortal) {
    struct Case {
        const char* name;
        QString sourceKey;
        bool carried;
    };
    const std::vector<Case> cases{{"same portal", QStringLiteral("vendor:testportal"), true},
                                  {"another portal", QStringLiteral("vendor:otherportal"), false}};
    for (const Case& c : cases) {
        QDir(homePath(".orvanta")).removeRecursively();
        saveConnection(m_portal.origin());
        // The service no longer lists the connected portal: the check finds it not connected.
        listPlatform(QStringLiteral("otherportal"));
        writeFile(SchoolPlatformStatus::filePath(),
                  QJsonDocument(QJsonObject{{"sourceKey", c.sourceKey},
                                            {"platformLabel", "Old Portal"},
                                            {"schoolLabel", "Old School"},
                                            {"connected", true},
                                            {"syncMode", "browser"},
                                            {"actionReason", "none"},
                                            {"lastObservedAt", "2025-01-30T10:00:00.000Z"},
                                            {"lastSuccessAt", "2025-01-30T10:00:00.000Z"},
                                            {"studentNote", "my locker code"},
                                            {"extra", QJsonObject{{"token", "abc"}}}})
                      .toJson());
        EXPECT_EQ(signedInByReport(reportsOfTheFirstCheck()), std::vector<bool>{false}) << c.name;
        const QJsonObject status = readObject(SchoolPlatformStatus::filePath());
        std::set<QString> expected{QStringLiteral("sourceKey"),    QStringLiteral("platformLabel"),
                                   QStringLiteral("connected"),    QStringLiteral("syncMode"),
                                   QStringLiteral("actionReason"), QStringLiteral("lastObservedAt")};
        if (c.carried) expected.insert(QStringLiteral("lastSuccessAt"));
        const QStringList keys = status.keys();
        EXPECT_EQ(std::set<QString>(keys.begin(), keys.end()), expected)
            << c.name << ": " << QJsonDocument(status).toJson().toStdString();
        EXPECT_EQ(status["sourceKey"], "vendor:testportal") << c.name;
        EXPECT_EQ(status["platformLabel"], "Test Portal") << c.name;
        EXPECT_EQ(status["connected"], false) << c.name;
        if (c.carried) {
            EXPECT_EQ(status["lastSuccessAt"], "2025-01-30T10:00:00.000Z") << c.name;
        }
    }
}

// On a full disk, a portal that renews its sign-in cookie at each visit: neither the kept cookies
// nor the browser's own store can take the new value, and the daemon holds it for the next check,
// so the student stays signed in check after check. Once there is room again the kept cookies hold
// the portal's current value, and no write left a temporary file behind.
TEST_F(WatcherDaemonFiles, ARenewedSignInIsHeldWhileTheDiskIsFullAndKeptOnceThereIsRoom) {
    if (!testsupport::FullDisk::inChild()) return testsupport::FullDisk::runThisTestInChild();
    // A small file system of its own on ~/.orvanta, in the private mount namespace of this run.
    ASSERT_TRUE(testsupport::FullDisk::separateFileSystem()) << "a full disk needs a tmpfs of its own (root)";
    const QString orvanta = homePath(".orvanta");
    ASSERT_TRUE(QDir().mkpath(orvanta));
    ASSERT_EQ(QProcess::execute(QStringLiteral("mount"),
                                {"-t", "tmpfs", "-o", "size=128m,mode=0700", "tmpfs", orvanta}),
              0);
    const auto connected = portalConnectedByDiscovery(SignInCookie::renewedAtEachVisit);
    ASSERT_TRUE(connected) << m_watcher->lastDiscoveryFailure().toStdString();
    TestPortal& portal = *connected;

    // Every block of the file system taken.
    const QString fillerPath = orvanta + QStringLiteral("/filler");
    {
        QFile filler(fillerPath);
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(64 * 1024, 'f');
        while (filler.write(block) == block.size()) {
        }
        while (filler.write("f", 1) == 1) {
        }
    }
    const QString kept = orvanta + QStringLiteral("/watcher/profiles/testportal/orvanta-cookies.json");

    qputenv("ORVANTA_WATCHER_INTERVAL_MS", "100");
    sharedService().clearRequests();
    const auto reports = [] { return sharedService().requests("POST", "/api/native/school/watcher/report"); };
    m_session = QStringLiteral("session-abc");
    m_watcher->startIfAuthenticated();
    // The app starts it once it has its token; from then on, whether it ended.
    pid_t pid = 0;
    const auto ended = [&] {
        if (m_watcher->isDaemonRunning()) pid = static_cast<pid_t>(m_watcher->daemonProcessId());
        return pid != 0 && !m_watcher->isDaemonRunning();
    };
    // Checks while full: only their reports to the service tell that they ended.
    ASSERT_TRUE(testsupport::waitUntil([&] { return reports().size() >= 3 || ended(); }, untilTheRunEnds));
    // Chromium frees a little now and then (its own logs, locks and journals); what it frees is soon
    // taken again, and the writes of the checks meet a full disk.
    EXPECT_TRUE(readFile(orvanta + QStringLiteral("/watcher/daemon.log")).contains("no space left on device"));
    const int renewalsWhileFull = portal.renewals(0);

    ASSERT_TRUE(QFile::remove(fillerPath));
    const std::size_t whenThereWasRoom = reports().size();
    // A check that started once there was room has ended.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return reports().size() >= whenThereWasRoom + 2 || ended(); }, untilTheRunEnds));
    ASSERT_FALSE(ended()) << readFile(orvanta + QStringLiteral("/watcher/daemon.log")).toStdString();
    testsupport::await(m_watcher->stop());
    ASSERT_TRUE(testsupport::waitUntil([&] { return ::kill(pid, 0) != 0; }, untilTheRunEnds));
    const QByteArray log = readFile(orvanta + QStringLiteral("/watcher/daemon.log"));
    std::vector<bool> signedIn = signedInByReport(reports());
    EXPECT_EQ(signedIn, std::vector<bool>(signedIn.size(), true)) << log.toStdString();
    EXPECT_GE(renewalsWhileFull, 3) << "the portal renewed no sign-in while the disk was full";

    // The kept value is the one the portal now takes.
    EXPECT_TRUE(portal.isLive(keptSignIn())) << readFile(kept).toStdString();

    QStringList temporary;
    QDirIterator it(orvanta, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        if (entry.endsWith(QStringLiteral(".tmp"))) temporary << entry;
    }
    EXPECT_EQ(temporary, QStringList());
}

}  // namespace
