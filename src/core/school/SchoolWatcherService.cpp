#include "school/SchoolWatcherService.h"

#include "appcore/KeyStore.h"
#include "appcore/ServiceBaseURL.h"
#include "common/Clock.h"
#include "platform/ChildProcess.h"
#include "school/SchoolFiles.h"
#include "school/SchoolPlatformStatus.h"
#include "school/WatcherRuntimeInstaller.h"
#include "school/WatcherTimers.h"
#include "school/WatcherToken.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

constexpr qint64 logLimit = 5'000'000;
constexpr auto stabilityPeriod = 60s;
constexpr auto revokeLimit = 2s;
constexpr int maxRestartAttempt = 5;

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
                "window and try again.");
        case SchoolWatcherError::Kind::launch:
            return {};
    }
    return {};
}

QString option(const char* name, const QString& value) {
    return QStringLiteral("--%1=%2").arg(QLatin1String(name), value);
}

}  // namespace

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
    static auto* service = new SchoolWatcherService(Collaborators::live());
    return *service;
}

SchoolWatcherService::SchoolWatcherService(Collaborators collaborators, QObject* parent)
    : QObject(parent), m_collaborators(std::move(collaborators)) {}

SchoolWatcherService::~SchoolWatcherService() = default;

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
    if (problem == m_problem) return;
    m_problem = problem;
    emit problemChanged();
}

void SchoolWatcherService::startIfAuthenticated() {
    const std::optional<QString> session = m_collaborators.loadSessionToken();
    if (!session || session->isEmpty()) return;
    sync(*session, false);
}

void SchoolWatcherService::restartWithCurrentSession() {
    const std::optional<QString> session = m_collaborators.loadSessionToken();
    if (!session || session->isEmpty()) {
        ++m_stopEpoch;
        stopDaemon();
        setProblem({});
        return;
    }
    sync(*session, false);
}

std::chrono::milliseconds SchoolWatcherService::mintRetryDelay(int failures) {
    if (failures <= 1) return 2s;
    if (failures == 2) return 5s;
    // 10 s, 20 s, 40 s, … capped at five minutes.
    const int doublings = std::min(failures - 3, 5);
    return std::min<std::chrono::milliseconds>(10s * (1 << doublings), 300s);
}

QCoro::Task<void> SchoolWatcherService::sync(QString sessionToken, bool fromRestartTimer,
                                             bool fromMintRetry) {
    // A sign-in run owns the portal's browser profile; its end syncs again.
    const auto settled = [this, &sessionToken] {
        return !m_loginProcesses.empty() || (isDaemonRunning() && m_daemonSessionToken == sessionToken);
    };
    if (settled()) co_return;
    QPointer<SchoolWatcherService> self(this);
    const int epoch = m_stopEpoch;
    if (!fromMintRetry) {
        m_mintFailures = 0;
        m_mintRetryTimer.reset();
    }
    QCoro::Task<WatcherToken::MintResult> minting = WatcherToken::mintWatcherToken(sessionToken);
    const WatcherToken::MintResult minted = co_await std::move(minting);
    if (!self || epoch != m_stopEpoch || settled()) co_return;

    stopDaemon();
    if (!fromRestartTimer) m_daemonRestartAttempt = 0;
    if (minted.kind == WatcherToken::MintResult::Kind::failed) {
        // Handing the session token to the daemon is only for a service without watcher tokens.
        SchoolPlatformStatus::markStatusStale();
        setProblem(QStringLiteral(
            "The school connection is off: Orvanta could not be reached. It tries again by itself."));
        scheduleMintRetry(fromRestartTimer);
        co_return;
    }
    m_mintFailures = 0;
    setProblem({});
    m_daemonSessionToken = sessionToken;
    start(minted.kind == WatcherToken::MintResult::Kind::minted ? minted.token : sessionToken);
}

