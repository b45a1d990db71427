/*
 * Tests the week page model against the fake service, with today fixed to a known Wednesday. A
 * typical test scripts a reply, lets loadWith fetch a first week, then calls the model and waits:
 * through settle for a tick, an added goal or a calendar export, and on the response or the error
 * for a reload. Replies held by a gate let a test choose the order in which answers arrive, which
 * the tests on overlapping requests depend on. The helpers build the week JSON from separate
 * parts, so counts and goals may disagree.
 */
#include "common/Clock.h"
#include "dashboard/NativeWeekPageModel.h"
#include "platform/Services.h"
#include "service/RestNetwork.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "DashboardSamples.h"
#include "FakeDesktopOpener.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QNetworkReply>

namespace {

using namespace servicetest;
using namespace dashboardtest;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

// One route serves three requests: GET loads the week, PATCH ticks a goal and POST adds one.
const QString weekEndpoint = QStringLiteral("/api/native/week");
const QString calendarPath = QStringLiteral("/api/native/plan-calendar");

// The date goes in unchecked, so a test can pass text that is no date.
QByteArray goal(const char* id, const char* date, bool done, const char* title = "Goal") {
    return QByteArray(R"({"id": ")") + id + R"(", "title": ")" + title +
           R"(", "subject": "biology", "date": ")" + date + R"(", "done": )" + (done ? "true" : "false") +
           R"(, "source": "user"})";
}

// total, done and pct are independent of the goals: the default of 40 percent stands whatever the
// counts say, so a figure computed by the page would stand out. An empty pct leaves the key out,
// and weekEnd stays fixed even when start changes.
QByteArray week(int total, int done, const QList<QByteArray>& goals, const QByteArray& pct = "40",
                const QByteArray& start = "2025-03-03") {
    QByteArray json = R"({"weekStart": ")" + start + R"(", "weekEnd": "2025-03-09", "total": )" +
                      QByteArray::number(total) + R"(, "done": )" + QByteArray::number(done);
    if (!pct.isEmpty()) json += R"(, "pct": )" + pct;
    return json + R"(, "goals": [)" + goals.join(',') + "]}";
}

// The order of subjects matters, because the page selects the first.
QByteArray response(const QByteArray& weekJson, const QByteArray& subjects = R"(["biology", "history"])") {
    return R"({"week": )" + weekJson + R"(, "subjects": )" + subjects + "}";
}

// A week page on the fake service, with today fixed to Wednesday 5 March 2025 in New York.
class WeekPage : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        m_day.emplace();
        auto opener = std::make_unique<testsupport::FakeDesktopOpener>(true);
        // Services takes over the opener, so this pointer is good only until another opener is
        // set.
        m_opener = opener.get();
        platform::Services::instance().setDesktopOpener(std::move(opener));
        m_model = std::make_unique<NativeWeekPageModel>([this](const QString& path) { opened << path; },
                                                        &m_navigation);
    }
    // Undone in reverse: the model goes while its navigation and callback target still exist, and
    // the clock is restored after it.
    void TearDown() override {
        m_model.reset();
        platform::Services::instance().setDesktopOpener(nullptr);
        m_day.reset();
        ServiceTest::TearDown();
    }

    // An error ends the wait too, so a rejected answer doesn't run into the timeout. On a model
    // that already holds a week the wait is over at once, so a test that loads a second time
    // through here builds a new model first.
    void loadWith(const QByteArray& answer) {
        service().on("GET", weekEndpoint, ScriptedReply::json(200, answer));
        model().load();
        ASSERT_TRUE(waitUntil([&] { return model().response().has_value() || model().error().has_value(); }));
    }
    // busy() covers ticks, added goals and calendar exports, and nodiscard keeps a timeout from
    // passing unnoticed. Plain reloads are waited for by their result.
    [[nodiscard]] bool settle() {
        return waitUntil([&] { return !model().busy(); });
    }
    NativeWeekPageModel& model() { return *m_model; }

    std::optional<FixedWednesday> m_day;
    QStringList opened;
    NativeWorkspaceNavigation m_navigation;
    testsupport::FakeDesktopOpener* m_opener = nullptr;
    std::unique_ptr<NativeWeekPageModel> m_model;
};

