/*
 * Checks the school inbox from the bottom up: decoding the service's JSON, reading and labelling
 * dates, the model's rules for filters, groups and empty states, then loading and showing it all
 * in a real page. The builders at the top make a valid answer that a test bends in one place, and
 * the tests without a service decode it from bytes or call the model's static rules directly. The
 * later fixtures put scripted replies on a test service, start a load and wait, since the answer
 * comes after the call returns. Tests that change the process's locale or the clock's zone put it
 * back at their end, so the order of tests doesn't matter to the labels.
 */
#include "brand/BrandTheme.h"
#include "brand/BrandKeyboard.h"
#include "common/Clock.h"
#include "common/DisplayDate.h"
#include "schoolpages/NativeInboxPage.h"
#include "schoolpages/NativeInboxPageModel.h"
#include "schoolpages/NativeSchoolConnectionPageModel.h"
#include "schoolpages/ToolsInbox.h"
#include "service/NativeAPIClientError.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "BusyFocus.h"
#include "DstTable.h"
#include "FocusWhenShown.h"
#include "ServiceTestSupport.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QTest>

#include <functional>

namespace {

using testsupport::ReplyGate;
using testsupport::ScriptedReply;
using testsupport::waitUntil;
using Model = NativeInboxPageModel;
using Filter = NativeInboxPageModel::Filter;

// Both the scripted replies and the checks on sent requests use this one path, so a change of
// endpoint is made here alone.
const QString dispatchPath = QStringLiteral("/api/native/dispatch");

// A record with the fields the decoder is known to need, and no optional status, grade or date.
// The title is built from the id, so "m1" gives "Title m1", which the page tests look for in the
// rows.
QJsonObject record(const QString& id, const QString& kind,
                   const std::function<void(QJsonObject&)>& edit = {}) {
    QJsonObject r{{QStringLiteral("id"), id},
                  {QStringLiteral("kind"), kind},
                  {QStringLiteral("title"), QStringLiteral("Title ") + id},
                  {QStringLiteral("source"), QStringLiteral("portal")},
                  {QStringLiteral("updatedAt"), QStringLiteral("2026-03-01T10:00:00Z")}};
    // The edit runs last, so it can replace or remove a default as well as add a field. An empty
    // function means the record stays as built.
    if (edit) edit(r);
    return r;
}

// A connected state without `source`, `hasConnectedBefore` or `lastSyncAt`; tests about a missing
// connection or its history add those themselves. As in `record`, the edit comes after the
// defaults.
QJsonObject state(const std::function<void(QJsonObject&)>& edit = {}) {
    QJsonObject s{{QStringLiteral("connection"), QStringLiteral("connected")},
                  {QStringLiteral("macOnline"), true},
                  {QStringLiteral("phonePaired"), false},
                  {QStringLiteral("counts"), QJsonObject{}}};
    if (edit) edit(s);
    return s;
}

// The whole body of a dispatch answer. The inbox is optional here because a missing grouping and
// an empty one mean different things to the model.
QJsonObject answer(const QJsonArray& records, const std::optional<QJsonArray>& inbox = std::nullopt,
                   const QJsonObject& st = state()) {
    QJsonObject a{{QStringLiteral("state"), st}, {QStringLiteral("records"), records}};
    // Without a value the key is left out altogether, not written as null; an empty array is
    // written and decodes to a grouping that is there but has no groups.
    if (inbox) a.insert(QStringLiteral("inbox"), *inbox);
    return a;
}

// One entry of the grouped inbox. The key is the raw word, such as "thisWeek", which the model
// later turns into a heading.
QJsonObject group(const QString& key, const QJsonArray& records) {
    return {{QStringLiteral("key"), key}, {QStringLiteral("records"), records}};
}

QByteArray bytes(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Goes through real bytes instead of handing the object over, so that parsing is tested along with
// decoding. It throws `common::JsonDecodeError` when the answer doesn't fit, which the broken
// cases count on.
ToolsDispatchSnapshot snapshot(const QJsonObject& o) {
    return ToolsDispatchSnapshot::fromJson(bytes(o));
}

// Decodes a record without an answer around it, for rules that look at one record. A broken record
// throws here too.
ToolsDispatchRecord decodedRecord(const QJsonObject& o) {
    return ToolsDispatchRecord::decode(common::JsonReader(o));
}

// Keeps the order and any repeats, so a comparison with it checks sorting and the removal of
// doubles at once.
QStringList ids(const std::vector<ToolsDispatchRecord>& records) {
    QStringList out;
    for (const auto& r : records) out << r.id;
    return out;
}

// ---- The wire model ----

TEST(InboxSnapshot, DecodesOptionalsGroupingAndOpenCounters) {
    // "zz" is a counter the app has no special name for: it must survive decoding with its 7. The
    // null source must read like a missing one.
    QJsonObject st = state([](QJsonObject& s) {
        s.insert(QStringLiteral("counts"),
                 QJsonObject{{QStringLiteral("assignments"), 2}, {QStringLiteral("zz"), 7}});
        s.insert(QStringLiteral("source"), QJsonValue::Null);
    });
    // An extra number and a null subject must not make the record fail: the first has to be
    // tolerated, the second becomes an empty optional.
    QJsonObject withExtra = record(QStringLiteral("a"), QStringLiteral("message"), [](QJsonObject& r) {
        r.insert(QStringLiteral("revision"), 4);
        r.insert(QStringLiteral("subject"), QJsonValue::Null);
    });
    const auto flat = snapshot(answer({withExtra}, std::nullopt, st));
    // Three ways to be absent end the same: `inbox` and `hasConnectedBefore` are missing from the
    // JSON, `source` is null in it.
    EXPECT_FALSE(flat.inbox.has_value());
    EXPECT_FALSE(flat.state.hasConnectedBefore.has_value());
    EXPECT_FALSE(flat.state.source.has_value());
    EXPECT_EQ(flat.state.counts.size(), 2u);
    EXPECT_EQ(flat.state.counts.at(QStringLiteral("zz")), 7);
    ASSERT_EQ(flat.records.size(), 1u);
    EXPECT_FALSE(flat.records[0].subject.has_value());

    // The empty array must not collapse into "no grouping": `allRecords` answers differently for
    // the two, as the rules further down show.
    const auto grouped = snapshot(answer({}, QJsonArray{}));
    ASSERT_TRUE(grouped.inbox.has_value());
    EXPECT_TRUE(grouped.inbox->empty());
}

// There is no partial result: one bad record, even deep inside a group, throws for the entire
// answer instead of being dropped from the list.
TEST(InboxSnapshot, AnyBrokenRequiredOrMistypedValueFailsTheWholeAnswer) {
    // Each body is valid but for the one thing its name tells, so a throw can be put down to that.
    // The last one has a good state and no `records` key at all.
    const std::vector<std::pair<const char*, QJsonObject>> cases = {
        {"state without macOnline",
         answer({}, std::nullopt, state([](QJsonObject& s) { s.remove(QStringLiteral("macOnline")); }))},
        {"record without title", answer({record(QStringLiteral("a"), QStringLiteral("grade"),
                                                [](QJsonObject& r) { r.remove(QStringLiteral("title")); })})},
        {"grouped record without updatedAt",
         answer({},
                QJsonArray{group(QStringLiteral("today"),
                                 {record(QStringLiteral("a"), QStringLiteral("grade"),
                                         [](QJsonObject& r) { r.remove(QStringLiteral("updatedAt")); })})})},
        {"number as subject",
         answer({record(QStringLiteral("a"), QStringLiteral("grade"),
                        [](QJsonObject& r) { r.insert(QStringLiteral("subject"), 3); })})},
        {"counter with a fraction",
         answer({}, std::nullopt, state([](QJsonObject& s) {
                    // 1.5 is a valid JSON number but not a whole count; it must be refused, not
                    // rounded to 1 or 2.
                    s.insert(QStringLiteral("counts"), QJsonObject{{QStringLiteral("a"), 1.5}});
                }))},
        {"records missing", QJsonObject{{QStringLiteral("state"), state()}}},
    };
    for (const auto& [name, body] : cases) {
        EXPECT_THROW((void)snapshot(body), common::JsonDecodeError) << name;
    }
    // Text that isn't JSON must end in the same exception type as a wrong field, so a caller needs
    // one catch for both.
    EXPECT_THROW((void)ToolsDispatchSnapshot::fromJson("not json"), common::JsonDecodeError);
}

TEST(InboxDates, ParsesInstantsDatesAndNothingElse) {
    // Berlin is an hour ahead of UTC on this day, so a date read in the wrong zone shows: its
    // midnight is 23:00 UTC on 28 February.
    const QTimeZone zone(QByteArrayLiteral("Europe/Berlin"));
    // The text carries its own offset, Z, so the zone given must not shift it: 10:15 stays 10:15
    // UTC.
    const auto instant = toolsParseDate(QStringLiteral("2026-03-01T10:15:00Z"), zone);
    ASSERT_TRUE(instant);
    EXPECT_EQ(instant->toUTC(), QDateTime(QDate(2026, 3, 1), QTime(10, 15), Qt::UTC));
    // Fractional seconds keep the time of day.
    const auto fractional = toolsParseDate(QStringLiteral("2026-03-01T10:15:00.250Z"), zone);
    ASSERT_TRUE(fractional);
    EXPECT_EQ(fractional->toUTC(), QDateTime(QDate(2026, 3, 1), QTime(10, 15, 0, 250), Qt::UTC));
    const auto dateOnly = toolsParseDate(QStringLiteral("2026-03-01"), zone);
    ASSERT_TRUE(dateOnly);
    // Converted to the zone before the check, so the test holds whichever zone the returned value
    // is expressed in. Time and date are both checked, since a midnight of the wrong day would
    // pass the first alone.
    EXPECT_EQ(dateOnly->toTimeZone(zone).time(), QTime(0, 0));
    EXPECT_EQ(dateOnly->toTimeZone(zone).date(), QDate(2026, 3, 1));
    // Empty and unreadable text both give no value, which lets the label fall back to the text
    // itself.
    EXPECT_FALSE(toolsParseDate(QString(), zone));
    EXPECT_FALSE(toolsParseDate(QStringLiteral("next tuesday"), zone));
}

TEST(InboxDates, LabelsShowTheLocalTimeOrTheTextCut) {
    // The default locale belongs to the whole process and decides the order of day and month and
    // the 12 or 24 hour clock. It is fixed here so the expected texts don't depend on the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QTimeZone utc(QByteArrayLiteral("UTC"));
    // Seconds and their fraction are read but not shown: 10:15:30.5 becomes 10:15 AM.
    EXPECT_EQ(toolsDateLabel(QStringLiteral("2026-03-01T10:15:30.5Z"), utc),
              QStringLiteral("Mar 1, 10:15 AM"));
    EXPECT_EQ(toolsDateLabel(QStringLiteral("2026-03-01"), utc), QStringLiteral("Mar 1, 12:00 AM"));
    // Text that is no date is cut after 16 characters: "sometime early " takes 15 and the "n" of
    // "next" is the last to fit. In the emoji case below the emoji is the 16th character but fills
    // the 16th and 17th UTF-16 units, so a cut by units would split it.
    EXPECT_EQ(toolsDateLabel(QStringLiteral("sometime early next week"), utc),
              QStringLiteral("sometime early n"));
    EXPECT_EQ(toolsDateLabel(QStringLiteral("soon"), utc), QStringLiteral("soon"));
    // Cut on characters: the emoji stays whole.
    EXPECT_EQ(toolsDateLabel(QString::fromUtf8("due on Fridays \xF0\x9F\x93\x9A and more"), utc),
              QString::fromUtf8("due on Fridays \xF0\x9F\x93\x9A"));
    // The same kind of instant under British rules: the day comes first and 16:05 stays on the 24
    // hour clock.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(toolsDateLabel(QStringLiteral("2026-03-01T16:05:00Z"), utc), QStringLiteral("1 Mar, 16:05"));
    QLocale::setDefault(QLocale::system());
}

// Every page reads the app's zone, never the system's on its own: one instant shows the same
// time on the Inbox and on the school connection page.
TEST(InboxDates, PagesShowTimesInTheAppsZone) {
    // Tokyo is nine hours ahead of UTC, far enough to move this evening instant to another day; a
    // page that used the wrong zone would then show a wrong date too.
    const QTimeZone tokyo(QByteArrayLiteral("Asia/Tokyo"));
    common::Clock::setTimeZoneForTesting(tokyo);
    const QString instant = QStringLiteral("2026-03-05T20:07:00Z");
    // The calls without a zone must match those given Tokyo explicitly, which shows that they take
    // their default from the clock's zone set above.
    EXPECT_EQ(toolsDateLabel(instant), toolsDateLabel(instant, tokyo));
    EXPECT_EQ(toolsParseDate(QStringLiteral("2026-03-05")), toolsParseDate(QStringLiteral("2026-03-05"), tokyo));
    // 05:07 the next morning in Tokyo.
    EXPECT_EQ(profileDateTime(instant),
              common::DisplayDate::dayMonthTime(QDateTime(QDate(2026, 3, 6), QTime(5, 7), tokyo)));
    // Makes sure the comparisons above mean something: if the zone had no effect on the label,
    // they would pass for any zone.
    EXPECT_NE(toolsDateLabel(instant), toolsDateLabel(instant, QTimeZone::utc()));
    // The zone was set on the shared clock, so without this it would carry over into the tests
    // that follow.
    common::Clock::resetForTesting();
}

// Where the clocks go forward at midnight, 00:00 doesn't exist that day. A date without a time
// must then mean the first moment that does, such as 01:00, and not an invalid time or the day
// before.
TEST(InboxDates, ADateOnlyValueWhoseMidnightIsSkippedShowsTheDaysFirstTime) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const auto& row : testsupport::dstTable) {
        // Scoped to one turn of the loop, so each row of the table runs in its own zone and leaves
        // none to the next.
        const testsupport::ScopedLocalZone local(row.zone);
        const QString text = row.day.toString(Qt::ISODate);
        const QDateTime expected(row.day, row.firstTime, QTimeZone(row.zone));
        const std::string where = std::string(row.zone) + ' ' + text.toStdString();

        // No zone is passed on purpose: the value has to come out right through the default zone,
        // as it does for the pages.
        const auto parsed = toolsParseDate(text);
        ASSERT_TRUE(parsed && parsed->isValid()) << where;
        EXPECT_EQ(parsed->toUTC(), expected.toUTC()) << where;
        // The expected label is made from the table's first time, in the pattern the US English
        // labels follow, and not from the code under test.
        const QString label = QLocale().toString(expected, QStringLiteral("MMM d, h:mm AP"));
        EXPECT_EQ(toolsDateLabel(text), label) << where;
        // Follows the same date one step further, through a decoded record to the status on its
        // row, which is the label in capitals.
        const auto due = decodedRecord(record(QStringLiteral("a"), QStringLiteral("assignment"),
                                              [&](QJsonObject& r) { r.insert(QStringLiteral("dueAt"), text); }));
        EXPECT_EQ(Model::rowStatus(due), label.toUpper()) << where;
    }
    QLocale::setDefault(QLocale::system());
}

