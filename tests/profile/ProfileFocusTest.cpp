/*
 * Drives the reminders, customization and account pages through key presses against scripted
 * service replies, and checks where the keyboard focus sits before, during and after a request.
 * The usual path is to script the replies, show and activate the page, focus a control and press
 * it, then look twice: while a gate holds the reply, and after its release. Focus is compared
 * between Qt's focus widget, the brand's focus ring and the accessibility tree, which can
 * disagree. Fatal checks inside helpers leave just the helper, so a test that must stop there
 * wraps the call. The last test needs no focus and runs on the plain page fixture against a port
 * where nothing listens.
 */
#include "FocusWhenShown.h"
#include "ProfileTestSupport.h"

#include "brand/BrandFocusRing.h"
#include "brand/BrandKeyboard.h"
#include "brand/NativePageKit.h"
#include "profile/NativeAccountPage.h"
#include "profile/NativeCustomizationPage.h"
#include "profile/NativeRemindersPage.h"

#include "BusyFocus.h"
#include "Screenshot.h"
#include "X11TestDisplay.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace profiletest;

// Tests lean on the exact shape of this text. One Down in the subject picker must end on history,
// the second of two subjects, and the reload test finds the end of the list by the characters from
// "status" to the closing bracket. Respacing them would leave its replace with nothing to match.
const QByteArray remindersJson = R"({"reminders": [
  {"id": "1", "title": "Lab report", "subject": "biology", "importance": "high", "dueDate": "2026-12-18",
   "remindAt": "2026-12-17T17:00:00Z", "status": "active"}],
  "subjects": [{"id": "biology", "label": "Biology"}, {"id": "history", "label": "History"}]})";

// The username tests wait for this username to appear in the field, which shows that the account
// has loaded, and then type a different one.
const QByteArray ownAccountJson =
    R"({"user": {"id": "u-1", "email": "first.last@school.org", "username": "mai_linh"}})";

// The shell window at its smallest (820 × 560) less the workspace's header bar.
const QSize smallestPage(820, 500);

// Whether `widget` lies inside the viewport of the page's scroller.
bool inViewport(QWidget& page, QWidget* widget) {
    auto* scroll = page.findChild<QScrollArea*>(QStringLiteral("pageScroll"));
    // A missing scroller or a hidden widget counts as out of view, so a wait built on this keeps
    // polling instead of dereferencing null.
    if (!scroll || !widget || !widget->isVisible()) return false;
    // mapTo needs the viewport to be an ancestor of the widget. The whole rectangle must fit: in a
    // viewport 500 high, a widget 40 high at y 470 reaches 509 and is reported as out of view,
    // though most of it shows.
    const QRect area(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
    return scroll->viewport()->rect().contains(area);
}

// The control the accessibility interface of the window reports as focused.
QObject* accessibleFocus(QWidget& window) {
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    // Null at either step gives a null result, so a comparison with the expected control fails as
    // an ordinary check. The object is returned because tests compare it with the widget pointer
    // itself.
    QAccessibleInterface* focused = root ? root->focusChild() : nullptr;
    return focused ? focused->object() : nullptr;
}

// On a real X server with a window manager, where keyboard focus is real.
// A small picture in the temp home's Pictures folder, where the file dialog opens; empty when
// it could not be written.
QString savedPhoto() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QImage photo(64, 64, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    const QString path = QDir(pictures).filePath(QStringLiteral("me.png"));
    // The condition groups as (mkpath and save) ? path : empty. The folder must exist before the
    // save, and mkpath also succeeds when it is already there. The file name is fixed, so a second
    // call overwrites the first picture.
    return QDir().mkpath(pictures) && photo.save(path) ? path : QString();
}

// Adds to the page fixture what focus checks depend on: a real window system, a fixed clock, a
// fixed page size and one way to put the focus on a control.
class ProfileFocus : public PageTest {
protected:
    static void SetUpTestSuite() {
        // Checked first, so that on another platform the set-up stops before it calls the X11
        // helper.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(testsupport::x11::ensureWindowManager());
    }
    void SetUp() override {
        PageTest::SetUp();
        common::Clock::setTimeZoneForTesting(QTimeZone::utc());
        // Noon UTC on 14 December 2026 is three days ahead of the scripted reminder's time, 17
        // December at 17:00 UTC, so the reminder lies in the future on whatever day the tests run.
        common::Clock::setNowForTesting(
            [] { return QDateTime(QDate(2026, 12, 14), QTime(12, 0), QTimeZone::utc()); });
    }
    static void showActive(QWidget& page) {
        // Sized before it is shown, so the first layout already happens in the smallest space,
        // where controls are likeliest to need scrolling.
        page.resize(smallestPage);
        page.show();
        // X11 window ids fit in 32 bits, so narrowing Qt's wider WId loses nothing. Until the
        // window is active, no widget in it can have the application's focus.
        ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page.winId())));
    }
    // The focus on `control` as the student's Tab puts it there, once they could press it: shown
    // in the active window, the page's pending work done (`pageIsIdle`, when given).
    [[nodiscard]] static ::testing::AssertionResult focus(QWidget* control,
                                                          const std::function<bool()>& pageIsIdle = {}) {
        // The result is returned rather than asserted here, so that ASSERT_TRUE in a test body
        // ends the test itself and prints the helper's explanation.
        return testsupport::focusWhenShown(control, pageIsIdle);
    }
    // Types a reminder's title once the form shows, and leaves the focus on Save reminder.
    static void typeReminder(QWidget& page) {
        // The fatal checks in this method return to the caller without ending the test, which is
        // why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        auto* title = page.findChild<QLineEdit*>(QStringLiteral("titleField"));
        ASSERT_TRUE(waitUntil([&] { return title->isVisible(); }));
        ASSERT_TRUE(focus(title));
        QTest::keyClicks(title, QStringLiteral("Read chapter 4"));
        // This has to follow the typing. With an empty title Save reminder is disabled, as the
        // save test checks after the form is emptied, and a disabled button cannot take the focus.
        ASSERT_TRUE(focus(page.findChild<QPushButton*>(QStringLiteral("saveReminderButton"))));
    }
};

