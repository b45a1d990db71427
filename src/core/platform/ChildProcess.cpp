#include "platform/ChildProcess.h"

#include "common/HelperProcess.h"
#include "common/LogCategories.h"
#include "platform/OwnNamespace.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

// A program that has not started by then is reported as unable to start; the event loop is
// never held longer.
constexpr int startLimitMs = 10000;

// What the helper of a bound run reports once the program has started: nothing, or why it could
// not start (the errno of its start). A report that does not come in time is a failure too.
std::optional<QString> programStartFailure(int report, const QDeadlineTimer& deadline) {
    int error = 0;
    std::size_t got = 0;
    while (got < sizeof error) {
        pollfd readable{report, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return QStringLiteral("the program did not start within %1 ms").arg(startLimitMs);
        const ssize_t read = ::read(report, reinterpret_cast<char*>(&error) + got, sizeof error - got);
        if (read < 0 && errno == EINTR) continue;
        if (read == 0 && got == 0) return std::nullopt;  // closed by the program's start
        if (read <= 0) return QStringLiteral("the program's start was not reported");
        got += static_cast<std::size_t>(read);
    }
    return QStringLiteral("execve: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
}

// Signals the child through its descriptor where there is one, else by its id.
void signalChild(int pidfd, qint64 pid, int number) {
    if (pidfd >= 0) {
        ::syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0);
    } else if (pid > 0) {
        ::kill(static_cast<pid_t>(pid), number);
    }
}

// The groups of children that still run, for the end of the app.
struct RunningGroup {
    qint64 group = 0;
    int pidfd = -1;
};

std::mutex& runningMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<ChildProcess*, RunningGroup>& runningGroups() {
    static std::map<ChildProcess*, RunningGroup> groups;
    return groups;
}

}  // namespace

struct ChildProcess::Watch {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool stopRequested = false;
    std::atomic<bool> overMemory{false};
    std::atomic<bool> overTime{false};
    std::thread thread;
};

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
        case Output::captureAll:
            m_process->setProcessChannelMode(QProcess::MergedChannels);
            connect(m_process.get(), &QProcess::readyReadStandardOutput, this, &ChildProcess::readCapture);
            break;
    }
    connect(m_process.get(), &QProcess::finished, this, [this] {
        if (m_setup.output == Output::capture || m_setup.output == Output::captureAll) readCapture();
        onLeaderFinished();
    });
}

ChildProcess::~ChildProcess() {
    stopWatch();
    {
        const std::lock_guard lock(runningMutex());
        runningGroups().erase(this);
    }
    // An owner that goes away takes its child with it; it cannot wait for a grace period.
    if (m_group > 0 && !m_finished) ::kill(static_cast<pid_t>(-m_group), SIGKILL);
    if (m_pidfd >= 0) ::close(m_pidfd);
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
    stopWatch();
    {
        const std::lock_guard lock(runningMutex());
        runningGroups().erase(this);
    }
    emit finished();
}

bool ChildProcess::exceededResidentLimit() const {
    return m_watch && m_watch->overMemory;
}

bool ChildProcess::exceededTimeLimit() const {
    return m_watch && m_watch->overTime;
}

