// The pages drawn against the fake service with a student's data. With ORVANTA_SCREENSHOT_DIR
// set, each test also saves what it drew there, for a person to look at.
#include "FocusWhenShown.h"
#include "ProfileTestSupport.h"

#include "CaseName.h"
#include "ForgettingRelay.h"

#include "brand/BrandTheme.h"
#include "brand/NativePageKit.h"

#include "profile/NativeAccountPage.h"
#include "profile/NativeCustomizationPage.h"
#include "profile/NativeDeviceSyncPage.h"
#include "profile/NativeProfilePage.h"
#include "profile/NativeProfileSheets.h"
#include "profile/NativeProfileWidgets.h"
#include "profile/NativeRemindersPage.h"
#include "profile/NativeSettingsPage.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimeZone>

namespace {

using namespace profiletest;

// One student's answer, which the profile test's figures come from. The records differ on purpose:
// r1 dates with a time and the other reviews with a day alone, r3 has an empty level, no
// missingCount and no criteria, and step i3 has no instruction. The three steps carry one status
// each: done, open and missed. Changing a number here changes the texts the tests expect.
const QByteArray workspaceJson = R"({"reviews": [
  {"id": "r1", "subject": "biology", "level": "hl", "totalScore": 19, "totalMax": 24, "pct": 79.2,
   "date": "2026-11-20T10:00:00Z", "missingCount": 1,
   "criteria": [{"name": "Research design", "score": 5, "scoreMax": 6}, {"name": "Data analysis", "score": 4, "scoreMax": 6},
                {"name": "Conclusion", "score": 3, "scoreMax": 6}, {"name": "Evaluation", "score": 4, "scoreMax": 6}]},
  {"id": "r2", "subject": "history", "level": "sl", "totalScore": 14, "totalMax": 25, "pct": 56,
   "date": "2026-10-02", "missingCount": 3,
   "criteria": [{"name": "Communication", "score": 2, "scoreMax": 4}, {"name": "Personal engagement", "score": 3, "scoreMax": 4}]},
  {"id": "r3", "subject": "tok", "level": "", "totalScore": 7, "totalMax": 10, "pct": 70, "date": "2026-09-14",
   "criteria": []}],
  "plans": [{"id": "p1", "subject": "biology", "level": "hl", "plan": {"essayType": "IA", "deadline": "2027-02-01",
    "targetTotal": 20, "currentTotal": 15, "intensity": "steady", "schedule": [
      {"id": "i1", "date": "2026-12-10", "type": "task", "criterion": "b", "instruction": "Rewrite the method with controlled variables", "status": "done"},
      {"id": "i2", "date": "2026-12-18", "type": "task", "instruction": "Redo the uncertainty table", "status": "open"},
      {"id": "i3", "date": "2027-01-05", "type": "checkpoint", "status": "missed"}]}}]})";

// Read from the environment at each call. An unset variable gives an empty string, which turns
// saving off.
QString screenshotFolder() {
    return qEnvironmentVariable("ORVANTA_SCREENSHOT_DIR");
}

// Draws the widget with its children into a PNG, so a page or a single sheet can be passed. The
// result of the save is not looked at: a picture that can't be written leaves the test's verdict
// as it was. Names must differ between calls, or a later picture replaces an earlier one.
void keep(QWidget& widget, const QString& name) {
    const QString folder = screenshotFolder();
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    widget.grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

// The Customization page's chip for one subject id.
QPushButton* subjectChip(QWidget& page, const char* id) {
    // The chips share one object name, so the subjectId property tells them apart. The search runs
    // afresh on each call, so callers need not hold a pointer across a redraw of the page.
    for (auto* button : page.findChildren<QPushButton*>(QStringLiteral("subjectChip")))
        if (button->property("subjectId").toString() == QLatin1String(id)) return button;
    return nullptr;
}

// Collects the labels' texts first and the buttons' after them, so the order is not the order on
// screen. Visibility is judged relative to root: a widget counts unless it, or a parent below
// root, is hidden. Callers use contains on the list, which matches a whole text: "68%" is not
// found inside "Avg 68%". What stands in an input field is not gathered.
QStringList visibleTexts(QWidget& root) {
    QStringList texts;
    for (auto* label : root.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&root) && !label->text().isEmpty()) texts.append(label->text());
    }
    for (auto* button : root.findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(&root) && !button->text().isEmpty()) texts.append(button->text());
    }
    return texts;
}

// Gives each page test the same signed-in student through standing answers set with on(). A test
// can replace one by calling on() again for the same path, or put a single answer ahead of it with
// enqueue(). There is no standing answer for the mission or accessibility preferences, so the
// Customization tests add those themselves.
class PageViews : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        // The expected dates and times, such as "Dec 18, 2026" and "5:00 PM", are written the US
        // English way. A QLocale takes the default when it is constructed, so this has to come
        // before a test builds its page.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The answer has no display name: the profile test expects "Mai Linh" and "@mai_linh" from
        // this one username.
        service().on(
            "GET", "/api/native/me",
            ScriptedReply::json(
                200, R"({"user": {"id": "u-1", "email": "mai.linh@school.org", "username": "mai_linh"}})"));
        service().on("GET", "/api/native/profile-workspace", ScriptedReply::json(200, workspaceJson));
        service().on("GET", "/api/native/dispatch",
                     ScriptedReply::json(200, R"({"state": {"connection": "connected", "source": "ManageBac",
                         "macOnline": true, "macName": "Study laptop", "phonePaired": true,
                         "counts": {"assignment": 0, "message": 0, "grade": 0, "submission": 0, "deadline": 0}}})"));
        service().on("GET", "/api/native/reminders",
                     ScriptedReply::json(
                         200, R"({"reminders": [{"id": "1", "title": "Lab report", "subject": "biology",
                         "importance": "high", "dueDate": "2026-12-18", "remindAt": "2026-12-17T17:00:00Z", "status": "active"}],
                         "subjects": [{"id": "biology", "label": "Biology"}]})"));
        // The numbers are weekdays counted from Monday as 1, so this answer reads "MON · WED ·
        // FRI" on the profile page.
        service().on("GET", "/api/native/work-days", ScriptedReply::json(200, R"({"days": [1, 3, 5]})"));
        service().on("GET", "/api/native/username/availability",
                     ScriptedReply::json(200, R"({"available": true})"));
    }
    void TearDown() override {
        // The default locale belongs to the whole process, so without this a later test in the
        // same run would inherit US English.
        QLocale::setDefault(QLocale::c());
        PageTest::TearDown();
    }
    // The size is set before the page is shown, so its first layout already has it. The tall
    // default leaves room for a long page. Tests about scrolling pass a low height instead.
    template <class Page>
    void show(Page& page, QSize size = QSize(1100, 1400)) {
        page.resize(size);
        page.show();
    }
};