TEST_F(WeekPage, LoadShowsTheWeekAndChoosesTheFirstSubject) {
    loadWith(response(week(3, 1, {goal("a", "2025-03-04", false), goal("b", "2025-03-05", true)})));
    EXPECT_EQ(model().selectedSubject(), QStringLiteral("biology"));
    EXPECT_EQ(model().headline(), QStringLiteral("2 left"));
    EXPECT_EQ(model().countLine(), QStringLiteral("1 of 3 complete"));
    // The percentage is the service's own 40; 1 of 3 would give 33.
    EXPECT_EQ(model().percentText(), QStringLiteral("40%"));
    EXPECT_EQ(model().openGoals().size(), 1u);
    EXPECT_EQ(model().completedGoals().size(), 1u);
    EXPECT_EQ(onlyRequest().rawQuery, QByteArray("timeZone=America/New_York"));
}

TEST_F(WeekPage, HeadlineAndPercentFollowTheCounts) {
    struct Row {
        int total, done;
        QByteArray pct;
        QString headline, percent;
    };
    // More goals done than planned still reads as closed, and 140% isn't capped. 0 of 0 is not
    // closed but 0 left. Without a pct the page shows a dash and computes nothing, though 1 of 4
    // is known.
    for (const Row& row : {Row{5, 5, "100", "Week closed", "100%"}, Row{5, 7, "140", "Week closed", "140%"},
                           Row{0, 0, "", "0 left", "\u2014"}, Row{4, 1, "", "3 left", "\u2014"}}) {
        // loadWith needs a model without a week. Nothing here opens a path, so the callback is
        // null.
        m_model = std::make_unique<NativeWeekPageModel>(nullptr, &m_navigation);
        loadWith(response(week(row.total, row.done, {}, row.pct)));
        EXPECT_EQ(model().headline(), row.headline) << row.total << "/" << row.done;
        EXPECT_EQ(model().percentText(), row.percent);
    }
}

TEST_F(WeekPage, StripRunsSevenDaysFromTheStartWithAtMostThreeDotsAndMarksToday) {
    // Five goals fall on 5 March, but its cell keeps the dots of the first three in the service's
    // order, one done and two open.
    loadWith(response(week(
        6, 1,
        {goal("1", "2025-03-05", true), goal("2", "2025-03-05", false), goal("3", "2025-03-05", false),
         goal("4", "2025-03-05", false), goal("5", "2025-03-05", false), goal("out", "2025-03-20", false)})));
    const auto cells = model().strip();
    ASSERT_EQ(cells.size(), 7u);
    EXPECT_EQ(cells[0].dateKey, QStringLiteral("2025-03-03"));
    EXPECT_EQ(cells[6].dateKey, QStringLiteral("2025-03-09"));
    EXPECT_EQ(cells[0].weekday, QStringLiteral("M"));
    EXPECT_EQ(cells[2].dayNumber, QStringLiteral("5"));
    EXPECT_TRUE(cells[2].isToday);
    EXPECT_EQ(cells[2].dots, (std::vector<bool>{true, false, false}));
    for (const auto& cell : cells) {
        if (cell.dateKey != QStringLiteral("2025-03-05")) {
            EXPECT_TRUE(cell.dots.empty());
            EXPECT_FALSE(cell.isToday);
        }
    }
    // A goal outside the strip is still on the agenda under its own day.
    EXPECT_EQ(model().agenda().back().dateKey, QStringLiteral("2025-03-20"));
}

TEST_F(WeekPage, StripStartsTodayWhenTheWeekStartIsNoDateAndNamesDaysInTheUsersLocale) {
    // Set after SetUp, which had chosen US English. TearDown sets C again, so the German locale
    // doesn't reach other tests.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // "next week" can't be read as a date, so the strip starts from the fixed today, 5 March,
    // instead of Monday the 3rd.
    loadWith(response(week(1, 0, {}, "0", "next week")));
    const auto cells = model().strip();
    EXPECT_EQ(cells[0].dateKey, QStringLiteral("2025-03-05"));
    EXPECT_EQ(cells[0].weekday, QStringLiteral("M"));  // Mittwoch
    EXPECT_EQ(cells[1].weekday, QStringLiteral("D"));  // Donnerstag
    // Day before month follows the German locale, and the capitals reach the umlaut too.
    EXPECT_EQ(NativeWeekPageModel::dayHeading(QStringLiteral("2025-03-06")),
              QStringLiteral("DO. \u00B7 6. M\u00C4RZ"));
}

