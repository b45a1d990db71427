#pragma once

#include "school/WatcherRuntimeManifest.h"

#include <QString>

#include <optional>

// Places one unpacked part of the watcher runtime: its "from" (inside the unpack folder) moves
// to its "to" (inside the runtime being assembled), then its marker files are made. An archive
// may hold symbolic links, so every path is walked piece by piece: one that passes through a
// link, or that would lead outside its folder, is refused and nothing is moved.
namespace RuntimePartPlacement {

struct Failure {
    bool invalidLayout = false;  // otherwise a file-system failure, with its description
    QString description;
};

[[nodiscard]] std::optional<Failure> place(const WatcherRuntimeManifest::Part& part, const QString& unpacked,
                                           const QString& assembly);

// Whether `relative` ("." for the root itself, when `allowRoot`) names a path inside `root`
// whose existing pieces are neither symbolic links nor "." or "..": what does not exist yet is
// made as plain folders below the last piece that does.
[[nodiscard]] bool staysInside(const QString& root, const QString& relative, bool allowRoot);

}  // namespace RuntimePartPlacement
