// Starts a program so that every process it starts ends with the app, however the app ends.
//
//     OrvantaRunInit <report> <data-size-limit> <processor-seconds> <program> [<argument>...]
//
// <report> is a descriptor open for writing, which closes when the program has started; when the
// program cannot start, the errno of its start is written to it first.
//
// The app starts it as a child that dies with the app (a parent-death signal). It makes a process
// namespace of its own for the program, whose first process (this program's own child, a small
// init that reaps) dies with it in turn; when that init ends, the kernel kills every process of
// the namespace, so nothing the program started can run on, whatever left its process group.
// The init ends as soon as the program does and hands this process the program's ending: this
// process then ends as the program did, with its exit status or by the same signal, so that the
// app can tell a program killed from outside from one that exited with 128 + a signal's number.
//
// Where the system refuses the namespace, the program runs in place of this process under limits
// that every process it starts inherits: a data size (bytes) and processor time (seconds) for
// each, 0 meaning none, so that a run nobody watches any more cannot grow without bound.
//
// A terminate request (SIGTERM) to the run's process group reaches the program's processes and
// leaves this process and the init waiting for them: the program gets its grace period.

#include "platform/OwnNamespace.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int cannotRun = 127;

bool parseDescriptor(const char* text, int& fd) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < 0 || parsed > 65535) return false;
    fd = static_cast<int>(parsed);
    return true;
}

bool parseLimit(const char* text, rlim_t& value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return false;
    value = parsed == 0 ? RLIM_INFINITY : static_cast<rlim_t>(parsed);
    return true;
}

// Lowers a limit to `value`, soft and hard, or keeps it where it is already lower.
bool lowerLimit(int resource, rlim_t value) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0) return false;
    // RLIM_INFINITY is the largest value there is.
    limit.rlim_max = std::min(limit.rlim_max, value);
    limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max);
    return ::setrlimit(resource, &limit) == 0;
}

bool setLimits(rlim_t dataBytes, rlim_t processorSeconds) {
    // Equal soft and hard processor limits: SIGKILL at once, no SIGXCPU that dumps a core. And a
    // process that fails at its data limit aborts: no core of that size stays behind either.
    return lowerLimit(RLIMIT_DATA, dataBytes) && lowerLimit(RLIMIT_CPU, processorSeconds) &&
           lowerLimit(RLIMIT_CORE, 0);
}

void ignoreTerminate(int) {}

// A handler rather than SIG_IGN: the program, which inherits the disposition across its start,
// must still end on a terminate request.
void waitOnTerminate() {
    struct sigaction action {};
    action.sa_handler = ignoreTerminate;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
}

int statusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

// Ends this process by `signal`, as the program ended; without a core, whatever the signal.
[[noreturn]] void endBySignal(int signal) {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

// Ends this process as a wait status says its child ended.
[[noreturn]] void endAs(int status) {
    if (WIFSIGNALED(status)) endBySignal(WTERMSIG(status));
    ::_exit(statusOf(status));
}

// Runs the program in place of this process; tells the report why it could not.
int execute(char** program, int report) {
    ::execv(program[0], program);
    const int error = errno;
    // Should even the report fail, the exit status still tells.
    [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
    return cannotRun;
}

// The namespace's first process: starts the program, reaps every process the namespace hands
// it, and ends with the program, whose wait status it writes to `ending` first: the first
// process of a namespace cannot end itself by a signal.
[[noreturn]] void runInit(char** program, int report, int ending) {
    const pid_t worker = ::fork();
    if (worker < 0) ::_exit(cannotRun);
    if (worker == 0) ::_exit(execute(program, report));
    ::close(report);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == worker) {
            [[maybe_unused]] const ssize_t written = ::write(ending, &status, sizeof status);
            ::_exit(statusOf(status));
        }
        if (ended < 0 && errno != EINTR) ::_exit(cannotRun);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int reportFd = -1;
    rlim_t dataBytes = 0;
    rlim_t processorSeconds = 0;
    if (argc < 5 || !parseDescriptor(argv[1], reportFd) || !parseLimit(argv[2], dataBytes) ||
        !parseLimit(argv[3], processorSeconds)) {
        std::fputs("usage: OrvantaRunInit <report> <data-size-limit> <processor-seconds> <program> [<argument>...]\n",
                   stderr);
        return cannotRun;
    }
    // Closed by the program's start, and by no other.
    if (::fcntl(reportFd, F_SETFD, FD_CLOEXEC) != 0) return cannotRun;
    char** program = argv + 4;
    // The app, whose death is signalled to this process until a new user namespace clears it.
    const pid_t owner = ::getppid();
    const platform::OwnNamespace entered = platform::enterOwnNamespace(CLONE_NEWPID, platform::currentIdMaps());
    if (entered == platform::OwnNamespace::broken) return cannotRun;
    if (entered == platform::OwnNamespace::refused) {
        if (!setLimits(dataBytes, processorSeconds)) return cannotRun;
        return execute(program, reportFd);
    }
    // Set again after the change of namespace, and checked: the app may have ended meanwhile.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != owner) return cannotRun;
    waitOnTerminate();
    // Open in this process until it ends: the init sees whether it is still there.
    int lifeline[2];
    if (::pipe2(lifeline, O_CLOEXEC) != 0) return cannotRun;
    // How the program ended, from the init.
    int ending[2];
    if (::pipe2(ending, O_CLOEXEC) != 0) return cannotRun;
    const pid_t init = ::fork();
    if (init < 0) return cannotRun;
    if (init == 0) {
        ::close(lifeline[1]);
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) ::_exit(cannotRun);
        // Its parent lies outside the namespace, where getppid() cannot see it: the pipe's
        // other end closes with it instead.
        pollfd parent{lifeline[0], POLLIN, 0};
        if (::poll(&parent, 1, 0) != 0) ::_exit(cannotRun);
        ::close(lifeline[0]);
        ::close(ending[0]);
        runInit(program, reportFd, ending[1]);
    }
    ::close(lifeline[0]);
    ::close(ending[1]);
    ::close(reportFd);
    for (;;) {
        int status = 0;
        if (::waitpid(init, &status, 0) == init) {
            int programStatus = 0;
            // Written before the init's end, when the program ended at all.
            if (WIFEXITED(status) && ::read(ending[0], &programStatus, sizeof programStatus) == sizeof programStatus)
                endAs(programStatus);
            endAs(status);
        }
        if (errno != EINTR) return cannotRun;
    }
}
