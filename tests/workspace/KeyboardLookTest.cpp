// The workspace used from the keyboard on a real X server (Xvfb with a window manager): where the
// focus goes after a control acts, the ring it shows, sheets that hold the keyboard and Return.
#include "app/NativeStudentFeaturesView.h"
#include "brand/BrandFocusRing.h"
#include "brand/BrandTheme.h"
#include "platform/Services.h"

#include "FakeDesktopOpener.h"
#include "FocusWhenShown.h"
#include "Look.h"
#include "Screenshot.h"
#include "WorkspaceFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

using namespace workspacetest;

// Two short records that match the counts: one assignment, one message. The inbox tests rely on
// this shape: the MESSAGES filter has something to show, and the list is short enough to fit a
// 760-high window without a scroll bar. Only the assignment carries a url.
const QByteArray keyboardInboxAnswer = R"({"state": {"connection": "connected", "source": "ManageBac",
  "macOnline": true, "phonePaired": false, "lastSyncAt": "2026-12-14T08:00:00Z",
  "counts": {"assignment": 1, "message": 1, "grade": 0, "submission": 0, "deadline": 0}},
  "records": [
   {"id": "a1", "kind": "assignment", "source": "portal", "updatedAt": "2026-12-01T10:00:00Z",
    "title": "Lab report", "subject": "Chemistry", "detail": "Hand in the method.", "status": "open",
    "url": "https://school.example.org/a1"},
   {"id": "m1", "kind": "message", "source": "portal", "updatedAt": "2026-12-02T10:00:00Z", "status": "unread",
    "title": "Bring your lab book", "detail": "Short."}]})";

// Two subjects with one paper each, enough for the study page to show cards and for a pressed card
// to have a paper to offer.
const QByteArray catalogAnswer = R"({"subjects": [
  {"id": "bio", "label": "Biology HL", "papers": [
    {"paper": "paper2", "levels": ["SL", "HL"], "style": "written", "durationMin": 90, "totalMarks": 72,
     "blurb": "Data-based and extended-response questions."}]},
  {"id": "his", "label": "History", "papers": [
    {"paper": "paper1", "levels": ["SL", "HL"], "style": "written", "durationMin": 60, "totalMarks": 25,
     "blurb": "Source-based questions."}]}]})";

// The username here is the text that typeAfterTheUsername waits for, so the two have to change
// together.
const QByteArray accountAnswer =
    R"({"user": {"id": "u-1", "email": "mai.linh@school.org", "username": "mai_linh"}})";

// Fixture for the keyboard tests: it scripts the replies that several pages load from, and offers
// helpers to open a tab, find what is on screen, press keys as a student would and check where
// focus and ring are. A test scripts its own replies before the action that requests them.
class KeyboardLook : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // The default locale belongs to the whole process and is picked up by each QLocale built
        // without arguments afterwards, so it is set here, before a test builds a view.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // These replies are in place before a view exists, because a page can ask for its data as
        // soon as it opens. A test may register the same path again later, as the username test
        // does to let the account answer with the new name.
        service().on("GET", QStringLiteral("/api/native/me"), ScriptedReply::json(200, accountAnswer));
        service().on("GET", QStringLiteral("/api/native/dispatch"),
                     ScriptedReply::json(200, keyboardInboxAnswer));
        service().on("GET", QStringLiteral("/api/native/study/catalog"), ScriptedReply::json(200, catalogAnswer));
        service().on("GET", QStringLiteral("/api/native/username/availability"),
                     ScriptedReply::json(200, R"({"available": true})"));
    }
    void TearDown() override {
        // The locale outlives the fixture, so it is set to C here and US formatting does not carry
        // over into the next test of the same program.
        QLocale::setDefault(QLocale::c());
        WorkspaceTest::TearDown();
    }

    // The container on `tab`, active, once `ready` shows.
    std::unique_ptr<NativeStudentFeaturesView> showTab(NativeWorkspaceTab tab, const char* ready,
                                                       QSize size = QSize(1160, 760)) {
        // The tab is chosen before the container is built, so the view comes up on the wanted page
        // and no other page is opened on the way.
        m_navigation.setSelection(tab);
        m_navigation.setShowing(true);
        auto view = std::make_unique<NativeStudentFeaturesView>(m_navigation, NativeStudentFeaturesCallbacks{});
        // expandedTo takes the larger value in each direction, so QSize(0, 0) asks for the
        // smallest size the view allows, and a wanted size below the minimum is raised to it.
        view->resize(size.expandedTo(view->minimumSize()));
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        // Qt gives keyboard focus to a widget only in the active window. Without this wait,
        // hasFocus() and QApplication::focusWidget() would report nothing useful, which is also
        // why the tests need a window manager.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        // EXPECT is used because ASSERT needs a function that returns void. A page that never gets
        // ready is therefore reported here, and the view is still returned to the test.
        EXPECT_TRUE(waitUntil([&] { return visible(view.get(), ready) != nullptr; })) << ready;
        return view;
    }
    // Finds the first child of that name that is on screen now, or null. findChildren also returns
    // hidden widgets, so the name alone is not enough. It does not wait: callers poll it, and look
    // again after a page may have rebuilt its controls, since an earlier pointer may then be
    // stale.
    template <class T = QWidget>
    static T* visible(QWidget* root, const char* name) {
        for (T* found : root->findChildren<T*>(QString::fromLatin1(name))) {
            if (found->isVisible()) return found;
        }
        return nullptr;
    }
    // For controls that share an object name, such as the filter chips. The text has to match
    // exactly, and the caller has to name a class with text(), because the default QWidget has
    // none.
    template <class T = QWidget>
    static T* visibleWithText(QWidget* root, const char* name, const QString& text) {
        for (T* found : root->findChildren<T*>(QString::fromLatin1(name))) {
            if (found->isVisible() && found->text() == text) return found;
        }
        return nullptr;
    }
    // Space on `control` as the student presses it: focus first, then the key.
    static void press(QWidget* control, Qt::Key key = Qt::Key_Space) {
        // A failed ASSERT leaves only this helper: the key is not sent, but the calling test goes
        // on unless it wraps the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(testsupport::focusWhenShown(control));
        QTest::keyClick(control, key);
    }
    // Once the account has loaded, the student types an "x" after the name.
    static void typeAfterTheUsername(QLineEdit* field) {
        // Typing has to wait for the account, or the loaded name could arrive after the typed
        // letter.
        ASSERT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("mai_linh"); }));
        ASSERT_TRUE(testsupport::focusWhenShown(field));
        // End drops a selection that taking the focus may have made and puts the cursor last, so
        // "mai_linh" becomes "mai_linhx" instead of being replaced by "x".
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, QStringLiteral("x"));
    }
    static QString focusName() {
        QWidget* focused = QApplication::focusWidget();
        return focused ? focused->objectName() : QStringLiteral("<none>");
    }
    // The focus is on a control of the page (a ring shows on it), never on the navigation.
    static void expectFocusOnAControlOf(QWidget* page) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // isAncestorOf is false for the page itself, so the focus has to be on something inside
        // it. The next check wants the ring on that same widget, not merely a ring somewhere.
        EXPECT_TRUE(page->isAncestorOf(focused)) << focusName().toStdString();
        EXPECT_EQ(BrandFocusRing::target(), focused) << focusName().toStdString();
    }
};

