/*
 * Moves one unpacked part into the runtime being assembled and then makes its marker files. The
 * source and destination paths are both checked before the file system is changed, and each marker
 * path is checked just before its file is made. The result is empty on success; otherwise it tells
 * a bad layout, with one fixed message, from a file-system failure with its own description.
 */
#include "school/RuntimePartPlacement.h"

#include "common/FileRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace RuntimePartPlacement {

namespace {

// QFileInfo::exists() follows links and is false for one whose target is missing, so the link
// itself is tested too.
bool exists(const QString& path) {
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

Failure invalidLayout() {
    return {true, QStringLiteral("The school connection files could not be installed.")};
}

Failure system(const QString& description) {
    return {false, description};
}

}  // namespace

// The root itself is not tested for being a link, only the pieces below it: "lib/app" tests
// root/lib, then root/lib/app. A part may come from the whole unpack folder ("."), but may not
// replace the assembly folder.
bool staysInside(const QString& root, const QString& relative, bool allowRoot) {
    if (relative == QLatin1String(".")) return allowRoot;
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/'))) return false;
    QString path = root;
    for (const QString& piece : relative.split(QLatin1Char('/'))) {
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String("..")) return false;
        path += QLatin1Char('/') + piece;
        const QFileInfo info(path);
        if (info.isSymLink()) return false;
        if (!info.exists()) return true;
    }
    return true;
}

std::optional<Failure> place(const WatcherRuntimeManifest::Part& part, const QString& unpacked,
                             const QString& assembly) {
    if (!staysInside(unpacked, part.from, true) || !staysInside(assembly, part.to, false)) {
        return invalidLayout();
    }
    const QString source =
        part.from == QLatin1String(".") ? unpacked : unpacked + QLatin1Char('/') + part.from;
    const QString destination = assembly + QLatin1Char('/') + part.to;
    if (!exists(source)) return invalidLayout();
    if (!QDir().mkpath(QFileInfo(destination).path())) {
        return system(QStringLiteral("Could not create the folder %1.").arg(QFileInfo(destination).path()));
    }
    // Tested before the move, so a part never takes the place of something already assembled.
    if (exists(destination)) return system(QStringLiteral("%1 already exists.").arg(part.to));
    if (!QDir().rename(source, destination)) {
        return system(QStringLiteral("Could not move %1 into place.").arg(part.to));
    }
    // When "from" names a subfolder, the rest of the unpack folder is still there and goes now.
    common::removeEntry(unpacked);
    // The part has already moved and is not moved back, so a failure from here on returns with it
    // in the assembly.
    for (const QString& marker : part.markers.value_or(std::vector<QString>{})) {
        // The part just placed may bring links of its own: a marker never goes through one.
        if (!staysInside(assembly, marker, false)) return invalidLayout();
        const QString markerPath = assembly + QLatin1Char('/') + marker;
        if (!QDir().mkpath(QFileInfo(markerPath).path())) {
            return system(
                QStringLiteral("Could not create the folder %1.").arg(QFileInfo(markerPath).path()));
        }
        QFile file(markerPath);
        (void)file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    return std::nullopt;
}

}  // namespace RuntimePartPlacement
