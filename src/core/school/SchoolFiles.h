#pragma once

#include "common/JsonReader.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The folders and files that the app shares with the watcher daemon under ~/.orvanta.
// Folders are made 0700 and files 0600: they hold the student's school data.
namespace SchoolFiles {

[[nodiscard]] QString orvantaFolder();  // ~/.orvanta
[[nodiscard]] QString schoolFolder();   // ~/.orvanta/school
[[nodiscard]] QString watcherFolder();  // ~/.orvanta/watcher

// Makes `path` and its missing parents, each new one 0700; whether the folder exists now.
bool makePrivateFolder(const QString& path);
// Replaces `path` atomically with `content`, mode 0600; its folder is made first.
bool writePrivateFile(const QString& path, const QByteArray& content);
// A school or platform name that the daemon wrote, as the app may show it: without control
// characters (C0, DEL, C1; those that break a line become spaces), the bidirectional
// embeddings, overrides and isolates (U+202A–U+202E, U+2066–U+2069) and U+FEFF, which could
// make it read as another name or break the row it shows in.
[[nodiscard]] QString cleanLabel(const QString& label);

// The file's top-level JSON object; nothing when it is missing, no JSON object, or refused by
// common::StateFile (no plain file, or over `limit` bytes).
[[nodiscard]] std::optional<QJsonObject> readObject(const QString& path, qint64 limit);

// The file decoded strictly as T (`static T decode(const QJsonValue&)`); an unreadable file
// counts as absent.
template <class T>
[[nodiscard]] std::optional<T> load(const QString& path, qint64 limit) {
    const std::optional<QJsonObject> object = readObject(path, limit);
    if (!object) return std::nullopt;
    try {
        return T::decode(*object);
    } catch (const common::JsonDecodeError&) {
        return std::nullopt;
    }
}

}  // namespace SchoolFiles
