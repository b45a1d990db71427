#pragma once

#include "common/JsonReader.h"
#include "service/NativeTodayModel.h"

#include <QString>

#include <optional>

// Finishing a mission: the service's completion record and the ceremony the Today page
// shows afterwards.

struct NativeGratificationPayload {
    QString id;
    QString type;
    [[nodiscard]] static NativeGratificationPayload decode(const common::JsonReader& r);
};

struct NativeCompletionExperience {
    std::optional<NativeGratificationPayload> gratification;
    [[nodiscard]] static NativeCompletionExperience decode(const common::JsonReader& r);
};

struct NativeCompletionStateChange {
    QString headline;
    QString before;
    QString after;
    [[nodiscard]] static NativeCompletionStateChange decode(const common::JsonReader& r);
};

struct NativeCompletionDayState {
    NativeDayState before;
    NativeDayState after;
    [[nodiscard]] static NativeCompletionDayState decode(const common::JsonReader& r);
};

struct NativeTomorrowPreview {
    QString subjectLabel;
    qint64 estMinutes = 0;
    [[nodiscard]] static NativeTomorrowPreview decode(const common::JsonReader& r);
};

// Identity key: `completedAt`; two ceremonies with the same text are the same ceremony.
struct NativeCompletionCeremony {
    std::optional<NativeCompletionExperience> experience;
    QString providerId;
    bool verified = false;
    std::optional<NativeCompletionStateChange> stateChange;
    NativeCompletionDayState dayState;
    std::optional<NativeTomorrowPreview> tomorrowPreview;
    QString completedAt;
    [[nodiscard]] const QString& identity() const { return completedAt; }
    [[nodiscard]] static NativeCompletionCeremony decode(const common::JsonReader& r);
};

struct NativeMissionCompletionRecord {
    QString userId;
    QString missionDecisionId;
    QString taskId;
    QString state;
    bool verified = false;
    std::optional<QString> completedAt;
    std::optional<QString> completionSource;
    [[nodiscard]] static NativeMissionCompletionRecord decode(const common::JsonReader& r);
};

struct NativeMissionCompletionResponse {
    NativeMissionCompletionRecord completion;
    std::optional<NativeCompletionCeremony> ceremony;
    [[nodiscard]] static NativeMissionCompletionResponse decode(const common::JsonReader& r);
};

struct NativeMissionHomeworkUploadResponse {
    NativeMissionCompletionRecord completion;
    QString filename;
    [[nodiscard]] static NativeMissionHomeworkUploadResponse decode(const common::JsonReader& r);
};

struct NativeLatestCompletionResponse {
    std::optional<NativeCompletionCeremony> ceremony;
    [[nodiscard]] static NativeLatestCompletionResponse decode(const common::JsonReader& r);
};
