#pragma once

#include "school/SchoolPlatformConnection.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/PageFacingError.h"
#include "platform/ChildProcess.h"

class WatcherTimers;

// A failure of a school sign-in run; `description()` is the text the page shows.
class SchoolWatcherError : public common::PageFacingError {
public:
    enum class Kind {
        runtimeMissing,
        invalidPlatform,
        invalidLoginURL,
        connectionMissing,
        browserOpenFailed,
        discoveryRunning,
        signInRunning,
        launch
    };

    explicit SchoolWatcherError(Kind kind, QString launchFailure = {});
    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString& description() const { return m_description; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }
    // Written for the student: a run already open, a missing runtime, a refused address.
    [[nodiscard]] QString pageText() const override { return m_description; }

private:
    Kind m_kind;
    QString m_description;
    std::string m_what;
};

// Supervises the school-portal watcher daemon (node with Playwright, run from the watcher
// runtime) and runs the short discovery and sign-in runs in its place.
//
// The daemon gets its own watcher token on standard input, never in its arguments or
// environment; every value argument is passed as "--name=value". It is restarted after an
// exit with a back-off of 1, 2, 4, 8, 16 and 32 s, then left down until the next sign-in or
// launch; 60 s of steady running clear the count. When no watcher token can be had (the
// service unreachable, or an answer the watcher cannot use), `problem()` says so and the mint
// is tried again after 2 s, 5 s, 10 s, 20 s, 40 s, 80 s, 160 s and then every 300 s, for as
// long as a session exists. While a discovery or sign-in run is
// running, the daemon stays down and syncs do nothing; the end of the run brings it back.
// Runs end by their own limits (watcher-daemon.cjs: at most 49 minutes on a computer so busy that
// its browser takes 15 to start and 15 to close); one that hangs past them is ended after
// `runTimeout`, so this never cuts short a sign-in the student would finish. The daemon tells its checks
// through watcher/heartbeat.json; one whose count has not moved for `reportWatchdog` is ended,
// and its end brings the usual restart.
// The daemon's supervision is in WatcherSupervisor.cpp, the runs and their parsing in
// SchoolRuns.cpp.
class SchoolWatcherService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
public:
    struct Collaborators {
        std::function<std::optional<QString>()> loadSessionToken;
        std::function<void()> ensureRuntimeInstalled;
        std::shared_ptr<WatcherTimers> timers;
        std::chrono::milliseconds killGrace{5000};
        std::chrono::milliseconds runTimeout{50 * 60 * 1000};
        std::chrono::milliseconds reportWatchdog = reportWatchdogPeriod();

        static Collaborators live();
    };

    static SchoolWatcherService& shared();
    explicit SchoolWatcherService(Collaborators collaborators, QObject* parent = nullptr);
    ~SchoolWatcherService() override;

    void startIfAuthenticated();
    void restartWithCurrentSession();
    // Ends the daemon and every run at once, then revokes the watcher tokens; the task ends
    // when the service has answered, or after 2 s.
    QCoro::Task<void> stop();

    // Each run calls its callback exactly once, on the main thread, when it has ended (by
    // itself, by its time-out or by stop()), unless the call throws. A discovery or sign-in
    // while a discovery runs throws discoveryRunning, and a discovery while a sign-in runs
    // throws signInRunning: the discovery may end in any platform's profile, which the sign-in
    // holds. The run that is open is left alone.
    void openDiscovery(std::function<void(std::optional<SchoolPlatformConnection>)> onFinished);
    void openLogin(const QString& platform, const QUrl& loginURL, std::function<void()> onFinished);
    void openReconnect(std::function<void()> onFinished);
    void openLearning();
    // Stops everything, revokes the tokens and forgets the saved connection, status and
    // learning request.
    QCoro::Task<void> disconnectSchool();

    // Why the daemon is not running when it should ("" when nothing is wrong).
    [[nodiscard]] QString problem() const { return m_problem; }
    // Why the last discovery run ended without a connection, as the page shows it; "" when it
    // connected or was ended by stop().
    [[nodiscard]] QString lastDiscoveryFailure() const { return m_lastDiscoveryFailure; }
    // The waits between failed mints: 2 s, 5 s, then doubling from 10 s up to 300 s.
    [[nodiscard]] static std::chrono::milliseconds mintRetryDelay(int failures);
    // The daemon checks every ORVANTA_WATCHER_INTERVAL_MS (15 minutes), as it reads it from the
    // environment it shares with the app; a check takes a few minutes at most (its requests, the
    // browser's start and the page's limits), so ten minutes more mean it is stuck.
    [[nodiscard]] static std::chrono::milliseconds reportWatchdogPeriod();
    [[nodiscard]] bool isDaemonRunning() const;
    // The running daemon's process id; 0 when none runs.
    [[nodiscard]] qint64 daemonProcessId() const;
    [[nodiscard]] int runningRunCount() const { return static_cast<int>(m_loginProcesses.size()); }

    // Throws invalidLoginURL unless the URL is https with a host, or http on this computer, without
    // credentials.
    static void validateSchoolURL(const QUrl& url);
    [[nodiscard]] static QString normalizedPlatformID(const QString& text);
    [[nodiscard]] static std::optional<SchoolPlatformConnection> parseDiscoveryOutput(const QString& output);
    // The student-facing reason of a discovery run that found no connection: from its last
    // "ORVANTA_SCHOOL_FAILED" line, else from how it ended.
    [[nodiscard]] static QString discoveryFailure(const QString& output, bool exitedWithSuccess,
                                                  bool timedOut);
    // The daemon's log, ~/.orvanta/watcher/daemon.log, made 0600 when missing and started
    // afresh once it passes 5,000,000 bytes; empty when it cannot be made.
    [[nodiscard]] static QString watcherLogPath();

