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
// no QString reaches. Every folder is opened relative to its parent without following links,
// so nothing outside the folder is ever touched.
void emptyFolder(int folder) {
    DIR* stream = ::fdopendir(folder);
    if (!stream) {
        ::close(folder);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int fd = ::dirfd(stream);
    struct stat own {};
    // A folder unpacked without write permission cannot lose its entries otherwise.
    if (::fstat(fd, &own) == 0 && (own.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(fd, own.st_mode | S_IRWXU);
    for (const std::string& name : names) {
        if (::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        emptyFolder(child);
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(stream);
}

}  // namespace

void removeEntry(const QString& path) {
    // QFile("") would be the working folder.
    if (path.isEmpty()) return;
    const QByteArray name = QFile::encodeName(path);
    if (::unlink(name.constData()) == 0 || errno == ENOENT) return;
    const int folder = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return;
    emptyFolder(folder);
    ::rmdir(name.constData());
}

FolderRemoval::~FolderRemoval() {
    removeEntry(m_path);
}

}  // namespace common
