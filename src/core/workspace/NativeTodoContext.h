#pragma once

#include <QString>

#include <optional>

// The task the student opened from Today.
struct NativeTodoContext {
    QString taskId;
    QString missionDecisionId;
    std::optional<QString> contextId;
    QString title;
    std::optional<QString> source;
    bool operator==(const NativeTodoContext&) const = default;
};
