#pragma once

#include <QString>

#include <optional>

// The task the Today page opened and the To-do page completes.
struct NativeTodoContext {
    static constexpr const char* defaultTitle = "This task";

    QString taskId;             // empty when not given
    QString missionDecisionId;  // empty when not given
    std::optional<QString> contextId;
    QString title = QString::fromLatin1(defaultTitle);
    std::optional<QString> source;

    bool operator==(const NativeTodoContext&) const = default;
};
