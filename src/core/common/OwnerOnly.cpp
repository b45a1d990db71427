/*
 * Both entry points share one routine that opens the entry, judges it and changes its mode through
 * the same descriptor, so what was judged is what gets changed.
 */
#include "common/OwnerOnly.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common::OwnerOnly {

namespace {

bool tighten(const QString& path, int flags, mode_t kind, mode_t mode, qint64 limit) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    // A negative limit skips the size test, as for folders.
    bool done = ::fstat(fd, &status) == 0 && (status.st_mode & S_IFMT) == kind && (limit < 0 || status.st_size <= limit);
    // The mask includes setuid, setgid and sticky, so 02700 is reset to 0700.
    if (done && (status.st_mode & 07777) != mode) done = ::fchmod(fd, mode) == 0;
    ::close(fd);
    return done;
}

}  // namespace

bool file(const QString& path, qint64 limit) {
    return tighten(path, O_RDONLY, S_IFREG, S_IRUSR | S_IWUSR, limit);
}

bool folder(const QString& path) {
    return tighten(path, O_RDONLY | O_DIRECTORY, S_IFDIR, S_IRWXU, -1);
}

}  // namespace common::OwnerOnly