TEST_F(WeekPage, AgendaGroupsOpenGoalsByDayWithOverdueAndTodayHeadings) {
    // The goals arrive unsorted. The agenda orders the days by date, and the goal whose date can't
    // be read comes last under its raw text. 3 March is before the fixed today and so overdue; 11
    // March lies after the week's end and still gets its own heading.
    loadWith(response(week(
        6, 1,
        {goal("B", "2025-03-11", false), goal("T", "2025-03-05", false), goal("A", "2025-03-11", false),
         goal("O", "2025-03-03", false), goal("done", "2025-03-03", true), goal("raw", "someday", false)})));
    const auto days = model().agenda();
    std::vector<QString> headings;
    for (const auto& day : days) headings.push_back(day.heading);
    EXPECT_EQ(headings, (std::vector<QString>{"OVERDUE \u00B7 MON \u00B7 MAR 3", "TODAY \u00B7 MAR 5",
                                              "TUE \u00B7 MAR 11", "someday"}));
    ASSERT_EQ(days[2].goals.size(), 2u);
    EXPECT_EQ(days[2].goals[0].id, QStringLiteral("B"));  // the service's order within a day
    EXPECT_EQ(days[2].goals[1].id, QStringLiteral("A"));
    EXPECT_EQ(days[0].goals.size(), 1u);  // the completed goal is not on the agenda
}

TEST_F(WeekPage, TickingSendsTheOppositeAndShowsTheReturnedWeekBeforeOpeningTheCelebration) {
    loadWith(response(week(2, 0, {goal("a", "2025-03-04", false), goal("b", "2025-03-05", false)})));
    // The reply marks both goals done although one was ticked, so 2 of 2 can come only from the
    // returned week.
    service().on(
        "PATCH", weekEndpoint,
        ScriptedReply::json(
            200,
            mutationJson(week(2, 2, {goal("a", "2025-03-04", true), goal("b", "2025-03-05", true)}, "100"),
                         R"({"gratification": {"id": "exp 1&next=/evil"}})")));
    // Set inside the callback, at the moment the path opens: it becomes true only if the new week
    // is already stored by then. Storing the week after opening the path would leave it false.
    bool weekShownFirst = false;
    m_model = std::make_unique<NativeWeekPageModel>(
        [this, &weekShownFirst](const QString& path) {
            weekShownFirst = model().response() && model().response()->week.done == 2;
            opened << path;
        },
        &m_navigation);
    loadWith(response(week(2, 0, {goal("a", "2025-03-04", false), goal("b", "2025-03-05", false)})));

    model().toggle(model().openGoals().front());
    EXPECT_TRUE(model().busy());
    ASSERT_TRUE(settle());
    EXPECT_EQ(jsonObject(service().requests("PATCH", weekEndpoint).front().body).value("done").toBool(),
              true);
    EXPECT_EQ(model().headline(), QStringLiteral("Week closed"));
    EXPECT_TRUE(model().agenda().empty());
    EXPECT_TRUE(weekShownFirst);
    // The id is one query value: it cannot add parameters of its own.
    EXPECT_EQ(opened, QStringList{QStringLiteral("/gratification?experienceId=exp%201%26next%3D/evil")});
    EXPECT_EQ(model().response()->subjects.size(), 2u);  // the subjects stay

    // Unticking a completed goal sends false; no gratification opens nothing.
    service().on("PATCH", weekEndpoint, ScriptedReply::json(200, mutationJson(week(2, 1, {}), R"({})")));
    model().toggle(model().completedGoals().front());
    ASSERT_TRUE(settle());
    EXPECT_EQ(jsonObject(service().requests("PATCH", weekEndpoint).back().body).value("done").toBool(),
              false);
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(WeekPage, AFailedTickKeepsTheWeekAndShowsTheMessage) {
    loadWith(response(week(1, 0, {goal("a", "2025-03-04", false)})));
    service().on("PATCH", weekEndpoint, ScriptedReply::json(500, R"({"message": "Could not save"})"));
    model().toggle(model().openGoals().front());
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().error(), QStringLiteral("Could not save"));
    // A tick that wasn't saved leaves the goal open.
    EXPECT_EQ(model().openGoals().size(), 1u);
}

