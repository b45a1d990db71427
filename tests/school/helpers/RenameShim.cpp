// Preloaded (LD_PRELOAD) into a child process of a test, it stands between the app and the
// file system's renames:
//   ORVANTA_SHIM_NO_EXCHANGE=1   the folder exchange (renameat2 with RENAME_EXCHANGE) fails with
//                                EINVAL, as on file systems without it;
//   ORVANTA_SHIM_HOLD=<start>    before the first rename of an entry whose path ends in a name
//                                starting with <start>: writes "held <name>" to standard output
//                                and waits for a line on standard input;
//   ORVANTA_SHIM_KILL=<start>    the process kills itself (SIGKILL) before the first such rename;
//   ORVANTA_SHIM_KILL_AFTER=<start>  the same, just after it.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

using RenameAt2 = int (*)(int, const char*, int, const char*, unsigned int);

// Whether `path` ends in a name (or names) starting with the variable's text: "drafts/.new-"
// is a half-written file in drafts/, ".k.import-" an import's staging folder of the key k.
bool named(const char* variable, const char* path) {
    const char* start = std::getenv(variable);
    if (!start || !*start) return false;
    const std::string_view whole(path);
    for (size_t at = whole.find(start); at != std::string_view::npos; at = whole.find(start, at + 1)) {
        const bool first = at == 0 || whole[at - 1] == '/';
        if (first && whole.find('/', at + std::strlen(start)) == std::string_view::npos) return true;
    }
    return false;
}

void writeAll(const char* text) {
    for (size_t left = std::strlen(text); left > 0;) {
        const ssize_t written = ::write(STDOUT_FILENO, text, left);
        if (written <= 0 && errno != EINTR) return;
        if (written > 0) {
            text += written;
            left -= size_t(written);
        }
    }
}

void before(const char* from) {
    static bool held = false;
    if (!held && named("ORVANTA_SHIM_HOLD", from)) {
        held = true;
        const char* slash = std::strrchr(from, '/');
        writeAll("held ");
        writeAll(slash ? slash + 1 : from);
        writeAll("\n");
        char c = 0;
        while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
        }
    }
    if (named("ORVANTA_SHIM_KILL", from)) ::raise(SIGKILL);
}

int after(const char* from, int result) {
    if (named("ORVANTA_SHIM_KILL_AFTER", from)) ::raise(SIGKILL);
    return result;
}

RenameAt2 real() {
    static const auto found = reinterpret_cast<RenameAt2>(::dlsym(RTLD_NEXT, "renameat2"));
    return found;
}

}  // namespace

extern "C" {

// The C library declares them not throwing.
int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) noexcept {
    if ((flags & RENAME_EXCHANGE) && std::getenv("ORVANTA_SHIM_NO_EXCHANGE")) {
        errno = EINVAL;
        return -1;
    }
    before(from);
    return after(from, real()(fromFolder, from, toFolder, to, flags));
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
    return renameat2(fromFolder, from, toFolder, to, 0);
}

int rename(const char* from, const char* to) noexcept {
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0);
}
}
