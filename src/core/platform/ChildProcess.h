#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QProcess;

namespace platform {

// One child process that we start and own. Its output goes to a file (appended), to the null
// device, or into a capped buffer that is read as it arrives, so a talkative child can never
// block on a full pipe. Stopping it is staged: SIGTERM at once, SIGKILL after a grace period,
// always by its own id (or by the id of its own process group). Its limits (resident memory, run
// time) are watched on a thread of its own, so no busy thread pool or event loop can hold them
// up. Children still running when the app ends are killed with their groups.
class ChildProcess : public QObject {
    Q_OBJECT
public:
    // captureAll: standard output and error together, as capture keeps standard output.
    enum class Output { discard, appendToFile, capture, captureAll };

    struct Setup {
        QString program;  // a full path
        QStringList arguments;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Written to standard input right after the start, which is then closed. Without
        // it, standard input is the null device.
        std::optional<QByteArray> standardInput;
        Output output = Output::discard;
        // appendToFile: standard output and error go here (made 0600 when missing). A link in its
        // place is never followed: the output is then discarded.
        QString outputFile;
        qsizetype captureLimit = 1024 * 1024;  // capture: only the last bytes are kept
        std::chrono::milliseconds killGrace{5000};
        // The child leads a process group of its own, for programs that start helpers of their
        // own (a launcher script and the real program). Stopping signals the whole group, and
        // the work ends with the leader: members it leaves behind are stopped in stages too,
        // and finished() comes only once none of them runs any more.
        bool ownProcessGroup = false;
        // The program runs in a network namespace of its own, whose only interface is a
        // loopback that is down: it can reach no other computer and no local service. Ask
        // networkIsolationAvailable() first: where the system refuses the namespace, the child
        // ends with status 127 before the program runs, never running it unisolated.
        bool isolateNetwork = false;
        // Every process of the run ends with the app, however the app ends (killed too), with no
        // thread of the app left to see to it: the program runs in a process namespace of its
        // own, whose first process the kernel ends with the app, and with it every process of
        // the namespace, whatever group it is in. Where the system refuses the namespace, every
        // process of the run inherits limits instead (residentLimit as its data size and
        // timeLimit as its processor time), so none can grow without bound once nobody watches
        // it. Needs the OrvantaRunInit helper beside the app's executable.
        bool boundToOwner = false;
        // Resident memory of the child (of its whole group, with ownProcessGroup) in bytes,
        // sampled every residentPoll; past it the child is killed at once (0: no limit).
        qint64 residentLimit = 0;
        std::chrono::milliseconds residentPoll{250};
        // A child still running this long after its start is stopped in stages, as terminate()
        // does (no limit: it may run for ever).
        std::optional<std::chrono::milliseconds> timeLimit;
    };

    explicit ChildProcess(Setup setup, QObject* parent = nullptr);
    ~ChildProcess() override;

    // Starts the program; the error text, which names the program, when it cannot start. A bound
    // run whose helper cannot start says so with the helper's path, and the log names it once per
    // run of the app.
    [[nodiscard]] std::optional<QString> start();
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] qint64 processId() const;
    // Whether it ended by itself with status 0.
    [[nodiscard]] bool exitedWithSuccess() const;
    // How it ended, for the log: "exit status 1" or "signal 9 (Killed)". A bound run ends as its
    // program did, by the same signal.
    [[nodiscard]] QString ending() const;
    // Whether it was killed for passing its resident memory limit.
    [[nodiscard]] bool exceededResidentLimit() const;
    // Whether it was stopped for passing its time limit.
    [[nodiscard]] bool exceededTimeLimit() const;
    // Standard output collected so far (capture).
    [[nodiscard]] const QByteArray& capturedOutput() const { return m_captured; }
    // Whether the capture dropped older output to stay within its limit.
    [[nodiscard]] bool captureTruncated() const { return m_truncated; }

    // SIGTERM now and SIGKILL once the grace period has passed without an exit. Returns at once.
    void terminate();

    // The processes of a process group that still run (zombies do not count).
    [[nodiscard]] static QList<qint64> processGroupMembers(qint64 group);
    // The resident memory of these processes together, in bytes (ended ones count nothing).
    [[nodiscard]] static qint64 residentBytes(const QList<qint64>& processes);
    // Kills every child with a process group of its own that still runs, whole groups at once.
    // Runs by itself when the application object goes (the end of every quit): the staged stops
    // of running children need an event loop that no longer turns then, and a group whose leader
    // ignores SIGTERM would stay behind.
    static void killRunningGroups();
    // Whether this system lets a child of ours have a network namespace of its own (directly,
    // or inside a user namespace of its own); asked once, by a short-lived child.
    [[nodiscard]] static bool networkIsolationAvailable();

signals:
    // Emitted once, on the main thread, when the started process has ended (however it ended).
    void finished();

private:
    void readCapture();
    void onLeaderFinished();
    void finish();
    void terminateGroup();
    void startWatch();
    void stopWatch();

    // The leader's id, kept for signalling the group after the leader has been reaped.
    qint64 m_group = 0;
    bool m_groupStopping = false;

    Setup m_setup;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_captured;
    bool m_truncated = false;
    bool m_finished = false;
    // A descriptor of the child for signalling it from other threads: it names this very
    // process even after the child has been reaped and its id reused.
    int m_pidfd = -1;
    struct Watch;
    std::unique_ptr<Watch> m_watch;
};

}  // namespace platform