void SchoolWatcherService::start(const QString& token) {
    const std::optional<QString> script = scriptPath();
    std::optional<platform::ChildProcess::Setup> setup;
    if (script) {
        setup = makeProcess({*script, QStringLiteral("--token-stdin"), option("base-url", baseURL())});
    } else {
        m_collaborators.ensureRuntimeInstalled();
    }
    SchoolPlatformStatus::markStatusStale();
    if (!setup) return;
    setup->standardInput = (token + QLatin1Char('\n')).toUtf8();
    auto* raw = new platform::ChildProcess(std::move(*setup), this);
    const int generation = m_daemonGeneration;
    connect(raw, &platform::ChildProcess::finished, this,
            [this, raw, generation, token] { onDaemonFinished(raw, generation, token); });
    if (raw->start()) {
        raw->deleteLater();
        return;
    }
    m_daemon = raw;
    m_daemonToken = token;
    emit daemonChanged();

    m_stabilityTimer = std::make_unique<QObject>();
    m_collaborators.timers->schedule(
        stabilityPeriod, m_stabilityTimer.get(), [this, process = QPointer(raw), token] {
            if (process && m_daemon == process && process->isRunning() && m_daemonToken == token) {
                m_daemonRestartAttempt = 0;
            }
        });
}

void SchoolWatcherService::scheduleMintRetry(bool fromRestartTimer) {
    ++m_mintFailures;
    // Cancelled by stopDaemon(): a stop, a sign-in run, or another sync that starts a daemon.
    m_mintRetryTimer = std::make_unique<QObject>();
    const int generation = m_daemonGeneration;
    m_collaborators.timers->schedule(
        mintRetryDelay(m_mintFailures), m_mintRetryTimer.get(), [this, generation, fromRestartTimer] {
            if (generation != m_daemonGeneration || m_daemon || !m_loginProcesses.empty()) return;
            const std::optional<QString> session = m_collaborators.loadSessionToken();
            if (!session || session->isEmpty()) {
                stopDaemon();
                setProblem({});
                return;
            }
            sync(*session, fromRestartTimer, true);
        });
}

void SchoolWatcherService::onDaemonFinished(platform::ChildProcess* process, int generation,
                                            const QString& token) {
    process->deleteLater();
    if (m_daemon != process) return;
    m_daemon = nullptr;
    m_stabilityTimer.reset();
    emit daemonChanged();
    if (generation != m_daemonGeneration) return;
    if (m_daemonToken != token) return;
    if (!m_loginProcesses.empty()) return;
    SchoolPlatformStatus::markStatusStale();
    scheduleDaemonRestart();
}

void SchoolWatcherService::scheduleDaemonRestart() {
    if (m_daemonRestartAttempt > maxRestartAttempt) return;
    const std::chrono::milliseconds delay = std::chrono::seconds(1 << m_daemonRestartAttempt);
    ++m_daemonRestartAttempt;
    m_restartTimer = std::make_unique<QObject>();
    const int generation = m_daemonGeneration;
    m_collaborators.timers->schedule(delay, m_restartTimer.get(), [this, generation] {
        if (generation != m_daemonGeneration || m_daemon || !m_loginProcesses.empty()) return;
        const std::optional<QString> session = m_collaborators.loadSessionToken();
        if (!session || session->isEmpty()) {
            stopDaemon();
            return;
        }
        sync(*session, true);
    });
}

void SchoolWatcherService::stopDaemon() {
    ++m_daemonGeneration;
    m_restartTimer.reset();
    m_stabilityTimer.reset();
    m_mintRetryTimer.reset();
    if (m_daemon && m_daemon->isRunning()) m_daemon->terminate();
    const bool had = m_daemon;
    m_daemon = nullptr;
    m_daemonToken.reset();
    m_daemonSessionToken.reset();
    if (had) emit daemonChanged();
}