// Looks at one save from both sides of its reply. While the gate holds the POST, the button must
// keep the focus and show the work. Once it is released, the emptied form disables that button, so
// the focus has to move to the title instead of being lost. The list's reply is scripted with on,
// as the page fetches the list again after a save.
TEST_F(ProfileFocus, SaveReminderKeepsTheFocusWhileItSavesThenHandsItToTheEmptiedTitleAndTheBusSaysSo) {
    service().on("GET", "/api/native/reminders", ScriptedReply::json(200, remindersJson));
    const auto held = gate();
    service().on("POST", "/api/native/reminders", ScriptedReply::json(201, "{}").heldBy(held));
    NativeRemindersPage page(onOpenWeb(), navigation());
    showActive(page);
    auto* title = page.findChild<QLineEdit*>(QStringLiteral("titleField"));
    auto* save = page.findChild<QPushButton*>(QStringLiteral("saveReminderButton"));
    ASSERT_NO_FATAL_FAILURE(typeReminder(page));
    ASSERT_NO_FATAL_FAILURE(testsupport::pressAndExpectTheFocusStaysWhileItRuns(
        save, *held, [&] { return count("POST", "/api/native/reminders"); }));
    EXPECT_EQ(accessibleFocus(page), save);
    EXPECT_EQ(save->text(), QStringLiteral("Saving…"));
    EXPECT_TRUE(inViewport(page, save));
    testsupport::saveScreenshot(page, QStringLiteral("reminders-saving"));
    held->release();
    // Not saving is also true after a save that failed; saved() is what tells success apart.
    ASSERT_TRUE(waitUntil([&] { return !page.model().saving() && page.model().saved(); }));
    testsupport::settle();

    EXPECT_TRUE(title->text().isEmpty());
    // The reason the focus must move: the title is empty again, so the button that held the focus
    // can no longer keep it.
    EXPECT_FALSE(save->isEnabled());
    // The page hands the focus on as the save ends; the student sees it there, in view, and only
    // then types.
    ASSERT_TRUE(waitUntil([&] {
        return QApplication::focusWidget() == title && title->isVisible() && title->isEnabled();
    })) << testsupport::focusName().toStdString();
    EXPECT_EQ(BrandFocusRing::target(), title);
    EXPECT_EQ(accessibleFocus(page), title);
    // Polled rather than checked once, which leaves the page time to scroll to the title after the
    // focus has arrived.
    EXPECT_TRUE(waitUntil([&] { return inViewport(page, title); }));
    // The student types the next reminder straight away, into the field that has the focus.
    ASSERT_EQ(QApplication::focusWidget(), title) << testsupport::focusName().toStdString();
    // QTest delivers these keys to the widget it is given, focused or not. The focus check just
    // before is therefore what shows that a person's typing would land here too.
    QTest::keyClicks(title, QStringLiteral("Essay plan"));
    EXPECT_EQ(page.model().title(), QStringLiteral("Essay plan"));
    testsupport::saveScreenshot(page, QStringLiteral("reminders-after-save"));
}

