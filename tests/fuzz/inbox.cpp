// The Inbox's snapshot as the service could send it, through the page's rules, in a zone
// whose clocks skip midnight.
#include "FuzzInput.h"
#include "common/JsonReader.h"
#include "schoolpages/NativeInboxPageModel.h"

#include <QSet>

#include <cstdlib>
#include <time.h>

namespace {

using Model = NativeInboxPageModel;

// Joins source and id, so records from two sources may share an id and still count as different:
// source "a" with id "1" gives "a:1".
QString key(const ToolsDispatchRecord& record) {
    return record.source + u':' + record.id;
}

// Works out the expected list on its own, from the raw snapshot, and compares it with allRecords
// place by place. The unread count is then recounted over that same list, so a duplicate adds to
// it once at most.
void checkRecords(const ToolsDispatchSnapshot& snapshot) {
    std::vector<ToolsDispatchRecord> base;
    // A grouped inbox wins over the flat records even when it has no groups; the base is then
    // empty and allRecords must be empty too. checkGroups differs here: it falls back to the flat
    // records for an empty inbox.
    if (snapshot.inbox) {
        for (const auto& group : *snapshot.inbox) base.insert(base.end(), group.records.begin(), group.records.end());
    } else {
        base = snapshot.records;
    }
    // Each key once, first occurrences in their order.
    const std::vector<ToolsDispatchRecord> all = Model::allRecords(snapshot);
    QSet<QString> seen;
    size_t next = 0;
    for (const auto& record : base) {
        if (seen.contains(key(record))) continue;
        seen.insert(key(record));
        // The bound is tested first, so all[next] is never read past the end. Comparing titles as
        // well as keys shows that the first of several duplicates was kept, not a later one with
        // other content.
        if (next >= all.size() || key(all[next]) != key(record) || all[next].title != record.title) __builtin_trap();
        ++next;
    }
    // Records left over here were not in the base, or were duplicates that should have been
    // dropped.
    if (next != all.size()) __builtin_trap();

    int unread = 0;
    for (const auto& record : all) unread += Model::isUnreadMessage(record) ? 1 : 0;
    if (Model::unreadCount(snapshot) != unread) __builtin_trap();
    if (Model::isConnected(snapshot) && Model::emptyState(snapshot) != Model::EmptyState::clear) __builtin_trap();
}

void checkGroups(const ToolsDispatchSnapshot& snapshot) {
    // Counts duplicates too, unlike checkRecords: groups of 3 and 2 records give 5 even if one
    // record stands in both, and the filter "all" must then keep 5.
    size_t listed = 0;
    if (snapshot.inbox && !snapshot.inbox->empty()) {
        for (const auto& group : *snapshot.inbox) listed += group.records.size();
    } else {
        listed = snapshot.records.size();
    }
    const QStringList labels{"OVERDUE", "TODAY", "TOMORROW", "THIS WEEK", "RECENT"};
    for (const Model::Filter filter : Model::filters) {
        size_t kept = 0;
        for (const auto& group : Model::filteredGroups(snapshot, filter)) {
            if (group.records.empty() || !labels.contains(Model::groupLabel(group.key))) __builtin_trap();
            for (const auto& record : group.records) {
                if (!Model::passes(filter, record)) __builtin_trap();
            }
            kept += group.records.size();
        }
        // Nothing is left out but what the filter refuses, and nothing is merged away.
        if (kept > listed || (filter == Model::Filter::all && kept != listed)) __builtin_trap();
    }
}

void checkLabels(const ToolsDispatchSnapshot& snapshot) {
    const auto label = [](const std::optional<QString>& text) {
        // Absent and empty texts are let through. Anything else, even text that is no date at all,
        // must give a label that is not empty.
        if (text && !text->isEmpty() && toolsDateLabel(*text).isEmpty()) __builtin_trap();
    };
    label(snapshot.state.lastSyncAt);
    label(snapshot.state.lastSeenAt);
    for (const auto& record : Model::allRecords(snapshot)) {
        label(record.dueAt);
        label(record.occurredAt);
        label(record.updatedAt);
        // A row with a due date always has a status to show.
        const bool graded = record.grade && !record.grade->isEmpty();
        // Graded records and unread messages are exempt, so an empty status passes for them even
        // with a due date.
        if (!graded && !Model::isUnreadMessage(record) && record.dueAt && !record.dueAt->isEmpty() &&
            Model::rowStatus(record).isEmpty()) {
            __builtin_trap();
        }
        (void)Model::symbol(record.kind);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Midnight is skipped here once a year (2022-09-11, 2024-09-08, ...).
    setenv("TZ", "America/Santiago", 1);
    // setenv changes only the environment; tzset makes the C library take up the zone before the
    // first input.
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ToolsDispatchSnapshot snapshot;
    try {
        // Only the decoder's own error counts as a refusal; another exception would escape and end
        // the run.
        snapshot = ToolsDispatchSnapshot::fromJson(fuzz::bytes(data, size));
    } catch (const common::JsonDecodeError&) {
        return 0;
    }
    checkRecords(snapshot);
    checkGroups(snapshot);
    checkLabels(snapshot);
    return 0;
}
