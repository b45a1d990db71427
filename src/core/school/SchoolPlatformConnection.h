#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// ".orvanta/watcher/connection.json": the school platform this computer is connected to. The
// watcher daemon writes it; its discovery run also prints it on its result line.
struct SchoolPlatformConnection {
    QString platformId;
    QString platformLabel;
    std::optional<QString> schoolLabel;
    QString origin;
    QString profileKey;
    QString connectedAt;

    // Throws common::JsonDecodeError.
    static SchoolPlatformConnection decode(const QJsonValue& value);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static QString filePath();
    // It holds a few short labels; anything larger is no connection the app saved.
    static constexpr qint64 maximumFileBytes = 1024 * 1024;
    // The saved connection; nothing when the file is missing, unreadable, no plain file or too
    // large.
    [[nodiscard]] static std::optional<SchoolPlatformConnection> load();

    friend bool operator==(const SchoolPlatformConnection&, const SchoolPlatformConnection&) = default;
};
