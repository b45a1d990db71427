/*
 * Runs a helper program as a child process: feeds it its input, takes its output and reports how
 * it ended. One deadline, set in the constructor, covers the waits for start, output and exit, so
 * time spent in one leaves less for the next. Calls go start(), then read() or readToEnd(), then
 * exitCode(); only the wait in kill() has no time limit.
 */
#include "common/HelperProcess.h"

#include "common/LogCategories.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <mutex>
#include <utility>

namespace common {

HelperProcess::HelperProcess(QString program, QStringList arguments, std::chrono::milliseconds timeLimit)
    : m_program(std::move(program)),
      m_arguments(std::move(arguments)),
      m_deadline(timeLimit),
      m_process(std::make_unique<QProcess>()) {}

HelperProcess::~HelperProcess() {
    kill();
}

QString HelperProcess::besideApp(const QString& name) {
    if (!QCoreApplication::instance()) return {};
    return QCoreApplication::applicationDirPath() + u'/' + name;
}

void HelperProcess::reportUnstartable(const QString& path, const QString& reason) {
    // Shared by all instances, so a path is logged once in the life of the app, whichever thread
    // comes first.
    static std::mutex mutex;
    static QSet<QString> reported;
    const std::lock_guard lock(mutex);
    if (reported.contains(path)) return;
    reported.insert(path);
    qCWarning(lcApp).noquote() << "the helper program" << QFileInfo(path).fileName() << "at" << path
                               << "cannot start:" << reason;
}

bool HelperProcess::start(const QByteArray& input) {
    // Without an application object there is no folder to look in.
    if (m_program.isEmpty()) return false;
    m_process->setProgram(m_program);
    m_process->setArguments(m_arguments);
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->start(QIODevice::ReadWrite);
    if (!m_process->waitForStarted(int(m_deadline.remainingTime()))) {
        if (m_process->error() == QProcess::FailedToStart) reportUnstartable(m_program, m_process->errorString());
        kill();
        return false;
    }
    m_process->write(input);
    // write() only queues the bytes, and the channel closes once they are out. A helper that reads
    // to the end of its input would otherwise keep waiting.
    m_process->closeWriteChannel();
    return true;
}

bool HelperProcess::read(char* into, qint64 size) {
    while (size > 0) {
        // Buffered bytes are used first: the wait reports only newly arrived data and could time
        // out with enough already here.
        if (m_process->bytesAvailable() == 0 && !m_process->waitForReadyRead(int(m_deadline.remainingTime())))
            return false;
        const qint64 got = m_process->read(into, size);
        if (got < 0) return false;
        into += got;
        size -= got;
    }
    return true;
}

std::optional<QByteArray> HelperProcess::readToEnd(qint64 limit) {
    QByteArray output;
    for (;;) {
        output += m_process->readAll();
        // Tested in each round before waiting again, so a helper that writes without end is given
        // up once it passes the limit.
        if (output.size() > limit) return std::nullopt;
        // Whatever it wrote before its end is buffered by then and read above.
        if (m_process->state() == QProcess::NotRunning && m_process->bytesAvailable() == 0) return output;
        if (m_process->waitForReadyRead(int(m_deadline.remainingTime()))) continue;
        // Ended, out of time, or still running with its output closed.
        if (m_process->state() != QProcess::NotRunning &&
            !m_process->waitForFinished(int(m_deadline.remainingTime())))
            return std::nullopt;
    }
}

std::optional<int> HelperProcess::exitCode() {
    // waitForFinished() answers false for a process that has already finished.
    if (m_process->state() != QProcess::NotRunning &&
        !m_process->waitForFinished(int(m_deadline.remainingTime()))) {
        // Killed and flagged, which tells a time-out from a crash, as both give no exit code.
        kill();
        m_stoppedAtTimeLimit = true;
        return std::nullopt;
    }
    if (m_process->exitStatus() != QProcess::NormalExit) return std::nullopt;
    return m_process->exitCode();
}

int HelperProcess::endingSignal() const {
    // Qt keeps the number of the signal that ended a crashed process as its exit code.
    return m_process->exitStatus() == QProcess::CrashExit ? m_process->exitCode() : 0;
}

void HelperProcess::kill() {
    if (m_process->state() == QProcess::NotRunning) return;
    m_process->kill();
    // Waits until the killed process is gone, so none is still running when the QProcess is
    // destroyed.
    m_process->waitForFinished(-1);
}

}  // namespace common
