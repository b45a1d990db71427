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
// The file's top-level JSON object; nothing when it is missing or no JSON object.
[[nodiscard]] std::optional<QJsonObject> readObject(const QString& path);

// The file decoded strictly as T (`static T decode(const QJsonValue&)`); an unreadable file
// counts as absent.
template <class T>
[[nodiscard]] std::optional<T> load(const QString& path) {
    const std::optional<QJsonObject> object = readObject(path);
    if (!object) return std::nullopt;
    try {
        return T::decode(*object);
    } catch (const common::JsonDecodeError&) {
        return std::nullopt;
    }
}

}  // namespace SchoolFiles
