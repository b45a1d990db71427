#include "school/SchoolFiles.h"

#include "common/AtomicFile.h"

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
    if (parent != clean && !makePrivateFolder(parent)) return false;
    return QDir().mkdir(clean, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
           QFileInfo(clean).isDir();
}

bool writePrivateFile(const QString& path, const QByteArray& content) {
    if (!makePrivateFolder(QFileInfo(path).path())) return false;
    return common::AtomicFile::write(path, content, common::AtomicFile::privateFile);
}

std::optional<QJsonObject> readObject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) return std::nullopt;
    return document.object();
}

}  // namespace SchoolFiles
