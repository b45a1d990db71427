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
// always by its own id (or by the id of its own process group).
class ChildProcess : public QObject {
    Q_OBJECT
public:
    enum class Output { discard, appendToFile, capture };

    struct Setup {
        QString program;  // a full path
        QStringList arguments;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Written to standard input right after the start, which is then closed. Without
        // it, standard input is the null device.
        std::optional<QByteArray> standardInput;
        Output output = Output::discard;
        QString outputFile;                    // appendToFile: standard output and error go here
        qsizetype captureLimit = 1024 * 1024;  // capture: only the last bytes are kept
        std::chrono::milliseconds killGrace{5000};
        // The child leads a process group of its own, for programs that start helpers of their
        // own (a launcher script and the real program). Stopping signals the whole group, and
        // the work ends with the leader: members it leaves behind are stopped in stages too,
        // and finished() comes only once none of them runs any more.
        bool ownProcessGroup = false;
    };

    explicit ChildProcess(Setup setup, QObject* parent = nullptr);
    ~ChildProcess() override;

    // Starts the program; the error text when it cannot start.
    [[nodiscard]] std::optional<QString> start();
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] qint64 processId() const;
    // Whether it ended by itself with status 0.
    [[nodiscard]] bool exitedWithSuccess() const;
    // Standard output collected so far (capture).
    [[nodiscard]] const QByteArray& capturedOutput() const { return m_captured; }
    // Whether the capture dropped older output to stay within its limit.
    [[nodiscard]] bool captureTruncated() const { return m_truncated; }

    // SIGTERM now and SIGKILL once the grace period has passed without an exit. Returns at once.
    void terminate();

    // The processes of a process group that still run (zombies do not count).
    [[nodiscard]] static QList<qint64> processGroupMembers(qint64 group);

signals:
    // Emitted once, on the main thread, when the started process has ended (however it ended).
    void finished();

private:
    void readCapture();
    void onLeaderFinished();
    void finish();
    void terminateGroup();

    // The leader's id, kept for signalling the group after the leader has been reaped.
    qint64 m_group = 0;
    bool m_groupStopping = false;

    Setup m_setup;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_captured;
    bool m_truncated = false;
    bool m_finished = false;
};

}  // namespace platform