TEST_F(KeyboardLook, StartKeepsTheFocusOnTheMissionWhileItOpensAndAfter) {
    // A day with an empty queue and a mission not yet started, which is the state in which the
    // primary button reads START.
    service().on("GET", todayPath, ScriptedReply::json(200, todayAnswer(day([](QJsonObject& m) {
                     setQueue(m, 0);
                     editMission(m, [](QJsonObject& mission) {
                         setPath(mission, QStringLiteral("completion"), QStringLiteral("state"),
                                 QStringLiteral("NOT_STARTED"));
                     });
                 }))));
    auto view = showTab(NativeWorkspaceTab::today, "primaryButton");
    auto* start = visible<QPushButton>(view.get(), "primaryButton");
    ASSERT_EQ(start->text(), QStringLiteral("START"));
    // The gate holds back the reply to the POST. Without it the context could open before the test
    // had looked at the busy state between the key press and the answer.
    auto opening = gate();
    service().on("POST", workContextPath,
                 ScriptedReply::json(200, bytes(QJsonObject{{QStringLiteral("context"), workContext()}}))
                     .heldBy(opening));
    press(start);
    ASSERT_TRUE(waitUntil([&] { return opening->isWaiting(); }));
    // While it opens the button is busy; the focus waits in the page, off the navigation.
    ASSERT_TRUE(waitUntil([&] {
        // The button is looked up on each try rather than kept from before, because the page may
        // have replaced it while going busy.
        auto* busy = visible<QPushButton>(view.get(), "primaryButton");
        return busy && !busy->isEnabled();
    }));
    // Qt moves the focus along the tab chain when the focused widget is disabled, and that could
    // end on the navigation, where the next Space would leave the page. So the place where the
    // focus rests during the wait is checked too.
    QWidget* waiting = QApplication::focusWidget();
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(view->page()->isAncestorOf(waiting)) << focusName().toStdString();
    opening->release();
    // The steps replace the deck: the focus goes to their first control, within the page.
    ASSERT_TRUE(waitUntil([&] { return visible(view.get(), "instructionFace") != nullptr; }));
    // The steps may be visible a moment before the focus reaches them, so the ring gets its own
    // wait before the focus is checked.
    ASSERT_TRUE(waitUntil([&] { return BrandFocusRing::target() != nullptr; })) << focusName().toStdString();
    expectFocusOnAControlOf(view->page());
    // The next Space acts on the page, never leaves the workspace.
    EXPECT_NE(focusName(), QStringLiteral("backToAppButton"));
}