QCoro::Task<void> SchoolWatcherService::stop() {
    std::optional<QString> session = m_daemonSessionToken;
    if (!session) session = m_collaborators.loadSessionToken();
    ++m_stopEpoch;
    stopDaemon();
    setProblem({});
    for (const QPointer<platform::ChildProcess>& run : m_loginProcesses) {
        if (!run || !run->isRunning()) continue;
        // Ended on purpose (sign-out, disconnect, quit): nothing to tell the student.
        run->setProperty("stopped", true);
        run->terminate();
    }
    m_loginProcesses.clear();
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
        m_collaborators.ensureRuntimeInstalled();
        return std::nullopt;
    }
    const std::optional<QString> root = WatcherRuntimeInstaller::currentHeavyRoot();
    if (!root) return std::nullopt;
    platform::ChildProcess::Setup setup;
    setup.program = *root + QStringLiteral("/node/bin/node");
    setup.arguments = std::move(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PLAYWRIGHT_BROWSERS_PATH"), *root + QStringLiteral("/browsers"));
    environment.insert(QStringLiteral("NODE_PATH"), *root + QStringLiteral("/node_modules"));
    environment.insert(QStringLiteral("ORVANTA_DESKTOP_BUNDLED"), QStringLiteral("1"));
    const QFileInfo repair(WatcherRuntimeInstaller::bundledRoot() + QStringLiteral("/scrapling-repair"));
    if (repair.isFile() && repair.isExecutable()) {
        environment.insert(QStringLiteral("ORVANTA_SCRAPLING_HELPER"), repair.filePath());
    } else {
        environment.remove(QStringLiteral("ORVANTA_SCRAPLING_HELPER"));
    }
    setup.environment = environment;
    const QString log = watcherLogPath();
    setup.output = log.isEmpty() ? platform::ChildProcess::Output::discard
                                 : platform::ChildProcess::Output::appendToFile;
    setup.outputFile = log;
    setup.killGrace = m_collaborators.killGrace;
    return setup;
}

QString SchoolWatcherService::watcherLogPath() {
    const QString folder = SchoolFiles::watcherFolder();
    if (!SchoolFiles::makePrivateFolder(folder)) return {};
    const QString path = folder + QStringLiteral("/daemon.log");
    const QFileInfo info(path);
    if (info.exists() && info.size() > logLimit) QFile::remove(path);
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        // Made owner-only before any process writes to it: the log may name the student's school.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return {};
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    return path;
}

platform::ChildProcess* SchoolWatcherService::launchRun(platform::ChildProcess::Setup setup,
                                                        std::function<void(platform::ChildProcess*)> onEnd) {
    auto* raw = new platform::ChildProcess(std::move(setup), this);
    if (const std::optional<QString> failure = raw->start()) {
        delete raw;
        throw SchoolWatcherError(SchoolWatcherError::Kind::launch, *failure);
    }
    const int epoch = m_stopEpoch;
    connect(raw, &platform::ChildProcess::finished, this, [this, raw, epoch, onEnd = std::move(onEnd)] {
        raw->deleteLater();
        std::erase_if(m_loginProcesses,
                      [raw](const QPointer<platform::ChildProcess>& p) { return p == raw; });
        if (m_daemon == raw) {
            m_daemon = nullptr;
            m_daemonToken.reset();
            emit daemonChanged();
        }
        // A run ended by stop() (sign-out, disconnect, quit) does not bring the daemon back.
        if (epoch == m_stopEpoch) restartWithCurrentSession();
        onEnd(raw);
    });
    m_collaborators.timers->schedule(m_collaborators.runTimeout, raw, [raw] {
        raw->setProperty("timedOut", true);
        raw->terminate();
    });
    m_loginProcesses.emplace_back(raw);
    return raw;
}

void SchoolWatcherService::runLogin(const QString& platformId, const QString& label, const QUrl& url,
                                    const QString& profileKey, std::function<void()> onFinished) {
    std::optional<QString> handOver;
    if (m_daemonToken && WatcherToken::hasPrefix(*m_daemonToken)) handOver = m_daemonToken;
    const std::optional<QString> script = scriptPath();
    QStringList arguments{script.value_or(QString()),
                          option("login", platformId),
                          option("label", label),
                          option("url", url.toString(QUrl::FullyEncoded)),
                          option("profile-key", profileKey),
                          option("base-url", baseURL())};
    if (handOver) arguments << QStringLiteral("--token-stdin");
    std::optional<platform::ChildProcess::Setup> setup = script ? makeProcess(arguments) : std::nullopt;
    if (!script) m_collaborators.ensureRuntimeInstalled();
    if (!setup) throw SchoolWatcherError(SchoolWatcherError::Kind::runtimeMissing);
    stopDaemon();
    if (handOver) setup->standardInput = (*handOver + QLatin1Char('\n')).toUtf8();
    platform::ChildProcess* raw = launchRun(
        std::move(*setup), [onFinished = std::move(onFinished)](platform::ChildProcess*) { onFinished(); });
    if (handOver) {
        m_daemon = raw;
        m_daemonToken = handOver;
        emit daemonChanged();
    }
}