// While a page waits for its first answer, its loading card turns a spinner beside its words.
TEST_F(PageViews, LoadingCardsShowAProgressIndicator) {
    // One row for each page, with the path whose answer is held back. The page is built by a
    // function and not in the table, because the held answer has to be queued before the page can
    // ask for it.
    const struct {
        const char* page;
        const char* path;
        std::function<std::unique_ptr<QWidget>()> make;
    } pages[] = {
        {"profile", "/api/native/me", [&] { return std::make_unique<NativeProfilePage>(onOpenWeb(), navigation()); }},
        {"account", "/api/native/me",
         [&] { return std::make_unique<NativeAccountPage>(onOpenWeb(), navigation(), NativeAccountPageModel::Timings{40, 150}); }},
        {"reminders", "/api/native/reminders",
         [&] { return std::make_unique<NativeRemindersPage>(onOpenWeb(), navigation()); }},
        {"customization", "/api/native/mission-preferences",
         [&] { return std::make_unique<NativeCustomizationPage>(onOpenWeb(), navigation()); }},
    };
    for (const auto& entry : pages) {
        SCOPED_TRACE(entry.page);
        // A fresh gate for each page: the one before has already been released and would let the
        // answer straight through.
        const auto held = gate();
        service().enqueue("GET", entry.path, ScriptedReply::json(200, "{}").heldBy(held));
        auto page = entry.make();
        show(*page, QSize(900, 700));
        // The service has the request and is sitting on the answer, so the page is surely in its
        // loading state when the card is looked for.
        ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
        testsupport::settle();
        QWidget* card = nullptr;
        // Cards of this name can also be present but hidden, so a plain findChild might return the
        // wrong one. Visible here means on screen, which needs the page to be shown.
        for (auto* candidate : page->findChildren<QWidget*>(QStringLiteral("loadingCard")))
            if (candidate->isVisible()) card = candidate;
        ASSERT_NE(card, nullptr);
        auto* spinner = card->findChild<QWidget*>(QStringLiteral("spinner"));
        ASSERT_NE(spinner, nullptr);
        EXPECT_TRUE(spinner->isVisible());
        // Released before the page goes and followed by a settle, so that no held answer or
        // leftover event reaches the next page in the loop.
        held->release();
        page.reset();
        testsupport::settle();
    }
}

TEST_F(PageViews, ProfileShowsIdentityFiguresSkillsAndStatus) {
    NativeProfilePage page(onOpenWeb(), navigation());
    show(page);
    // The work days are the one thing waited for, and the texts are read right after. The test
    // therefore also relies on the other figures being in place by the time the work days arrive.
    ASSERT_TRUE(waitUntil([&] { return page.model().workDays().has_value(); }));
    const QStringList texts = visibleTexts(page);
    // The average is that of the three reviews' pct values: (79.2 + 56 + 70) / 3 = 68.4, shown as
    // 68%. The bare "3" is the number of reviews, and the plan and the reminder are counted from
    // their own answers.
    for (const char* expected : {"Mai Linh", "@mai_linh", "3", "68%", "ATL skills", "Based on 3 reviews.",
                                 "3 submissions · Avg 68%", "1 active plan", "Connected · ManageBac",
                                 "Online · Study laptop", "1 active reminder", "MON · WED · FRI"}) {
        // The expected texts hold characters outside ASCII, such as the middle dot, so they are
        // decoded as UTF-8.
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    }
    EXPECT_FALSE(page.findChild<QWidget*>(QStringLiteral("loadingCard"))->isVisible());
    keep(page, QStringLiteral("profile"));

    page.model().setDetail(NativeProfilePageModel::Detail::plans);
    // The sheet is read straight after setDetail, so it has to open within that call. The cast
    // gives null both when no sheet opened and when a different kind did.
    auto* plans = qobject_cast<NativeStudyPlansSheet*>(page.openSheet());
    ASSERT_TRUE(plans);
    // In the page's own window, over the page.
    EXPECT_TRUE(page.isAncestorOf(plans));
    EXPECT_EQ(plans->window(), &page);
    // The texts of the steps are looked for among the visible ones, so the card of plan p1 has to
    // be unfolded first.
    plans->toggle(QStringLiteral("p1"));
    testsupport::settle();
    const QStringList planTexts = visibleTexts(*plans);
    // The plan has three steps but counts two tasks, since the checkpoint is not one, and i1 is
    // the one done: "1 / 2 tasks". The checkpoint has no instruction and so reads "Plan step". The
    // tick stands for the done step, the exclamation mark for the missed one, and "15 → 20" runs
    // from currentTotal to targetTotal.
    for (const char* expected :
         {"Biology IA", "1 / 2 tasks", "Due Feb 1, 2027", "✓", "!", "Plan step", "15 → 20"}) {
        EXPECT_TRUE(planTexts.contains(QString::fromUtf8(expected))) << expected;
    }
    keep(*plans, QStringLiteral("profile-study-plans"));

    // Goes from one sheet straight to the other without closing the first. The plans pointer is
    // not used from here on, since its sheet may be gone.
    page.model().setDetail(NativeProfilePageModel::Detail::assessments);
    auto* history = page.openSheet();
    ASSERT_TRUE(history);
    EXPECT_EQ(history->window(), &page);
    testsupport::settle();
    // The 3 is the missingCount of the history review r2, not a sum over the reviews, which would
    // be 4.
    EXPECT_TRUE(visibleTexts(*history).contains(QStringLiteral("3 missing criterion items")));
    keep(*history, QStringLiteral("profile-assessment-history"));
    // One press has to do both: clear the model's detail, which closes the sheet, and move the
    // workspace to the progress tab.
    QTest::mouseClick(history->findChild<QPushButton*>(QStringLiteral("openProgressButton")), Qt::LeftButton);
    EXPECT_FALSE(page.model().detail());
    EXPECT_EQ(navigation().selection(), NativeWorkspaceTab::progress);
}

