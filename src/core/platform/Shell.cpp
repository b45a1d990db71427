#include "platform/Shell.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <qcorosignal.h>

#include <memory>

namespace platform::Shell {

QCoro::Task<std::optional<QByteArray>> stdoutOf(QString program, QStringList arguments,
                                                std::chrono::milliseconds timeout) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process->setProcessEnvironment(environment);
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(program, arguments, QIODevice::ReadOnly);

    const QDeadlineTimer deadline(timeout);
    while (process->state() != QProcess::NotRunning) {
        const auto left = std::chrono::milliseconds(deadline.remainingTime());
        if (deadline.hasExpired() ||
            !co_await qCoro(process.get(), &QProcess::stateChanged, std::max(left, std::chrono::milliseconds(1)))) {
            if (process->state() == QProcess::NotRunning) break;
            // Killed by its own id; the object goes once the child is reaped.
            QProcess* stuck = process.release();
            QObject::connect(stuck, &QProcess::finished, stuck, &QObject::deleteLater);
            stuck->kill();
            co_return std::nullopt;
        }
    }
    if (process->error() == QProcess::FailedToStart) co_return std::nullopt;
    co_return process->readAllStandardOutput();
}

}  // namespace platform::Shell