TEST_F(KeyboardLook, AFilterChipKeepsTheFocusWhenTheListIsRebuilt) {
    auto view = showTab(NativeWorkspaceTab::toolsInbox, "recordRowButton");
    auto* messages = visibleWithText<QPushButton>(view.get(), "filterButton", QStringLiteral("MESSAGES"));
    ASSERT_NE(messages, nullptr);
    press(messages);
    ASSERT_TRUE(waitUntil([&] {
        // Filtering rebuilds the list, so the chip is found again by its text. All three
        // conditions have to hold on the same chip: present, checked and focused.
        auto* chip = visibleWithText<QPushButton>(view.get(), "filterButton", QStringLiteral("MESSAGES"));
        return chip && chip->isChecked() && chip->hasFocus();
    })) << focusName().toStdString();
    expectFocusOnAControlOf(view->page());
}

TEST_F(KeyboardLook, ASubjectCardHandsTheFocusToThePapersThatReplaceIt) {
    auto view = showTab(NativeWorkspaceTab::study, "subjectCardButton");
    // The pressed card goes away with the list it belongs to, so the focus cannot simply stay: it
    // has to be handed to a control of the paper picker.
    press(visible(view.get(), "subjectCardButton"));
    ASSERT_TRUE(waitUntil([&] { return visible(view.get(), "paperPicker") != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return BrandFocusRing::target() != nullptr; })) << focusName().toStdString();
    expectFocusOnAControlOf(view->page());
}

TEST_F(KeyboardLook, SaveUsernameLeavesTheFocusOnTheField) {
    auto view = showTab(NativeWorkspaceTab::account, "usernameField");
    auto* field = visible<QLineEdit>(view.get(), "usernameField");
    // Stops the test if the name never loaded or the field never took the focus; the steps below
    // would otherwise fail for a misleading reason.
    ASSERT_NO_FATAL_FAILURE(typeAfterTheUsername(field));
    auto* save = visible<QPushButton>(view.get(), "saveUsernameButton");
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }))
        << field->text().toStdString() << " / " << visible<QLabel>(view.get(), "availabilityLabel")->text().toStdString();
    auto claiming = gate();
    // Both replies are registered only now, after the first load has shown "mai_linh". The save is
    // held so that the busy state can be seen, and the account then answers with "mai_linhx", the
    // name that was saved.
    service().on("POST", QStringLiteral("/api/native/username"), ScriptedReply::json(200, "{}").heldBy(claiming));
    service().on("GET", QStringLiteral("/api/native/me"),
                 ScriptedReply::json(200, R"({"user": {"id": "u-1", "email": "mai.linh@school.org",
                                             "username": "mai_linhx"}})"));
    press(save);
    ASSERT_TRUE(waitUntil([&] { return claiming->isWaiting(); }));
    // Busy: the focus stays in the username form, on nothing that would act on Space.
    QWidget* waiting = QApplication::focusWidget();
    // With the save button disabled while busy, the focus has to rest somewhere. Null is ruled out
    // first because the next lines use the pointer.
    ASSERT_NE(waiting, nullptr);
    EXPECT_NE(waiting->objectName(), QStringLiteral("backToAppButton"));
    EXPECT_TRUE(view->page()->isAncestorOf(waiting)) << focusName().toStdString();
    claiming->release();
    // Saved, the button stays disabled: the focus is back in the field.
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }, 30000)) << focusName().toStdString();
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(BrandFocusRing::target(), field);
}

TEST_F(KeyboardLook, ReturnInTheUsernameFieldSaves) {
    auto view = showTab(NativeWorkspaceTab::account, "usernameField");
    auto* field = visible<QLineEdit>(view.get(), "usernameField");
    ASSERT_NO_FATAL_FAILURE(typeAfterTheUsername(field));
    service().on("POST", QStringLiteral("/api/native/username"), ScriptedReply::json(200, "{}"));
    // Return before the name was tested saves nothing.
    QTest::keyClick(field, Qt::Key_Return);
    // The button becomes enabled once the typed name has been found available. Counting after that
    // point also covers a request that the first Return might have sent while the check was
    // running.
    ASSERT_TRUE(waitUntil([&] { return visible<QPushButton>(view.get(), "saveUsernameButton")->isEnabled(); }));
    EXPECT_EQ(count("POST", QStringLiteral("/api/native/username")), 0u);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return count("POST", QStringLiteral("/api/native/username")) == 1; }));
    // The body is read as well as counted: the request has to carry the edited name, not the one
    // that was loaded.
    EXPECT_EQ(lastBody("POST", QStringLiteral("/api/native/username")).value(QStringLiteral("username")).toString(),
              QStringLiteral("mai_linhx"));
}

