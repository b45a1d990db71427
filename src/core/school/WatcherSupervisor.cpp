// The school watcher's daemon: its start with a fresh watcher token, the restarts after it ends and
// the retries of a failed mint.
#include "school/SchoolWatcherService.h"

#include "common/LogCategories.h"
#include "school/SchoolFiles.h"
#include "school/SchoolPlatformStatus.h"
#include "school/WatcherTimers.h"
#include "school/WatcherToken.h"

#include <algorithm>

namespace {

using namespace std::chrono_literals;

// A daemon that has run this long gets its restart count set back to zero.
constexpr auto stabilityPeriod = 60s;
constexpr int maxRestartAttempt = 5;
// The heartbeat holds a process id and a count.
constexpr qint64 maximumHeartbeatBytes = 64 * 1024;

// How many checks the daemon with this process id has told of in watcher/heartbeat.json; none
// when the file is missing, unreadable or another process's.
std::optional<qint64> reportedChecks(qint64 processId) {
    const std::optional<QJsonObject> heartbeat = SchoolFiles::readObject(
        SchoolFiles::watcherFolder() + QStringLiteral("/heartbeat.json"), maximumHeartbeatBytes);
    if (!heartbeat) return std::nullopt;
    const QJsonValue pid = heartbeat->value(QStringLiteral("pid"));
    const QJsonValue checks = heartbeat->value(QStringLiteral("checks"));
    // The file may still be that of an earlier daemon, so its count is used only if the process id
    // matches. A pid that is not a whole number becomes -1 and so does not match.
    if (!pid.isDouble() || !checks.isDouble() || pid.toInteger(-1) != processId) return std::nullopt;
    return checks.toInteger();
}

}  // namespace

// Without a session this leaves everything as it is, unlike restartWithCurrentSession(), which
// then stops the daemon.
void SchoolWatcherService::startIfAuthenticated() {
    const std::optional<QString> session = m_collaborators.loadSessionToken();
    if (!session || session->isEmpty()) return;
    sync(*session, false);
}

void SchoolWatcherService::restartWithCurrentSession() {
    const std::optional<QString> session = m_collaborators.loadSessionToken();
    if (!session || session->isEmpty()) {
        // Makes a sync() that is still waiting for its token give up when it resumes. stopDaemon()
        // alone would not, as it raises only the generation, which sync() does not compare.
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
    // The eighth failure gives 5 doublings, 320 s, cut to 300 s. Limiting the doublings also keeps
    // the shift small however long the failures go on.
    return std::min<std::chrono::milliseconds>(10s * (1 << doublings), 300s);
}

// Mints a token and then replaces the daemon; the old one keeps running until the mint has ended.
// fromRestartTimer preserves the restart back-off and fromMintRetry the count of failed mints; a
// call with neither starts both afresh.
QCoro::Task<void> SchoolWatcherService::sync(QString sessionToken, bool fromRestartTimer,
                                             bool fromMintRetry) {
    // A sign-in run owns the portal's browser profile; its end syncs again.
    const auto settled = [this, &sessionToken] {
        return !m_loginProcesses.empty() || (isDaemonRunning() && m_daemonSessionToken == sessionToken);
    };
    if (settled()) co_return;
    QPointer<SchoolWatcherService> self(this);
    // Taken before the wait, to be compared after it.
    const int epoch = m_stopEpoch;
    if (!fromMintRetry) {
        m_mintFailures = 0;
        m_mintRetryTimer.reset();
    }
    QCoro::Task<WatcherToken::MintResult> minting = WatcherToken::mintWatcherToken(sessionToken);
    const WatcherToken::MintResult minted = co_await std::move(minting);
    // Much can change during the mint: the service may be gone, a stop requested, a sign-in begun,
    // or another sync() may have started a daemon for this session. self comes first because the
    // other tests read members.
    if (!self || epoch != m_stopEpoch || settled()) co_return;

    // Has to come before the lines below: it clears m_daemonSessionToken, cancels the mint retry
    // timer and raises the generation that a new retry records.
    stopDaemon();
    if (!fromRestartTimer) m_daemonRestartAttempt = 0;
    if (minted.kind == WatcherToken::MintResult::Kind::failed) {
        // Handing the session token to the daemon is only for a service without watcher tokens.
        SchoolPlatformStatus::markStatusStale();
        setProblem(QStringLiteral(
            "The school connection is off: Orvanta could not be reached. It tries again by itself."));
        // The flag travels with the retry, so a mint that fails during a restart does not reset
        // the restart back-off.
        scheduleMintRetry(fromRestartTimer);
        co_return;
    }
    m_mintFailures = 0;
    setProblem({});
    m_daemonSessionToken = sessionToken;
    // When the service has no watcher tokens, the daemon gets the session token itself.
    start(minted.kind == WatcherToken::MintResult::Kind::minted ? minted.token : sessionToken);
}

// Launches the daemon and arms its two timers. Without a script it asks for the runtime to be
// installed and returns with no daemon.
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
    // The token goes in as one line on standard input, which keeps it out of the argument list
    // that other processes can read.
    setup->standardInput = (token + QLatin1Char('\n')).toUtf8();
    auto* raw = new platform::ChildProcess(std::move(*setup), this);
    const int generation = m_daemonGeneration;
    connect(raw, &platform::ChildProcess::finished, this,
            [this, raw, generation, token] { onDaemonFinished(raw, generation, token); });
    // A true result is treated as a failed launch: m_daemon stays null and no restart is
    // scheduled.
    if (raw->start()) {
        raw->deleteLater();
        return;
    }
    m_daemon = raw;
    m_daemonToken = token;
    emit daemonChanged();

    m_reportWatchdog = std::make_unique<QObject>();
    // Starts with no count seen, so the first heartbeat counts as progress, even at 0 checks.
    watchReports(raw, std::nullopt);

    m_stabilityTimer = std::make_unique<QObject>();
    m_collaborators.timers->schedule(
        stabilityPeriod, m_stabilityTimer.get(), [this, process = QPointer(raw), token] {
            // Only the same process with the same token earns the reset. Its next unexpected end
            // is then followed by a restart after 1 s.
            if (process && m_daemon == process && process->isRunning() && m_daemonToken == token) {
                m_daemonRestartAttempt = 0;
            }
        });
}