// ---- Filters, grouping and labels ----

TEST(InboxRules, FiltersKeepTheirKinds) {
    struct Case {
        QString kind;
        std::optional<QString> status;
        bool all, action, messages, grades;
    };
    // A message also counts as action while its status is unread, open or action_required,
    // whatever the capitals, as "UNREAD" shows. The kind is compared exactly: "Message" with "new"
    // passes `all` and nothing else.
    const std::vector<Case> cases = {
        {"assignment", std::nullopt, true, true, false, false},
        {"deadline", std::nullopt, true, true, false, false},
        {"grade", std::nullopt, true, false, false, true},
        {"message", std::nullopt, true, false, true, false},
        {"message", QStringLiteral("UNREAD"), true, true, true, false},
        {"message", QStringLiteral("open"), true, true, true, false},
        {"message", QStringLiteral("action_required"), true, true, true, false},
        {"message", QStringLiteral("read"), true, false, true, false},
        {"Message", QStringLiteral("new"), true, false, false, false},
        {"announcement", std::nullopt, true, false, false, false},
    };
    for (const auto& c : cases) {
        // Built directly and not decoded, since the filters need no more than kind and status
        // here; the other fields stay at their defaults.
        ToolsDispatchRecord r;
        r.kind = c.kind;
        r.status = c.status;
        const QString name = c.kind + QLatin1Char('/') + c.status.value_or(QStringLiteral("-"));
        EXPECT_EQ(Model::passes(Filter::all, r), c.all) << name.toStdString();
        EXPECT_EQ(Model::passes(Filter::action, r), c.action) << name.toStdString();
        EXPECT_EQ(Model::passes(Filter::messages, r), c.messages) << name.toStdString();
        EXPECT_EQ(Model::passes(Filter::grades, r), c.grades) << name.toStdString();
    }
    // Each filter must come back from its own raw value, or a filter chosen by its raw value would
    // turn into another. The plain word "all" is not such a value and gives nothing.
    for (Filter f : Model::filters) EXPECT_EQ(Model::filterFromRaw(Model::rawValue(f)), f);
    EXPECT_FALSE(Model::filterFromRaw(QStringLiteral("all")));
}