TEST_F(KeyboardLook, AnOpenSheetHoldsTabAndTheMouseAndGivesTheFocusBack) {
    auto view = showTab(NativeWorkspaceTab::toolsInbox, "recordRowButton");
    auto* row = visible<QPushButton>(view.get(), "recordRowButton");
    press(row);
    ASSERT_TRUE(waitUntil([&] { return visible(view.get(), "closeButton") != nullptr; }));
    QWidget* sheet = visible(view.get(), "sheet");
    ASSERT_NE(sheet, nullptr);
    // Over the whole window, the header with "Back to Orvanta" too.
    EXPECT_EQ(sheet->geometry(), view->rect());

    // It opens on its first control, with the ring.
    EXPECT_EQ(focusName(), QStringLiteral("closeButton"));
    EXPECT_EQ(BrandFocusRing::target(), QApplication::focusWidget());
    // Tab and Shift+Tab go round the sheet's two buttons only.
    QStringList order;
    // Starting on closeButton, five Tabs over two buttons go round twice and one step further,
    // ending on openInSourceButton. That shows the wrap at the end, and the Shift+Tab below then
    // has to lead back to closeButton.
    for (int i = 0; i < 5; ++i) {
        // The key goes to whichever widget has the focus now, as a real key would, since the focus
        // moves on with each turn.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << focusName();
        ASSERT_TRUE(sheet->isAncestorOf(QApplication::focusWidget())) << order.join(u' ').toStdString();
        EXPECT_EQ(BrandFocusRing::target(), QApplication::focusWidget());
    }
    EXPECT_EQ(order, (QStringList{"openInSourceButton", "closeButton", "openInSourceButton", "closeButton",
                                  "openInSourceButton"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(focusName(), QStringLiteral("closeButton"));

    // A click on a filter behind the sheet goes nowhere.
    auto* messages = visibleWithText<QPushButton>(view.get(), "filterButton", QStringLiteral("MESSAGES"));
    ASSERT_NE(messages, nullptr);
    const QPoint behind = messages->mapTo(view.get(), messages->rect().center());
    // The click is sent to the window, not to the chip, so Qt itself finds the widget under the
    // point. Sent straight to the chip, it would bypass the sheet and prove nothing about what the
    // sheet covers.
    QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {}, behind);
    // There is no event to wait for when nothing should happen, so a short fixed pause gives a
    // wrong reaction time to show.
    QTest::qWait(50);
    EXPECT_FALSE(messages->isChecked());
    EXPECT_TRUE(sheet->isVisible());

    // Escape closes it; the focus goes back to the row that opened it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return visible(view.get(), "closeButton") == nullptr; }));
    // The sheet's closing and the focus's return are awaited separately, since the focus may
    // arrive after the sheet is gone.
    ASSERT_TRUE(waitUntil([&] { return focusName() == QStringLiteral("recordRowButton"); }))
        << focusName().toStdString();
    expectFocusOnAControlOf(view->page());
}

TEST_F(KeyboardLook, ReturnActivatesTheFocusedButton) {
    auto view = showTab(NativeWorkspaceTab::settings, "linkRow");
    QAbstractButton* customization = nullptr;
    // The rows share one object name and are told apart by their text.
    for (auto* row : view->findChildren<QAbstractButton*>(QStringLiteral("linkRow"))) {
        if (row->text() == QLatin1String("Customization")) customization = row;
    }
    ASSERT_NE(customization, nullptr);
    press(customization, Qt::Key_Return);
    // The selection in the navigation model is the proof that the row acted, not just that it took
    // the key.
    EXPECT_TRUE(waitUntil([&] { return m_navigation.selection() == NativeWorkspaceTab::customization; }));
}

TEST_F(KeyboardLook, AFailedSaveOfAnExperienceIsScrolledIntoView) {
    // QSize(0, 0) opens the window at its minimum, where the form has the least room and the
    // failure panel most needs scrolling into view.
    auto view = showTab(NativeWorkspaceTab::toolsCAS, "saveButton", QSize(0, 0));
    auto* editor = visible(view.get(), "sentenceEditor");
    ASSERT_TRUE(testsupport::focusWhenShown(editor));
    // The form needs a sentence and a strand before the test expects Save to become enabled.
    QTest::keyClicks(editor, QStringLiteral("Organised the beach clean-up with forty volunteers."));
    press(visible(view.get(), "serviceStrandButton"));
    auto* save = visible<QPushButton>(view.get(), "saveButton");
    ASSERT_TRUE(waitUntil([&] {
        // Looked up again on each try because the form may be rebuilt after the edits; the pointer
        // from the last try is the one pressed.
        save = visible<QPushButton>(view.get(), "saveButton");
        return save && save->isEnabled();
    }));
    service().on("POST", QStringLiteral("/api/cas/experiences"),
                 ScriptedReply::json(500, R"({"message": "The CAS service is down"})"));
    press(save);
    QWidget* error = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (error = visible(view.get(), "errorPanel")) != nullptr; }));
    // The failure shows at the top of the form, in view, with no scrolling by the student.
    auto* scroll = view->page()->findChild<QScrollArea*>(QStringLiteral("toolsPage"));
    ASSERT_NE(scroll, nullptr);
    // The panel can exist before the page has scrolled to it, so its position is polled rather
    // than read once.
    ASSERT_TRUE(waitUntil([&] {
        const QRect shown(error->mapTo(scroll->viewport(), QPoint(0, 0)), error->size());
        return scroll->viewport()->rect().contains(shown);
    }));
    // The focus stays on the button that acted, ready to try again.
    ASSERT_TRUE(waitUntil([&] { return focusName() == QStringLiteral("saveButton"); })) << focusName().toStdString();
}

