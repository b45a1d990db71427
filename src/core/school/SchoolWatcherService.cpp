/*
 * Builds the command, environment and log file for the watcher's node processes, and tears
 * everything down on sign-out or disconnect. A launch setup is produced only when both halves of
 * the runtime are on disk: the bundled folder with the script, and the installed "heavy" root with
 * node, its modules and the browsers. Teardown goes from local to remote: processes are ended
 * first, then the tokens are revoked with the session they belonged to, and only then are the
 * saved files deleted. The stop epoch and the list of runs are shared state that must be settled
 * before the first suspension.
 */
#include "school/SchoolWatcherService.h"

#include "appcore/KeyStore.h"
#include "appcore/ServiceBaseURL.h"
#include "platform/ChildProcess.h"
#include "school/SchoolFiles.h"
#include "school/SchoolPlatformStatus.h"
#include "school/WatcherRuntimeInstaller.h"
#include "school/WatcherTimers.h"
#include "school/WatcherToken.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace {

using namespace std::chrono_literals;

constexpr qint64 logLimit = 5'000'000;
constexpr auto revokeLimit = 2s;

// The launch kind has no fixed text, because the constructor uses the failure text it was given
// instead. Without a default label, compilers that check switches over enums can point out a newly
// added kind.
QString describe(SchoolWatcherError::Kind kind) {
    switch (kind) {
        case SchoolWatcherError::Kind::runtimeMissing:
            return QStringLiteral("The bundled school-platform runtime is unavailable.");
        case SchoolWatcherError::Kind::invalidPlatform:
            return QStringLiteral("The school platform id is invalid.");
        case SchoolWatcherError::Kind::invalidLoginURL:
            return QStringLiteral("School sign-in must use a secure HTTPS URL.");
        case SchoolWatcherError::Kind::connectionMissing:
            return QStringLiteral("No saved school connection is available on this computer.");
        case SchoolWatcherError::Kind::browserOpenFailed:
            return QStringLiteral("The school portal could not be opened in your browser.");
        case SchoolWatcherError::Kind::discoveryRunning:
            return QStringLiteral(
                "School sign-in is already open in a browser window. Finish it there, or close that "
                "window, then connect your school again.");
        case SchoolWatcherError::Kind::signInRunning:
            return QStringLiteral(
                "A school portal sign-in is already open in a browser window. Finish it there, or close "
                "that window, then connect your school again.");
        case SchoolWatcherError::Kind::launch:
            return {};
    }
    return {};
}

}  // namespace

// m_what is built from m_description, so this relies on the header declaring m_description first.
// Keeping the converted string as a member leaves the pointer from what() valid as long as the
// exception lives.
SchoolWatcherError::SchoolWatcherError(Kind kind, QString launchFailure)
    : m_kind(kind),
      m_description(kind == Kind::launch ? std::move(launchFailure) : describe(kind)),
      m_what(m_description.toStdString()) {}

SchoolWatcherService::Collaborators SchoolWatcherService::Collaborators::live() {
    Collaborators c;
    c.loadSessionToken = [] { return KeyStore::loadSessionToken(); };
    c.ensureRuntimeInstalled = [] { WatcherRuntimeInstaller::shared().ensureInstalled(); };
    c.timers = WatcherTimers::real();
    return c;
}

SchoolWatcherService& SchoolWatcherService::shared() {
    // Allocated once and not deleted, so the destructor does not run at exit; processes have to be
    // ended through stop(). As a QObject, the service belongs to the thread that makes the first
    // call.
    static auto* service = new SchoolWatcherService(Collaborators::live());
    return *service;
}

SchoolWatcherService::SchoolWatcherService(Collaborators collaborators, QObject* parent)
    : QObject(parent), m_collaborators(std::move(collaborators)) {}

SchoolWatcherService::~SchoolWatcherService() = default;

QString SchoolWatcherService::option(const char* name, const QString& value) {
    // Both values go into one arg() call, which fills the markers in a single pass. A value such
    // as "a%20b" therefore stays intact, where chained calls could take its "%20" for another
    // marker.
    return QStringLiteral("--%1=%2").arg(QLatin1String(name), value);
}

QString SchoolWatcherService::baseURL() {
    return ServiceBaseURL::resolved();
}

bool SchoolWatcherService::isDaemonRunning() const {
    return m_daemon && m_daemon->isRunning();
}

qint64 SchoolWatcherService::daemonProcessId() const {
    return isDaemonRunning() ? m_daemon->processId() : 0;
}

void SchoolWatcherService::setProblem(const QString& problem) {
    // Repeated reports of the same problem emit nothing, and the new text is stored before the
    // signal so that slots read the current value.
    if (problem == m_problem) return;
    m_problem = problem;
    emit problemChanged();
}