TEST(InboxRules, UnreadRowStatusSymbolAndHeadings) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> edit;
        QString kind;
        bool unread;
        QString status;
    };
    // Turns pairs of literals into an edit. The pairs are copied into a vector that the returned
    // function owns, because the initializer list's storage is gone by the time the edit runs.
    const auto set = [](std::initializer_list<std::pair<const char*, const char*>> list) {
        std::vector<std::pair<QString, QString>> values;
        for (const auto& [k, v] : list) values.emplace_back(QString::fromLatin1(k), QString::fromLatin1(v));
        return [values](QJsonObject& r) {
            for (const auto& [k, v] : values) r.insert(k, v);
        };
    };
    // The rows pin which field wins: a grade with text comes before "NEW", and an empty grade is
    // passed over for the due date. An empty due date is not passed over: it counts as present and
    // gives an empty status, though `occurredAt` has a value. The status is not trimmed, so " new
    // " is not unread and shows as " NEW ". An open message needs action but isn't unread.
    const std::vector<Case> cases = {
        {"unread in capitals", set({{"status", "UNREAD"}}), "message", true, "NEW"},
        {"status with blanks", set({{"status", " new "}}), "message", false, " NEW "},
        {"capital M is no message", set({{"status", "new"}}), "Message", false, "NEW"},
        {"grade wins over unread", set({{"status", "new"}, {"grade", "7"}}), "message", true, "7"},
        {"empty grade falls to due", set({{"grade", ""}, {"dueAt", "2026-03-02T15:00:00Z"}}), "assignment",
         false, "MAR 2, 3:00 PM"},
        {"empty due stops there", set({{"dueAt", ""}, {"occurredAt", "2026-03-02"}}), "deadline", false, ""},
        {"occurred", set({{"occurredAt", "2026-03-02T09:00:00Z"}}), "grade", false, "MAR 2, 9:00 AM"},
        {"open message shows its status", set({{"status", "open"}}), "message", false, "OPEN"},
        {"nothing at all", {}, "assignment", false, ""},
    };
    for (const auto& c : cases) {
        const auto r = decodedRecord(record(QStringLiteral("a"), c.kind, c.edit));
        // Labels use the time zone of the test run (UTC-5 fixed in the service fixture, not here).
        QString status = Model::rowStatus(r);
        // A status with a time depends on the zone of the run, so these rows are compared with the
        // label made from the record's own date. The text in the table serves to pick them out.
        if (c.status.startsWith(QLatin1String("MAR"))) {
            // Due comes before occurred, as in the rule under test. The second value is read
            // without a check, so a row whose status starts with "MAR" must set one of the two
            // dates.
            const auto at = r.dueAt ? *r.dueAt : *r.occurredAt;
            EXPECT_EQ(status, toolsDateLabel(at).toUpper()) << c.name;
        } else {
            EXPECT_EQ(status, c.status) << c.name;
        }
        EXPECT_EQ(Model::isUnreadMessage(r), c.unread) << c.name;
    }
    // The kind is matched exactly here too: "Message" and an empty kind both get the tray, the
    // symbol for anything unknown.
    const std::vector<std::pair<QString, QString>> symbols = {
        {"assignment", "doc.text"}, {"message", "message"}, {"grade", "chart.bar"},
        {"deadline", "calendar"},   {"Message", "tray"},    {"", "tray"}};
    for (const auto& [kind, symbol] : symbols) EXPECT_EQ(Model::symbol(kind), symbol) << kind.toStdString();
    // An unknown key falls back to RECENT instead of showing the raw word; "ThisWeek" with a
    // capital T is already unknown.
    const std::vector<std::pair<QString, QString>> headings = {
        {"overdue", "OVERDUE"},    {"today", "TODAY"},   {"tomorrow", "TOMORROW"},
        {"thisWeek", "THIS WEEK"}, {"recent", "RECENT"}, {"ThisWeek", "RECENT"}};
    for (const auto& [key, heading] : headings)
        EXPECT_EQ(Model::groupLabel(key), heading) << key.toStdString();
    QLocale::setDefault(QLocale::system());
}

