#pragma once

#include <QByteArray>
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
// always by its own id.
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

signals:
    // Emitted once, on the main thread, when the started process has ended (however it ended).
    void finished();

private:
    void readCapture();

    Setup m_setup;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_captured;
    bool m_truncated = false;
    bool m_finished = false;
};

}  // namespace platform
