#include "common/RunOwner.h"

#include "common/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace common {

namespace {

constexpr qsizetype tagLength = 16;
const QString lockSuffix = QStringLiteral(".lock");

QString runsFolder() {
    const QString temporary = TemporaryFolder::path();
    if (temporary.isEmpty()) return {};
    const QString folder = temporary + QStringLiteral("/runs");
    if (!QDir().exists(folder) &&
        !QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return {};
    return folder;
}

bool isTag(QStringView text) {
    if (text.size() != tagLength) return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

QString newTag() {
    return QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), int(tagLength), 16,
                                    QLatin1Char('0'));
}

int openNoFollow(const QString& path, int flags) {
    return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Takes the lock of `tag` in `folder`: locked under a name no sweep judges, then put in place,
// so a lock file in place is always held. Should a sweep remove the hidden one meanwhile, the
// rename fails. The descriptor, left open for as long as the lock is to live, or -1.
int placeLock(const QString& folder, const QString& tag) {
    const QString staging = folder + QStringLiteral("/.") + tag;
    const int fd = openNoFollow(staging, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::rename(QFile::encodeName(staging).constData(),
                 QFile::encodeName(folder + u'/' + tag + lockSuffix).constData()) == 0) {
        return fd;
    }
    ::close(fd);
    ::unlink(QFile::encodeName(staging).constData());
    return -1;
}

// The run's tag, and its lock file held open (and locked) until the process ends.
QString takeTag() {
    const QString folder = runsFolder();
    QString tag = newTag();
    if (folder.isEmpty()) return tag;
    for (int attempt = 0; attempt < 3; ++attempt, tag = newTag()) {
        if (placeLock(folder, tag) >= 0) return tag;
    }
    return tag;
}

// Whether the lock file at `path` is held by no one; the lock is kept (descriptor in `held`)
// so the caller can act before anyone takes it.
bool freeLock(const QString& path, int* held) {
    // Without blocking: a FIFO in a lock's place would hold the open until someone wrote to it.
    const int fd = openNoFollow(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    if (held) {
        *held = fd;
    } else {
        ::close(fd);
    }
    return true;
}

}  // namespace

QString RunOwner::tag() {
    static const QString current = takeTag();
    return current;
}

QString RunOwner::namePrefix(const QString& prefix) {
    return prefix + u'-' + tag() + u'-';
}

std::optional<QString> RunOwner::tagIn(const QString& name, const QString& prefix) {
    const qsizetype start = prefix.size() + 1;
    if (!name.startsWith(prefix + u'-') || name.size() <= start + tagLength ||
        name[start + tagLength] != u'-')
        return std::nullopt;
    const QStringView candidate = QStringView(name).mid(start, tagLength);
    if (!isTag(candidate)) return std::nullopt;
    return candidate.toString();
}

bool RunOwner::hasEnded(const QString& tag) {
    const QString folder = runsFolder();
    return !folder.isEmpty() && hasEnded(tag, folder);
}

bool RunOwner::holdLockIn(const QString& folder) {
    static std::mutex mutex;
    static std::map<QString, int> held;  // folder, the lock's descriptor
    const QString current = tag();
    const QString path = folder + u'/' + current + lockSuffix;
    const std::lock_guard lock(mutex);
    if (const auto found = held.find(folder); found != held.end()) {
        struct stat opened {};
        struct stat named {};
        if (::fstat(found->second, &opened) == 0 &&
            ::lstat(QFile::encodeName(path).constData(), &named) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino)
            return true;
        // Its file was removed: a lock nobody can see guards nothing.
        ::close(found->second);
        held.erase(found);
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = placeLock(folder, current);
        if (fd >= 0) {
            held.emplace(folder, fd);
            return true;
        }
    }
    return false;
}

bool RunOwner::hasEnded(const QString& tag, const QString& folder) {
    if (!isTag(tag)) return false;
    return freeLock(folder + u'/' + tag + lockSuffix, nullptr);
}

bool RunOwner::isLeftover(const QString& name, const QString& prefix) {
    if (!name.startsWith(prefix + u'-')) return false;
    const std::optional<QString> owner = tagIn(name, prefix);
    return !owner || hasEnded(*owner);
}

void RunOwner::forgetEndedRuns() {
    const QString folder = runsFolder();
    if (!folder.isEmpty()) forgetEndedRuns(folder);
}

void RunOwner::forgetEndedRuns(const QString& folder) {
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        const bool placed =
            entry.endsWith(lockSuffix) && isTag(QStringView(entry).chopped(lockSuffix.size()));
        const bool staged = entry.startsWith(u'.') && isTag(QStringView(entry).mid(1));
        if (!placed && !staged) continue;
        const QString path = folder + u'/' + entry;
        int held = -1;
        if (!freeLock(path, &held) || held < 0) continue;
        ::unlink(QFile::encodeName(path).constData());
        ::close(held);
    }
}

}  // namespace common