TEST(InboxRules, RecordsAndGroupsComeFromTheirOwnSources) {
    // The one unread message of this test. The record that repeats its id below is a grade, so the
    // kind tells which of the two copies was kept.
    const auto a = record(QStringLiteral("a"), QStringLiteral("message"),
                          [](QJsonObject& r) { r.insert(QStringLiteral("status"), QStringLiteral("new")); });
    const auto b = record(QStringLiteral("b"), QStringLiteral("assignment"));
    // A2 repeats A's source and id with other content.
    const auto a2 = record(QStringLiteral("a"), QStringLiteral("grade"));

    // Without a grouping the model puts the records into a single group of its own, keyed
    // "recent". Groups left with no records by a filter are dropped, so the grades filter gives no
    // groups at all and not one empty one.
    const auto flat = snapshot(answer({a, b}));
    EXPECT_EQ(ids(Model::allRecords(flat)), (QStringList{"a", "b"}));
    auto groups = Model::filteredGroups(flat, Filter::all);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].key, QStringLiteral("recent"));
    EXPECT_EQ(Model::groupLabel(groups[0].key), QStringLiteral("RECENT"));
    EXPECT_TRUE(Model::filteredGroups(flat, Filter::grades).empty());

    // The two rules part ways on an empty grouping: `allRecords` takes it at its word and finds
    // nothing, though `records` holds one, while `filteredGroups` falls back to the flat records
    // and still makes a group.
    const auto emptyGrouping = snapshot(answer({a}, QJsonArray{}));
    EXPECT_TRUE(Model::allRecords(emptyGrouping).empty());
    EXPECT_EQ(Model::filteredGroups(emptyGrouping, Filter::all).size(), 1u);

    const auto twice = snapshot(answer(
        {}, QJsonArray{group(QStringLiteral("today"), {a}), group(QStringLiteral("overdue"), {a2, b})}));
    // Across groups, a record with the same source and id counts once, and the first copy stays:
    // the message from "today", not the grade from "overdue".
    const auto all = Model::allRecords(twice);
    EXPECT_EQ(ids(all), (QStringList{"a", "b"}));
    EXPECT_EQ(all[0].kind, QStringLiteral("message"));
    // The groups themselves are not thinned out: "overdue" keeps its own copy of "a". That is why
    // the grades filter finds it there, while "today" disappears because its copy is a message.
    groups = Model::filteredGroups(twice, Filter::all);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(ids(groups[1].records), (QStringList{"a", "b"}));
    groups = Model::filteredGroups(twice, Filter::grades);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].key, QStringLiteral("overdue"));
    // Counted from the grouped records, as the flat list of this answer is empty.
    EXPECT_EQ(Model::unreadCount(twice), 1);
}