// A reload keeps the page's controls: the cards of reminders still there, the subject list, and
// the control with the focus, whose choice stays.
TEST_F(ProfileFocus, RemindersReloadUpdatesTheCardsAndTheSubjectListInPlace) {
    service().on("GET", "/api/native/reminders", ScriptedReply::json(200, remindersJson));
    NativeRemindersPage page(onOpenWeb(), navigation());
    showActive(page);
    // A QPointer turns null when its widget is deleted. If it still points somewhere after the
    // reload, the card was updated in place; looking the card up again by name could not tell an
    // old one from a rebuilt one.
    QPointer<QWidget> card;
    ASSERT_TRUE(waitUntil([&] {
        card = page.findChild<QWidget*>(QStringLiteral("reminderCard"));
        return card && card->isVisible();
    }));
    auto* subject = page.findChild<QComboBox*>(QStringLiteral("subjectPicker"));
    ASSERT_TRUE(focus(subject));
    // Moves the choice off the first subject, so a reload that reset the picker to its first entry
    // would show up in the checks below.
    QTest::keyClick(subject, Qt::Key_Down);
    ASSERT_EQ(page.model().subject(), QStringLiteral("history"));
    QByteArray twoReminders = remindersJson;
    // Turns the end of the one-entry list into a comma, a second reminder and a new closing
    // bracket. The first reminder stays as it was, so its card has no reason to be replaced.
    twoReminders.replace(R"("status": "active"}])", R"("status": "active"},
      {"id": "2", "title": "Essay plan", "subject": "history", "importance": "medium", "dueDate": "2026-12-19",
       "remindAt": "2026-12-18T17:00:00Z", "status": "active"}])");
    service().on("GET", "/api/native/reminders", ScriptedReply::json(200, twoReminders));
    page.model().load();
    // The second card is the sign that the new reply has reached the page. Checking earlier would
    // look at the state before the reload and pass without proving anything.
    ASSERT_TRUE(
        waitUntil([&] { return page.findChildren<QWidget*>(QStringLiteral("reminderCard")).size() == 2; }));
    testsupport::settle();
    ASSERT_TRUE(card) << "the card of a reminder still there was rebuilt";
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), subject) << testsupport::focusName().toStdString();
    EXPECT_EQ(subject->currentText(), QStringLiteral("History"));
    EXPECT_EQ(page.model().subject(), QStringLiteral("history"));
}

// A page whose load failed, as the student meets it on "Try again".
struct RetryCase {
    const char* name;
    // Also the key under which requests are counted, so it must match the path the page asks for.
    QString path;            // the load that fails twice, then answers `loaded`
    QByteArray loaded;
    const char* firstControl;  // the control the focus goes to once loaded
};