TEST_F(WeekPage, OneChangeAtATime) {
    loadWith(response(week(2, 0, {goal("a", "2025-03-04", false), goal("b", "2025-03-05", false)})));
    // The gate holds the reply, which keeps the model busy while the other three actions are
    // tried.
    auto gate = std::make_shared<testsupport::ReplyGate>();
    service().on("PATCH", weekEndpoint, ScriptedReply::json(200, mutationJson(week(2, 1, {}))).heldBy(gate));
    model().toggle(model().openGoals()[0]);
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    model().toggle(model().openGoals()[1]);
    model().addToCalendar();
    // A title long enough to be accepted, so only the running tick can stop addGoal().
    model().setNewTitle(QStringLiteral("Read"));
    model().addGoal();
    gate->release();
    ASSERT_TRUE(settle());
    // Checked after the tick has finished: the other actions were dropped, not queued for later.
    EXPECT_EQ(service().requests("PATCH", weekEndpoint).size(), 1u);
    EXPECT_TRUE(service().requests("GET", calendarPath).empty());
    EXPECT_TRUE(service().requests("POST", weekEndpoint).empty());
}

TEST_F(WeekPage, AnOlderRequestsLateReplyNeverReplacesANewerOnesWeek) {
    loadWith(response(week(2, 0, {goal("a", "2025-03-04", false), goal("b", "2025-03-05", false)})));
    // The tick is asked first and answers last; the reload asked after it has the say.
    auto gate = std::make_shared<testsupport::ReplyGate>();
    service().on(
        "PATCH", weekEndpoint,
        ScriptedReply::json(200, mutationJson(week(2, 1, {goal("a", "2025-03-04", true)}))).heldBy(gate));
    model().toggle(model().openGoals().front());
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));

    // The counts 2 of 5 differ from the tick's 1 of 2, so the total tells which reply the page
    // holds.
    service().on("GET", weekEndpoint, ScriptedReply::json(200, response(week(5, 2, {}, "40"))));
    model().load();
    // A week is present from the first load, so the wait has to look for the new total.
    ASSERT_TRUE(waitUntil([&] { return model().response()->week.total == 5; }));

    gate->release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().response()->week.total, 5);
    EXPECT_EQ(model().response()->week.done, 2);
    EXPECT_FALSE(model().error());
}

// Reload against tick, in both orders of the replies: the page ends on the ticked goal.
TEST_F(WeekPage, AReloadNeverUndoesATickWhetherItFailsOrAnswersLate) {
    const QByteArray open = response(week(1, 0, {goal("a", "2025-03-04", false)}));
    const QByteArray ticked = mutationJson(week(1, 1, {goal("a", "2025-03-04", true)}));
    {
        SCOPED_TRACE("a reload asked after the tick fails before the tick answers");
        loadWith(open);
        auto tick = std::make_shared<testsupport::ReplyGate>();
        service().enqueue("PATCH", weekEndpoint, ScriptedReply::json(200, ticked).heldBy(tick));
        model().toggle(model().openGoals().front());
        ASSERT_TRUE(waitUntil([&] { return tick->isWaiting(); }));
        // The reload is newer than the tick, but it fails and brings no week. The tick's reply
        // must then still count, and it also clears the reload's error.
        service().enqueue("GET", weekEndpoint, ScriptedReply::json(503, R"({"error": "Maintenance"})"));
        model().load();
        ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); }));
        tick->release();
        ASSERT_TRUE(settle());
        EXPECT_EQ(model().response()->week.done, 1);
        EXPECT_TRUE(model().openGoals().empty());
        EXPECT_FALSE(model().error());
    }
    {
        SCOPED_TRACE("a reload asked before the tick answers after it");
        m_model = std::make_unique<NativeWeekPageModel>([this](const QString& path) { opened << path; },
                                                        &m_navigation);
        loadWith(open);
        ASSERT_EQ(model().openGoals().size(), 1u);
        // The held reply still has the goal open. It was asked for before the tick, so the page
        // has to drop it even though it is the last to arrive.
        auto reload = std::make_shared<testsupport::ReplyGate>();
        service().enqueue("GET", weekEndpoint, ScriptedReply::json(200, open).heldBy(reload));
        model().load();
        ASSERT_TRUE(waitUntil([&] { return reload->isWaiting(); }));
        service().enqueue("PATCH", weekEndpoint, ScriptedReply::json(200, ticked));
        model().toggle(model().openGoals().front());
        ASSERT_TRUE(settle());
        ASSERT_EQ(model().response()->week.done, 1);
        reload->release();
        // The late reply has been read once no request of the page is open any more.
        ASSERT_TRUE(waitUntil([] {
            // Replies are children of the network manager, so this list includes requests the test
            // itself has no handle on.
            const auto replies = service::RestNetwork::manager().findChildren<QNetworkReply*>();
            return std::all_of(replies.begin(), replies.end(), [](auto* r) { return r->isFinished(); });
        }));
        // A finished reply may still have handlers waiting in the event queue. They run here, so
        // that a wrong overwrite would show in the checks below.
        QCoreApplication::processEvents();
        EXPECT_EQ(model().response()->week.done, 1);
        EXPECT_TRUE(model().openGoals().empty());
    }
}

