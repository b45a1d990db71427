#pragma once

#include <QString>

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
};

}  // namespace common