void ChildProcess::startWatch() {
    if (m_setup.residentLimit <= 0 && !m_setup.timeLimit && m_group <= 0) return;
    m_watch = std::make_unique<Watch>();
    // Reading /proc takes a few milliseconds on a busy system, and a thread pool or the UI
    // thread may be held for minutes: the watch has a thread to itself, which only sleeps,
    // samples and signals. It also carries a group's staged stop to its end.
    m_watch->thread = std::thread([watch = m_watch.get(), group = m_group, pidfd = m_pidfd,
                                   leader = m_process->processId(), limit = m_setup.residentLimit,
                                   poll = m_setup.residentPoll, timeLimit = m_setup.timeLimit,
                                   grace = m_setup.killGrace] {
        using Clock = std::chrono::steady_clock;
        const auto signalRun = [&](int number) {
            // Should the child have failed to make its group, its own descriptor still reaches it.
            if (group <= 0 || ::kill(static_cast<pid_t>(-group), number) != 0) signalChild(pidfd, leader, number);
        };
        const Clock::time_point begun = Clock::now();
        bool sampling = limit > 0;
        Clock::time_point nextSample = begun + poll;
        std::optional<Clock::time_point> stopAt;
        if (timeLimit) stopAt = begun + *timeLimit;
        std::optional<Clock::time_point> killAt;
        bool stopping = false;
        const auto woken = [watch] { return watch->stop || watch->stopRequested; };
        std::unique_lock lock(watch->mutex);
        while (!watch->stop) {
            Clock::time_point next = Clock::time_point::max();
            if (sampling) next = std::min(next, nextSample);
            if (stopAt) next = std::min(next, *stopAt);
            if (killAt) next = std::min(next, *killAt);
            if (next == Clock::time_point::max()) {
                watch->wake.wait(lock, woken);
            } else {
                watch->wake.wait_until(lock, next, woken);
            }
            if (watch->stop) break;
            const bool requested = std::exchange(watch->stopRequested, false);
            lock.unlock();
            const Clock::time_point now = Clock::now();
            const bool overTime = stopAt && now >= *stopAt;
            if (overTime) {
                watch->overTime = true;
                stopAt.reset();
            }
            if ((overTime || requested) && !stopping) {
                stopping = true;
                signalRun(SIGTERM);
                killAt = now + grace;
            }
            if (killAt && now >= *killAt) {
                signalRun(SIGKILL);
                killAt.reset();
            }
            if (sampling && now >= nextSample) {
                const QList<qint64> members = group > 0 ? processGroupMembers(group) : QList<qint64>{leader};
                if (residentBytes(members) > limit) {
                    watch->overMemory = true;
                    // No grace period: a program that is busy eating memory answers SIGTERM only
                    // once it is done, and it would go on growing meanwhile.
                    signalRun(SIGKILL);
                    sampling = false;
                    stopping = true;
                    stopAt.reset();
                    killAt.reset();
                }
                nextSample = Clock::now() + poll;
            }
            lock.lock();
        }
    });
}

void ChildProcess::stopWatch() {
    if (!m_watch || !m_watch->thread.joinable()) return;
    {
        const std::lock_guard lock(m_watch->mutex);
        m_watch->stop = true;
    }
    m_watch->wake.notify_all();
    m_watch->thread.join();
}