// Each row plays three loads of one path. The first fails at once and brings up "Try again"; the
// second fails too, but is held so that the running state can be seen; the third succeeds. The
// focus must go from the pressed button to its replacement on the new panel, and then to the first
// control of the loaded page.
TEST_F(ProfileFocus, TryAgainKeepsTheFocusWhileItLoadsThenHandsItToTheNewTryAgainOrTheFirstControl) {
    const QByteArray missionJson =
        R"({"preferences": {"availableTimeMinutes": 20, "challengeLevel": "balanced",
          "recommendationStyle": "balanced", "subjectConfidence": {}}, "subjects": ["biology"]})";
    const QByteArray workJson = R"({"preferences": {"version": 1, "taskSteps": "standard", "focus": "standard",
      "estimate": "estimate", "breaks": "off", "textSpacing": "standard", "motion": "system",
      "updatedAt": "2026-12-01T10:00:00Z"}})";
    // Answers throughout, so the load under test is the one request here scripted to fail.
    service().on("GET", "/api/accessibility/preferences", ScriptedReply::json(200, workJson));
    const std::vector<RetryCase> cases{
        {"reminders", QStringLiteral("/api/native/reminders"), remindersJson, "titleField"},
        {"customization", QStringLiteral("/api/native/mission-preferences"), missionJson, "subjectChip"},
    };
    for (const RetryCase& row : cases) {
        SCOPED_TRACE(row.name);
        const auto held = gate();
        const QByteArray failed = R"({"message": "The service is resting."})";
        // Queued replies are used in the order they were added, so these three lines are the
        // script of the row: fail, fail while held, succeed.
        service().enqueue("GET", row.path, ScriptedReply::json(500, failed));
        service().enqueue("GET", row.path, ScriptedReply::json(500, failed).heldBy(held));
        service().enqueue("GET", row.path, ScriptedReply::json(200, row.loaded));
        // Taken before the page exists, so that its own first load is counted along with the two
        // presses.
        const size_t before = count("GET", row.path);
        // Held as a plain QWidget because the two page classes differ. From here on the test finds
        // what it needs by object name and does not touch either page's model.
        std::unique_ptr<QWidget> page;
        if (QLatin1String(row.name) == QLatin1String("reminders"))
            page = std::make_unique<NativeRemindersPage>(onOpenWeb(), navigation());
        else
            page = std::make_unique<NativeCustomizationPage>(onOpenWeb(), navigation());
        showActive(*page);
        // The button on the next panel has the same object name, so the name cannot tell them
        // apart. This pointer going null is what shows that the first button is gone.
        QPointer<QPushButton> retry;
        ASSERT_TRUE(waitUntil([&] {
            retry = page->findChild<QPushButton*>(QStringLiteral("tryAgainButton"));
            return retry && retry->isVisible();
        }));
        testsupport::settle();
        ASSERT_TRUE(focus(retry));
        ASSERT_NO_FATAL_FAILURE(testsupport::pressAndExpectTheFocusStaysWhileItRuns(
            retry.data(), *held, [&] { return count("GET", row.path); }));
        // The work shows on the button, and nothing yet says it failed again.
        EXPECT_TRUE(BrandKeyboard::isBusy(retry));
        // One failure so far, so there is no count of tries to show; the label must be absent, not
        // merely hidden.
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("triesLabel")), nullptr);
        testsupport::saveScreenshot(*page, QStringLiteral("retry-running-") + QLatin1String(row.name));

        // Failed again: on the new panel's own "Try again".
        held->release();
        // All of these are needed together: the old button deleted, the focus on a button of the
        // same name, that button enabled, and no widget named focusMark left on the page. Without
        // the first, the old button could satisfy the wait before the second failure is shown.
        ASSERT_TRUE(waitUntil([&] {
            QWidget* focused = QApplication::focusWidget();
            return !retry && focused && focused->objectName() == QStringLiteral("tryAgainButton") &&
                   focused->isEnabled() && !page->findChild<QWidget*>(QStringLiteral("focusMark"));
        })) << testsupport::focusName().toStdString();
        testsupport::settle();
        // Read afresh after settling, since the focus might have moved once the wait had ended.
        QWidget* again = QApplication::focusWidget();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->objectName(), QStringLiteral("tryAgainButton"));
        EXPECT_FALSE(BrandKeyboard::isBusy(again));
        EXPECT_TRUE(inViewport(*page, again));
        EXPECT_EQ(BrandFocusRing::target(), again);
        // The panel says the second try failed too, where the first failure said nothing more.
        auto* tries = page->findChild<QLabel*>(QStringLiteral("triesLabel"));
        ASSERT_NE(tries, nullptr);
        EXPECT_TRUE(tries->isVisible());
        // Two is the page's own load plus the one press; a retry that forgot the first failure
        // would not reach this number.
        EXPECT_EQ(tries->text(), QStringLiteral("Still unavailable after 2 tries."));
        testsupport::saveScreenshot(*page, QStringLiteral("retry-failed-again-") + QLatin1String(row.name));

        // Loaded: on the page's first control, never on Back.
        ASSERT_TRUE(focus(again));
        QTest::keyClick(again, Qt::Key_Space);
        // With a count of 0 before, it must now be 3: the opening load and two presses. Asking for
        // the number as well as the name rules out a page that loaded again on its own.
        ASSERT_TRUE(waitUntil([&] {
            QWidget* focused = QApplication::focusWidget();
            return count("GET", row.path) == before + 3 && focused &&
                   focused->objectName() == QLatin1String(row.firstControl);
        })) << testsupport::focusName().toStdString() << " after " << count("GET", row.path) - before << " loads";
        testsupport::settle();
        EXPECT_TRUE(QApplication::focusWidget()->isVisible());
        EXPECT_EQ(BrandFocusRing::target(), QApplication::focusWidget());
        testsupport::saveScreenshot(*page, QStringLiteral("retry-loaded-") + QLatin1String(row.name));
    }
}