void SchoolWatcherService::validateSchoolURL(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    const bool secure = scheme == QLatin1String("https") && !host.isEmpty();
    const bool local = scheme == QLatin1String("http") &&
                       (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1"));
    if ((!secure && !local) || !url.userName().isEmpty() || !url.password().isEmpty()) {
        throw SchoolWatcherError(SchoolWatcherError::Kind::invalidLoginURL);
    }
}

QString SchoolWatcherService::normalizedPlatformID(const QString& text) {
    static const QString allowed = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789_-");
    const QString lower = text.trimmed().toLower();
    QString result;
    bool lastWasOther = false;
    for (const char32_t scalar : lower.toUcs4()) {
        const bool ok = scalar < 0x80 && allowed.contains(QChar(static_cast<char16_t>(scalar)));
        if (ok) {
            result += QChar(static_cast<char16_t>(scalar));
        } else if (!lastWasOther) {
            result += QLatin1Char('-');
        }
        lastWasOther = !ok;
        if (result.size() > 79) break;
    }
    while (result.startsWith(QLatin1Char('-'))) result.remove(0, 1);
    while (result.endsWith(QLatin1Char('-'))) result.chop(1);
    return result;
}

std::optional<SchoolPlatformConnection> SchoolWatcherService::parseDiscoveryOutput(const QString& output) {
    static const QRegularExpression breaks(
        QStringLiteral("\\r\\n|[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    const QStringList lines = output.split(breaks, Qt::SkipEmptyParts);
    const QString marker = QStringLiteral("ORVANTA_SCHOOL_CONNECTED\t");
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->startsWith(marker)) continue;
        const QJsonDocument document = QJsonDocument::fromJson(line->mid(marker.size()).toUtf8());
        try {
            return SchoolPlatformConnection::decode(document.object());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QString SchoolWatcherService::discoveryFailure(const QString& output, bool exitedWithSuccess, bool timedOut) {
    if (timedOut) return QStringLiteral("School sign-in took too long and was stopped. Try again.");
    static const QRegularExpression failureLine(QStringLiteral("^ORVANTA_SCHOOL_FAILED\\t([a-z_]+)$"),
                                                QRegularExpression::MultilineOption);
    QString code;
    for (auto found = failureLine.globalMatch(output); found.hasNext();) code = found.next().captured(1);
    if (code == QLatin1String("platforms_unavailable")) {
        return QStringLiteral("Orvanta could not load the list of school portals. Try again in a moment.");
    }
    if (code == QLatin1String("no_start_page")) {
        return QStringLiteral("Orvanta has no school portal to open yet. Try again later.");
    }
    if (code == QLatin1String("invalid_platform")) {
        return QStringLiteral("Orvanta named a school portal this computer cannot use.");
    }
    if (code == QLatin1String("not_signed_in")) {
        return QStringLiteral("The browser closed before a signed-in school portal was seen.");
    }
    if (code == QLatin1String("unsafe_folder")) {
        return QStringLiteral(
            "A folder Orvanta keeps school sign-ins in (inside .orvanta in your home folder) is a link "
            "or a file, so nothing was changed. Make it a plain folder and try again.");
    }
    if (!code.isEmpty() || !exitedWithSuccess) {
        return QStringLiteral("School sign-in ended with an error. Try again.");
    }
    return QStringLiteral("School sign-in ended without a connection.");
}

void SchoolWatcherService::openDiscovery(
    std::function<void(std::optional<SchoolPlatformConnection>)> onFinished) {
    // Both runs would sign in with the one discovery profile, which a browser holds alone.
    const bool discovering = std::any_of(m_loginProcesses.begin(), m_loginProcesses.end(),
                                         [](const QPointer<platform::ChildProcess>& run) {
                                             return run && run->property("discovery").toBool();
                                         });
    if (discovering) throw SchoolWatcherError(SchoolWatcherError::Kind::discoveryRunning);
    const std::optional<QString> script = scriptPath();
    std::optional<platform::ChildProcess::Setup> setup =
        script ? makeProcess({*script, QStringLiteral("--discover"), option("base-url", baseURL())})
               : std::nullopt;
    if (!script) m_collaborators.ensureRuntimeInstalled();
    if (!setup) throw SchoolWatcherError(SchoolWatcherError::Kind::runtimeMissing);
    stopDaemon();
    // Read as it comes and capped, so a chatty run never stalls on a full pipe.
    setup->output = platform::ChildProcess::Output::capture;
    platform::ChildProcess* discovery =
        launchRun(std::move(*setup), [this, onFinished = std::move(onFinished)](platform::ChildProcess* run) {
            const QString output = QString::fromUtf8(run->capturedOutput());
            std::optional<SchoolPlatformConnection> connection = parseDiscoveryOutput(output);
            m_lastDiscoveryFailure.clear();
            if (!connection && !run->property("stopped").toBool()) {
                m_lastDiscoveryFailure =
                    discoveryFailure(output, run->exitedWithSuccess(), run->property("timedOut").toBool());
            }
            onFinished(std::move(connection));
        });
    discovery->setProperty("discovery", true);
}

void SchoolWatcherService::openLogin(const QString& platform, const QUrl& loginURL,
                                     std::function<void()> onFinished) {
    validateSchoolURL(loginURL);
    const QString id = normalizedPlatformID(platform);
    if (id.isEmpty()) throw SchoolWatcherError(SchoolWatcherError::Kind::invalidPlatform);
    runLogin(id, platform, loginURL, id, std::move(onFinished));
}

namespace {

std::pair<SchoolPlatformConnection, QUrl> savedConnection() {
    const std::optional<SchoolPlatformConnection> connection = SchoolPlatformConnection::load();
    if (!connection) throw SchoolWatcherError(SchoolWatcherError::Kind::connectionMissing);
    const QUrl origin(connection->origin, QUrl::StrictMode);
    if (!origin.isValid() || origin.isEmpty())
        throw SchoolWatcherError(SchoolWatcherError::Kind::connectionMissing);
    SchoolWatcherService::validateSchoolURL(origin);
    return {*connection, origin};
}

}  // namespace

void SchoolWatcherService::openReconnect(std::function<void()> onFinished) {
    const auto [connection, origin] = savedConnection();
    runLogin(connection.platformId, connection.platformLabel, origin, connection.profileKey,
             std::move(onFinished));
}

void SchoolWatcherService::openLearning() {
    const auto [connection, origin] = savedConnection();
    const QJsonObject request =
        SchoolLearningRequest::make(connection, SchoolPlatformStatus::load(), common::Clock::now());
    if (!SchoolFiles::writePrivateFile(SchoolLearningRequest::filePath(),
                                       QJsonDocument(request).toJson(QJsonDocument::Indented))) {
        throw SchoolWatcherError(SchoolWatcherError::Kind::launch,
                                 QStringLiteral("The learning request could not be saved."));
    }
    if (!QDesktopServices::openUrl(origin))
        throw SchoolWatcherError(SchoolWatcherError::Kind::browserOpenFailed);
}

QCoro::Task<void> SchoolWatcherService::disconnectSchool() {
    QCoro::Task<void> stopping = stop();
    co_await std::move(stopping);
    QFile::remove(SchoolPlatformConnection::filePath());
    QFile::remove(SchoolPlatformStatus::filePath());
    QFile::remove(SchoolLearningRequest::filePath());
}
