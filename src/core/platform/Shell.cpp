#include "platform/Shell.h"

#include <QProcess>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace platform::Shell {

namespace {

// Resumes the awaiting coroutine once the process has ended, has failed to start, or the
// time is up, whichever comes first.
class ProcessEnd {
public:
    ProcessEnd(QProcess* process, std::chrono::milliseconds timeout)
        : m_process(process), m_timeout(timeout) {}

    [[nodiscard]] bool await_ready() const noexcept { return m_process->state() == QProcess::NotRunning; }
    void await_suspend(std::coroutine_handle<> handle) {
        struct Waiting {
            bool resumed = false;
            QMetaObject::Connection finished;
            QMetaObject::Connection failed;
        };
        auto waiting = std::make_shared<Waiting>();
        auto resume = [handle, waiting]() {
            if (waiting->resumed) return;
            waiting->resumed = true;
            QObject::disconnect(waiting->finished);
            QObject::disconnect(waiting->failed);
            handle.resume();
        };
        waiting->finished = QObject::connect(m_process, &QProcess::finished, m_process, resume);
        waiting->failed = QObject::connect(m_process, &QProcess::errorOccurred, m_process,
                                           [resume](QProcess::ProcessError error) {
                                               if (error == QProcess::FailedToStart) resume();
                                           });
        QTimer::singleShot(m_timeout, m_process, resume);
    }
    void await_resume() const noexcept {}

private:
    QProcess* m_process;
    std::chrono::milliseconds m_timeout;
};

// The process may be let go inside its own signal, so it is deleted from the event loop.
struct DeleteLater {
    void operator()(QProcess* process) const { process->deleteLater(); }
};

}  // namespace

QCoro::Task<std::optional<QByteArray>> stdoutOf(QString program, QStringList arguments,
                                                std::chrono::milliseconds timeout) {
    std::unique_ptr<QProcess, DeleteLater> process(new QProcess);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process->setProcessEnvironment(environment);
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(program, arguments, QIODevice::ReadOnly);

    co_await ProcessEnd(process.get(), timeout);
    if (process->state() != QProcess::NotRunning) {
        // Killed by its own id; the object goes once the child is reaped.
        QProcess* stuck = process.release();
        QObject::connect(stuck, &QProcess::finished, stuck, &QObject::deleteLater);
        stuck->kill();
        co_return std::nullopt;
    }
    if (process->error() == QProcess::FailedToStart) co_return std::nullopt;
    co_return process->readAllStandardOutput();
}

}  // namespace platform::Shell
