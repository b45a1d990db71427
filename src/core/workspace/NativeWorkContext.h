#pragma once

#include <QString>

// The service's record of work under way on a mission: the fields the workspace reads.
// Held by the navigation between pages; the service client decodes it.
struct NativeWorkContext {
    QString id;
    QString missionDecisionId;
    QString startedAt;  // an ISO 8601 instant
    QString status;     // "completed" and "abandoned" end a context
    QString lastRoute;  // the web path where the work continues

    bool operator==(const NativeWorkContext&) const = default;
};