TEST(InboxRules, TheEmptyStateFollowsConnectionAndHistory) {
    using E = Model::EmptyState;
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> edit;
        E expected;
    };
    // Holds on to the pointers without copying the text, so it may be given literals only, which
    // live as long as the program.
    const auto str = [](const char* key, const char* value) {
        return
            [key, value](QJsonObject& s) { s.insert(QString::fromLatin1(key), QString::fromLatin1(value)); };
    };
    // A connected service means `clear`, whatever the capitals. Otherwise `hasConnectedBefore`
    // decides when it is there: a false wins even over a `lastSyncAt`. Without the flag a source
    // in the answer is enough for `offline`, and with no such trace the student is asked to
    // connect.
    const std::vector<Case> cases = {
        {"Connected in capitals", str("connection", "Connected"), E::clear},
        {"never connected", str("connection", "disconnected"), E::connect},
        {"empty connection word", str("connection", ""), E::connect},
        {"said never, synced anyway",
         [](QJsonObject& s) {
             s.insert(QStringLiteral("connection"), QStringLiteral("offline"));
             s.insert(QStringLiteral("hasConnectedBefore"), false);
             s.insert(QStringLiteral("lastSyncAt"), QStringLiteral("2026-03-01T10:00:00Z"));
         },
         E::connect},
        {"only a source",
         [](QJsonObject& s) {
             s.insert(QStringLiteral("connection"), QStringLiteral("offline"));
             // The source is empty but present, and its presence is what counts here, not its
             // text.
             s.insert(QStringLiteral("source"), QString());
         },
         E::offline},
        {"connected before",
         [](QJsonObject& s) {
             s.insert(QStringLiteral("connection"), QStringLiteral("error"));
             s.insert(QStringLiteral("hasConnectedBefore"), true);
         },
         E::offline},
    };
    for (const auto& c : cases) {
        // The answer has no records, the situation in which an empty state is shown.
        EXPECT_EQ(Model::emptyState(snapshot(answer({}, std::nullopt, state(c.edit)))), c.expected) << c.name;
    }
}

// ---- Against the service ----

class InboxServiceTest : public servicetest::ServiceTest {};

TEST_F(InboxServiceTest, FetchSendsOneSessionGetAndDecodes) {
    service().on("GET", dispatchPath, ScriptedReply::json(200, bytes(answer({record("a", "grade")}))));
    // Runs the coroutine to its end and hands back its value, so the request has been sent and
    // answered before the checks below.
    const ToolsDispatchSnapshot got = testsupport::Running(ToolsInboxAPI::fetch()).result();
    ASSERT_EQ(got.records.size(), 1u);
    // Also asserts the count in effect: the fetch is expected to make a single request, without a
    // query and with the session's token as bearer.
    const auto request = onlyRequest();
    EXPECT_EQ(request.path, dispatchPath);
    EXPECT_TRUE(request.rawQuery.isEmpty());
    EXPECT_EQ(request.header("authorization"), "Bearer " + servicetest::sessionToken.toUtf8());
}

