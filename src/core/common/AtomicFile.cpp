/*
 * Replaces a file by writing a hidden temporary beside it, flushing that and renaming it over the
 * target's name; whole folders are swapped by rename. An AtomicFile goes through open, then write
 * or copyFrom, then commit, which runs finish itself if the caller has not. The descriptor, the
 * temporary's name and the flags carry the state between these calls, and a failing step goes
 * through fail, which records the message and discards the temporary. moveInto renames directly
 * and uses an AtomicFile copy only across file systems.
 */
#include "common/AtomicFile.h"

#include "common/RunOwner.h"

#include "common/FileRemoval.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

constexpr std::pair<QFileDevice::Permission, mode_t> modeBits[] = {
    {QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR}, {QFileDevice::ExeOwner, S_IXUSR},
    {QFileDevice::ReadGroup, S_IRGRP}, {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
    {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH}};

// ReadOwner with WriteOwner gives 0400 | 0200 = 0600; a flag without a row in the table adds
// nothing.
mode_t modeOf(QFileDevice::Permissions permissions) {
    mode_t mode = 0;
    for (const auto& [permission, bit] : modeBits) {
        if (permissions.testFlag(permission)) mode |= bit;
    }
    return mode;
}

// Bits beyond the table's nine, such as setuid, are dropped: 04644 and 0644 give the same
// permissions.
QFileDevice::Permissions permissionsOf(mode_t mode) {
    QFileDevice::Permissions permissions;
    for (const auto& [permission, bit] : modeBits) {
        if (mode & bit) permissions |= permission;
    }
    return permissions;
}

QString describe(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// A write may take only part of the data, so the loop goes on from where it stopped: if 4 of 10
// bytes go through, the next call gets the other 6. On false, errno holds the reason; empty data
// succeeds without a call.
bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            // A zero return sets no errno, so one is supplied for the caller's message.
            errno = EIO;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// The rename is only as lasting as the folder's entry; a folder that cannot be synced (some
// file systems refuse) does not make the replacement a failure.
void syncFolder(const QString& path) {
    const int folder = ::open(QFile::encodeName(QFileInfo(path).path()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    ::fsync(folder);
    ::close(folder);
}

}  // namespace

AtomicFile::AtomicFile(QString path, QFileDevice::Permissions permissions)
    : m_path(std::move(path)), m_permissions(permissions) {}

AtomicFile::~AtomicFile() {
    if (!m_committed) discard();
}

// The code comes in as a value because the close and unlink in discard may change errno.
bool AtomicFile::fail(const QString& what, int code) {
    m_error = QStringLiteral("%1 %2: %3").arg(what, m_path, describe(code));
    discard();
    return false;
}

// Resetting both members lets this run again without effect, as when the destructor follows a
// fail.
void AtomicFile::discard() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty()) ::unlink(m_temporary.constData());
    m_temporary.clear();
}

bool AtomicFile::open() {
    // Hidden, and short whatever the target's name: a name near the file system's limit still
    // gets its new file.
    // Named for this run, so a later start knows it for a leftover once the run has ended.
    const QString temporary = QFileInfo(m_path).path() + QStringLiteral("/.new-") + RunOwner::tag() + u'-' +
                              QUuid::createUuid().toString(QUuid::Id128).left(16);
    const QByteArray name = QFile::encodeName(temporary);
    // O_EXCL refuses a name that already exists, so the file written is one this call created.
    // Until the fchmod below its mode grants access to the owner at most.
    m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (m_fd < 0) return fail(QStringLiteral("Could not create a file beside"), errno);
    // Stored only once the file exists, so a failed creation leaves discard nothing to unlink.
    m_temporary = name;
    // Exactly these bits, whatever the umask.
    if (::fchmod(m_fd, modeOf(m_permissions)) != 0) return fail(QStringLiteral("Could not set the mode of"), errno);
    return true;
}

bool AtomicFile::write(QByteArrayView data) {
    if (m_fd < 0 || m_finished) return false;
    if (!writeAll(m_fd, data.data(), data.size())) return fail(QStringLiteral("Could not write"), errno);
    return true;
}

// Copies in pieces of up to 65536 bytes until read returns 0; a read interrupted by a signal is
// tried again. The source's mode is not taken over.
bool AtomicFile::copyFrom(const QString& source) {
    if (m_fd < 0 || m_finished) return false;
    const int input = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (input < 0) return fail(QStringLiteral("Could not read the file for"), errno);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(input, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            // Kept before the close, which may overwrite errno.
            const int code = errno;
            ::close(input);
            return fail(QStringLiteral("Could not read the file for"), code);
        }
        if (!writeAll(m_fd, buffer, got)) {
            const int code = errno;
            ::close(input);
            return fail(QStringLiteral("Could not write"), code);
        }
    }
    ::close(input);
    return true;
}