// Whether `widget` lies whole inside the viewport of the page's scroll area `scrollName`.
bool inView(QWidget* page, const char* scrollName, QWidget* widget) {
    auto* scroll = page->findChild<QScrollArea*>(QString::fromLatin1(scrollName));
    // isVisible() stays true for a widget that is scrolled out of sight, so the rectangle below
    // has to decide. Null gives false, which lets callers pass the result of visible() directly
    // while they poll.
    if (!scroll || !widget || !widget->isVisible()) return false;
    // The widget's corner is translated to viewport coordinates and the whole rectangle has to
    // fit. In a viewport 600 high, a widget 80 high passes at y = 0 and at y = 520, but not at y =
    // -20 or y = 530, where part of it is cut off.
    const QRect shown(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
    return scroll->viewport()->rect().contains(shown);
}

TEST_F(KeyboardLook, NewProjectBringsItsFormIntoView) {
    QByteArray projects = R"({"projects": [)";
    // Four projects make the page long enough to matter at the smallest size. For i = 0 the entry
    // is p0, "Garden 0", dated 2026-10-01; for i = 3 it is p3, dated 2026-10-04. The single digit
    // after the 0 limits the loop to nine entries.
    for (int i = 0; i < 4; ++i) {
        projects += (i ? "," : "") + QStringLiteral(R"({"id": "p%1", "title": "Garden %1", "strands": ["service"],
            "stage": "action", "start_date": "2026-10-0%2"})").arg(i).arg(i + 1).toUtf8();
    }
    service().on("GET", QStringLiteral("/api/cas/projects"), ScriptedReply::json(200, projects + "]}"));
    auto view = showTab(NativeWorkspaceTab::toolsCASProject, "newProjectButton", QSize(0, 0));
    auto* add = visible(view.get(), "newProjectButton");
    // The button is scrolled to first, as a student would have done, so the press happens from a
    // place where it can be seen and the page then has to move to the form by itself.
    view->page()->findChild<QScrollArea*>(QStringLiteral("toolsPage"))->ensureWidgetVisible(add);
    press(add);
    ASSERT_TRUE(waitUntil([&] { return visible(view.get(), "projectNameField") != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return inView(view->page(), "toolsPage", visible(view.get(), "projectNameField")); }))
        << visible(view.get(), "projectNameField")->mapTo(view->page(), QPoint(0, 0)).y() << " of "
        << view->page()->height();
}

// Physics is left out of the subjects, so pressing its chip in the test below is a real change
// that gives Save something to do.
const QByteArray missionPreferences = R"({"preferences": {"availableTimeMinutes": 45, "challengeLevel": "balanced",
  "recommendationStyle": "deep", "subjectConfidence": {"biology": "confident"}},
  "subjects": ["biology", "history", "math_aa"]})";
const QByteArray workPreferences = R"({"preferences": {"version": 1, "taskSteps": "smaller", "focus": "standard",
  "estimate": "estimate", "breaks": "suggest", "textSpacing": "standard", "motion": "system",
  "updatedAt": "2026-12-01T10:00:00Z"}})";

// A week of `goals` open goals, one a day from Monday.
QByteArray week(int goals) {
    QByteArray list;
    // The day is 14 + i % 7: goal 0 falls on the 14th, goal 6 on the 20th and goal 7 on the 14th
    // again, so the dates stay within the week however many goals are asked for. Zero goals give
    // an empty list that is still valid JSON.
    for (int i = 0; i < goals; ++i) {
        list += (i ? "," : "") + QStringLiteral(R"({"id": "g%1", "title": "Goal %1", "subject": "biology",
            "date": "2026-12-%2", "done": false, "source": "user"})").arg(i).arg(14 + i % 7).toUtf8();
    }
    return R"({"weekStart": "2026-12-14", "weekEnd": "2026-12-20", "total": )" + QByteArray::number(goals) +
           R"(, "done": 0, "pct": 0, "goals": [)" + list + "]}";
}
QByteArray weekWith(int goals) {
    // The reply to a GET wraps the week and adds the subjects. The reply to adding a goal is built
    // by the test itself, with the week alone.
    return R"({"week": )" + week(goals) + R"(, "subjects": ["biology"]})";
}

