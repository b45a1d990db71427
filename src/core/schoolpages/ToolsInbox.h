#pragma once

#include "common/Clock.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <qcorotask.h>

#include <map>
#include <optional>
#include <vector>

namespace common {
class JsonReader;
}

// One school record as the service last synced it. Timestamps stay the service's text; they
// are read only when a label is drawn.
struct ToolsDispatchRecord {
    QString id;
    QString kind;
    QString title;
    QString source;
    std::optional<QString> subject;
    std::optional<QString> detail;
    std::optional<QString> url;
    std::optional<QString> dueAt;
    std::optional<QString> occurredAt;
    std::optional<QString> status;
    std::optional<QString> grade;
    std::optional<QString> teacher;
    std::optional<QString> urgency;
    QString updatedAt;

    [[nodiscard]] static ToolsDispatchRecord decode(const common::JsonReader& reader);
};

// The Inbox's view of GET "/api/native/dispatch". Decode-only; a missing or mistyped required
// value anywhere fails the whole answer.
struct ToolsDispatchSnapshot {
    struct State {
        QString connection;
        std::optional<bool> hasConnectedBefore;
        bool macOnline = false;
        bool phonePaired = false;
        std::optional<QString> macName;
        std::optional<QString> source;
        std::optional<QString> lastSeenAt;
        std::optional<QString> lastSyncAt;
        std::optional<QString> lastSyncError;
        std::map<QString, qint64> counts;

        [[nodiscard]] static State decode(const common::JsonReader& reader);
    };

    struct InboxGroup {
        QString key;
        std::vector<ToolsDispatchRecord> records;

        [[nodiscard]] static InboxGroup decode(const common::JsonReader& reader);
    };

    State state;
    std::vector<ToolsDispatchRecord> records;
    // Absent means "not grouped", which differs from an empty list of groups.
    std::optional<std::vector<InboxGroup>> inbox;

    [[nodiscard]] static ToolsDispatchSnapshot decode(const common::JsonReader& reader);
    [[nodiscard]] static ToolsDispatchSnapshot fromJson(const QByteArray& json);
};

class ToolsInboxAPI {
public:
    ToolsInboxAPI() = delete;
    // One request, no retry, no cache; the request helper's and the decoder's errors pass through.
    [[nodiscard]] static QCoro::Task<ToolsDispatchSnapshot> fetch();
};

// A service timestamp: a full RFC 3339 instant (fractional seconds included), else the leading
// "yyyy-MM-dd" as the start of that day in `zone` (midnight, or the end of a clock change that
// skips it). Nothing for anything else.
[[nodiscard]] std::optional<QDateTime> toolsParseDate(const QString& text,
                                                      const QTimeZone& zone = common::Clock::timeZone());