TEST_F(InboxServiceTest, ModelKeepsItsSnapshotWhenALaterLoadFails) {
    Model model;
    service().enqueue("GET", dispatchPath, ScriptedReply::json(200, bytes(answer({record("a", "grade")}))));
    model.load();
    // `load` returns before the answer is in, so the test waits for what the answer changes.
    ASSERT_TRUE(waitUntil([&] { return model.snapshot().has_value(); }));
    EXPECT_FALSE(model.error());
    service().enqueue("GET", dispatchPath, ScriptedReply::json(500, R"({"error": "Sync is down"})"));
    model.load();
    // Waits for the error and not the snapshot: the snapshot is still there from the first load,
    // so waiting for it would end at once, before the second answer.
    ASSERT_TRUE(waitUntil([&] { return model.error().has_value(); }));
    EXPECT_EQ(*model.error(), QStringLiteral("Sync is down"));
    // A failed refresh adds an error with the service's own message but leaves the old records in
    // place, so the student doesn't lose the list to a short outage.
    ASSERT_TRUE(model.snapshot());
    EXPECT_EQ(model.snapshot()->records.size(), 1u);
}

TEST_F(InboxServiceTest, WithoutASessionNothingIsSent) {
    signOutLocally();
    Model model;
    model.load();
    ASSERT_TRUE(waitUntil([&] { return model.error().has_value(); }));
    EXPECT_EQ(*model.error(), QStringLiteral("Sign in to use this feature."));
    // The missing session is noticed before anything goes out; the message above comes from the
    // app and not from a refusal by the service.
    EXPECT_TRUE(service().requests().empty());
}

// ---- The page ----

class InboxPageTest : public servicetest::ServiceTest {
protected:
    // The callbacks write into this fixture, so the page must not outlive it; each test holds the
    // page in a local, which goes first. The page is shown because the helpers below look at
    // visible widgets.
    std::unique_ptr<NativeInboxPage> showPage() {
        auto page =
            std::make_unique<NativeInboxPage>([this](const QString& path) { m_opened << path; }, m_navigation,
                                              nullptr, [this](const QUrl& url) { m_urls << url; });
        page->resize(1000, 900);
        page->show();
        return page;
    }
    // The named widget once it shows; null when it never does.
    template <class T = QWidget>
    [[nodiscard]] static T* waitFor(const QWidget& root, const QString& name) {
        // Set anew at each poll. When the wait gives up it may still point to a widget that exists
        // but is hidden, so null is returned then instead of this value.
        T* found = nullptr;
        if (!waitUntil([&] { return (found = root.findChild<T*>(name)) != nullptr && found->isVisible(); }))
            return nullptr;
        return found;
    }
    // Hidden labels are left out, so an empty list means that nothing is on screen, whether the
    // label is missing or just not shown.
    static QStringList visibleTexts(const QWidget& root, const QString& name) {
        QStringList out;
        for (auto* label : root.findChildren<QLabel*>(name)) {
            if (label->isVisible()) out << label->text();
        }
        return out;
    }
    // Looks once and doesn't wait: null means no visible button has exactly this text now. Call it
    // after the page is known to have drawn the button, or inside a waited condition.
    static QPushButton* button(const QWidget& root, const QString& text) {
        for (auto* b : root.findChildren<QPushButton*>()) {
            if (b->isVisible() && b->text() == text) return b;
        }
        return nullptr;
    }

    NativeWorkspaceNavigation m_navigation;
    // Paths the page asked the app to open, and below them the web addresses it asked to open
    // outside; recorded here so that nothing is really opened.
    QStringList m_opened;
    QList<QUrl> m_urls;
};

TEST_F(InboxPageTest, SignedOutShowsUnavailableAndTryAgainLoadsAgain) {
    signOutLocally();
    auto page = showPage();
    ASSERT_TRUE(waitUntil([&] { return button(*page, QStringLiteral("Try again")) != nullptr; }));
    EXPECT_EQ(visibleTexts(*page, QStringLiteral("stateTitleLabel")), QStringList{"Inbox unavailable"});
    EXPECT_EQ(visibleTexts(*page, QStringLiteral("stateBodyLabel")),
              QStringList{"Sign in to use this feature."});
    // Session and reply must both be in place before the click, since the click starts the new
    // load at once.
    KeyStore::saveSessionToken(servicetest::sessionToken);
    service().on("GET", dispatchPath, ScriptedReply::json(200, bytes(answer({}))));
    QTest::mouseClick(button(*page, QStringLiteral("Try again")), Qt::LeftButton);
    // The banner is the sign that the answer has been drawn; the checks after it look once,
    // without waiting.
    ASSERT_NE(waitFor(*page, QStringLiteral("connectionBanner")), nullptr);
    EXPECT_EQ(
        page->findChild<QWidget*>(QStringLiteral("connectionDot"))->property("dotColor").value<QColor>(),
        Brand::success);
    EXPECT_EQ(visibleTexts(*page, QStringLiteral("liveLabel")), QStringList{"Live"});
    EXPECT_EQ(visibleTexts(*page, QStringLiteral("stateTitleLabel")), QStringList{"You're clear"});
    // With no records there is nothing to filter, so the bar isn't built at all. The unread label
    // is likewise not shown for a count of zero.
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("filterBar")), nullptr);
    EXPECT_TRUE(visibleTexts(*page, QStringLiteral("unreadLabel")).isEmpty());
}

