/*
 * Drives the reminders page model without a widget, against a scripted service, and checks the
 * texts it offers, the bodies it posts and the tabs it moves to. A fixed clock, the UTC zone and
 * US English make the dates and texts exact. The tests load the model first, then edit and save,
 * and read the posted bodies back from the service's request log. Standing replies from the set-up
 * answer by default; a reply that a test enqueues is used up first, by one request.
 */
#include "ProfileTestSupport.h"

#include "profile/NativeRemindersPageModel.h"

#include <QTimeZone>

namespace {

using namespace profiletest;

// Reminder 2 is done, so it must drop out of the list. Reminder 3 takes the fallbacks: its subject
// is missing from "subjects", its due date carries a time and its remindAt is no date. Biology
// comes first in "subjects", which makes it the default choice.
const QByteArray remindersJson = R"({"reminders": [
  {"id": "1", "title": "Lab report", "subject": "biology", "importance": "high", "dueDate": "2026-03-04",
   "remindAt": "2026-03-03T17:00:00Z", "status": "active"},
  {"id": "2", "title": "Old", "subject": "biology", "importance": "low", "dueDate": "2026-03-01",
   "remindAt": "2026-02-28T17:00:00Z", "status": "done"},
  {"id": "3", "title": "EE draft", "subject": "extended_essay", "importance": "normal",
   "dueDate": "2026-03-10T12:00:00Z", "remindAt": "soon", "status": "active"}],
  "subjects": [{"id": "biology", "label": "Biology"}, {"id": "history", "label": "History"}]})";

class RemindersPage : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        // 14 Dec 2026, 12:00 in UTC, the zone of the test.
        common::Clock::setTimeZoneForTesting(QTimeZone::utc());
        // With this clock tomorrow is 15 December, and 12:00 today is exactly the current minute,
        // which the refusal test needs.
        common::Clock::setNowForTesting(
            [] { return QDateTime(QDate(2026, 12, 14), QTime(12, 0), QTimeZone::utc()); });
        // The expected texts, such as "5:00 PM", depend on the default locale. It belongs to the
        // whole process, so TearDown sets it to C again.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        service().on("GET", "/api/native/reminders", ScriptedReply::json(200, remindersJson));
        service().on("POST", "/api/native/reminders", ScriptedReply::json(201, "{}"));
    }
    void TearDown() override {
        QLocale::setDefault(QLocale::c());
        PageTest::TearDown();
    }
    // Built on first use, so after SetUp has fixed the clock that the default due date is counted
    // from. Later calls in the same test return the same model with its edits.
    NativeRemindersPageModel& model() {
        if (!m_model) m_model = std::make_unique<NativeRemindersPageModel>(onOpenWeb(), navigation());
        return *m_model;
    }
    // The posted bodies in the order of the request log; the request id test relies on that order.
    // The method is const but service() is not, hence the cast.
    std::vector<QJsonObject> sent() const {
        std::vector<QJsonObject> bodies;
        for (const auto& request :
             const_cast<RemindersPage*>(this)->service().requests("POST", "/api/native/reminders"))
            bodies.push_back(jsonObject(request.body));
        return bodies;
    }

private:
    std::unique_ptr<NativeRemindersPageModel> m_model;
};

TEST_F(RemindersPage, DefaultsToTomorrowAtFiveAndTheFirstSubjectOnlyOnce) {
    // Read before any load: the date, time and importance defaults need no answer from the
    // service, while the subject does.
    EXPECT_EQ(model().dueDate(), QDate(2026, 12, 15));
    EXPECT_EQ(model().remindTime(), QTime(17, 0));
    EXPECT_EQ(model().importance(), QStringLiteral("normal"));
    await(model().load());
    EXPECT_EQ(model().subject(), QStringLiteral("biology"));
    // The second load brings biology first again and must not overwrite this choice.
    model().setSubject(QStringLiteral("history"));
    await(model().load());
    EXPECT_EQ(model().subject(), QStringLiteral("history"));
}

TEST_F(RemindersPage, ListsOnlyActiveRemindersWithReadableLines) {
    await(model().load());
    // Both are listed although their dates lie before the clock's: the status decides, not the
    // date. Index 1 is reminder 3, whose subject name is made from its id, and whose "soon" is
    // shown unchanged.
    const auto active = model().activeReminders();
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(model().reminderLine(active[0]),
              QStringLiteral("Biology · due Mar 4, 2026 · Mar 3, 2026, 5:00 PM"));
    // A due instant reads like a due day: one date form on the page.
    EXPECT_EQ(model().reminderLine(active[1]), QStringLiteral("Extended Essay · due Mar 10, 2026 · soon"));
}

