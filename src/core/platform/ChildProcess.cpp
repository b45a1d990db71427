#include "platform/ChildProcess.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <signal.h>
#include <sys/prctl.h>

namespace platform {

ChildProcess::ChildProcess(Setup setup, QObject* parent)
    : QObject(parent), m_setup(std::move(setup)), m_process(std::make_unique<QProcess>()) {
    m_process->setProgram(m_setup.program);
    m_process->setArguments(m_setup.arguments);
    m_process->setProcessEnvironment(m_setup.environment);
    // A child never outlives the app, even when the app ends without stopping it (a crash).
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    if (!m_setup.standardInput) m_process->setStandardInputFile(QProcess::nullDevice());
    switch (m_setup.output) {
        case Output::discard:
            m_process->setStandardOutputFile(QProcess::nullDevice());
            m_process->setStandardErrorFile(QProcess::nullDevice());
            break;
        case Output::appendToFile:
            m_process->setStandardOutputFile(m_setup.outputFile, QIODevice::Append);
            m_process->setStandardErrorFile(m_setup.outputFile, QIODevice::Append);
            break;
        case Output::capture:
            m_process->setStandardErrorFile(QProcess::nullDevice());
            connect(m_process.get(), &QProcess::readyReadStandardOutput, this, &ChildProcess::readCapture);
            break;
    }
    connect(m_process.get(), &QProcess::finished, this, [this] {
        if (m_setup.output == Output::capture) readCapture();
        if (m_finished) return;
        m_finished = true;
        emit finished();
    });
}

ChildProcess::~ChildProcess() {
    if (m_process->state() == QProcess::NotRunning) return;
    // An owner that goes away takes its child with it; it cannot wait for a grace period.
    m_process->disconnect(this);
    m_process->kill();
    m_process->waitForFinished(1000);
}

std::optional<QString> ChildProcess::start() {
    m_process->start(QIODevice::ReadWrite);
    if (!m_process->waitForStarted(-1)) return m_process->errorString();
    if (m_setup.standardInput) {
        m_process->write(*m_setup.standardInput);
        m_process->closeWriteChannel();
    }
    return std::nullopt;
}

bool ChildProcess::isRunning() const {
    return m_process->state() != QProcess::NotRunning && !m_finished;
}

qint64 ChildProcess::processId() const {
    return m_process->processId();
}

bool ChildProcess::exitedWithSuccess() const {
    return m_finished && m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
}

void ChildProcess::terminate() {
    if (!isRunning()) return;
    m_process->terminate();
    QPointer<QProcess> process(m_process.get());
    QTimer::singleShot(m_setup.killGrace, this, [this, process] {
        if (process && process->state() != QProcess::NotRunning) process->kill();
    });
}

void ChildProcess::readCapture() {
    m_captured += m_process->readAllStandardOutput();
    if (m_captured.size() > m_setup.captureLimit) {
        m_captured.remove(0, m_captured.size() - m_setup.captureLimit);
        m_truncated = true;
    }
}

}  // namespace platform
