#pragma once

// Entering namespaces of one's own, for a forked child before it runs its program (only
// async-signal-safe calls there: the id maps are formatted before the fork) and for the
// OrvantaRunInit helper, which has nothing of Qt.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace platform {

// The one-line id maps of a user namespace in which this user stays who it is.
struct IdMaps {
    char uid[48] = {};
    char gid[48] = {};
};

inline IdMaps currentIdMaps() {
    IdMaps maps;
    std::snprintf(maps.uid, sizeof maps.uid, "%u %u 1\n", ::getuid(), ::getuid());
    std::snprintf(maps.gid, sizeof maps.gid, "%u %u 1\n", ::getgid(), ::getgid());
    return maps;
}

inline bool writeWhole(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto length = static_cast<ssize_t>(std::strlen(text));
    const bool written = ::write(fd, text, static_cast<size_t>(length)) == length;
    ::close(fd);
    return written;
}

enum class OwnNamespace { entered, refused, broken };

// Namespaces of the kinds in `flags` (CLONE_NEW...). A privileged process (or one with the
// capabilities of a user namespace of its own) makes them directly; anyone else inside a user
// namespace of its own, where unmapped ids would leave it unable to create a file: a process
// left like that is broken and must not run its program.
inline OwnNamespace enterOwnNamespace(int flags, const IdMaps& maps) {
    if (::unshare(flags) == 0) return OwnNamespace::entered;
    if (::unshare(CLONE_NEWUSER | flags) != 0) return OwnNamespace::refused;
    const bool mapped = writeWhole("/proc/self/setgroups", "deny") && writeWhole("/proc/self/uid_map", maps.uid) &&
                        writeWhole("/proc/self/gid_map", maps.gid);
    return mapped ? OwnNamespace::entered : OwnNamespace::broken;
}

}  // namespace platform