TEST_F(WeekPage, AFailedReloadKeepsTheWeekAndAddsTheError) {
    loadWith(response(week(1, 0, {goal("a", "2025-03-04", false)})));
    // This body names its text error instead of message, and the page shows either.
    service().on("GET", weekEndpoint, ScriptedReply::json(503, R"({"error": "Maintenance"})"));
    model().load();
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); }));
    EXPECT_EQ(model().error(), QStringLiteral("Maintenance"));
    EXPECT_TRUE(model().response().has_value());
}

TEST_F(WeekPage, AddingValidatesTheTrimmedTitleAndClosesTheSheetOnSuccess) {
    loadWith(response(week(1, 0, {})));
    model().openAddSheet();
    EXPECT_TRUE(model().showingAdd());
    EXPECT_EQ(model().selectedSubject(), QStringLiteral("biology"));

    // Trimmed, these titles have one, one and no characters, and two are needed. addGoal() is
    // called all the same: it has to refuse by itself, so that no POST goes out.
    for (const QString& title : {QStringLiteral(" a"), QStringLiteral("\n \u00E9 \t"), QStringLiteral("")}) {
        model().setNewTitle(title);
        EXPECT_FALSE(model().canAdd()) << title.toStdString();
        model().addGoal();
    }
    model().setNewTitle(QStringLiteral("\U0001F600\U0001F600"));  // two characters of two code units each
    EXPECT_TRUE(model().canAdd());
    EXPECT_EQ(service().requests("POST", weekEndpoint).size(), 0u);

    service().on("POST", weekEndpoint,
                 ScriptedReply::json(200, mutationJson(week(2, 0, {goal("n", "2025-03-05", false)}))));
    model().setSelectedSubject(QStringLiteral("history"));
    model().setNewTitle(QStringLiteral("  ab  "));
    model().addGoal();
    ASSERT_TRUE(settle());
    const QJsonObject body = jsonObject(service().requests("POST", weekEndpoint).front().body);
    EXPECT_EQ(body.value("title").toString(), QStringLiteral("ab"));
    EXPECT_EQ(body.value("subject").toString(), QStringLiteral("history"));
    EXPECT_FALSE(model().showingAdd());
    EXPECT_TRUE(model().newTitle().isEmpty());
    EXPECT_EQ(model().response()->week.total, 2);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(WeekPage, RetryingOneGoalReusesItsKeyAndAnyChangeOrSuccessStartsANewOne) {
    loadWith(response(week(1, 0, {})));
    model().openAddSheet();
    model().setNewTitle(QStringLiteral("Read chapter 4"));
    // Reads the key from the body of the i-th POST, counted from 0.
    const auto keyOf = [&](size_t i) {
        return jsonObject(service().requests("POST", weekEndpoint).at(i).body)
            .value("idempotencyKey")
            .toString();
    };

    // After a 502 the page can't know whether the goal was saved, so a retry has to carry the same
    // key to be recognised as the same goal.
    service().on("POST", weekEndpoint, ScriptedReply::json(502, "<html>bad gateway</html>"));
    model().addGoal();
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().error(), QStringLiteral("Request failed (502)."));
    EXPECT_TRUE(model().showingAdd());
    EXPECT_EQ(model().newTitle(), QStringLiteral("Read chapter 4"));
    model().setNewTitle(QStringLiteral("  Read chapter 4 "));  // the same goal once trimmed
    model().addGoal();
    ASSERT_TRUE(settle());
    EXPECT_EQ(keyOf(1), keyOf(0));

    // A different subject or title makes it a different goal, which needs its own key even though
    // nothing has succeeded yet.
    model().setSelectedSubject(QStringLiteral("history"));
    model().addGoal();
    ASSERT_TRUE(settle());
    EXPECT_NE(keyOf(2), keyOf(1));
    model().setNewTitle(QStringLiteral("Read chapter 5"));
    model().addGoal();
    ASSERT_TRUE(settle());
    EXPECT_NE(keyOf(3), keyOf(2));

    service().on("POST", weekEndpoint, ScriptedReply::json(200, mutationJson(week(2, 0, {}))));
    model().addGoal();
    ASSERT_TRUE(settle());
    // The successful fifth request repeats the goal of the failed fourth, so it shares that key.
    // Success then gives the key up.
    EXPECT_EQ(keyOf(4), keyOf(3));
    EXPECT_FALSE(model().pendingIdempotencyKey());
    model().openAddSheet();
    model().setNewTitle(QStringLiteral("Read chapter 5"));
    model().addGoal();
    ASSERT_TRUE(settle());
    EXPECT_NE(keyOf(5), keyOf(4));  // a second goal of the same title is a new goal
}