signals:
    void problemChanged();
    // The daemon process started or ended (tests and the connection page follow it).
    void daemonChanged();

private:
    struct Run;

    QCoro::Task<void> sync(QString sessionToken, bool fromRestartTimer, bool fromMintRetry = false);
    void scheduleMintRetry(bool fromRestartTimer);
    void start(const QString& token);
    void stopDaemon();
    void scheduleDaemonRestart();
    void onDaemonFinished(platform::ChildProcess* process, int generation, const QString& token);
    void watchReports(QPointer<platform::ChildProcess> process, std::optional<qint64> checksSeen);
    // Throws when a run is open that the new one would clash with.
    void refuseClashingRun(bool discovery) const;
    [[nodiscard]] bool isRuntimeAvailable() const;
    [[nodiscard]] std::optional<QString> scriptPath() const;
    [[nodiscard]] std::optional<platform::ChildProcess::Setup> makeProcess(QStringList arguments);
    platform::ChildProcess* launchRun(platform::ChildProcess::Setup setup,
                                      std::function<void(platform::ChildProcess*)> onEnd);
    void runLogin(const QString& platformId, const QString& label, const QUrl& url, const QString& profileKey,
                  std::function<void()> onFinished);
    void setProblem(const QString& problem);
    [[nodiscard]] static QString baseURL();
    // A value argument of the runtime's script: "--name=value".
    [[nodiscard]] static QString option(const char* name, const QString& value);

    Collaborators m_collaborators;
    QPointer<platform::ChildProcess> m_daemon;
    std::optional<QString> m_daemonToken;
    std::optional<QString> m_daemonSessionToken;
    int m_daemonGeneration = 0;
    int m_daemonRestartAttempt = 0;
    std::unique_ptr<QObject> m_restartTimer;
    std::unique_ptr<QObject> m_stabilityTimer;
    std::unique_ptr<QObject> m_mintRetryTimer;
    std::unique_ptr<QObject> m_reportWatchdog;
    int m_mintFailures = 0;
    QString m_lastDiscoveryFailure;
    std::vector<QPointer<platform::ChildProcess>> m_loginProcesses;
    // Raised by stop(): syncs and runs begun before it do not bring the daemon back.
    int m_stopEpoch = 0;
    QString m_problem;
};