void ChildProcess::killRunningGroups() {
    std::vector<ChildProcess*> owners;
    {
        const std::lock_guard lock(runningMutex());
        for (const auto& [owner, running] : runningGroups()) {
            ::kill(static_cast<pid_t>(-running.group), SIGKILL);
            // A leader that could not make its group is still reached.
            signalChild(running.pidfd, 0, SIGKILL);
            owners.push_back(owner);
        }
    }
    // The owners of running children are never destroyed at the end (a suspended task holds
    // them), and their watches must not run on into the app's static destruction.
    for (ChildProcess* owner : owners) owner->stopWatch();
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
        if (child == 0) ::_exit(enterOwnNamespace(CLONE_NEWNET, maps) == OwnNamespace::entered ? 0 : 1);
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
    if (m_watch) {
        // The watch's thread escalates, so a busy or ended event loop cannot leave members
        // that ignore SIGTERM running.
        {
            const std::lock_guard lock(m_watch->mutex);
            m_watch->stopRequested = true;
        }
        m_watch->wake.notify_all();
        return;
    }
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
        // Opened without blocking: a FIFO there would hold the open until someone read it.
        outputFile = ::open(QFile::encodeName(m_setup.outputFile).constData(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0600);
        struct stat info {};
        if (outputFile >= 0 && (::fstat(outputFile, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(outputFile);
            outputFile = -1;
            qCWarning(common::lcPlatform) << "the output of" << m_setup.program << "is discarded:"
                                          << m_setup.outputFile << "is not a plain file";
        } else if (outputFile < 0) {
            qCWarning(common::lcPlatform) << "the output of" << m_setup.program << "is discarded:"
                                          << m_setup.outputFile << "cannot be opened:" << std::strerror(errno);
        } else {
            // The child writes to it as to any log.
            ::fcntl(outputFile, F_SETFL, ::fcntl(outputFile, F_GETFL) & ~O_NONBLOCK);
        }
    }
    // A bound run starts through the helper, which takes a descriptor to report a program that
    // cannot start on, the limits of a run it cannot put in a namespace, then the program.
    int report[2] = {-1, -1};
    if (m_setup.boundToOwner) {
        if (::pipe2(report, O_CLOEXEC) != 0) {
            const QString error = QString::fromLocal8Bit(std::strerror(errno));
            if (outputFile >= 0) ::close(outputFile);
            return error;
        }
        const qint64 seconds =
            m_setup.timeLimit ? std::max<qint64>(std::chrono::ceil<std::chrono::seconds>(*m_setup.timeLimit).count(), 1)
                              : 0;
        m_process->setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/OrvantaRunInit"));
        m_process->setArguments(QStringList{QString::number(report[1]),
                                            QString::number(std::max<qint64>(m_setup.residentLimit, 0)),
                                            QString::number(seconds), m_setup.program} +
                                m_setup.arguments);
    }
    const QDeadlineTimer startDeadline(startLimitMs);
    // A child never outlives the app, even when the app ends without stopping it (a crash).
    // The group is made in the child before its program runs, so no signal can miss it.
    // The death signal is set last: a change of namespace may reset it. A group's leader gets
    // SIGKILL: a launcher that ignores SIGTERM (the office suite's) would stay behind. Set after
    // the app has ended, it would never come: a child that finds itself orphaned ends there.
    m_process->setChildProcessModifier([group = m_setup.ownProcessGroup, isolate = m_setup.isolateNetwork,
                                        maps = currentIdMaps(), outputFile, owner = ::getpid(), reportEnd = report[1]] {
        // The helper's report must reach its program; only the program's start closes it.
        if (reportEnd >= 0 && ::fcntl(reportEnd, F_SETFD, 0) != 0) ::_exit(127);
        if (outputFile >= 0 && (::dup2(outputFile, STDOUT_FILENO) < 0 || ::dup2(outputFile, STDERR_FILENO) < 0)) {
            ::_exit(127);
        }
        if (group) ::setpgid(0, 0);
        if (isolate && enterOwnNamespace(CLONE_NEWNET, maps) != OwnNamespace::entered) ::_exit(127);
        if (::prctl(PR_SET_PDEATHSIG, group ? SIGKILL : SIGTERM) != 0 || ::getppid() != owner) ::_exit(127);
    });
    m_process->start(QIODevice::ReadWrite);
    if (outputFile >= 0) ::close(outputFile);
    if (report[1] >= 0) ::close(report[1]);
    std::optional<QString> unstarted;
    if (!m_process->waitForStarted(startLimitMs)) {
        unstarted = m_process->errorString();
        if (m_process->state() != QProcess::NotRunning)
            qCWarning(common::lcPlatform) << "a child process did not start within" << startLimitMs << "ms";
        if (m_setup.boundToOwner) {
            // Without its helper no bound run starts: the log says which program is missing, where.
            if (m_process->error() == QProcess::FailedToStart)
                common::HelperProcess::reportUnstartable(m_process->program(), *unstarted);
            unstarted = QStringLiteral("%1 (%2) cannot start: %3")
                            .arg(QFileInfo(m_process->program()).fileName(), m_process->program(), *unstarted);
        } else {
            unstarted = QStringLiteral("%1 cannot start: %2").arg(m_setup.program, *unstarted);
        }
    } else if (report[0] >= 0) {
        unstarted = programStartFailure(report[0], startDeadline);
        if (unstarted) unstarted = QStringLiteral("%1 cannot start: %2").arg(m_setup.program, *unstarted);
    }
    if (report[0] >= 0) ::close(report[0]);
    if (unstarted) {
        if (m_process->state() != QProcess::NotRunning) {
            // Not started in time, or a helper left without its program: it must not come to life
            // later, unowned, nor count as a run that ended.
            m_process->disconnect(this);
            m_process->kill();
            m_process->waitForFinished(1000);
        }
        return unstarted;
    }
    // Not reaped yet: nothing on this thread has looked at the child since its start.
    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(m_process->processId()), 0));
    if (m_setup.ownProcessGroup) {
        m_group = m_process->processId();
        static std::once_flag atQuit;
        std::call_once(atQuit, [] { qAddPostRoutine(&ChildProcess::killRunningGroups); });
        const std::lock_guard lock(runningMutex());
        runningGroups()[this] = RunningGroup{m_group, m_pidfd};
    }
    startWatch();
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

QString ChildProcess::ending() const {
    // Qt keeps the number of the signal that ended a crashed process as its exit code.
    if (m_process->exitStatus() == QProcess::CrashExit) {
        const int signal = m_process->exitCode();
        return QStringLiteral("signal %1 (%2)").arg(signal).arg(QString::fromLocal8Bit(::strsignal(signal)));
    }
    return QStringLiteral("exit status %1").arg(m_process->exitCode());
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
