/*
 * Holds the Inbox data, the chosen filter and the selected record, and decides how records read on
 * screen. load() fetches a snapshot; static functions then work out groups, counts, labels and
 * empty states from the snapshot or record they are given, without touching the object. The
 * setters change one field and then signal, and the page reads the new value back in its handler,
 * so the field must be set before the signal.
 */
#include "schoolpages/NativeInboxPageModel.h"

#include "common/Characters.h"
#include "common/DisplayDate.h"
#include "service/PageCall.h"

#include <QLocale>
#include <QSet>

namespace {

const QString kMessage = QStringLiteral("message");

// Compares the lowered status, so the words have to be given in lower case. A record without a
// status matches none.
bool statusIn(const ToolsDispatchRecord& record, std::initializer_list<const char*> words) {
    if (!record.status) return false;
    const QString status = record.status->toLower();
    for (const char* word : words) {
        if (status == QLatin1String(word)) return true;
    }
    return false;
}

}  // namespace

QString NativeInboxPageModel::rawValue(Filter filter) {
    switch (filter) {
        case Filter::all:
            return QStringLiteral("ALL");
        case Filter::action:
            return QStringLiteral("NEEDS ACTION");
        case Filter::messages:
            return QStringLiteral("MESSAGES");
        case Filter::grades:
            return QStringLiteral("GRADES");
    }
    return {};
}

// The inverse of rawValue(), by exact text: "GRADES" gives a filter, "grades" gives nothing.
std::optional<NativeInboxPageModel::Filter> NativeInboxPageModel::filterFromRaw(const QString& raw) {
    for (Filter filter : filters) {
        if (rawValue(filter) == raw) return filter;
    }
    return std::nullopt;
}

// Assignments and deadlines count as action whatever their status, messages only by theirs: one
// marked "Open" passes, though isUnreadMessage() does not count it as unread.
bool NativeInboxPageModel::passes(Filter filter, const ToolsDispatchRecord& record) {
    switch (filter) {
        case Filter::all:
            return true;
        case Filter::action:
            return record.kind == QLatin1String("assignment") || record.kind == QLatin1String("deadline") ||
                   (record.kind == kMessage &&
                    statusIn(record, {"new", "unread", "open", "action_required"}));
        case Filter::messages:
            return record.kind == kMessage;
        case Filter::grades:
            return record.kind == QLatin1String("grade");
    }
    return false;
}

// Flattens the snapshot to distinct records. The flat records are read only when there is no
// inbox; an inbox that is present but empty gives an empty result. The first record with a given
// source and id wins and keeps its place, so one listed under both overdue and today counts once.
std::vector<ToolsDispatchRecord> NativeInboxPageModel::allRecords(const ToolsDispatchSnapshot& snapshot) {
    std::vector<const ToolsDispatchRecord*> base;
    if (snapshot.inbox) {
        for (const auto& group : *snapshot.inbox) {
            for (const auto& record : group.records) base.push_back(&record);
        }
    } else {
        for (const auto& record : snapshot.records) base.push_back(&record);
    }
    std::vector<ToolsDispatchRecord> result;
    QSet<QString> seen;
    for (const ToolsDispatchRecord* record : base) {
        const QString key = record->source + QLatin1Char(':') + record->id;
        if (seen.contains(key)) continue;
        seen.insert(key);
        result.push_back(*record);
    }
    return result;
}

// Without any inbox groups, the flat records become one "recent" group. Order is kept throughout,
// and a group with no record left after the filter is dropped, so the page draws no bare heading.
std::vector<ToolsDispatchSnapshot::InboxGroup> NativeInboxPageModel::filteredGroups(
    const ToolsDispatchSnapshot& snapshot, Filter filter) {
    std::vector<ToolsDispatchSnapshot::InboxGroup> start;
    if (snapshot.inbox && !snapshot.inbox->empty()) {
        start = *snapshot.inbox;
    } else if (!snapshot.records.empty()) {
        start.push_back({QStringLiteral("recent"), snapshot.records});
    }
    std::vector<ToolsDispatchSnapshot::InboxGroup> result;
    for (const auto& group : start) {
        ToolsDispatchSnapshot::InboxGroup kept{group.key, {}};
        for (const auto& record : group.records) {
            if (passes(filter, record)) kept.records.push_back(record);
        }
        if (!kept.records.empty()) result.push_back(std::move(kept));
    }
    return result;
}

