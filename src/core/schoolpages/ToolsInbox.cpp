/*
 * Turns the dispatch endpoint's JSON into the Inbox's state, records and groups, and reads the
 * timestamps they carry. fetch() awaits the bytes, fromJson() opens the document, and the decode()
 * functions walk down through it, each level handing a reader to the next. Nothing is kept between
 * calls.
 */
#include "schoolpages/ToolsInbox.h"

#include "common/DayStart.h"
#include "common/IsoDate.h"
#include "common/JsonReader.h"
#include "service/ToolsAPI.h"

#include <QTimeZone>

ToolsDispatchRecord ToolsDispatchRecord::decode(const common::JsonReader& r) {
    ToolsDispatchRecord record;
    // The fields read with string() are required, so a single record without a title fails the
    // whole snapshot; the others land in optionals.
    record.id = r.string(QStringLiteral("id"));
    record.kind = r.string(QStringLiteral("kind"));
    record.title = r.string(QStringLiteral("title"));
    record.source = r.string(QStringLiteral("source"));
    record.subject = r.optString(QStringLiteral("subject"));
    record.detail = r.optString(QStringLiteral("detail"));
    record.url = r.optString(QStringLiteral("url"));
    record.dueAt = r.optString(QStringLiteral("dueAt"));
    record.occurredAt = r.optString(QStringLiteral("occurredAt"));
    record.status = r.optString(QStringLiteral("status"));
    record.grade = r.optString(QStringLiteral("grade"));
    record.teacher = r.optString(QStringLiteral("teacher"));
    record.urgency = r.optString(QStringLiteral("urgency"));
    record.updatedAt = r.string(QStringLiteral("updatedAt"));
    return record;
}

ToolsDispatchSnapshot::State ToolsDispatchSnapshot::State::decode(const common::JsonReader& r) {
    State state;
    state.connection = r.string(QStringLiteral("connection"));
    state.hasConnectedBefore = r.optBoolean(QStringLiteral("hasConnectedBefore"));
    state.macOnline = r.boolean(QStringLiteral("macOnline"));
    state.phonePaired = r.boolean(QStringLiteral("phonePaired"));
    state.macName = r.optString(QStringLiteral("macName"));
    state.source = r.optString(QStringLiteral("source"));
    state.lastSeenAt = r.optString(QStringLiteral("lastSeenAt"));
    state.lastSyncAt = r.optString(QStringLiteral("lastSyncAt"));
    state.lastSyncError = r.optString(QStringLiteral("lastSyncError"));
    const common::JsonReader counts = r.reader(QStringLiteral("counts"));
    // The names are taken from the answer as they come, so a new count needs no change here. Its
    // value must still be an integer.
    for (auto it = counts.object().begin(); it != counts.object().end(); ++it) {
        state.counts[it.key()] = counts.integer(it.key());
    }
    return state;
}

// A group carries whole records of its own, not references into the snapshot's list, so changing
// one copy leaves the other as it was.
ToolsDispatchSnapshot::InboxGroup ToolsDispatchSnapshot::InboxGroup::decode(const common::JsonReader& r) {
    InboxGroup group;
    group.key = r.string(QStringLiteral("key"));
    group.records = r.list<ToolsDispatchRecord>(QStringLiteral("records"));
    return group;
}

ToolsDispatchSnapshot ToolsDispatchSnapshot::decode(const common::JsonReader& r) {
    ToolsDispatchSnapshot snapshot;
    snapshot.state = r.decode<State>(QStringLiteral("state"));
    snapshot.records = r.list<ToolsDispatchRecord>(QStringLiteral("records"));
    snapshot.inbox = r.optList<InboxGroup>(QStringLiteral("inbox"));
    return snapshot;
}

ToolsDispatchSnapshot ToolsDispatchSnapshot::fromJson(const QByteArray& json) {
    return decode(common::JsonReader::fromDocument(json));
}

QCoro::Task<ToolsDispatchSnapshot> ToolsInboxAPI::fetch() {
    // Decoding starts only after the answer has arrived, so a malformed body surfaces where the
    // caller awaits the task.
    const QByteArray body = co_await ToolsAPI::request(QStringLiteral("/api/native/dispatch"));
    co_return ToolsDispatchSnapshot::fromJson(body);
}

// The zone matters only for the fallback, since a full instant carries its own offset.
// "2025-03-01T17:30:00.250Z" gives that instant, "2025-03-01 at noon" gives the start of March 1
// in `zone`, and "soon" gives nothing.
std::optional<QDateTime> toolsParseDate(const QString& text, const QTimeZone& zone) {
    // The strict instant parser keeps fractional seconds, so such a timestamp keeps its time of
    // day instead of falling back to the date alone.
    if (auto instant = common::parseIsoDateTime(text)) return instant;
    // A day whose midnight the zone skips starts when the jump ends.
    const auto date = common::parseIsoDate(text.left(10));
    if (!date) return std::nullopt;
    const QDateTime start = common::startOfDay(*date, zone);
    // Callers then need to test only the optional, never the validity of the date inside it.
    if (!start.isValid()) return std::nullopt;
    return start;
}