void SchoolWatcherService::scheduleMintRetry(bool fromRestartTimer) {
    // Counted before the delay is worked out: the first failure asks for mintRetryDelay(1), 2 s.
    ++m_mintFailures;
    // Cancelled by stopDaemon(): a stop, a sign-in run, or another sync that starts a daemon.
    m_mintRetryTimer = std::make_unique<QObject>();
    const int generation = m_daemonGeneration;
    m_collaborators.timers->schedule(
        mintRetryDelay(m_mintFailures), m_mintRetryTimer.get(), [this, generation, fromRestartTimer] {
            if (generation != m_daemonGeneration || m_daemon || !m_loginProcesses.empty()) return;
            // The session is read again, as it may have changed or ended during the delay. Without
            // one there is nothing to retry, and the problem text is cleared.
            const std::optional<QString> session = m_collaborators.loadSessionToken();
            if (!session || session->isEmpty()) {
                stopDaemon();
                setProblem({});
                return;
            }
            sync(*session, fromRestartTimer, true);
        });
}

// Looks once per period and re-arms itself with the count it found. If 7 was seen and the file
// says 9, it goes on with 9; if it still says 9 next time, or cannot be read, the process is
// terminated.
void SchoolWatcherService::watchReports(QPointer<platform::ChildProcess> process,
                                        std::optional<qint64> checksSeen) {
    m_collaborators.timers->schedule(
        m_collaborators.reportWatchdog, m_reportWatchdog.get(), [this, process, checksSeen] {
            if (!process || m_daemon != process || !process->isRunning()) return;
            const std::optional<qint64> checks = reportedChecks(process->processId());
            if (checks && checks != checksSeen) {
                watchReports(process, checks);
                return;
            }
            // Stuck (a page or a call that never returns): it ends, and its end restarts it as
            // any other exit does.
            qCWarning(common::lcSchool) << "the school watcher stopped reporting its checks; it is restarted";
            // m_daemon is left set on purpose: onDaemonFinished() restarts only the process it
            // still finds there.
            process->terminate();
        });
}

void SchoolWatcherService::onDaemonFinished(platform::ChildProcess* process, int generation,
                                            const QString& token) {
    process->deleteLater();
    // After stopDaemon() the member no longer points to this process, so a deliberate stop ends
    // here with no restart; the object is still freed.
    if (m_daemon != process) return;
    m_daemon = nullptr;
    m_stabilityTimer.reset();
    m_reportWatchdog.reset();
    emit daemonChanged();
    // A listener of daemonChanged() may just have stopped or replaced the daemon, which raises the
    // generation.
    if (generation != m_daemonGeneration) return;
    if (m_daemonToken != token) return;
    if (!m_loginProcesses.empty()) return;
    SchoolPlatformStatus::markStatusStale();
    scheduleDaemonRestart();
}

void SchoolWatcherService::scheduleDaemonRestart() {
    // Attempts 0 to 5 wait 1, 2, 4, 8, 16 and 32 s. If the daemon then ends again without having
    // reached the stability period, it stays down until a sync() that does not come from the
    // restart timer.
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
    // Raised first, so a callback or exit that still carries the old number schedules nothing.
    // Destroying the context objects below cancels their timers.
    ++m_daemonGeneration;
    m_restartTimer.reset();
    m_stabilityTimer.reset();
    m_mintRetryTimer.reset();
    m_reportWatchdog.reset();
    if (m_daemon && m_daemon->isRunning()) m_daemon->terminate();
    const bool had = m_daemon;
    m_daemon = nullptr;
    m_daemonToken.reset();
    m_daemonSessionToken.reset();
    // Emitted last, when the fields are already cleared, and only if there was a daemon.
    if (had) emit daemonChanged();
}