TEST_F(PageViews, ProfileSignedOutOffersTryAgainAndSignIn) {
    // Signed out before the page exists, so its very first load runs without a session.
    signOutLocally();
    NativeProfilePage page(onOpenWeb(), navigation());
    show(page, QSize(1000, 700));
    // An error alone is not enough: while a load is still running the page may show something
    // other than its final state.
    ASSERT_TRUE(waitUntil([&] { return page.model().error().has_value() && !page.model().loading(); }));
    EXPECT_TRUE(page.findChild<QWidget*>(QStringLiteral("errorCard"))->isVisible());
    EXPECT_TRUE(visibleTexts(page).contains(QStringLiteral("Sign in to use this feature.")));
    keep(page, QStringLiteral("profile-signed-out"));
}

TEST_F(PageViews, AccountShowsThePhotoCardUsernameAndEmail) {
    NativeAccountPage page(onOpenWeb(), navigation(), {40, 150});
    show(page, QSize(900, 900));
    ASSERT_TRUE(waitUntil([&] { return page.model().account().has_value(); }));
    auto* field = page.findChild<QLineEdit*>(QStringLiteral("usernameField"));
    EXPECT_EQ(field->text(), QStringLiteral("mai_linh"));
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("photoButton"))->text(),
              QStringLiteral("Add photo"));
    // The field holds the name the account already has, so there is nothing to save yet.
    EXPECT_FALSE(page.findChild<QPushButton*>(QStringLiteral("saveUsernameButton"))->isEnabled());
    QTest::keyClicks(field, QStringLiteral(" X"));  // typed: the space goes, the X lowers
    EXPECT_EQ(field->text(), QStringLiteral("mai_linhx"));
    // Typing alone does not enable the button at once: the name has to be checked with the service
    // first, and the standing availability answer says it is free.
    ASSERT_TRUE(waitUntil(
        [&] { return page.findChild<QPushButton*>(QStringLiteral("saveUsernameButton"))->isEnabled(); }));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("availabilityLabel"))->text(),
              QStringLiteral("Username available."));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("emailLabel"))->text(),
              QStringLiteral("mai.linh@school.org"));
    keep(page, QStringLiteral("account"));
}

// The student opens the laptop and saves a new username: the connections the page's loads
// left died meanwhile, and the name is saved once and shown.
TEST_F(PageViews, SaveUsernameAfterTheConnectionsDiedArrivesOnceAndShowsTheName) {
    // The relay sits between the page and the fake service. It is declared before the page, so it
    // is destroyed after it and the page has an address to talk to for its whole life.
    testsupport::ForgettingRelay relay(service().port());
    // Set before the page is built, so that its loads go through the relay and leave their
    // connections there.
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), relay.baseUrl());
    service().on("POST", "/api/native/username", ScriptedReply::json(200, R"({"ok": true})"));
    NativeAccountPage page(onOpenWeb(), navigation(), {40, 150});
    show(page, QSize(900, 900));
    ASSERT_TRUE(waitUntil([&] { return page.model().account().has_value(); }));
    auto* field = page.findChild<QLineEdit*>(QStringLiteral("usernameField"));
    auto* save = page.findChild<QPushButton*>(QStringLiteral("saveUsernameButton"));
    QTest::keyClicks(field, QStringLiteral("x"));
    // The availability check also travels through the relay, so waiting for the button means that
    // the last request before the save has been answered.
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }));
    // From here on the service answers with the new name, as it would after the save. Were the old
    // answer left standing, a page that reads the account again would put "mai_linh" back.
    service().on("GET", "/api/native/me",
                 ScriptedReply::json(
                     200, R"({"user": {"id": "u-1", "email": "mai.linh@school.org", "username": "mai_linhx"}})"));
    // The moment matters: after the last load, so there are connections to lose, and before the
    // press, so the save is the first request to meet them.
    relay.forgetAll();

    QTest::mouseClick(save, Qt::LeftButton);
    // Ends on success or on failure, so that a failed save is reported with its message below and
    // not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return page.model().saved() || page.model().error(); }));
    EXPECT_FALSE(page.model().error().has_value()) << page.model().error()->toStdString();
    EXPECT_EQ(page.model().account()->username, QStringLiteral("mai_linhx"));
    EXPECT_EQ(field->text(), QStringLiteral("mai_linhx"));
    const auto claims = service().requests("POST", QStringLiteral("/api/native/username"));
    // A save sent again after a dead connection could reach the service twice, and this count
    // would show it. It is an assertion because the next line takes the first element, which an
    // empty list does not have.
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(jsonObject(claims.front().body).value(QStringLiteral("username")).toString(), QStringLiteral("mai_linhx"));
}

TEST_F(PageViews, SettingsListsTheGroupsAndTheFooter) {
    NativeAccount account;
    account.email = QStringLiteral("mai.linh@school.org");
    // This page is handed the account and does not load it, so a settle is enough before its texts
    // are read. The callbacks passed in do nothing, so no press here can leave the page.
    NativeSettingsPage page(account, {onOpenWeb(), [] {}, [](bool) {}, {}}, navigation());
    show(page, QSize(1000, 900));
    testsupport::settle();
    const QStringList texts = visibleTexts(page);
    for (const char* expected :
         {"Settings", "ACCOUNT", "PREFERENCES", "PRIVACY", "mai.linh@school.org", "School updates",
          "Off for this computer", "Product analytics", "Sign out", "Delete account"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    }
    keep(page, QStringLiteral("settings"));
    // This press opens the sheet and goes no further: nothing in the test confirms the deletion.
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("deleteAccountButton")), Qt::LeftButton);
    ASSERT_TRUE(page.deleteSheet());
    keep(*page.deleteSheet(), QStringLiteral("settings-delete-sheet"));
}