QCoro::Task<void> SchoolWatcherService::stop() {
    // Copied before the teardown and the suspension below, so the revocation uses the session the
    // daemon was started for. The stored session is asked for only when no daemon session is
    // remembered.
    std::optional<QString> session = m_daemonSessionToken;
    if (!session) session = m_collaborators.loadSessionToken();
    // Raised before anything is ended, so a handler set off by the ending already sees the new
    // epoch.
    ++m_stopEpoch;
    stopDaemon();
    setProblem({});
    for (const QPointer<platform::ChildProcess>& run : m_loginProcesses) {
        if (!run || !run->isRunning()) continue;
        // Ended on purpose (sign-out, disconnect, quit): nothing to tell the student.
        run->setProperty("stopped", true);
        // The "stopped" mark is already set here, so whatever handles the end of the run can tell
        // it from a failure.
        run->terminate();
    }
    // The entries are non-owning pointers: clearing the list deletes no process, but
    // runningRunCount() is 0 before the wait for the service begins.
    m_loginProcesses.clear();
    // Only a non-empty token without the watcher prefix is used to revoke; otherwise the task ends
    // without a request.
    if (session && !session->isEmpty() && !WatcherToken::hasPrefix(*session)) {
        QCoro::Task<void> revoking = WatcherToken::revokeWatcherTokens(*session, revokeLimit);
        co_await std::move(revoking);
    }
}

std::optional<QString> SchoolWatcherService::scriptPath() const {
    const QString script = WatcherRuntimeInstaller::bundledRoot() + QStringLiteral("/watcher-daemon.cjs");
    if (!QFileInfo(script).isFile()) return std::nullopt;
    return script;
}

bool SchoolWatcherService::isRuntimeAvailable() const {
    const std::optional<QString> root = WatcherRuntimeInstaller::currentHeavyRoot();
    if (!root || !QFileInfo(WatcherRuntimeInstaller::bundledRoot()).isDir()) return false;
    const QFileInfo node(*root + QStringLiteral("/node/bin/node"));
    return node.isFile() && node.isExecutable() && scriptPath();
}

std::optional<platform::ChildProcess::Setup> SchoolWatcherService::makeProcess(QStringList arguments) {
    if (!isRuntimeAvailable()) {
        // The launch is not queued: the caller gets nothing and has to ask again once the runtime
        // is there.
        m_collaborators.ensureRuntimeInstalled();
        return std::nullopt;
    }
    const std::optional<QString> root = WatcherRuntimeInstaller::currentHeavyRoot();
    if (!root) return std::nullopt;
    platform::ChildProcess::Setup setup;
    setup.program = *root + QStringLiteral("/node/bin/node");
    setup.arguments = std::move(arguments);
    // Starts from the app's own environment, so variables set for the app reach the child unless
    // they are overridden below.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PLAYWRIGHT_BROWSERS_PATH"), *root + QStringLiteral("/browsers"));
    environment.insert(QStringLiteral("NODE_PATH"), *root + QStringLiteral("/node_modules"));
    environment.insert(QStringLiteral("ORVANTA_DESKTOP_BUNDLED"), QStringLiteral("1"));
    const QFileInfo repair(WatcherRuntimeInstaller::bundledRoot() + QStringLiteral("/scrapling-repair"));
    if (repair.isFile() && repair.isExecutable()) {
        environment.insert(QStringLiteral("ORVANTA_SCRAPLING_HELPER"), repair.filePath());
    } else {
        // Without this, a value inherited from the app's environment would reach the child
        // although no usable bundled helper exists.
        environment.remove(QStringLiteral("ORVANTA_SCRAPLING_HELPER"));
    }
    setup.environment = environment;
    const QString log = watcherLogPath();
    // An unusable log does not prevent the launch; the output is dropped instead.
    setup.output = log.isEmpty() ? platform::ChildProcess::Output::discard
                                 : platform::ChildProcess::Output::appendToFile;
    setup.outputFile = log;
    setup.killGrace = m_collaborators.killGrace;
    return setup;
}

std::chrono::milliseconds SchoolWatcherService::reportWatchdogPeriod() {
    bool number = false;
    const qint64 interval = qEnvironmentVariable("ORVANTA_WATCHER_INTERVAL_MS").toLongLong(&number);
    // With 60000 in the variable the result is 1 + 10 = 11 minutes. Unset, not a number, zero or
    // negative falls back to 15 + 10 = 25 minutes.
    const std::chrono::milliseconds checks =
        number && interval > 0 ? std::chrono::milliseconds(interval) : std::chrono::minutes(15);
    return checks + std::chrono::minutes(10);
}

QString SchoolWatcherService::watcherLogPath() {
    // Through a link the log, which names the student's school, would land wherever it points.
    for (const QString& folder : {SchoolFiles::orvantaFolder(), SchoolFiles::watcherFolder()}) {
        if (QFileInfo(folder).isSymLink()) return {};
    }
    const QString folder = SchoolFiles::watcherFolder();
    if (!SchoolFiles::makePrivateFolder(folder)) return {};
    const QString path = folder + QStringLiteral("/daemon.log");
    const QFileInfo info(path);
    // Exactly 5,000,000 bytes is still kept. Once the file is removed, the block below creates a
    // new one; an existing smaller file is returned as it is, with its permissions unchanged.
    if (info.exists() && info.size() > logLimit) QFile::remove(path);
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        // Made owner-only before any process writes to it: the log may name the student's school.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return {};
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    return path;
}

QCoro::Task<void> SchoolWatcherService::disconnectSchool() {
    QCoro::Task<void> stopping = stop();
    // The files go only after stop() has finished, so the processes have been told to end before
    // their data is deleted. A file that is already missing is no error.
    co_await std::move(stopping);
    QFile::remove(SchoolPlatformConnection::filePath());
    QFile::remove(SchoolPlatformStatus::filePath());
    QFile::remove(SchoolLearningRequest::filePath());
}
