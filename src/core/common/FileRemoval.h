#pragma once

#include <QString>

#include <utility>

namespace common {

// Removes a file, or a folder with everything in it, names that are not UTF-8 included; a link
// is removed, never followed, also when its name ends in "/". A name whose last part is "." or
// ".." removes nothing. Best effort: what cannot be removed stays.
void removeEntry(const QString& path);

// Removes the socket at `path` when it is one of this user's; anything else there stays.
void removeOwnSocket(const QString& path);

// Removes a folder with everything in it when the scope ends, however it ends; best effort.
class FolderRemoval {
public:
    explicit FolderRemoval(QString path) : m_path(std::move(path)) {}
    ~FolderRemoval();
    FolderRemoval(const FolderRemoval&) = delete;
    FolderRemoval& operator=(const FolderRemoval&) = delete;

private:
    QString m_path;
};

}  // namespace common
