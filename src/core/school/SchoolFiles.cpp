/*
 * Builds the folder paths, makes owner-only folders and files in them, strips labels for display
 * and reads size-limited JSON objects back. Writing a file makes its folder first, so callers need
 * no set-up step. A failed read, bad JSON and a top level that is no object all come back as
 * nullopt.
 */
#include "school/SchoolFiles.h"

#include "common/AtomicFile.h"
#include "common/LogCategories.h"
#include "common/StateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace SchoolFiles {

QString orvantaFolder() {
    return QDir::homePath() + QStringLiteral("/.orvanta");
}

QString schoolFolder() {
    return orvantaFolder() + QStringLiteral("/school");
}

QString watcherFolder() {
    return orvantaFolder() + QStringLiteral("/watcher");
}

bool makePrivateFolder(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    if (QFileInfo(clean).isDir()) return true;
    const QString parent = QFileInfo(clean).path();
    // Parents come first, as mkdir() makes one level only; at the root, parent equals clean and
    // the recursion ends.
    if (parent != clean && !makePrivateFolder(parent)) return false;
    // The second check accepts a folder that another process made between the first check and
    // mkdir().
    return QDir().mkdir(clean, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
           QFileInfo(clean).isDir();
}

bool writePrivateFile(const QString& path, const QByteArray& content) {
    if (!makePrivateFolder(QFileInfo(path).path())) return false;
    return common::AtomicFile::write(path, content, common::AtomicFile::privateFile);
}

QString cleanLabel(const QString& label) {
    QString clean;
    clean.reserve(label.size());
    for (const QChar c : label) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F);
        const bool reordering = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        // The tab in "A\tB" gives "A B", while U+0007 is dropped with nothing in its place.
        if (control && ((u >= 0x09 && u <= 0x0D) || u == 0x85)) {
            clean.append(QLatin1Char(' '));
        } else if (!control && !reordering && u != 0xFEFF) {
            clean.append(c);
        }
    }
    return clean;
}

std::optional<QJsonObject> readObject(const QString& path, qint64 limit) {
    const std::optional<QByteArray> bytes =
        common::StateFile::read(path, limit, common::lcSchool()).content();
    if (!bytes) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject()) return std::nullopt;
    return document.object();
}

}  // namespace SchoolFiles
