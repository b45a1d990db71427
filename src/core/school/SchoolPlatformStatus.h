#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

// ".orvanta/school/status.json", written by the watcher daemon.
struct SchoolPlatformStatus {
    struct Recipe {
        std::optional<QString> version;
        std::optional<double> confidence;
        QString state;
    };

    QString sourceKey;
    QString platformLabel;
    std::optional<QString> schoolLabel;
    bool connected = false;
    QString syncMode;
    QString actionReason;
    std::optional<QString> lastSuccessAt;
    std::optional<QString> lastObservedAt;
    std::optional<Recipe> recipe;
    std::optional<std::vector<QString>> missingCapabilities;
    std::optional<std::vector<QString>> incompleteCapabilities;

    // Throws common::JsonDecodeError.
    static SchoolPlatformStatus decode(const QJsonValue& value);
    // Absent optional fields are left out.
    [[nodiscard]] QJsonObject toJson() const;

    // The file in the user's home folder.
    [[nodiscard]] static QString filePath();
};
