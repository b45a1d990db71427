#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace common {

// The app's private temporary folder: "tmp" under the user's cache location, mode 0700.
// /tmp is shared between users, so calendar exports, recordings and conversion folders
// go here instead.
class TemporaryFolder {
public:
    // The folder, created (0700) when missing; empty when it cannot be made.
    [[nodiscard]] static QString path();
    // A new, empty file there with mode 0600, named "<prefix>-<random><suffix>" (suffix with its
    // dot, ".ics"); its path, or nothing when it cannot be made.
    [[nodiscard]] static std::optional<QString> createFile(const QString& prefix, const QString& suffix);
    // A new folder there with mode 0700, named "<prefix>-<random>"; its path, or nothing.
    [[nodiscard]] static std::optional<QString> createFolder(const QString& prefix);
    // The same, named "<prefix>-<run tag>-<random>" (see RunOwner), for work that a run which
    // ends in the middle of it leaves behind.
    [[nodiscard]] static std::optional<QString> createOwnedFolder(const QString& prefix);
    // The entries there named for one of `prefixes` whose run has ended (see
    // RunOwner::isLeftover), as paths.
    [[nodiscard]] static QStringList leftovers(const QStringList& prefixes);
    // Removes them; blocking, best effort.
    static void removeLeftovers(const QStringList& prefixes);
};

}  // namespace common