TEST_F(InboxPageTest, EmptyStatesSendTheStudentToTheSchoolConnection) {
    service().on(
        "GET", dispatchPath,
        ScriptedReply::json(200, bytes(answer({}, std::nullopt, state([](QJsonObject& s) {
                                                  // A made-up word: whatever isn't "connected" is
                                                  // treated as offline. Together with the false flag
                                                  // it leads to the invitation to connect.
                                                  s.insert(QStringLiteral("connection"), QStringLiteral("x"));
                                                  s.insert(QStringLiteral("hasConnectedBefore"), false);
                                              })))));
    auto page = showPage();
    ASSERT_NE(waitFor(*page, QStringLiteral("connectionBanner")), nullptr);
    EXPECT_EQ(
        page->findChild<QWidget*>(QStringLiteral("connectionDot"))->property("dotColor").value<QColor>(),
        Brand::warning);
    // The state names no source, so the banner shows its general name.
    EXPECT_EQ(visibleTexts(*page, QStringLiteral("sourceLabel")), QStringList{"School portal"});
    EXPECT_EQ(visibleTexts(*page, QStringLiteral("liveLabel")), QStringList{"Offline"});
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("filterBar")), nullptr);
    auto* action = button(*page, QStringLiteral("Open school connection"));
    ASSERT_NE(action, nullptr);
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(m_opened, QStringList{"/school-connection"});
}

TEST_F(InboxPageTest, OfflineRecordsShowStaleNoteFiltersRowsAndTheSheet) {
    // One record of each main kind, each with something of its own: an unread status, a subject
    // with a script link, a grade with a web link. The order matters, as the rows and `records[1]`
    // below follow it.
    const QJsonArray records = {
        record("m1", "message",
               [](QJsonObject& r) {
                   r.insert(QStringLiteral("status"), QStringLiteral("unread"));
                   r.insert(QStringLiteral("detail"), QStringLiteral("Bring your lab book."));
               }),
        record("a1", "assignment",
               [](QJsonObject& r) {
                   r.insert(QStringLiteral("subject"), QStringLiteral("Biology"));
                   r.insert(QStringLiteral("teacher"), QStringLiteral("Ms Okafor"));
                   r.insert(QStringLiteral("url"), QStringLiteral("javascript:alert(1)"));
               }),
        record("g1", "grade",
               [](QJsonObject& r) {
                   r.insert(QStringLiteral("grade"), QStringLiteral("6"));
                   r.insert(QStringLiteral("url"), QStringLiteral("https://school.example/g1"));
               }),
    };
    service().on("GET", dispatchPath,
                 ScriptedReply::json(
                     200, bytes(answer(records, std::nullopt, state([](QJsonObject& s) {
                                           s.insert(QStringLiteral("connection"), QStringLiteral("offline"));
                                           s.insert(QStringLiteral("source"), QStringLiteral("ManageBac"));
                                       })))));
    auto page = showPage();
    ASSERT_NE(waitFor(*page, QStringLiteral("filterBar")), nullptr);
    EXPECT_EQ(visibleTexts(*page, QStringLiteral("sourceLabel")), QStringList{"ManageBac"});
    // The banner counts unread messages and not records: one of the three.
    EXPECT_EQ(visibleTexts(*page, QStringLiteral("unreadLabel")), QStringList{"1 NEW"});
    EXPECT_EQ(visibleTexts(*page, QStringLiteral("staleNoteLabel")).size(), 1);
    EXPECT_EQ(visibleTexts(*page, QStringLiteral("groupHeadingLabel")), QStringList{"RECENT"});
    EXPECT_EQ(visibleTexts(*page, QStringLiteral("groupCountLabel")), QStringList{"3"});
    // The subject, where there is one, takes the place of the source, in capitals: "BIOLOGY" for
    // the assignment, "PORTAL" for the two without a subject.
    EXPECT_EQ(visibleTexts(*page, QStringLiteral("rowMetaLabel")), (QStringList{"PORTAL", "BIOLOGY", "PORTAL"}));
    // Two texts for three rows: the assignment has no grade, status or date, so its status is
    // empty and no label is shown for it.
    EXPECT_EQ(visibleTexts(*page, QStringLiteral("rowStatusLabel")), (QStringList{"· NEW", "· 6"}));
    // Two rows of three have a line under them; the last has none.
    int separators = 0;
    for (auto* line : page->findChildren<QWidget*>(QStringLiteral("rowSeparator")))
        separators += line->isVisible();
    EXPECT_EQ(separators, 2);

    // A filter with nothing in it keeps the bar and says so; the banner keeps its count.
    QTest::mouseClick(button(*page, QStringLiteral("MESSAGES")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return visibleTexts(*page, QStringLiteral("rowTitleLabel")) == QStringList{"Title m1"}; }));
    QTest::mouseClick(button(*page, QStringLiteral("GRADES")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return visibleTexts(*page, QStringLiteral("rowTitleLabel")) == QStringList{"Title g1"}; }));
    // The list shows the grade alone now, yet the banner still reports the unread message, because
    // it counts over all records and not the filtered ones.
    EXPECT_EQ(visibleTexts(*page, QStringLiteral("unreadLabel")), QStringList{"1 NEW"});

    // The grade's sheet opens its web link; the sheet stays.
    auto* row = waitFor<QPushButton>(*page, QStringLiteral("recordRowButton"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    auto* open = waitFor<QPushButton>(*page, QStringLiteral("openInSourceButton"));
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(m_urls, QList<QUrl>{QUrl(QStringLiteral("https://school.example/g1"))});
    // Opening the link must not clear the selection, which keeps the sheet up; the close button
    // below does clear it.
    EXPECT_TRUE(page->model().selected().has_value());
    auto* close = waitFor<QPushButton>(*page, QStringLiteral("closeButton"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(page->model().selected().has_value());

    // The assignment's script link is no link.
    QTest::mouseClick(button(*page, QStringLiteral("ALL")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return visibleTexts(*page, QStringLiteral("rowTitleLabel")).size() == 3; }));
    // Selected through the model instead of a click, so the test names the record directly: index
    // 1 is the assignment.
    page->model().select(page->model().snapshot()->records[1]);
    ASSERT_NE(waitFor(*page, QStringLiteral("recordDetail")), nullptr);
    // Checks that the button doesn't exist anywhere in the page, not merely that it's hidden; the
    // one from the grade's sheet must be gone as well.
    EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("openInSourceButton")), nullptr);
    EXPECT_EQ(visibleTexts(*page, QStringLiteral("detailRowLabel")),
              (QStringList{"SOURCE", "SUBJECT", "TEACHER"}));
}

