/*
 * Makes private files and folders for the app and clears away what ended runs left behind.
 * Creating and listing both start from path(), which creates the folder and narrows its
 * permissions again on each call, so a failure there ends the work before an entry is touched.
 * Names carry a random part, and those of owned folders also a run tag, by which leftovers() later
 * tells whether their run has ended.
 */
#include "common/TemporaryFolder.h"

#include "common/FileRemoval.h"
#include "common/OwnerOnly.h"
#include "common/RunOwner.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>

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
    if (!OwnerOnly::folder(folder)) {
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
    // The QFile closes as it goes out of scope but does not delete the file, so the caller gets
    // the path of an empty file that is now its own to fill and remove.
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
    // uniqueName() puts in its own hyphen, so the last character of the run prefix is dropped
    // first; the name would otherwise hold one separator too many.
    return createFolder(owned.chopped(1));
}

QStringList TemporaryFolder::leftovers(const QStringList& prefixes) {
    QStringList found;
    const QString folder = path();
    if (folder.isEmpty()) {
        return found;
    }
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (std::any_of(prefixes.begin(), prefixes.end(),
                        [&](const QString& prefix) { return RunOwner::isLeftover(entry, prefix); })) {
            found.append(folder + u'/' + entry);
        }
    }
    return found;
}

void TemporaryFolder::removeLeftovers(const QStringList& prefixes) {
    for (const QString& entry : leftovers(prefixes)) {
        removeEntry(entry);
    }
    // Comes last, once leftovers() has put its questions about the entries to RunOwner.
    RunOwner::forgetEndedRuns();
}

}  // namespace common