TEST_F(RemindersPage, SaveNeedsTwoVisibleCharactersAndASubject) {
    // Spaces at the ends don't count: " é " leaves one character and "   " none. Two foxes are
    // four UTF-16 units in a QString, but two characters, and pass.
    const std::pair<QString, bool> rows[] = {{QStringLiteral("a"), false},
                                             {QStringLiteral("   "), false},
                                             {QStringLiteral(" é "), false},
                                             {QStringLiteral("ab"), true},
                                             {QStringLiteral("🦊🦊"), true}};
    EXPECT_FALSE(model().canSave());
    await(model().load());
    for (const auto& [title, enabled] : rows) {
        model().setTitle(title);
        EXPECT_EQ(model().canSave(), enabled) << title.toStdString();
    }
}

TEST_F(RemindersPage, APastOrCurrentMinuteIsRefusedWithoutARequest) {
    await(model().load());
    model().setTitle(QStringLiteral("Read"));
    model().setDueDate(QDate(2026, 12, 14));
    // 11:00 is past and 12:00 equals the clock, so a reminder time must be strictly later than
    // now.
    for (const QTime time : {QTime(11, 0), QTime(12, 0)}) {
        model().setRemindTime(time);
        await(model().saveReminder());
        EXPECT_EQ(model().error(), QStringLiteral("Choose a future reminder time."));
        EXPECT_FALSE(model().saving());
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(RemindersPage, ARetryOfTheSameValuesKeepsItsRequestIdAndAnyChangeOrSuccessMakesANewOne) {
    await(model().load());
    model().setTitle(QStringLiteral("  Read chapter 4 "));
    model().setImportance(QStringLiteral("high"));
    // These two failures answer the first two saves; the third falls through to the standing 201
    // from SetUp.
    service().enqueue("POST", "/api/native/reminders", ScriptedReply::json(502, R"({"error": "Try later"})"));
    service().enqueue("POST", "/api/native/reminders", ScriptedReply::json(502, R"({"error": "Try later"})"));
    await(model().saveReminder());
    EXPECT_EQ(model().error(), QStringLiteral("Try later"));
    EXPECT_EQ(model().title(), QStringLiteral("  Read chapter 4 "));  // kept for the retry
    await(model().saveReminder());
    model().setImportance(QStringLiteral("low"));
    await(model().saveReminder());
    EXPECT_TRUE(model().saved());
    EXPECT_TRUE(model().title().isEmpty());
    model().setTitle(QStringLiteral("Read chapter 4"));
    // Set again so that the fourth save carries the same values as the third, whose title is
    // trimmed to the same text.
    model().setImportance(QStringLiteral("low"));
    await(model().saveReminder());

    const auto bodies = sent();
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_EQ(bodies[0].value("title"), QStringLiteral("Read chapter 4"));
    EXPECT_EQ(bodies[0].value("dueDate"), QStringLiteral("2026-12-15"));
    EXPECT_EQ(bodies[0].value("remindAt"), QStringLiteral("2026-12-15T17:00:00Z"));
    EXPECT_EQ(bodies[0].value("subject"), QStringLiteral("biology"));
    const auto id = [&](size_t i) { return bodies[i].value("clientRequestId").toString(); };
    EXPECT_EQ(id(0), id(1));
    EXPECT_NE(id(1), id(2));
    EXPECT_NE(id(2), id(3));  // same values again after a success: a new reminder
    // One load by the test and one after each of the two successful saves; the two failed saves
    // reload nothing.
    EXPECT_EQ(count("GET", "/api/native/reminders"), 3u);  // reloaded after each success
}

TEST_F(RemindersPage, ASecondSaveWhileOneRunsDoesNothing) {
    await(model().load());
    model().setTitle(QStringLiteral("Read"));
    const auto held = gate();
    service().enqueue("POST", "/api/native/reminders", ScriptedReply::json(201, "{}").heldBy(held));
    // A QCoro task starts running when it is called, so this save gets as far as the held reply
    // without being awaited.
    auto first = model().saveReminder();
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    EXPECT_FALSE(model().canSave());
    await(model().saveReminder());
    held->release();
    await(std::move(first));
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(RemindersPage, FailuresAndBack) {
    signOutLocally();
    await(model().load());
    EXPECT_EQ(model().error(), QStringLiteral("Sign in to use this feature."));
    EXPECT_FALSE(model().response());
    navigation().setSelection(NativeWorkspaceTab::reminders);
    model().back();
    EXPECT_EQ(navigation().selection(), NativeWorkspaceTab::settings);
    model().chooseSubjects();
    EXPECT_EQ(navigation().selection(), NativeWorkspaceTab::customization);
    // Only the tab that chooseSubjects() left is in the history; back() added no entry for the
    // reminders tab.
    EXPECT_EQ(navigation().history(), QList<NativeWorkspaceTab>{NativeWorkspaceTab::settings});
}

}  // namespace
