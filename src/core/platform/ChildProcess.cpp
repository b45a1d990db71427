#include "platform/ChildProcess.h"

#include "common/LogCategories.h"

#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// A program that has not started by then is reported as unable to start; the event loop is
// never held longer.
constexpr int startLimitMs = 10000;

// The one-line id maps of a user namespace in which this user stays who it is, written before
// the fork: the child may only make async-signal-safe calls, so nothing is formatted there.
struct IdMaps {
    char uid[48] = {};
    char gid[48] = {};
};

IdMaps currentIdMaps() {
    IdMaps maps;
    std::snprintf(maps.uid, sizeof maps.uid, "%u %u 1\n", ::getuid(), ::getuid());
    std::snprintf(maps.gid, sizeof maps.gid, "%u %u 1\n", ::getgid(), ::getgid());
    return maps;
}

bool writeWhole(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto length = static_cast<ssize_t>(std::strlen(text));
    const bool written = ::write(fd, text, static_cast<size_t>(length)) == length;
    ::close(fd);
    return written;
}

// Runs in a forked child. A privileged process gets the network namespace directly; anyone
// else through a user namespace of its own, where unmapped ids would leave it unable to create
// a file.
bool enterOwnNetwork(const IdMaps& maps) {
    if (::unshare(CLONE_NEWNET) == 0) return true;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    return writeWhole("/proc/self/setgroups", "deny") && writeWhole("/proc/self/uid_map", maps.uid) &&
           writeWhole("/proc/self/gid_map", maps.gid);
}

}  // namespace

ChildProcess::ChildProcess(Setup setup, QObject* parent)
    : QObject(parent), m_setup(std::move(setup)), m_process(std::make_unique<QProcess>()) {
    m_process->setProgram(m_setup.program);
    m_process->setArguments(m_setup.arguments);
    m_process->setProcessEnvironment(m_setup.environment);
    if (!m_setup.standardInput) m_process->setStandardInputFile(QProcess::nullDevice());
    switch (m_setup.output) {
        case Output::discard:
        // The file is opened by start() itself, never through a link; the child's output and
        // errors are pointed at it after Qt has set them to the null device.
        case Output::appendToFile:
            m_process->setStandardOutputFile(QProcess::nullDevice());
            m_process->setStandardErrorFile(QProcess::nullDevice());
            break;
        case Output::capture:
            m_process->setStandardErrorFile(QProcess::nullDevice());
            connect(m_process.get(), &QProcess::readyReadStandardOutput, this, &ChildProcess::readCapture);
            break;
    }
    connect(m_process.get(), &QProcess::finished, this, [this] {
        if (m_setup.output == Output::capture) readCapture();
        onLeaderFinished();
    });
}

ChildProcess::~ChildProcess() {
    // An owner that goes away takes its child with it; it cannot wait for a grace period.
    if (m_group > 0 && !m_finished) ::kill(static_cast<pid_t>(-m_group), SIGKILL);
    if (m_process->state() == QProcess::NotRunning) return;
    m_process->disconnect(this);
    m_process->kill();
    m_process->waitForFinished(1000);
}

void ChildProcess::onLeaderFinished() {
    if (m_finished) return;
    if (m_group <= 0 || processGroupMembers(m_group).isEmpty()) {
        finish();
        return;
    }
    terminateGroup();
    // Members that ignore even SIGKILL (stuck in the kernel) cannot hold the owner forever.
    auto deadline = std::make_shared<QDeadlineTimer>(m_setup.killGrace + std::chrono::seconds(3));
    auto* poll = new QTimer(this);
    poll->setInterval(50);
    connect(poll, &QTimer::timeout, this, [this, poll, deadline] {
        if (!processGroupMembers(m_group).isEmpty() && !deadline->hasExpired()) return;
        poll->deleteLater();
        finish();
    });
    poll->start();
}

void ChildProcess::finish() {
    if (m_finished) return;
    m_finished = true;
    if (m_residentPoll) m_residentPoll->stop();
    emit finished();
}

void ChildProcess::checkResidentMemory() {
    if (m_finished || m_exceededResidentLimit || m_sampling) return;
    // Reading /proc takes a few milliseconds on a busy system: not on the UI thread.
    m_sampling = true;
    auto* sample = new QFutureWatcher<qint64>(this);
    connect(sample, &QFutureWatcher<qint64>::finished, this, [this, sample] {
        sample->deleteLater();
        m_sampling = false;
        if (m_finished || m_exceededResidentLimit || sample->result() <= m_setup.residentLimit) return;
        m_exceededResidentLimit = true;
        m_residentPoll->stop();
        // No grace period: a program that is busy eating memory answers SIGTERM only once it
        // is done, and it would go on growing meanwhile.
        if (m_group <= 0 || ::kill(static_cast<pid_t>(-m_group), SIGKILL) != 0) m_process->kill();
    });
    sample->setFuture(QtConcurrent::run([group = m_group, leader = m_process->processId()] {
        return residentBytes(group > 0 ? processGroupMembers(group) : QList<qint64>{leader});
    }));
}