TEST_F(ProfileFocus, AfterAddPhotoTheWindowIsActiveWithTheFocusOnTheButtonThroughTheUpload) {
    // Puts the real Qt dialog in place, so that a second window truly takes activation from the
    // page and has to give it back. The later upload test answers from a scripted picker instead.
    platform::Services::instance().setFilePicker(platform::makeQtFilePicker());
    const QString photoPath = savedPhoto();
    ASSERT_FALSE(photoPath.isEmpty());
    service().on("GET", "/api/native/me", ScriptedReply::json(200, ownAccountJson));
    const auto held = gate();
    service().on("POST", "/api/native/onboarding/avatar", ScriptedReply::json(200, "{}").heldBy(held));
    NativeAccountPage page(onOpenWeb(), navigation(), {0, 0});
    showActive(page);
    auto* button = page.findChild<QPushButton*>(QStringLiteral("photoButton"));
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }));
    ASSERT_TRUE(focus(button));
    QTest::keyClick(button, Qt::Key_Space);
    QFileDialog* dialog = nullptr;
    // This loop is reached because the key press returns while the dialog is open; a picker that
    // blocked until it closed would leave the test stuck in the press. The dialog is looked up
    // among the page's children, so it must have the page as its parent.
    ASSERT_TRUE(waitUntil([&] {
        dialog = page.findChild<QFileDialog*>(QStringLiteral("filePickerDialog"));
        return dialog && dialog->isVisible() && dialog->isActiveWindow();
    }));
    // The page keeps its focus on the button behind the dialog.
    EXPECT_EQ(page.focusWidget(), button);
    // The student types the file's path and presses Return.
    auto* typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(typed, nullptr);
    // Wait for the dialog to give its name field the focus by itself, as a person would type
    // without clicking first.
    ASSERT_TRUE(waitUntil([&] { return typed->hasFocus(); }));
    // The full path is set in one step, so the choice does not depend on which folder the dialog
    // opened in. Return then accepts it.
    typed->setText(photoPath);
    QTest::keyClick(typed, Qt::Key_Return);

    // Ends on either outcome, so a failed upload is reported with its message by the next check
    // rather than as a bare timeout.
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting() || page.model().error(); }));
    ASSERT_FALSE(page.model().error()) << page.model().error()->toStdString();
    // The window manager hands activation back in its own time after the dialog closes, so this is
    // waited for. Until then the application's focus widget cannot be the button.
    EXPECT_TRUE(waitUntil([&] { return page.isActiveWindow(); }));
    testsupport::settle();
    EXPECT_EQ(QApplication::focusWidget(), button);
    EXPECT_EQ(accessibleFocus(page), button);
    EXPECT_EQ(BrandFocusRing::target(), button);
    testsupport::saveScreenshot(page, QStringLiteral("account-photo-uploading"));
    held->release();
    ASSERT_TRUE(waitUntil([&] { return !page.model().saving(); }));
    testsupport::settle();
    // Checked a second time because the end of the upload changes the button's state, another
    // moment at which the focus could be dropped.
    EXPECT_TRUE(page.isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), button);
}

// The availability check says the name is free and the save still answers 409, as when somebody
// takes it in between. The message can therefore have come from nothing but the save, and it must
// reach the label, the viewport and the field's accessible description.
TEST_F(ProfileFocus, AFailedUsernameSaveShowsItsTextInViewAndTheFieldNamesIt) {
    service().on("GET", "/api/native/me", ScriptedReply::json(200, ownAccountJson));
    service().on("GET", "/api/native/username/availability",
                 ScriptedReply::json(200, R"({"available": true})"));
    service().on("POST", "/api/native/username",
                 ScriptedReply::json(409, R"({"message": "That username was just taken."})"));
    NativeAccountPage page(onOpenWeb(), navigation(), {0, 0});
    showActive(page);
    auto* field = page.findChild<QLineEdit*>(QStringLiteral("usernameField"));
    auto* save = page.findChild<QPushButton*>(QStringLiteral("saveUsernameButton"));
    auto* errorLabel = page.findChild<QLabel*>(QStringLiteral("errorLabel"));
    // Waiting for the loaded name, not just for a visible field, keeps the account's reply from
    // arriving on top of what is typed next.
    ASSERT_TRUE(waitUntil([&] { return field->isVisible() && field->text() == QStringLiteral("mai_linh"); }));
    // The starting point for the check further down: a description found there was put there by
    // the failure.
    EXPECT_TRUE(field->accessibleDescription().isEmpty());

    ASSERT_TRUE(focus(field));
    // With everything selected the first key replaces the old name; otherwise the new one would be
    // added to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("mai_new"));
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }));
    ASSERT_TRUE(focus(save));
    QTest::keyClick(save, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return page.model().error().has_value() && !page.model().saving(); }));
    testsupport::settle();

    EXPECT_EQ(errorLabel->text(), QStringLiteral("That username was just taken."));
    EXPECT_TRUE(waitUntil([&] { return inViewport(page, errorLabel); }));
    EXPECT_EQ(field->accessibleDescription(), QStringLiteral("That username was just taken."));
    // The widget's property was checked just before; this asks the accessibility interface, which
    // is what assistive tools read.
    QAccessibleInterface* named = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->text(QAccessible::Description), QStringLiteral("That username was just taken."));
    testsupport::saveScreenshot(page, QStringLiteral("account-username-failed"));
}