TEST_F(PageViews, RemindersShowTheFormAndTheActiveOnes) {
    // With the clock fixed at noon on 14 December 2026, the reminder for the 17th lies ahead on
    // whatever day the test runs. Both the time and the zone are set before the page is built, so
    // its first drawing uses them.
    common::Clock::setNowForTesting(
        [] { return QDateTime(QDate(2026, 12, 14), QTime(12, 0), QTimeZone::utc()); });
    // In UTC the remindAt of 17:00Z reads "5:00 PM". In the zone of the machine running the test,
    // the hour and even the day could differ.
    common::Clock::setTimeZoneForTesting(QTimeZone::utc());
    service().on("POST", "/api/native/reminders", ScriptedReply::json(201, "{}"));
    NativeRemindersPage page(onOpenWeb(), navigation());
    show(page, QSize(1000, 900));
    ASSERT_TRUE(waitUntil([&] { return page.model().response().has_value(); }));
    testsupport::settle();
    const QStringList texts = visibleTexts(page);
    for (const char* expected : {"Reminders", "NEW REMINDER", "UPCOMING", "Lab report",
                                 "Biology · due Dec 18, 2026 · Dec 17, 2026, 5:00 PM"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    }
    // The pickers in the kit's look: the time to the minute as the locale writes it, a calendar
    // whose weekends read like other days, and a drop-down arrow on the subject picker.
    auto* time = page.findChild<QTimeEdit*>(QStringLiteral("remindTimeField"));
    // Nothing was typed, so this is the form's own starting time. The exact match also rules out
    // seconds in the text.
    EXPECT_EQ(time->text(), QStringLiteral("5:00 PM"));
    auto* date = page.findChild<QDateEdit*>(QStringLiteral("dueDateField"));
    for (const auto day : {Qt::Saturday, Qt::Sunday})
        EXPECT_EQ(date->calendarWidget()->weekdayTextFormat(day).foreground().color(), Brand::body);
    auto* subject = page.findChild<QComboBox*>(QStringLiteral("subjectPicker"));
    // Looks for the arrow in the drawn picture, since it is no widget of its own. The strip is the
    // right edge without its last two columns: with a width of 200, x runs from 176 to 197. Each
    // pixel lighter than 120 on the scale of 0 to 255 adds one, and more than six are needed. The
    // measure depends on the theme: a light background would count as well.
    const QImage picker = subject->grab().toImage();
    int arrow = 0;
    for (int y = 0; y < picker.height(); ++y)
        for (int x = picker.width() - 24; x < picker.width() - 2; ++x)
            arrow += picker.pixelColor(x, y).lightness() > 120;
    EXPECT_GT(arrow, 6) << "no drop-down arrow";
    auto* save = page.findChild<QPushButton*>(QStringLiteral("saveReminderButton"));
    // The title is the one thing the form still lacks: typing it is enough to enable the button.
    EXPECT_FALSE(save->isEnabled());
    QTest::keyClicks(page.findChild<QLineEdit*>(QStringLiteral("titleField")),
                     QStringLiteral("Read chapter 4"));
    EXPECT_TRUE(save->isEnabled());
    keep(page, QStringLiteral("reminders"));
    QTest::mouseClick(save, Qt::LeftButton);
    // Both are asked for because the label and the emptied title are checked at once, when no save
    // may be under way any more.
    ASSERT_TRUE(waitUntil([&] { return page.model().saved() && !page.model().saving(); }));
    EXPECT_TRUE(page.findChild<QLabel*>(QStringLiteral("savedLabel"))->isVisible());
    EXPECT_TRUE(page.findChild<QLineEdit*>(QStringLiteral("titleField"))->text().isEmpty());
}

TEST_F(PageViews, CustomizationShowsTheThreePanelsAndChipsWaitForASave) {
    // The values are chosen for the texts they produce: "deep" gives the sentence about longer
    // focused work, and the id "math_aa" has to be shown as "Math AA".
    service().on(
        "GET", "/api/native/mission-preferences",
        ScriptedReply::json(200, R"({"preferences": {"availableTimeMinutes": 45, "challengeLevel": "balanced",
                     "recommendationStyle": "deep", "subjectConfidence": {"biology": "confident"}},
                     "subjects": ["biology", "history", "math_aa"]})"));
    service().on("GET", "/api/accessibility/preferences",
                 ScriptedReply::json(
                     200, R"({"preferences": {"version": 1, "taskSteps": "smaller", "focus": "standard",
                     "estimate": "estimate", "breaks": "suggest", "textSpacing": "standard", "motion": "system",
                     "updatedAt": "2026-12-01T10:00:00Z"}})"));
    NativeCustomizationPage page(onOpenWeb(), navigation());
    show(page, QSize(1000, 2200));
    ASSERT_TRUE(waitUntil([&] { return page.model().preferences().has_value(); }));
    testsupport::settle();
    const QStringList texts = visibleTexts(page);
    for (const char* expected : {"Your subjects", "Today recommendations", "Work setup", "Subject confidence",
                                 "Prefer longer focused work when it is equally useful.", "Math AA"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    }
    keep(page, QStringLiteral("customization"));

    // The gate keeps the save under way for as long as the test needs, so the state in between can
    // be checked and drawn.
    const auto held = gate();
    service().enqueue("PUT", "/api/native/subjects",
                      ScriptedReply::json(200, R"({"subjects": ["biology", "history"]})").heldBy(held));
    const auto chip = [&](const char* id) { return subjectChip(page, id); };
    // math_aa is among the loaded subjects, so this press takes its tick away. That is why the
    // scripted answer to the save lists just biology and history.
    QTest::mouseClick(chip("math_aa"), Qt::LeftButton);
    testsupport::settle();
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("saveSubjectsButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    testsupport::settle();
    // Physics is not one of the student's subjects and was not pressed, so its chip shows that the
    // whole set waits for the save and not just the changed one.
    EXPECT_FALSE(chip("physics")->isEnabled());
    keep(page, QStringLiteral("customization-saving"));
    held->release();
    ASSERT_TRUE(waitUntil([&] { return page.model().status().has_value(); }));
    testsupport::settle();
    EXPECT_TRUE(chip("physics")->isEnabled());
    EXPECT_TRUE(visibleTexts(page).contains(QStringLiteral("Subjects saved.")));
}

TEST_F(PageViews, SyncPhoneShowsTheCodeTheQrAndTheCountdown) {
    // The page's clock reads this variable by reference, so adding to it moves time on without
    // waiting. The starting value is of no importance: the countdown depends on the difference
    // alone.
    qint64 monotonic = 50'000;
    common::Clock::setMonotonicForTesting([&] { return monotonic; });
    service().on(
        "POST", "/api/sync/start",
        ScriptedReply::json(200, R"({"requestId": "req-1", "token": "t", "mode": "signin", "code": "K7Q2MX",
                     "qrUrl": "https://app.orvanta.com/s/K7Q2MX", "expiresInSeconds": 600})"));
    // The phone has not answered yet, so the pairing stays open and the card with its code remains
    // on the page.
    service().on("GET", "/api/sync/status", ScriptedReply::json(200, R"({"status": "pending"})"));
    NativeDeviceSyncPage page({[] {}, [](const QString&) {}}, {60'000, 20});
    show(page, QSize(1000, 700));
    ASSERT_TRUE(waitUntil([&] { return page.model().started().has_value(); }));
    testsupport::settle();
    EXPECT_TRUE(page.findChild<QWidget*>(QStringLiteral("qrCode")));
    // The code K7Q2MX is shown with a space between its characters, so it can be read out one by
    // one.
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("codeLabel"))->text(), QStringLiteral("K 7 Q 2 M X"));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("countdownLabel"))->text(),
              QStringLiteral("Expires in 10:00"));
    // The countdown changes its label only: the card and its widgets stay, so focus does too.
    const QPointer<QWidget> card = page.findChild<QWidget*>(QStringLiteral("pairingCard"));
    const QPointer<QLabel> countdown = page.findChild<QLabel*>(QStringLiteral("countdownLabel"));
    // 125'000 ms are 125 seconds, and 600 − 125 = 475 seconds, which is 7:55.
    monotonic += 125'000;
    // The label is looked up again in each round and checked for null. Had the page rebuilt the
    // card, the wait would still work and the comparison below would report the change.
    ASSERT_TRUE(waitUntil([&] {
        auto* label = page.findChild<QLabel*>(QStringLiteral("countdownLabel"));
        return label && label->text() == QStringLiteral("Expires in 7:55");
    }));
    // A widget given to deleteLater lives on until its DeferredDelete event is handled. Handling
    // those events now makes the QPointers null for anything the page has thrown away, so a
    // discarded card can't pass for a kept one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(card);
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("countdownLabel")), countdown.data());
    EXPECT_TRUE(visibleTexts(page).contains(QStringLiteral("Continue from your phone")));
    keep(page, QStringLiteral("sync-phone"));
}

}  // namespace