TEST_F(KeyboardLook, SaveSubjectsGivesTheFocusBackToTheChangedSubjectInView) {
    service().on("GET", QStringLiteral("/api/native/mission-preferences"), ScriptedReply::json(200, missionPreferences));
    service().on("GET", QStringLiteral("/api/accessibility/preferences"), ScriptedReply::json(200, workPreferences));
    auto view = showTab(NativeWorkspaceTab::customization, "saveSubjectsButton", QSize(0, 0));
    auto* scroll = view->page()->findChild<QScrollArea*>(QStringLiteral("pageScroll"));
    ASSERT_NE(scroll, nullptr);
    const auto chip = [&](const char* id) {
        for (auto* button : view->page()->findChildren<QPushButton*>(QStringLiteral("subjectChip")))
            if (button->isVisible() && button->property("subjectId").toString() == QLatin1String(id)) return button;
        // The cast gives both returns of the lambda the same type; a bare nullptr would not match
        // the QPushButton pointer above and would not compile.
        return static_cast<QPushButton*>(nullptr);
    };
    ASSERT_TRUE(waitUntil([&] { return chip("physics") != nullptr; }));
    testsupport::settle();
    // The page goes on well below the save button. The service answers the list in its own
    // order, so the panels are built again.
    scroll->ensureWidgetVisible(visible(view.get(), "saveSubjectsButton"), 0, 40);
    // The page has to be scrolled, with more than 200 pixels left below, so that a jump to either
    // end would move the controls out of place. With a maximum of 900, values from 1 to 699 are
    // accepted.
    ASSERT_GT(scroll->verticalScrollBar()->value(), 0);
    ASSERT_LT(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum() - 200);

    press(chip("physics"));
    testsupport::settle();
    EXPECT_TRUE(inView(view->page(), "pageScroll", chip("physics")));
    auto* save = visible<QPushButton>(view.get(), "saveSubjectsButton");
    ASSERT_TRUE(waitUntil([&] {
        save = visible<QPushButton>(view.get(), "saveSubjectsButton");
        return save && save->isEnabled();
    }));
    // Held so that the position of the page can be checked twice: once while the save is running
    // and once after the answer has rebuilt the panels.
    auto saving = gate();
    service().on("PUT", QStringLiteral("/api/native/subjects"),
                 ScriptedReply::json(200, R"({"subjects": ["biology", "history", "physics", "math_aa"]})")
                     .heldBy(saving));
    press(save);
    ASSERT_TRUE(waitUntil([&] { return saving->isWaiting(); }));
    testsupport::settle();
    EXPECT_TRUE(inView(view->page(), "pageScroll", visible(view.get(), "saveSubjectsButton")));
    saving->release();
    ASSERT_TRUE(waitUntil([&] {
        return visibleWithText<QLabel>(view.get(), "statusLabel", QStringLiteral("Subjects saved.")) != nullptr;
    }));
    // The button stays disabled until the list changes again: the focus is back on the subject
    // the student changed, with its ring, in view.
    ASSERT_TRUE(waitUntil([&] {
        // Found by subject id on each try, because the rebuilt panel may hold a new button for the
        // same subject; a pointer kept from before the save would be no use here.
        auto* changed = chip("physics");
        return changed && changed->hasFocus();
    })) << focusName().toStdString();
    expectFocusOnAControlOf(view->page());
    testsupport::settle();
    EXPECT_TRUE(inView(view->page(), "pageScroll", chip("physics")));
}

TEST_F(KeyboardLook, TheCalendarFailureIsScrolledIntoView) {
    // The fake opener is told to fail, which leads to the note this test waits for and keeps a
    // real calendar app out of the run. Services is shared by the whole process, so the opener is
    // taken out again at the end.
    platform::Services::instance().setDesktopOpener(std::make_unique<testsupport::FakeDesktopOpener>(false));
    service().on("GET", QStringLiteral("/api/native/week"), ScriptedReply::json(200, weekWith(7)));
    service().on("GET", QStringLiteral("/api/native/plan-calendar"),
                 ScriptedReply::json(200, R"({"events": [{"id": "e", "date": "2026-12-16", "kind": "k",
                     "title": "Essay due", "subject": "biology"}]})"));
    auto view = showTab(NativeWorkspaceTab::week, "addPlanDatesRow", QSize(0, 0));
    testsupport::settle();
    auto* scroll = view->page()->findChild<QScrollArea*>(QStringLiteral("dashboardPage"));
    ASSERT_NE(scroll, nullptr);
    auto* export_ = visible(view.get(), "addPlanDatesRow");
    // The row at the bottom of the view: the answer under the panel is below the fold.
    scroll->ensureWidgetVisible(export_, 0, 0);
    testsupport::settle();
    press(export_);
    QLabel* note = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Found by its exact text, so an earlier or different note in the same label is not
        // mistaken for the failure. Being visible does not yet mean being in the viewport, which
        // the check after this wait covers.
        note = visibleWithText<QLabel>(view.get(), "calendarNoteLabel",
                                       QStringLiteral("Could not open your calendar app."));
        return note != nullptr;
    }));
    EXPECT_TRUE(waitUntil([&] { return inView(view->page(), "dashboardPage", note); }));
    platform::Services::instance().setDesktopOpener(nullptr);
}