bool NativeInboxPageModel::isUnreadMessage(const ToolsDispatchRecord& record) {
    return record.kind == kMessage && statusIn(record, {"new", "unread"});
}

// The first that applies wins, so an unread message with a due date shows NEW, not the date. An
// empty grade counts as none.
QString NativeInboxPageModel::rowStatus(const ToolsDispatchRecord& record) {
    if (record.grade && !record.grade->isEmpty()) return *record.grade;
    if (isUnreadMessage(record)) return QStringLiteral("NEW");
    if (record.dueAt) return toolsDateLabel(*record.dueAt).toUpper();
    if (record.occurredAt) return toolsDateLabel(*record.occurredAt).toUpper();
    if (record.status) return record.status->toUpper();
    return {};
}

QString NativeInboxPageModel::symbol(const QString& kind) {
    if (kind == QLatin1String("assignment")) return QStringLiteral("doc.text");
    if (kind == kMessage) return QStringLiteral("message");
    if (kind == QLatin1String("grade")) return QStringLiteral("chart.bar");
    if (kind == QLatin1String("deadline")) return QStringLiteral("calendar");
    return QStringLiteral("tray");
}

QString NativeInboxPageModel::groupLabel(const QString& key) {
    if (key == QLatin1String("overdue")) return QStringLiteral("OVERDUE");
    if (key == QLatin1String("today")) return QStringLiteral("TODAY");
    if (key == QLatin1String("tomorrow")) return QStringLiteral("TOMORROW");
    if (key == QLatin1String("thisWeek")) return QStringLiteral("THIS WEEK");
    return QStringLiteral("RECENT");
}

bool NativeInboxPageModel::isConnected(const ToolsDispatchSnapshot& snapshot) {
    return snapshot.state.connection.toLower() == QLatin1String("connected");
}

// When set, hasConnectedBefore outranks the other signs: false gives connect even with a sync
// time. Only when it is unset does a known sync time or source count as history.
NativeInboxPageModel::EmptyState NativeInboxPageModel::emptyState(const ToolsDispatchSnapshot& snapshot) {
    if (isConnected(snapshot)) return EmptyState::clear;
    const auto& state = snapshot.state;
    const bool history = state.hasConnectedBefore
                             ? *state.hasConnectedBefore
                             : (state.lastSyncAt.has_value() || state.source.has_value());
    return history ? EmptyState::offline : EmptyState::connect;
}

int NativeInboxPageModel::unreadCount(const ToolsDispatchSnapshot& snapshot) {
    int count = 0;
    for (const auto& record : allRecords(snapshot)) {
        if (isUnreadMessage(record)) ++count;
    }
    return count;
}

NativeInboxPageModel::NativeInboxPageModel(QObject* parent) : QObject(parent) {}

QCoro::Task<void> NativeInboxPageModel::load() {
    auto call = runPageCall(
        this, PageTicket::latest(m_loads), PageBusy::quiet(m_loading), [] { return ToolsInboxAPI::fetch(); },
        [this](ToolsDispatchSnapshot loaded) {
            // Success also clears the error of an earlier attempt; failure sets just the error,
            // which the page shows only while there is no snapshot.
            m_snapshot = std::move(loaded);
            m_error.reset();
        },
        // The snapshot on screen stays.
        [this](const QString& failure) { m_error = failure; });
    co_await std::move(call);
}

void NativeInboxPageModel::setFilter(Filter filter) {
    if (filter == m_filter) return;
    m_filter = filter;
    emit filterChanged();
}

void NativeInboxPageModel::select(const ToolsDispatchRecord& record) {
    m_selected = record;
    emit selectionChanged();
}

// The early return keeps a second close from signalling, so the page does not redraw for nothing.
void NativeInboxPageModel::clearSelection() {
    if (!m_selected) return;
    m_selected.reset();
    emit selectionChanged();
}

QString toolsDateLabel(const QString& text, const QTimeZone& zone) {
    const std::optional<QDateTime> date = toolsParseDate(text, zone);
    // Text that cannot be parsed as a date is shown itself, cut by characterPrefix() with a limit
    // of 16, instead of leaving the label empty.
    if (!date) return common::characterPrefix(text, 16);
    return common::DisplayDate::dayMonthTime(date->toTimeZone(zone));
}