TEST_F(InboxPageTest, TryAgainStaysBusyWithTheFocusThenHandsItToTheFirstControlOfWhatLoaded) {
    signOutLocally();
    auto page = showPage();
    // Keyboard focus is only dependable in an active window, so this comes before any check of it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    // Guarded, because the page may delete the button when it redraws; the pointer then turns null
    // instead of dangling.
    QPointer<QPushButton> retry;
    ASSERT_TRUE(waitUntil([&] { return (retry = button(*page, QStringLiteral("Try again"))) != nullptr; }));
    KeyStore::saveSessionToken(servicetest::sessionToken);
    // Holds the answer back so the time in which the load runs can be looked at. The test and the
    // scripted reply share it.
    const auto held = std::make_shared<testsupport::ReplyGate>();
    service().on("GET", dispatchPath,
                 ScriptedReply::json(200, bytes(answer({record("m1", "message", [](QJsonObject&) {})}))).heldBy(held));
    ASSERT_TRUE(testsupport::focusWhenShown(retry));
    // The helper gets the number of requests sent so far, to follow what the press sets off while
    // the gate is shut.
    ASSERT_NO_FATAL_FAILURE(testsupport::pressAndExpectTheFocusStaysWhileItRuns(
        QPointer<QWidget>(retry.data()), *held, [&] { return service().requests("GET", dispatchPath).size(); }));
    EXPECT_TRUE(BrandKeyboard::isBusy(retry));
    // Let go only after the busy check, since the answer replaces the button with the loaded page.
    held->release();
    ASSERT_NE(waitFor(*page, QStringLiteral("filterBar")), nullptr);
    testsupport::settle();
    // The focused button has gone with the error state, so the focus must land on the first
    // control of the new content and not be lost to a keyboard user.
    EXPECT_EQ(page->focusWidget(), button(*page, QStringLiteral("ALL")));
}

TEST_F(InboxPageTest, AFilterChosenByKeysKeepsItsButtonAndTheFocusAndOnlyTheListFollows) {
    const QJsonArray records = {record("m1", "message", [](QJsonObject&) {}),
                                record("g1", "grade", [](QJsonObject& r) {
                                    r.insert(QStringLiteral("grade"), QStringLiteral("6"));
                                })};
    service().on("GET", dispatchPath, ScriptedReply::json(200, bytes(answer(records))));
    auto page = showPage();
    ASSERT_NE(waitFor(*page, QStringLiteral("filterBar")), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    // These guarded pointers are the test's way to notice a rebuild: if choosing a filter made a
    // new bar, they would turn null and the check after the key press would fail.
    const QPointer<QWidget> bar = page->findChild<QWidget*>(QStringLiteral("filterBar"));
    const QPointer<QPushButton> all = button(*page, QStringLiteral("ALL"));
    const QPointer<QPushButton> grades = button(*page, QStringLiteral("GRADES"));
    ASSERT_TRUE(testsupport::focusWhenShown(grades));
    // Space and not a click, as this is about a user without a mouse, who would have to start over
    // if the focus were lost.
    QTest::keyClick(grades, Qt::Key_Space);
    ASSERT_TRUE(waitUntil(
        [&] { return visibleTexts(*page, QStringLiteral("rowTitleLabel")) == QStringList{"Title g1"}; }));
    testsupport::settle();
    // The same buttons, the pressed one chosen and still focused.
    ASSERT_TRUE(bar && all && grades);
    EXPECT_TRUE(grades->isVisible());
    EXPECT_TRUE(grades->isChecked());
    EXPECT_FALSE(all->isChecked());
    // Being visible and checked is not enough; the focus has to be on this very button, not on a
    // new one with the same text.
    EXPECT_EQ(page->focusWidget(), grades.data());
    // Back to all: the list follows again.
    ASSERT_TRUE(testsupport::focusWhenShown(all));
    // The way back is tested too: the earlier choice must be unchecked again, so one filter is on
    // at a time.
    QTest::keyClick(all, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return visibleTexts(*page, QStringLiteral("rowTitleLabel")).size() == 2; }));
    EXPECT_TRUE(all->isChecked());
    EXPECT_FALSE(grades->isChecked());
    EXPECT_EQ(page->focusWidget(), all.data());
}

TEST(InboxLinks, OnlyWebLinksOpen) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"https://school.example/a", true},
        {"http://school.example/a?x=1", true},
        {"HTTPS://school.example", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"smb://server/share", false},
        {"not a url", false},
        {"", false},
        {"https:///nohost", false},
    };
    for (const auto& [text, opens] : cases) {
        EXPECT_EQ(NativeInboxPage::openableURL(QString::fromLatin1(text)).has_value(), opens) << text;
    }
    // A record without a link can be passed on as it is; no value in gives no value out.
    EXPECT_FALSE(NativeInboxPage::openableURL(std::nullopt));
}

}  // namespace