TEST_F(KeyboardLook, AddingAGoalKeepsTheWeekWhereItWasWithTheRowInView) {
    // Six goals to start with; the reply to the POST brings seven, so the row below them has to
    // move down by one goal.
    service().on("GET", QStringLiteral("/api/native/week"), ScriptedReply::json(200, weekWith(6)));
    auto view = showTab(NativeWorkspaceTab::week, "addGoalRow", QSize(0, 0));
    testsupport::settle();
    auto* scroll = view->page()->findChild<QScrollArea*>(QStringLiteral("dashboardPage"));
    ASSERT_NE(scroll, nullptr);
    scroll->ensureWidgetVisible(visible(view.get(), "addGoalRow"), 0, 0);
    testsupport::settle();
    // Focused, the row comes whole into view, at the foot of the page's view.
    ASSERT_TRUE(testsupport::focusWhenShown(visible(view.get(), "addGoalRow")));
    // Read after the row has taken the focus, since focusing may itself scroll the page. Taken
    // earlier, the value would not be the place from which the student adds the goal.
    const int at = scroll->verticalScrollBar()->value();
    ASSERT_GT(at, 0);
    ASSERT_TRUE(inView(view->page(), "dashboardPage", visible(view.get(), "addGoalRow")));
    press(visible(view.get(), "addGoalRow"));
    QLineEdit* field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = visible<QLineEdit>(view.get(), "titleField")) != nullptr; }));
    ASSERT_TRUE(testsupport::focusWhenShown(field));
    QTest::keyClicks(field, QStringLiteral("Revise notes"));
    service().on("POST", QStringLiteral("/api/native/week"),
                 ScriptedReply::json(200, R"({"week": )" + week(7) + "}"));
    press(visible(view.get(), "addButton"));
    ASSERT_TRUE(waitUntil([&] { return count("POST", QStringLiteral("/api/native/week")) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return visible(view.get(), "addGoalSheet") == nullptr; }));
    // findChildren counts hidden rows too, and old rows may still be there beside the new ones, so
    // the check asks for at least seven. With six before, seven is enough to show that the new
    // week has arrived.
    ASSERT_TRUE(waitUntil([&] { return view->page()->findChildren<QWidget*>(QStringLiteral("goalRow")).size() >= 7; }));
    // The new goal pushes the row down: the view follows it just far enough to keep it whole.
    ASSERT_TRUE(waitUntil([&] { return focusName() == QStringLiteral("addGoalRow"); })) << focusName().toStdString();
    testsupport::settle();
    EXPECT_TRUE(inView(view->page(), "dashboardPage", visible(view.get(), "addGoalRow")));
    // The view may move down to follow the row but not up: a rebuilt page that started again from
    // the top would give a value below the one noted before.
    EXPECT_GE(scroll->verticalScrollBar()->value(), at);
}

// Inbox with two short items: its content fits, so no scroll bar shows.
TEST_F(KeyboardLook, InboxShowsNoScrollBarWhenItsContentFits) {
    auto view = showTab(NativeWorkspaceTab::toolsInbox, "recordRowButton");
    testsupport::settle();
    auto* scroll = view->page()->findChild<QScrollArea*>(QStringLiteral("toolsPage"));
    ASSERT_NE(scroll, nullptr);
    // A maximum of 0 means there is nothing to scroll to. The bar's visibility is checked
    // separately, since a bar could be shown even with no range.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    testsupport::saveScreenshot(*view, QStringLiteral("inbox-1160x760"));
}

// The pages a student meets first, and a sheet, at the window's smallest size.
TEST_F(KeyboardLook, PicturesAtTheSmallestSize) {
    // Each entry names the picture, the tab to open and the widget whose appearance means the page
    // has loaded.
    const struct {
        const char* name;
        NativeWorkspaceTab tab;
        const char* ready;
    } pages[] = {
        {"today", NativeWorkspaceTab::today, "missionCard"},
        {"inbox", NativeWorkspaceTab::toolsInbox, "recordRowButton"},
        {"settings", NativeWorkspaceTab::settings, "linkRow"},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        // The view belongs to one turn of the loop and is destroyed before the next page opens, so
        // two containers never share the navigation model.
        auto view = showTab(page.tab, page.ready, QSize(0, 0));
        testsupport::settle();
        testsupport::saveScreenshot(*view, QStringLiteral("smallest-") + QString::fromLatin1(page.name));
        if (page.tab == NativeWorkspaceTab::toolsInbox) {
            auto* scroll = view->page()->findChild<QScrollArea*>(QStringLiteral("toolsPage"));
            ASSERT_NE(scroll, nullptr);
            // A bar only with something to scroll to.
            EXPECT_FALSE(scroll->verticalScrollBar()->isVisible() && scroll->verticalScrollBar()->maximum() == 0);
            press(visible(view.get(), "recordRowButton"));
            ASSERT_TRUE(waitUntil([&] { return visible(view.get(), "sheet") != nullptr; }));
            testsupport::settle();
            testsupport::saveScreenshot(*view, QStringLiteral("smallest-inbox-sheet"));
        }
    }
}

