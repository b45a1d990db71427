#pragma once

#include "common/JsonReader.h"

#include <QString>

#include <optional>

// The service's record of work under way on a mission, and the answers that carry it.

struct NativeWorkContextTarget {
    QString before;
    QString after;
    [[nodiscard]] static NativeWorkContextTarget decode(const common::JsonReader& r);
    bool operator==(const NativeWorkContextTarget&) const = default;
};

struct NativeWorkContext {
    QString id;
    QString missionDecisionId;
    QString userId;
    QString taskId;
    QString subject;
    QString subjectLabel;
    QString workType;
    QString title;
    QString action;
    std::optional<QString> criterion;
    std::optional<NativeWorkContextTarget> target;
    std::optional<qint64> estMinutes;
    QString sourceSurface;
    QString startedAt;
    QString lastRoute;
    QString status;
    QString resumeUrl;
    QString updatedAt;
    [[nodiscard]] static NativeWorkContext decode(const common::JsonReader& r);
    bool operator==(const NativeWorkContext&) const = default;
};

struct NativeWorkContextResponse {
    NativeWorkContext context;
    [[nodiscard]] static NativeWorkContextResponse decode(const common::JsonReader& r);
};

// An answer that may hold no context: the service knows no such work context.
struct NativeOptionalWorkContextResponse {
    std::optional<NativeWorkContext> context;
    [[nodiscard]] static NativeOptionalWorkContextResponse decode(const common::JsonReader& r);
};