qint64 ChildProcess::residentBytes(const QList<qint64>& processes) {
    static const qint64 pageSize = ::sysconf(_SC_PAGESIZE);
    qint64 total = 0;
    for (const qint64 pid : processes) {
        QFile file(QStringLiteral("/proc/%1/statm").arg(pid));
        if (!file.open(QIODevice::ReadOnly)) continue;  // it ended meanwhile
        // "size resident shared text lib data dt", in pages.
        const QList<QByteArray> fields = file.readAll().split(' ');
        if (fields.size() > 1) total += fields[1].toLongLong() * pageSize;
    }
    return total;
}

bool ChildProcess::networkIsolationAvailable() {
    static const bool available = [] {
        const IdMaps maps = currentIdMaps();
        const pid_t child = ::fork();
        if (child == 0) ::_exit(enterOwnNetwork(maps) ? 0 : 1);
        if (child < 0) return false;
        int status = 0;
        while (::waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) return false;
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return available;
}

void ChildProcess::terminateGroup() {
    if (m_groupStopping) return;
    m_groupStopping = true;
    // Should the child have failed to make its group, its own id still reaches it.
    if (::kill(static_cast<pid_t>(-m_group), SIGTERM) != 0) m_process->terminate();
    QTimer::singleShot(m_setup.killGrace, this, [this] {
        if (m_finished) return;
        if (::kill(static_cast<pid_t>(-m_group), SIGKILL) != 0) m_process->kill();
    });
}

QList<qint64> ChildProcess::processGroupMembers(qint64 group) {
    QList<qint64> members;
    if (group <= 0) return members;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        QFile file(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!file.open(QIODevice::ReadOnly)) continue;  // it ended meanwhile
        // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses.
        const QByteArray stat = file.readAll();
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
        if (fields.size() < 3) continue;
        if (fields[0] == "Z" || fields[0] == "X") continue;
        if (fields[2].toLongLong() == group) members.append(pid);
    }
    return members;
}

std::optional<QString> ChildProcess::start() {
    int outputFile = -1;
    if (m_setup.output == Output::appendToFile) {
        // A link in its place (to ~/.bashrc, say) would get the output appended where it points.
        outputFile = ::open(QFile::encodeName(m_setup.outputFile).constData(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (outputFile < 0) {
            qCWarning(common::lcPlatform) << "the output of" << m_setup.program << "is discarded:"
                                          << m_setup.outputFile << "cannot be opened:" << std::strerror(errno);
        }
    }
    // A child never outlives the app, even when the app ends without stopping it (a crash).
    // The group is made in the child before its program runs, so no signal can miss it.
    // The death signal is set last: a change of namespace may reset it.
    m_process->setChildProcessModifier([group = m_setup.ownProcessGroup, isolate = m_setup.isolateNetwork,
                                        maps = currentIdMaps(), outputFile] {
        if (outputFile >= 0 && (::dup2(outputFile, STDOUT_FILENO) < 0 || ::dup2(outputFile, STDERR_FILENO) < 0)) {
            ::_exit(127);
        }
        if (group) ::setpgid(0, 0);
        if (isolate && !enterOwnNetwork(maps)) ::_exit(127);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    m_process->start(QIODevice::ReadWrite);
    if (outputFile >= 0) ::close(outputFile);
    if (!m_process->waitForStarted(startLimitMs)) {
        const QString error = m_process->errorString();
        if (m_process->state() != QProcess::NotRunning) {
            // Timed out while starting: it must not come to life later, unowned.
            qCWarning(common::lcPlatform) << "a child process did not start within" << startLimitMs << "ms";
            m_process->disconnect(this);
            m_process->kill();
            m_process->waitForFinished(1000);
        }
        return error;
    }
    if (m_setup.ownProcessGroup) m_group = m_process->processId();
    if (m_setup.residentLimit > 0) {
        m_residentPoll = new QTimer(this);
        m_residentPoll->setInterval(m_setup.residentPoll);
        connect(m_residentPoll, &QTimer::timeout, this, &ChildProcess::checkResidentMemory);
        m_residentPoll->start();
    }
    if (m_setup.standardInput) {
        m_process->write(*m_setup.standardInput);
        m_process->closeWriteChannel();
    }
    return std::nullopt;
}

bool ChildProcess::isRunning() const {
    // A group still winding down after its leader counts as running.
    if (m_group > 0) return !m_finished;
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
    if (m_group > 0) {
        terminateGroup();
        return;
    }
    m_process->terminate();
    QPointer<QProcess> process(m_process.get());
    QTimer::singleShot(m_setup.killGrace, this, [process] {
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