// Whether the ring shows around `control` in `picture`: the accent just outside its left and
// right edges, half way down, with the page's black between it and the control.
void expectRingOutside(const QImage& picture, QWidget* window, QWidget* control) {
    const int outset = BrandFocusRing::outset();
    const QPoint left = control->mapTo(window, QPoint(0, control->height() / 2));
    // The last column of a control is width - 1: one 80 wide that starts at x = 100 ends at 179.
    // Half the height keeps the probes on the straight part of the edges, away from the corners.
    const QPoint right = control->mapTo(window, QPoint(control->width() - 1, control->height() / 2));
    // With an outset of 4 and edges at 100 and 179, the accent is expected at 97 and 182 and the
    // ground at 99 and 180. The points are window coordinates used directly as pixels, so the
    // picture needs one pixel per window unit.
    for (const auto& [where, expected] :
         std::vector<std::pair<QPoint, QColor>>{{left - QPoint(outset - 1, 0), Brand::accent},
                                                {left - QPoint(1, 0), Brand::ground},
                                                {right + QPoint(outset - 1, 0), Brand::accent},
                                                {right + QPoint(1, 0), Brand::ground}}) {
        // The colours are compared with a tolerance of 40, since blended edges need not have the
        // exact brand colour.
        EXPECT_TRUE(look::near(picture.pixelColor(where), expected, 40))
            << control->objectName().toStdString() << " at " << where.x() << "," << where.y() << ": "
            << picture.pixelColor(where).name().toStdString();
    }
}

TEST_F(KeyboardLook, TheRingShowsOutsideAFilledButtonAndLeavesItsSize) {
    auto view = showTab(NativeWorkspaceTab::toolsInbox, "recordRowButton");
    // The selected filter is filled with the accent.
    auto* all = visibleWithText<QPushButton>(view.get(), "filterButton", QStringLiteral("ALL"));
    ASSERT_NE(all, nullptr);
    ASSERT_TRUE(all->isChecked());
    // Taken before the focus arrives and compared at the end, so a ring that made the button grow
    // or shrink would be noticed.
    const QSize before = all->size();
    ASSERT_TRUE(testsupport::focusWhenShown(all));
    // Checked before the picture is taken, so that a missing ring is reported as such and not as
    // four wrong colours.
    ASSERT_EQ(BrandFocusRing::target(), all);
    const QImage picture = look::picture(view.get());
    expectRingOutside(picture, view.get(), all);
    // Inside, the button's own fill: the ring takes none of its room.
    const QPoint inside = all->mapTo(view.get(), QPoint(2, all->height() / 2));
    EXPECT_TRUE(look::near(picture.pixelColor(inside), Brand::accent, 40)) << picture.pixelColor(inside).name().toStdString();
    EXPECT_EQ(all->size(), before);
}

// The arrow drawn at the right end of `field`: per row (top to bottom), how many pixels of the
// arrow's grey it has; empty rows left out.
std::vector<int> arrowRows(QWidget* field, int room) {
    const QImage picture = field->grab().toImage();
    // The picture may have more pixels than the field has units on a scaled screen, so the room is
    // converted. A field 200 wide grabbed at 400 pixels has scale 2, and with a room of 26 the
    // scan covers x = 348 to 399.
    const qreal scale = picture.width() / qreal(field->width());
    std::vector<int> rows;
    for (int y = 0; y < picture.height(); ++y) {
        int count = 0;
        for (int x = int((field->width() - room) * scale); x < picture.width(); ++x) {
            if (look::near(picture.pixelColor(x, y), Brand::secondary, 40)) ++count;
        }
        // Leaving out empty rows removes the margins, and also the gap between two arrows that
        // stand one above the other, whose rows then follow each other in one list.
        if (count) rows.push_back(count);
    }
    return rows;
}

using FieldLook = KeyboardLook;

// FieldLook is another name for the same fixture, so this test runs with the same set-up but is
// reported under a suite of its own.
TEST_F(FieldLook, ComboDateAndTimeFieldsDrawRealArrows) {
    service().on("GET", QStringLiteral("/api/native/reminders"), ScriptedReply::json(200, R"({"reminders": [], "subjects": [{"id": "biology", "label": "Biology"}]})"));
    auto view = showTab(NativeWorkspaceTab::reminders, "subjectPicker");
    for (const char* name : {"subjectPicker", "dueDateField"}) {
        SCOPED_TRACE(name);
        // A down arrow: a wide top row narrowing to a point, a few rows high, never a bar.
        const std::vector<int> rows = arrowRows(visible(view.get(), name), 26);
        ASSERT_GE(rows.size(), 3u);
        EXPECT_LE(rows.size(), 8u);
        EXPECT_GE(rows.front(), 5);
        EXPECT_LE(rows.back(), 3);
        // Read from the bottom up, the counts may not fall. Rows of 9, 7, 5, 3, 1 pass all the
        // checks; a solid bar of 9, 9, 9 is sorted too, but fails on the width of its last row.
        EXPECT_TRUE(std::is_sorted(rows.rbegin(), rows.rend()));
    }
    // The time editor's two buttons: an up and a down arrow.
    const std::vector<int> rows = arrowRows(visible(view.get(), "remindTimeField"), 18);
    // Both arrows end up in one list, for example 1, 3, 5, 5, 3, 1: narrow at both ends and wide
    // in the middle. A single down arrow of 5, 3, 1 would fail on the number of rows and on the
    // wide first row.
    ASSERT_GE(rows.size(), 6u);
    EXPECT_LE(rows.front(), 3);
    EXPECT_LE(rows.back(), 3);
    EXPECT_GE(*std::max_element(rows.begin(), rows.end()), 5);
}

}  // namespace