namespace {

// "Save subjects" whose connection drops before the service read the list, or after it saved it.
struct DroppedSubjectsSave {
    const char* name;
    testsupport::Hangup when;
};

class CustomizationDroppedSave : public PageViews, public ::testing::WithParamInterface<DroppedSubjectsSave> {};

TEST_P(CustomizationDroppedSave, KeepsTheTicksBesideTheButtonAndReloadsWhatTheServiceHolds) {
    // True when the service had read the save before the connection dropped: it then holds the new
    // list although the page got no answer.
    const bool saved = GetParam().when == testsupport::Hangup::afterReading;
    const QString missionPath = QStringLiteral("/api/native/mission-preferences");
    const QByteArray before = R"({"preferences": {"availableTimeMinutes": 45, "challengeLevel": "balanced",
        "recommendationStyle": "deep", "subjectConfidence": {}}, "subjects": ["biology", "history"]})";
    QByteArray after = before;
    // This is a replacement of text, so the list must be spelled here just as in before, spaces
    // included. If it did not match, after would equal before and the saved case would test
    // nothing.
    after.replace(R"(["biology", "history"])", R"(["biology", "history", "math_aa"])");
    service().on("GET", missionPath, ScriptedReply::json(200, before));
    service().on("GET", "/api/accessibility/preferences",
                 ScriptedReply::json(200, R"({"preferences": {"version": 1, "taskSteps": "smaller", "focus": "standard",
                     "estimate": "estimate", "breaks": "suggest", "textSpacing": "standard", "motion": "system",
                     "updatedAt": "2026-12-01T10:00:00Z"}})"));
    NativeCustomizationPage page(onOpenWeb(), navigation());
    show(page, QSize(1000, 2200));
    // Qt gives the keyboard focus to a widget of the active window alone, and this test checks
    // where the focus is.
    page.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return page.model().preferences().has_value(); }));
    testsupport::settle();
    const auto chip = [&](const char* id) { return subjectChip(page, id); };
    // math_aa is not in the loaded list, so this press adds it as the third tick.
    QTest::mouseClick(chip("math_aa"), Qt::LeftButton);
    testsupport::settle();
    // Counted before the save, so that the check below is about the one extra read and does not
    // depend on how many the page needed to open.
    const size_t loads = service().requests("GET", missionPath).size();
    service().enqueue("PUT", "/api/native/subjects", ScriptedReply::hangUp(GetParam().when));
    // In the saved case the next read finds three subjects. Otherwise the standing answer with two
    // remains, as the service never took the save.
    if (saved) service().enqueue("GET", missionPath, ScriptedReply::json(200, after));
    auto* save = page.findChild<QPushButton*>(QStringLiteral("saveSubjectsButton"));
    // The focus is placed on the button first, so that the later check shows it was kept, or given
    // back, through the failure.
    ASSERT_TRUE(testsupport::focusWhenShown(save, {}, Qt::OtherFocusReason));
    QTest::mouseClick(save, Qt::LeftButton);
    // Either result ends the wait, since the two cases end differently: one with a status, the
    // other with an error.
    ASSERT_TRUE(waitUntil([&] {
        return !page.model().isSaving() && (page.model().subjectsError() || page.model().status());
    }));
    testsupport::settle();

    // The service lists a request even when it hung up before reading it, so one is the right
    // count in both cases. A second would mean the page had sent the save again by itself.
    EXPECT_EQ(service().requests("PUT", "/api/native/subjects").size(), 1u) << "one save per press";
    EXPECT_EQ(service().requests("GET", missionPath).size(), loads + 1) << "what the service holds, read again";
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("tryAgainButton")), nullptr)
        << "no page-load failure for a failed save";
    EXPECT_FALSE(visibleTexts(page).contains(QStringLiteral("Customization unavailable")));
    // In the unsaved case the read brings back two subjects, yet the model keeps three: what the
    // student ticked must not be overwritten by it. In the saved case the two lists agree.
    EXPECT_EQ(page.model().subjects(), (std::vector<QString>{"biology", "history", "math_aa"}))
        << "the ticks stay";
    // The list read back equals the ticks, so the page can report success although the answer to
    // the save was lost. The rest of the test is about the other case.
    if (saved) {
        EXPECT_FALSE(page.model().subjectsError().has_value());
        EXPECT_TRUE(visibleTexts(page).contains(QStringLiteral("Subjects saved.")));
        return;
    }
    auto* note = page.findChild<QLabel*>(QStringLiteral("subjectsErrorLabel"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisibleTo(&page));
    EXPECT_TRUE(note->text().contains(QStringLiteral("may have been made")));
    EXPECT_EQ(note->parentWidget(), save->parentWidget()) << "beside the button that sent it";
    EXPECT_TRUE(save->isEnabled());
    // Waited for, since the focus may come back to the button a little after the error appears.
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == save; }));

    // Pressing again sends the same ticks.
    service().enqueue("PUT", "/api/native/subjects",
                      ScriptedReply::json(200, R"({"subjects": ["biology", "history", "math_aa"]})"));
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.model().status().has_value(); }));
    const auto puts = service().requests("PUT", "/api/native/subjects");
    // The dropped save is the first of the two, so the last is the one just sent. It must carry
    // all three subjects, not the two the service reported in between.
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(QJsonDocument::fromJson(puts.back().body).object().value("subjects").toArray().size(), 3);
}

