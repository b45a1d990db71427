#include "common/FileRemoval.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace common {

namespace {

// Works on the names' raw bytes: an unpacked archive may hold names that are not UTF-8, which
// no QString reaches. Folders are opened relative to their parent without following links, so
// nothing outside the tree is touched. The walk holds one folder open at a time (two or three
// for a moment), whatever the depth: it goes down by name and back up through "..", checked
// against the folder it came from.

// The owner may always give itself access: a folder unpacked without read, write or search
// permission (0300, 0500) could not be emptied otherwise.
bool makeAccessible(int parent, const char* name) {
    struct stat info {};
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) return false;
    if ((info.st_mode & S_IRWXU) == S_IRWXU) return true;
    return ::fchmodat(parent, name, (info.st_mode & 07777) | S_IRWXU, 0) == 0;
}

int openFolder(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::vector<std::string> namesIn(int folder) {
    std::vector<std::string> names;
    const int own = ::dup(folder);
    if (own < 0) return names;
    DIR* stream = ::fdopendir(own);
    if (!stream) {
        ::close(own);
        return names;
    }
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(stream);
    return names;
}

struct Level {
    std::string name;  // in the level above; empty for the root
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> pending;  // entries still to remove, read once on the way down
};

bool enter(int folder, Level& level) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) return false;
    level.device = info.st_dev;
    level.inode = info.st_ino;
    level.pending = namesIn(folder);
    return true;
}

// Empties the folder open as `root`; closes it.
void emptyTree(int root) {
    std::vector<Level> levels(1);
    if (!enter(root, levels.back())) {
        ::close(root);
        return;
    }
    int folder = root;
    while (folder >= 0) {
        bool descended = false;
        while (!levels.back().pending.empty()) {
            const std::string name = std::move(levels.back().pending.back());
            levels.back().pending.pop_back();
            if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT) continue;
            // Not removable as a file: a folder to empty first, or something to leave.
            const int child = makeAccessible(folder, name.c_str()) ? openFolder(folder, name.c_str()) : -1;
            if (child < 0) continue;
            Level below;
            below.name = name;
            if (!enter(child, below)) {
                ::close(child);
                continue;
            }
            ::close(folder);
            folder = child;
            levels.push_back(std::move(below));
            descended = true;
            break;
        }
        if (descended) continue;
        // This folder is as empty as it gets: back up and remove it.
        if (levels.size() == 1) break;
        const int parent = openFolder(folder, "..");
        ::close(folder);
        folder = -1;
        const std::string name = levels.back().name;
        levels.pop_back();
        if (parent < 0) break;
        struct stat info {};
        // Moved meanwhile: ".." is no longer the folder it came from.
        if (::fstat(parent, &info) != 0 || info.st_dev != levels.back().device || info.st_ino != levels.back().inode) {
            ::close(parent);
            break;
        }
        ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
        folder = parent;
    }
    if (folder >= 0) ::close(folder);
}

}  // namespace

void removeEntry(const QString& path) {
    QByteArray name = QFile::encodeName(path);
    // "link/" would be resolved through the link: the name means the entry itself.
    while (name.endsWith('/')) name.chop(1);
    // QFile("") would be the working folder; only slashes would be the root.
    if (name.isEmpty()) return;
    // "." and ".." name a folder by one of its own entries: emptying it would empty the working
    // folder or the parent.
    const QByteArray last = name.mid(name.lastIndexOf('/') + 1);
    if (last == "." || last == "..") return;
    if (::unlink(name.constData()) == 0 || errno == ENOENT) return;
    if (!makeAccessible(AT_FDCWD, name.constData())) return;
    const int folder = openFolder(AT_FDCWD, name.constData());
    if (folder < 0) return;
    emptyTree(folder);
    ::rmdir(name.constData());
}

void removeOwnSocket(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) return;
    ::unlink(name.constData());
}

FolderRemoval::~FolderRemoval() {
    removeEntry(m_path);
}

}  // namespace common