TEST_F(ProfileFocus, TheRingRoundTheUsernameFieldKeepsClearOfTheAtSign) {
    service().on("GET", "/api/native/me", ScriptedReply::json(200, ownAccountJson));
    NativeAccountPage page(onOpenWeb(), navigation());
    showActive(page);
    auto* field = page.findChild<QLineEdit*>(QStringLiteral("usernameField"));
    ASSERT_TRUE(waitUntil([&] { return field->isVisible(); }));
    ASSERT_TRUE(focus(field));
    testsupport::settle();
    ASSERT_EQ(BrandFocusRing::target(), field);

    QLabel* at = nullptr;
    // The sign is found by its text, and hidden labels are skipped. If several matched, the last
    // would be used.
    for (auto* label : page.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("@") && label->isVisible()) at = label;
    }
    ASSERT_NE(at, nullptr);
    QWidget* ring = page.findChild<QWidget*>(QStringLiteral("focusRing"));
    ASSERT_TRUE(ring && ring->isVisible());
    // The ring's band, from its outer edge to the control's edge, in page coordinates; the "@"
    // keeps at least 2 px from it on either side.
    const QRect outer(ring->mapTo(&page, QPoint(0, 0)), ring->size());
    // Moving each edge inwards by the outset gives the control's own edge. With an outset of 4, an
    // outer span of 100 to 199 becomes 104 to 195, and the ring's band is what lies between the
    // two.
    const QRect inner = outer.adjusted(BrandFocusRing::outset(), BrandFocusRing::outset(),
                                       -BrandFocusRing::outset(), -BrandFocusRing::outset());
    const QRect sign(at->mapTo(&page, QPoint(0, 0)), at->size());
    // Only horizontal positions are compared, and QRect's right() is the last pixel inside. For an
    // inner span of 104 to 195 the sign may cover 106 to 193. Outside an outer left edge of 100 it
    // must end at 97 or before, which leaves pixels 98 and 99 clear.
    const bool inside = sign.left() - 2 >= inner.left() && sign.right() + 2 <= inner.right();
    const bool outside = sign.right() + 2 < outer.left() || sign.left() - 2 > outer.right();
    EXPECT_TRUE(inside || outside) << "ring " << outer.left() << ".." << outer.right() << ", @ "
                                   << sign.left() << ".." << sign.right();
    testsupport::saveScreenshot(page, QStringLiteral("account-username-focus"));
}

// A button that starts a request, on the page it is on, with what makes it pressable.
struct BusyCase {
    const char* name;
    // A function rather than a finished page, so that a row's page is built when its turn comes,
    // after its reply has been scripted.
    std::function<std::unique_ptr<QWidget>()> page;
    // An object name, not a pointer, because the page may replace the button and the new copy is
    // found by the same name.
    const char* button;
    std::function<void(QWidget&)> prepare;  // makes the button pressable, as the student would
    QByteArray method;
    QString path;  // the request the button sends, held until the test lets it go
    const char* busyText;
};