// Both cases share the steps up to the reading back. The afterReading case ends at the early
// return, and the beforeReading case goes on to the error and the second press.
INSTANTIATE_TEST_SUITE_P(Drops, CustomizationDroppedSave,
                         ::testing::Values(DroppedSubjectsSave{"beforeWork", testsupport::Hangup::beforeReading},
                                           DroppedSubjectsSave{"afterWork", testsupport::Hangup::afterReading}),
                         testsupport::CaseName());

}  // namespace

namespace {

// The minutes go in without quotes and so become a JSON number. They are passed as text all the
// same, so that this function and workHolding have one signature and both fit
// DroppedChoice::holding.
QByteArray missionHolding(const char* minutes) {
    return QStringLiteral(R"({"preferences": {"availableTimeMinutes": %1, "challengeLevel": "balanced",
        "recommendationStyle": "deep", "subjectConfidence": {}}, "subjects": ["biology"]})")
        .arg(QString::fromLatin1(minutes))
        .toUtf8();
}

// Here the quotes stand around the placeholder, because taskSteps is a JSON string.
QByteArray workHolding(const char* taskSteps) {
    return QStringLiteral(R"({"preferences": {"version": 1, "taskSteps": "%1", "focus": "standard",
        "estimate": "estimate", "breaks": "off", "textSpacing": "standard", "motion": "system",
        "updatedAt": "2026-12-01T10:00:00Z"}})")
        .arg(QString::fromLatin1(taskSteps))
        .toUtf8();
}

// A choice of time sends the whole set of mission preferences and not just the minutes, but
// without the subjects. A choice of task size sends its one field alone.
const QByteArray missionSent = R"({"preferences": {"availableTimeMinutes": 60, "challengeLevel": "balanced",
    "recommendationStyle": "deep", "subjectConfidence": {}}})";

// A choice of one group whose save loses its connection before the service read it, or after
// the service made it.
struct DroppedChoice {
    const char* name;
    const char* method;  // the save; a GET on the same path reads back what the service holds
    const char* path;
    // The accessible name of the selector, by which the test finds the group on the page.
    const char* group;
    const char* held;    // what the service holds before the choice
    const char* chosen;  // the option pressed
    // Builds the service's answer for a given option of this group. Called with chosen, it gives
    // what a read returns once the choice was made.
    QByteArray (*holding)(const char*);
    QByteArray sent;   // what the save sends
    QByteArray saved;  // the answer to a save that goes through
    testsupport::Hangup when;
};

// GoogleTest finds this function through the type's namespace and uses it to describe the
// parameter. Without it the output would show the raw bytes of the struct, pointers included.
void PrintTo(const DroppedChoice& choice, std::ostream* os) {
    *os << choice.name;
}

class CustomizationDroppedChoice : public PageViews, public ::testing::WithParamInterface<DroppedChoice> {};

