#include "common/TemporaryFolder.h"

#include "common/FileRemoval.h"
#include "common/RunOwner.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

namespace common {

namespace {

constexpr QFile::Permissions ownerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions ownerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;

QString uniqueName(const QString& prefix) {
    return prefix + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace

QString TemporaryFolder::path() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty()) {
        return {};
    }
    const QString folder = cache + QStringLiteral("/tmp");
    if (!QDir().mkpath(folder)) {
        return {};
    }
    // Tighten an existing folder too: something else may have made it wider.
    if (!QFile::setPermissions(folder, ownerOnlyFolder)) {
        return {};
    }
    return folder;
}

std::optional<QString> TemporaryFolder::createFile(const QString& prefix, const QString& suffix) {
    const QString folder = path();
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    QFile file(folder + u'/' + uniqueName(prefix) + suffix);
    // NewOnly: never reuse or follow anything already there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnlyFile)) {
        return std::nullopt;
    }
    return file.fileName();
}

std::optional<QString> TemporaryFolder::createFolder(const QString& prefix) {
    const QString folder = path();
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    const QString created = folder + u'/' + uniqueName(prefix);
    if (!QDir().mkdir(created, ownerOnlyFolder)) {
        return std::nullopt;
    }
    return created;
}

std::optional<QString> TemporaryFolder::createOwnedFolder(const QString& prefix) {
    // The tag first: its lock is held before any folder carries it.
    const QString owned = RunOwner::namePrefix(prefix);
    return createFolder(owned.chopped(1));
}

void TemporaryFolder::removeLeftovers(const QStringList& prefixes) {
    const QString folder = path();
    if (folder.isEmpty()) {
        return;
    }
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        for (const QString& prefix : prefixes) {
            if (RunOwner::isLeftover(entry, prefix)) {
                removeEntry(folder + u'/' + entry);
                break;
            }
        }
    }
    RunOwner::forgetEndedRuns();
}

}  // namespace common