// Runs the same check on two pages whose saves both end in a 500. A failure is used so that the
// button becomes pressable again and can be expected to have the focus at the end, unlike a
// successful reminder save, which hands it on.
TEST_F(ProfileFocus, AButtonThatSavesKeepsTheFocusAndShowsTheWorkUntilItEnds) {
    service().on("GET", "/api/native/me", ScriptedReply::json(200, ownAccountJson));
    service().on("GET", "/api/native/username/availability", ScriptedReply::json(200, R"({"available": true})"));
    service().on("GET", "/api/native/mission-preferences",
                 ScriptedReply::json(200, R"({"preferences": {"availableTimeMinutes": 20,
                   "challengeLevel": "balanced", "recommendationStyle": "balanced", "subjectConfidence": {}},
                   "subjects": ["biology"]})"));
    service().on("GET", "/api/accessibility/preferences",
                 ScriptedReply::json(200, R"({"preferences": {"version": 1, "taskSteps": "standard",
                   "focus": "standard", "estimate": "estimate", "breaks": "off", "textSpacing": "standard",
                   "motion": "system", "updatedAt": "2026-12-01T10:00:00Z"}})"));
    const auto typeName = [](QWidget& page) {
        auto* field = page.findChild<QLineEdit*>(QStringLiteral("usernameField"));
        ASSERT_TRUE(waitUntil([&] { return field->isVisible() && field->text() == QStringLiteral("mai_linh"); }));
        ASSERT_TRUE(focus(field));
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("mai_new"));
    };
    // Save subjects needs a changed selection, so this checks a subject that is not yet chosen. It
    // polls because the chips appear after the load, and takes the last one that fits. The fatal
    // checks work here because the lambda returns void.
    const auto addSubject = [](QWidget& page) {
        QPushButton* chip = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            const auto chips = page.findChildren<QPushButton*>(QStringLiteral("subjectChip"));
            for (QPushButton* candidate : chips) {
                if (candidate->isVisible() && !candidate->isChecked()) chip = candidate;
            }
            return chip != nullptr;
        }));
        ASSERT_TRUE(focus(chip));
        QTest::keyClick(chip, Qt::Key_Space);
    };
    const std::vector<BusyCase> cases{
        {"Save username",
         [this] {
             // The type is spelled out because make_unique forwards its arguments and cannot
             // deduce one from a bare {0, 0}.
             return std::make_unique<NativeAccountPage>(onOpenWeb(), navigation(),
                                                        NativeAccountPageModel::Timings{0, 0});
         },
         "saveUsernameButton", typeName, "POST", QStringLiteral("/api/native/username"), "Saving…"},
        {"Save subjects",
         [this] { return std::make_unique<NativeCustomizationPage>(onOpenWeb(), navigation()); },
         "saveSubjectsButton", addSubject, "PUT", QStringLiteral("/api/native/subjects"), "Saving…"},
    };
    for (const BusyCase& row : cases) {
        SCOPED_TRACE(row.name);
        const auto held = gate();
        service().on(row.method, row.path, ScriptedReply::json(500, R"({"message": "Not now."})").heldBy(held));
        auto page = row.page();
        showActive(*page);
        ASSERT_NO_FATAL_FAILURE(row.prepare(*page));
        // The page may rebuild its panels meanwhile: the button as it shows once pressable.
        QPointer<QPushButton> button;
        // The button is looked up anew on each poll, so a copy made by a rebuild is picked up
        // instead of waiting on one that was deleted.
        ASSERT_TRUE(waitUntil([&] {
            button = page->findChild<QPushButton*>(QString::fromLatin1(row.button));
            return button && button->isVisible() && button->isEnabled();
        }));
        testsupport::settle();
        // Settling may have let a rebuild finish; a null pointer here stops the test before it is
        // used.
        ASSERT_TRUE(button);
        ASSERT_TRUE(focus(button));
        ASSERT_NO_FATAL_FAILURE(testsupport::pressAndExpectTheFocusStaysWhileItRuns(
            button.data(), *held, [&] { return count(row.method, row.path); }));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(), QString::fromUtf8(row.busyText));
        EXPECT_TRUE(BrandKeyboard::isBusy(button));
        // Only the button that started the work shows it.
        for (QAbstractButton* other : page->findChildren<QAbstractButton*>()) {
            if (other != button.data()) {
                EXPECT_FALSE(BrandKeyboard::isBusy(other)) << other->objectName().toStdString();
            }
        }
        EXPECT_EQ(accessibleFocus(*page), button.data());
        // Spaces become hyphens for the file name: "Save username" gives "busy-Save-username".
        testsupport::saveScreenshot(*page, QStringLiteral("busy-") + QString::fromLatin1(row.name).replace(u' ', u'-'));
        held->release();
        // A rebuilt panel deletes the button, which also ends its busy state, so a null pointer
        // counts as done.
        ASSERT_TRUE(waitUntil([&] { return !button || !BrandKeyboard::isBusy(button); }));
        // It failed: the button (or its new copy) is pressable again, with the focus on it.
        ASSERT_TRUE(waitUntil([&] {
            QWidget* focused = QApplication::focusWidget();
            return focused && focused->objectName() == QLatin1String(row.button) && focused->isEnabled();
        })) << testsupport::focusName().toStdString();
    }
}

// The POST answers at once and the gate holds the second GET, so the test can stop between the
// reminder being created and the list being fresh. In that gap the button must still show the
// save, and the word that it was saved must wait.
TEST_F(ProfileFocus, ReminderSavedShowsOnlyOnceTheListHasReloadedAndTheButtonNoLongerSaves) {
    const QString path = QStringLiteral("/api/native/reminders");
    const auto reload = gate();
    service().enqueue("GET", path, ScriptedReply::json(200, remindersJson));
    service().enqueue("GET", path, ScriptedReply::json(200, remindersJson).heldBy(reload));
    service().on("POST", path, ScriptedReply::json(201, "{}"));
    NativeRemindersPage page(onOpenWeb(), navigation());
    showActive(page);
    auto* title = page.findChild<QLineEdit*>(QStringLiteral("titleField"));
    auto* save = page.findChild<QPushButton*>(QStringLiteral("saveReminderButton"));
    auto* saved = page.findChild<QLabel*>(QStringLiteral("savedLabel"));
    ASSERT_NO_FATAL_FAILURE(typeReminder(page));
    QTest::keyClick(save, Qt::Key_Space);

    // Created; the list reloads, and the button still saves.
    ASSERT_TRUE(waitUntil([&] { return reload->isWaiting(); }));
    testsupport::settle();
    EXPECT_EQ(save->text(), QStringLiteral("Saving…"));
    EXPECT_TRUE(BrandKeyboard::isBusy(save));
    EXPECT_FALSE(saved->isVisible());
    testsupport::saveScreenshot(page, QStringLiteral("reminders-reloading-after-save"));

    reload->release();
    ASSERT_TRUE(waitUntil([&] { return saved->isVisible(); }));
    EXPECT_EQ(save->text(), QStringLiteral("Save reminder"));
    EXPECT_FALSE(BrandKeyboard::isBusy(save));
    EXPECT_EQ(QApplication::focusWidget(), title);
}