bool AtomicFile::finish() {
    if (m_finished) return true;
    if (m_fd < 0) return false;
    // Delayed allocation reports a full disk only here.
    if (::fsync(m_fd) != 0) return fail(QStringLiteral("Could not write"), errno);
    // Cleared before the close, so that a failure does not make discard close the same number
    // again, which might by then belong to another file.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return fail(QStringLiteral("Could not write"), errno);
    m_finished = true;
    return true;
}

// The flush comes before the rename, so the target's name is not given to content still waiting to
// reach the disk.
bool AtomicFile::commit() {
    if (!finish()) return false;
    if (::rename(m_temporary.constData(), QFile::encodeName(m_path).constData()) != 0)
        return fail(QStringLiteral("Could not replace"), errno);
    m_committed = true;
    m_temporary.clear();
    syncFolder(m_path);
    return true;
}

bool AtomicFile::write(const QString& path, QByteArrayView content, QFileDevice::Permissions permissions,
                       QString* error) {
    AtomicFile file(path, permissions);
    const bool done = file.open() && file.write(content) && file.commit();
    if (!done && error) *error = file.errorString();
    return done;
}

bool AtomicFile::moveInto(const QString& source, const QString& path,
                          std::optional<QFileDevice::Permissions> permissions, QString* error) {
    const auto failed = [&](const QString& what, int code) {
        if (error) *error = QStringLiteral("%1 %2: %3").arg(what, path, describe(code));
        return false;
    };
    const QByteArray from = QFile::encodeName(source);
    // A symbolic link as the source fails here: fchmod and fsync would act on what it points to,
    // but rename on the link itself.
    const int input = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (input < 0) return failed(QStringLiteral("Could not read the file for"), errno);
    struct stat own {};
    if (::fstat(input, &own) != 0 || !S_ISREG(own.st_mode)) {
        ::close(input);
        return failed(QStringLiteral("Could not read the file for"), EINVAL);
    }
    // Without given permissions the source keeps its own: 0100644 & 07777 drops the file type and
    // leaves 0644.
    const mode_t mode = permissions ? modeOf(*permissions) : (own.st_mode & 07777);
    // The content reaches the disk before the name does.
    const bool synced = ::fchmod(input, mode) == 0 && ::fsync(input) == 0;
    const int syncError = errno;
    ::close(input);
    if (!synced) return failed(QStringLiteral("Could not write"), syncError);
    if (::rename(from.constData(), QFile::encodeName(path).constData()) == 0) {
        syncFolder(path);
        return true;
    }
    if (errno != EXDEV) return failed(QStringLiteral("Could not replace"), errno);

    // Another file system: a complete copy beside the target first, then one rename.
    AtomicFile file(path, permissionsOf(mode));
    if (!file.open() || !file.copyFrom(source) || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    ::unlink(from.constData());
    return true;
}

bool AtomicFile::replaceFolder(const QString& staging, const QString& path, QString* error) {
    const QByteArray from = QFile::encodeName(staging);
    const QByteArray to = QFile::encodeName(path);
    const auto failed = [&](int code) {
        if (error) *error = QStringLiteral("Could not replace %1: %2").arg(path, describe(code));
        return false;
    };
    struct stat existing {};
    // lstat looks at the name itself, so a dangling link counts as existing.
    if (::lstat(to.constData(), &existing) != 0) {
        if (errno != ENOENT) return failed(errno);
        if (::rename(from.constData(), to.constData()) != 0) return failed(errno);
        syncFolder(path);
        return true;
    }
    // Both names change hands in one step, so the path is at no moment missing.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        syncFolder(path);
        removeEntry(staging);  // now the old one
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return failed(errno);
    // A file system without the exchange: the old one steps aside first.
    const QString retired = QFileInfo(staging).path() + QStringLiteral("/.") + QFileInfo(path).fileName() +
                            QStringLiteral(".replaced-") + RunOwner::tag() + u'-' +
                            QUuid::createUuid().toString(QUuid::WithoutBraces);
    // For a target /a/skin staged as /a/tmp, the old folder becomes /a/.skin.replaced- followed by
    // the run's tag and a fresh UUID.
    const QByteArray aside = QFile::encodeName(retired);
    if (::rename(to.constData(), aside.constData()) != 0) return failed(errno);
    if (::rename(from.constData(), to.constData()) != 0) {
        // Saved before the old folder is renamed back, since that call may change errno.
        const int code = errno;
        ::rename(aside.constData(), to.constData());
        return failed(code);
    }
    syncFolder(path);
    // The old folder is removed only once the new one has its name; until then it is the way back.
    removeEntry(retired);
    return true;
}

}  // namespace common
