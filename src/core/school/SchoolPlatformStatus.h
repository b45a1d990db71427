#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

struct SchoolPlatformConnection;

// ".orvanta/school/status.json", written by the watcher daemon.
struct SchoolPlatformStatus {
    struct Recipe {
        std::optional<QString> version;
        std::optional<double> confidence;
        QString state;
        friend bool operator==(const Recipe&, const Recipe&) = default;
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
    // It holds a few short labels; anything larger is no status the daemon wrote.
    static constexpr qint64 maximumFileBytes = 1024 * 1024;
    // The status the daemon wrote; nothing when the file is missing, unreadable, no plain
    // file or too large.
    [[nodiscard]] static std::optional<SchoolPlatformStatus> load();

    // The stale form of a status file's object: the daemon is not running, so the status
    // no longer says connected. The object is patched, so keys the daemon wrote and the
    // app does not know survive. A status that waits on the student (a new sign-in, a
    // challenge) is left alone. Nothing when the object is no readable status.
    [[nodiscard]] static std::optional<QJsonObject> staleStatus(const QJsonObject& status);
    // Rewrites the status file in its stale form; a missing, unreadable or already stale
    // file is left as it is, and failures are ignored.
    static void markStatusStale();
};

// ".orvanta/school/learning.json": asks the daemon to learn the school site.
struct SchoolLearningRequest {
    [[nodiscard]] static QString filePath();
    // The request's object for a saved connection and the current status, if any.
    [[nodiscard]] static QJsonObject make(const SchoolPlatformConnection& connection,
                                          const std::optional<SchoolPlatformStatus>& status,
                                          const QDateTime& now);
};