TEST_F(ProfileFocus, APhotoUploadShowsItsWorkOnAddPhotoNotOnSaveUsername) {
    const QString photoPath = savedPhoto();
    ASSERT_FALSE(photoPath.isEmpty());
    // The scripted picker answers with the path and no dialog opens, which keeps this test to how
    // the upload is shown.
    picker().answer(photoPath);
    service().on("GET", "/api/native/me", ScriptedReply::json(200, ownAccountJson));
    const auto held = gate();
    service().on("POST", "/api/native/onboarding/avatar", ScriptedReply::json(200, "{}").heldBy(held));
    NativeAccountPage page(onOpenWeb(), navigation(), {0, 0});
    showActive(page);
    auto* photoButton = page.findChild<QPushButton*>(QStringLiteral("photoButton"));
    auto* save = page.findChild<QPushButton*>(QStringLiteral("saveUsernameButton"));
    ASSERT_TRUE(waitUntil([&] { return photoButton->isVisible(); }));
    testsupport::settle();
    // Measured after settling and before the press, as the width of the plain caption against
    // which the busy button is compared.
    const int idleWidth = photoButton->sizeHint().width();
    ASSERT_TRUE(focus(photoButton));
    QTest::keyClick(photoButton, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting() || page.model().error(); }));
    ASSERT_FALSE(page.model().error()) << page.model().error()->toStdString();
    testsupport::settle();

    // Its caption stays; the turning mark beside it takes room of its own.
    EXPECT_TRUE(BrandKeyboard::isBusy(photoButton));
    EXPECT_EQ(photoButton->text(), QStringLiteral("Add photo"));
    EXPECT_GT(photoButton->sizeHint().width(), idleWidth);
    // A larger size hint alone is not enough: the layout must also give the button that room, or
    // the caption would be squeezed by the mark.
    EXPECT_GE(photoButton->width(), photoButton->sizeHint().width());
    EXPECT_EQ(QApplication::focusWidget(), photoButton);
    EXPECT_FALSE(BrandKeyboard::isBusy(save));
    EXPECT_FALSE(save->isEnabled());
    testsupport::saveScreenshot(page, QStringLiteral("account-photo-busy"));
    held->release();
    ASSERT_TRUE(waitUntil([&] { return !page.model().saving(); }));
    testsupport::settle();
    EXPECT_FALSE(BrandKeyboard::isBusy(photoButton));
    EXPECT_EQ(QApplication::focusWidget(), photoButton);
}

// With nothing listening where the service should be, a page says what to do in words a
// student knows instead of Qt's.
using ServiceDown = PageTest;

TEST_F(ServiceDown, APageSaysOrvantaCouldNotBeReachedAndWhatToDo) {
    // Listening without naming a port makes the system pick a free one. Closing the probe then
    // leaves an address on this machine where a connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // The port must be read while the probe still listens; serverPort() returns 0 once it is
    // closed.
    const QString deadBase = QStringLiteral("https://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    // Set before the page is built, so that its very first load already goes to the dead address.
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), deadBase);
    NativeRemindersPage page(onOpenWeb(), navigation());
    page.resize(smallestPage);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.model().error().has_value(); }));
    testsupport::settle();
    const QString sentence = QStringLiteral("Could not reach Orvanta. Check your connection and try again.");
    EXPECT_EQ(*page.model().error(), sentence);
    // The model holding the sentence does not mean that a student can read it, so some visible
    // label has to carry exactly the same text.
    bool shown = false;
    for (auto* label : page.findChildren<QLabel*>())
        shown = shown || (label->isVisible() && label->text() == sentence);
    EXPECT_TRUE(shown);
    testsupport::saveScreenshot(page, QStringLiteral("reminders-service-down"));
}

}  // namespace