TEST_P(CustomizationDroppedChoice, ShowsTheFailureBesideTheGroupAndReadsBackWhatTheServiceHolds) {
    const DroppedChoice& choice = GetParam();
    // True when the service had read the choice before the connection dropped, so it holds the new
    // value.
    const bool made = choice.when == testsupport::Hangup::afterReading;
    const QString missionPath = QStringLiteral("/api/native/mission-preferences");
    const QString workPath = QStringLiteral("/api/accessibility/preferences");
    const QString path = QString::fromLatin1(choice.path);
    service().on("GET", missionPath, ScriptedReply::json(200, missionHolding("45")));
    service().on("GET", workPath, ScriptedReply::json(200, workHolding("smaller")));
    NativeCustomizationPage page(onOpenWeb(), navigation());
    // Much lower than in the other Customization tests, so the page has to scroll and being in
    // view is a real condition.
    show(page, QSize(1000, 700));
    page.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return page.model().workPreferences().has_value(); }));
    testsupport::settle();
    QWidget* group = nullptr;
    // The selectors share an object name, and the accessible name picks out the right one.
    for (auto* candidate : page.findChildren<QWidget*>(QStringLiteral("preferenceSelector")))
        if (candidate->accessibleName() == QLatin1String(choice.group)) group = candidate;
    ASSERT_NE(group, nullptr);
    const auto optionOf = [&](const char* value) -> QPushButton* {
        for (auto* button : group->findChildren<QPushButton*>(QStringLiteral("optionButton")))
            if (button->property("value").toString() == QLatin1String(value)) return button;
        return nullptr;
    };
    QPushButton* pressed = optionOf(choice.chosen);
    ASSERT_NE(pressed, nullptr);
    // The group at the foot of the view, far below where a page-load failure shows.
    auto* column = page.findChild<NativePageColumn*>();
    ASSERT_NE(column, nullptr);
    // With margins of zero the column scrolls no further than it must. A group that lay below the
    // view ends up at its lower edge, where a note added beneath the option would be out of sight
    // unless the page scrolls again.
    column->ensureWidgetVisible(pressed, 0, 0);
    testsupport::settle();
    // The widget's rectangle is translated into the viewport's coordinates and has to lie wholly
    // inside. A widget cut off at an edge counts as out of view.
    const auto inView = [&](QWidget* widget) {
        return column->viewport()->rect().contains(
            QRect(widget->mapTo(column->viewport(), QPoint(0, 0)), widget->size()));
    };
    ASSERT_TRUE(inView(pressed));

    const size_t reads = service().requests("GET", path).size();
    service().enqueue(choice.method, path, ScriptedReply::hangUp(choice.when));
    // Needed in the made case alone: without it the read would return the standing answer with the
    // old value.
    if (made) service().enqueue("GET", path, ScriptedReply::json(200, choice.holding(choice.chosen)));
    ASSERT_TRUE(testsupport::focusWhenShown(pressed, {}, Qt::OtherFocusReason));
    QTest::mouseClick(pressed, Qt::LeftButton);
    // The count of requests is part of the condition because isSaving is also false before a save
    // has begun, and the wait could otherwise end too early.
    ASSERT_TRUE(waitUntil(
        [&] { return !page.model().isSaving() && service().requests(choice.method, path).size() == 1; }));
    testsupport::settle();

    EXPECT_EQ(service().requests(choice.method, path).size(), 1u) << "one save per press";
    EXPECT_EQ(service().requests("GET", path).size(), reads + 1) << "what the service holds, read again";
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("tryAgainButton")), nullptr)
        << "no page-load failure for a failed save";
    EXPECT_FALSE(visibleTexts(page).contains(QStringLiteral("Customization unavailable")));
    EXPECT_EQ(QApplication::focusWidget(), pressed) << "the option pressed keeps the focus";
    // In timeBeforeWork, 60 is pressed and lost, the read says 45, and so 45 is checked again and
    // 60 is not. In timeAfterWork the read says 60, which stays checked.
    const char* shown = made ? choice.chosen : choice.held;
    EXPECT_TRUE(optionOf(shown)->isChecked()) << "the group shows what the service holds";
    EXPECT_EQ(pressed->isChecked(), made);
    auto* note = group->findChild<QLabel*>(QStringLiteral("selectorFailureLabel"));
    if (made) {
        // A label that was not created and one that is hidden are equally right here.
        EXPECT_TRUE(!note || !note->isVisibleTo(&page)) << "the choice was made: nothing failed";
        return;
    }
    ASSERT_NE(note, nullptr) << "the failure beside the group";
    EXPECT_TRUE(note->isVisibleTo(&page));
    EXPECT_TRUE(note->text().contains(QStringLiteral("may have been made")));
    // The scrolling may follow the note's appearance, hence the wait. The option must still be in
    // view afterwards, so the page may not scroll past it to show the note.
    EXPECT_TRUE(waitUntil([&] { return inView(note); })) << "brought into view";
    EXPECT_TRUE(inView(pressed));

    // Pressing again sends the same choice.
    service().enqueue(choice.method, path, ScriptedReply::json(200, choice.saved));
    QTest::mouseClick(pressed, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return !page.model().isSaving() && service().requests(choice.method, path).size() == 2; }));
    testsupport::settle();
    // Compared as JSON objects, so spacing and the order of the keys make no difference.
    EXPECT_EQ(jsonObject(service().requests(choice.method, path).back().body), jsonObject(choice.sent));
    // In the time case the answer to the save is an empty object, so the page has to go by what it
    // sent and not wait for the value to be repeated.
    EXPECT_TRUE(pressed->isChecked());
    EXPECT_FALSE(note->isVisibleTo(&page));
}

// Each group is dropped once before and once after the service reads the save. The two groups
// differ in method, path and the size of what they send, so the same behaviour is checked on both
// kinds of save.
INSTANTIATE_TEST_SUITE_P(
    Drops, CustomizationDroppedChoice,
    ::testing::Values(
        DroppedChoice{"timeBeforeWork", "PUT", "/api/native/mission-preferences", "Time available", "45",
                      "60", missionHolding, missionSent, "{}", testsupport::Hangup::beforeReading},
        DroppedChoice{"timeAfterWork", "PUT", "/api/native/mission-preferences", "Time available", "45", "60",
                      missionHolding, missionSent, "{}", testsupport::Hangup::afterReading},
        DroppedChoice{"taskSizeBeforeWork", "PATCH", "/api/accessibility/preferences", "Task size", "smaller",
                      "standard", workHolding, R"({"taskSteps": "standard"})", workHolding("standard"),
                      testsupport::Hangup::beforeReading},
        DroppedChoice{"taskSizeAfterWork", "PATCH", "/api/accessibility/preferences", "Task size", "smaller",
                      "standard", workHolding, R"({"taskSteps": "standard"})", workHolding("standard"),
                      testsupport::Hangup::afterReading}),
    testsupport::CaseName());

}  // namespace