TEST_F(WeekPage, CancelKeepsTheTitleAndReopeningChoosesTheFirstSubjectAgain) {
    loadWith(response(week(1, 0, {})));
    model().openAddSheet();
    model().setSelectedSubject(QStringLiteral("history"));
    model().setNewTitle(QStringLiteral("Draft"));
    model().closeAddSheet();
    model().openAddSheet();
    EXPECT_EQ(model().newTitle(), QStringLiteral("Draft"));
    EXPECT_EQ(model().selectedSubject(), QStringLiteral("biology"));
}

TEST_F(WeekPage, CalendarExportOpensTheFileAndCountsItsDates) {
    loadWith(response(week(1, 0, {})));
    service().on("GET", calendarPath, ScriptedReply::json(200, R"({"events": [
        {"id": "e1", "date": "2025-03-10", "kind": "k", "title": "Essay due", "subject": "english"},
        {"id": "e2", "date": "2025-03-12", "kind": "k", "title": "Quiz", "subject": "math", "notes": "ch. 4"}]})"));
    model().addToCalendar();
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().calendarNote(), QStringLiteral("2 dates ready to add in your calendar app."));
    ASSERT_EQ(m_opener->opened.size(), 1u);
    EXPECT_EQ(m_opener->opened[0].second, QStringLiteral("text/calendar"));
    QFile file(m_opener->opened[0].first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // iCalendar lines end in CRLF, and the notes follow the title as the description.
    EXPECT_TRUE(file.readAll().contains("SUMMARY:Quiz\r\nDESCRIPTION:ch. 4\r\n"));
}

TEST_F(WeekPage, CalendarExportReportsEachOutcome) {
    loadWith(response(week(1, 0, {})));
    const QByteArray one =
        R"({"events": [{"id": "e1", "date": "2025-03-10", "kind": "k", "title": "T", "subject": "s"}]})";
    service().on("GET", calendarPath, ScriptedReply::json(200, one));
    model().addToCalendar();
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().calendarNote(), QStringLiteral("1 date ready to add in your calendar app."));

    // This opener reports failure. It takes the place of the one m_opener points to, which must
    // not be used from here on.
    platform::Services::instance().setDesktopOpener(std::make_unique<testsupport::FakeDesktopOpener>(false));
    model().addToCalendar();
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().calendarNote(), QStringLiteral("Could not open your calendar app."));

    // The only event has a date the export can't read, so it is left out, and the page says there
    // is nothing to add.
    service().on("GET", calendarPath, ScriptedReply::json(200, R"({"events": [
        {"id": "bad", "date": "10/03/2025", "kind": "k", "title": "T", "subject": "s"}]})"));
    model().addToCalendar();
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().calendarNote(), QStringLiteral("There is nothing left in your plan to add."));

    // A failed request sets the error and leaves the note from the export before. The 401 has a
    // text of its own although the body has no message.
    service().on("GET", calendarPath, ScriptedReply::json(401, "{}"));
    model().addToCalendar();
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().error(), QStringLiteral("Sign in to use this feature."));
    EXPECT_EQ(model().calendarNote(), QStringLiteral("There is nothing left in your plan to add."));
}

TEST_F(WeekPage, EmptyWeekActionsLeadToSubjectsOrTheSheet) {
    // The starting tab is set here because show() records the tab it leaves.
    m_navigation.setSelection(NativeWorkspaceTab::week);
    model().show(NativeWorkspaceTab::customization);
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::customization);
    EXPECT_EQ(m_navigation.history(), QList<NativeWorkspaceTab>{NativeWorkspaceTab::week});
}

}  // namespace
