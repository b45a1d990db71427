#include "common/FileRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace common {

void removeEntry(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        QDir(path).removeRecursively();
    } else {
        QFile::remove(path);
    }
}

FolderRemoval::~FolderRemoval() {
    // QDir("") is the working folder.
    if (!m_path.isEmpty()) QDir(m_path).removeRecursively();
}

}  // namespace common