namespace {

// A reset that fails: its connection dropped before or after the work, or a refusal.
struct FailedReset {
    const char* name;
    const char* button;
    const char* method;
    const char* path;
    // A whole scripted reply and not a Hangup, so that a refusal with a status and a message fits
    // in the same table as a dropped connection.
    ScriptedReply failure;
    const char* told;  // part of the text beside the button
    bool readsBack;    // the answer was lost: what the service holds is read again
    QByteArray saved;  // the answer to a reset that goes through
};

// Prints the case by its name, for the same reason as with DroppedChoice.
void PrintTo(const FailedReset& reset, std::ostream* os) {
    *os << reset.name;
}

class CustomizationFailedReset : public PageViews, public ::testing::WithParamInterface<FailedReset> {};

TEST_P(CustomizationFailedReset, ShowsTheFailureBesideTheButtonWithTheFocusKept) {
    const FailedReset& reset = GetParam();
    const QString path = QString::fromLatin1(reset.path);
    // The page loads both sets of preferences, so both need an answer whichever reset is tested.
    // The values 45 and "smaller" are checked again after the failure.
    service().on("GET", QStringLiteral("/api/native/mission-preferences"),
                 ScriptedReply::json(200, missionHolding("45")));
    service().on("GET", QStringLiteral("/api/accessibility/preferences"),
                 ScriptedReply::json(200, workHolding("smaller")));
    NativeCustomizationPage page(onOpenWeb(), navigation());
    show(page, QSize(1000, 700));
    page.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return page.model().workPreferences().has_value(); }));
    testsupport::settle();
    auto* button = page.findChild<QPushButton*>(QString::fromLatin1(reset.button));
    ASSERT_NE(button, nullptr);
    // On a page this low the button may lie outside the view, and the click needs it on screen.
    page.findChild<NativePageColumn*>()->ensureWidgetVisible(button, 0, 0);
    const size_t reads = service().requests("GET", path).size();
    service().enqueue(reset.method, path, reset.failure);
    ASSERT_TRUE(testsupport::focusWhenShown(button, {}, Qt::OtherFocusReason));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return !page.model().isSaving() && service().requests(reset.method, path).size() == 1; }));
    testsupport::settle();

    // A refusal is an answer, so the page knows that nothing changed and asks no further. After a
    // dropped connection it can't know, and one more read settles it.
    EXPECT_EQ(service().requests("GET", path).size(), reads + (reset.readsBack ? 1 : 0))
        << "what the service holds, read again after a lost answer";
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("tryAgainButton")), nullptr);
    // The standing answers are not changed in any of the cases, not even where the service had
    // read the reset. A read thus still reports 45 and "smaller", and the page must not show reset
    // values before they are confirmed.
    EXPECT_EQ(page.model().preferences()->availableTimeMinutes, 45);
    EXPECT_EQ(page.model().workPreferences()->taskSteps, QStringLiteral("smaller"));
    QLabel* note = nullptr;
    // The search is limited to the button's own parent and to labels that are shown, so a failure
    // note elsewhere on the page can't satisfy it.
    for (auto* label : button->parentWidget()->findChildren<QLabel*>(QStringLiteral("resetFailureLabel")))
        if (label->isVisibleTo(&page)) note = label;
    ASSERT_NE(note, nullptr) << "the failure beside the button";
    EXPECT_TRUE(note->text().contains(QString::fromUtf8(reset.told))) << note->text().toStdString();
    // The note and the button are both translated into the page's coordinates, so they can be
    // compared. They share a row when their vertical ranges overlap: a note from 100 to 120 meets
    // a button from 110 to 140, while a note that starts at 141 does not.
    const QRect noteRect(note->mapTo(&page, QPoint(0, 0)), note->size());
    const QRect buttonRect(button->mapTo(&page, QPoint(0, 0)), button->size());
    EXPECT_TRUE(noteRect.top() <= buttonRect.bottom() && noteRect.bottom() >= buttonRect.top())
        << "on the button's row";
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == button; }));

    // The same button has to work again after the failure, and a reset that goes through must take
    // the old note away.
    service().enqueue(reset.method, path, ScriptedReply::json(200, reset.saved));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return !page.model().isSaving() && service().requests(reset.method, path).size() == 2; }));
    testsupport::settle();
    EXPECT_FALSE(note->isVisibleTo(&page));
}

// The first two cases lose the answer, one before and one after the service reads the request, and
// both are told that the change may have been made. The third gets a clear refusal, where the
// service's own words follow "Not saved.".
INSTANTIATE_TEST_SUITE_P(
    Failures, CustomizationFailedReset,
    ::testing::Values(
        FailedReset{"missionDropped", "resetMissionButton", "PUT", "/api/native/mission-preferences",
                    ScriptedReply::hangUp(testsupport::Hangup::beforeReading), "may have been made", true, "{}"},
        FailedReset{"workSetupDropped", "resetWorkButton", "DELETE", "/api/accessibility/preferences",
                    ScriptedReply::hangUp(testsupport::Hangup::afterReading), "may have been made", true,
                    workHolding("standard")},
        FailedReset{"workSetupRefused", "resetWorkButton", "DELETE", "/api/accessibility/preferences",
                    ScriptedReply::json(500, R"({"error": "Work setup is resting."})"),
                    "Not saved. Work setup is resting.", false, workHolding("standard")}),
    testsupport::CaseName());

// Plans that share an id, an empty one included, each have their card; a header's press folds
// and unfolds every card of its id together, and no other.
TEST(StudyPlansSheet, EveryPlanHasItsCardAndCardsOfOneIdFoldTogether) {
    // Fills in the fields that name the plan and leaves its schedule empty. The test is about
    // which cards are folded, not about the steps in them.
    const auto plan = [](const char* id, const char* subject) {
        NativeProfilePlan made;
        made.id = QString::fromLatin1(id);
        made.subject = QString::fromLatin1(subject);
        made.level = QStringLiteral("hl");
        made.plan.essayType = QStringLiteral("IA");
        made.plan.deadline = QStringLiteral("2027-02-01");
        made.plan.intensity = QStringLiteral("steady");
        return made;
    };
    QWidget window;
    window.resize(900, 900);
    // The window is the sheet's parent and deletes it when the test ends, so the sheet is not
    // deleted here.
    auto* sheet = new NativeStudyPlansSheet(
        {plan("p1", "biology"), plan("p1", "biology"), plan("", "history"), plan("", "physics")}, [] {},
        &window);
    sheet->resize(900, 900);
    // isVisible is false for a child whose window is not shown, so without this each card would
    // look folded whatever its state.
    window.show();
    // The list is taken once and used after each press, so the cards have to survive folding and
    // unfolding. Its order is taken to be that of the plans passed in.
    const auto cards = sheet->findChildren<QWidget*>(QStringLiteral("planCard"));
    // Four plans with two distinct ids must give four cards. A sheet that kept its cards by id
    // would end up with two.
    ASSERT_EQ(cards.size(), 4);
    // One entry for each card, in the order of the list: true where the card's steps are on
    // screen.
    const auto open = [&] {
        std::vector<bool> shown;
        for (QWidget* card : cards)
            shown.push_back(card->findChild<QWidget*>(QStringLiteral("planSteps"))->isVisible());
        return shown;
    };
    const auto press = [&](int card) {
        QTest::mouseClick(cards.at(card)->findChild<QPushButton*>(QStringLiteral("planHeaderButton")),
                          Qt::LeftButton);
    };
    EXPECT_EQ(open(), (std::vector<bool>{false, false, false, false}));
    // Card 0 has the id "p1", so card 1 opens with it.
    press(0);
    EXPECT_EQ(open(), (std::vector<bool>{true, true, false, false}));
    // Card 3 has the empty id, which joins it to card 2 as any other shared id would. The two open
    // "p1" cards stay as they are.
    press(3);
    EXPECT_EQ(open(), (std::vector<bool>{true, true, true, true}));
    // The pair was opened from card 0 and is closed from card 1, so the folded state belongs to
    // the id and not to the card pressed.
    press(1);
    EXPECT_EQ(open(), (std::vector<bool>{false, false, true, true}));
    press(2);
    EXPECT_EQ(open(), (std::vector<bool>{false, false, false, false}));
}

}  // namespace
