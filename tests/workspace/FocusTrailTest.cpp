// The keyboard focus followed control by control on a real X server (Xvfb with a window
// manager): multi-line fields that let Tab through, the focused control brought into view, sheets
// that open on a control, names for the controls that show no text of their own, and rebuilds
// that never hand the focus to another control on the way.
#include "app/NativeStudentFeaturesView.h"
#include "brand/BrandFocusRing.h"
#include "brand/BrandKeyboard.h"
#include "brand/KitPainting.h"
#include "brand/NativePageKit.h"
#include "dashboard/NativeWeekPage.h"
#include "dashboard/NativeWeekPageModel.h"

#include "DeletedInOwnEvent.h"
#include "FakeDesktopOpener.h"
#include "FocusWhenShown.h"
#include "Screenshot.h"
#include "WorkspaceFixture.h"
#include "X11TestDisplay.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using namespace workspacetest;

const QByteArray inboxAnswer = R"({"state": {"connection": "connected", "source": "ManageBac",
  "macOnline": true, "phonePaired": false, "lastSyncAt": "2026-12-14T08:00:00Z",
  "counts": {"assignment": 1, "message": 0, "grade": 0, "submission": 0, "deadline": 0}},
  "records": [
   {"id": "a1", "kind": "assignment", "source": "portal", "updatedAt": "2026-12-01T10:00:00Z",
    "title": "Lab report", "subject": "Chemistry", "detail": "Hand in the method.", "status": "open",
    "url": "https://school.example.org/a1"}]})";

const QByteArray catalogAnswer = R"({"subjects": [
  {"id": "bio", "label": "Biology HL", "papers": [
    {"paper": "paper2", "levels": ["SL", "HL"], "style": "written", "durationMin": 90, "totalMarks": 72,
     "blurb": "Data-based and extended-response questions."}]}]})";

const QByteArray writtenQuestion =
    R"({"questionId": "q-7", "subject": "bio", "paper": "paper2", "level": "SL",
  "style": "written", "commandTerm": "Explain", "marks": 4, "topic": "Cell respiration",
  "prompt": "Explain how the structure of the mitochondrion is adapted to its function.", "difficulty": 2,
  "markSchemeToken": "tok"})";

const QByteArray profileWorkspace =
    R"({"reviews": [], "plans": [{"id": "p1", "subject": "biology", "level": "hl",
  "plan": {"essayType": "IA", "deadline": "2027-02-01", "targetTotal": 20, "currentTotal": 15,
  "intensity": "steady", "schedule": [{"id": "i1", "date": "2026-12-18", "type": "task",
  "instruction": "Redo the uncertainty table", "status": "open"}]}}]})";

// A week of six open goals and two finished ones.
const QByteArray weekAnswer = R"({"week": {"weekStart": "2026-12-14", "weekEnd": "2026-12-20", "total": 8,
  "done": 2, "pct": 25, "goals": [
   {"id": "g0", "title": "Goal 0", "subject": "biology", "date": "2026-12-14", "done": false, "source": "user"},
   {"id": "g1", "title": "Goal 1", "subject": "biology", "date": "2026-12-15", "done": false, "source": "user"},
   {"id": "g2", "title": "Goal 2", "subject": "biology", "date": "2026-12-16", "done": false, "source": "user"},
   {"id": "g3", "title": "Goal 3", "subject": "biology", "date": "2026-12-17", "done": false, "source": "user"},
   {"id": "g4", "title": "Goal 4", "subject": "biology", "date": "2026-12-18", "done": false, "source": "user"},
   {"id": "g5", "title": "Goal 5", "subject": "biology", "date": "2026-12-19", "done": false, "source": "user"},
   {"id": "g6", "title": "Done 6", "subject": "biology", "date": "2026-12-14", "done": true, "source": "user"},
   {"id": "g7", "title": "Done 7", "subject": "biology", "date": "2026-12-15", "done": true, "source": "user"}]},
  "subjects": ["biology"]})";

class FocusTrail : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        service().on("GET", QStringLiteral("/api/native/me"),
                     ScriptedReply::json(200, R"({"user": {"id": "u-1", "email": "mai.linh@school.org",
                                                  "username": "mai_linh"}})"));
        service().on("GET", QStringLiteral("/api/native/dispatch"), ScriptedReply::json(200, inboxAnswer));
        service().on("GET", QStringLiteral("/api/native/study/catalog"),
                     ScriptedReply::json(200, catalogAnswer));
        service().on("POST", QStringLiteral("/api/exam/question"), ScriptedReply::json(200, writtenQuestion));
        service().on("GET", QStringLiteral("/api/native/profile-workspace"),
                     ScriptedReply::json(200, profileWorkspace));
        service().on("GET", QStringLiteral("/api/native/reminders"),
                     ScriptedReply::json(200, R"({"reminders": [], "subjects": []})"));
        service().on("GET", QStringLiteral("/api/native/work-days"),
                     ScriptedReply::json(200, R"({"days": [1, 3]})"));
        service().on("GET", QStringLiteral("/api/native/week"), ScriptedReply::json(200, weekAnswer));
    }
    void TearDown() override {
        QLocale::setDefault(QLocale::c());
        WorkspaceTest::TearDown();
    }

    // The container on `tab`, active, once `ready` shows; at the window's smallest size unless told.
    std::unique_ptr<NativeStudentFeaturesView> showTab(NativeWorkspaceTab tab, const char* ready,
                                                       QSize size = QSize(0, 0)) {
        m_navigation.setSelection(tab);
        m_navigation.setShowing(true);
        auto view =
            std::make_unique<NativeStudentFeaturesView>(m_navigation, NativeStudentFeaturesCallbacks{});
        view->resize(size.expandedTo(view->minimumSize()));
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        EXPECT_TRUE(waitUntil([&] { return visible(view.get(), ready) != nullptr; })) << ready;
        testsupport::settle();
        return view;
    }
    template <class T = QWidget>
    static T* visible(QWidget* root, const char* name, int index = 0) {
        for (T* found : root->findChildren<T*>(QString::fromLatin1(name))) {
            if (found->isVisible() && index-- == 0) return found;
        }
        return nullptr;
    }
    static QString focusName() {
        QWidget* focused = QApplication::focusWidget();
        return focused ? focused->objectName() : QStringLiteral("<none>");
    }
    // Space on `control` as the student presses it: focus first, then the key.
    static void press(QWidget* control, Qt::Key key = Qt::Key_Space) {
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(testsupport::focusWhenShown(control));
        QTest::keyClick(control, key);
    }
    static void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    // Whether `widget` and its ring lie whole inside the viewport of the scroll area it is in.
    static bool inView(QWidget* widget) {
        if (!widget || !widget->isVisible()) return false;
        for (QWidget* step = widget->parentWidget(); step; step = step->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(step);
            if (!area) continue;
            const int ring = BrandFocusRing::outset();
            const QRect shown(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
            return area->viewport()->rect().contains(shown.adjusted(-ring, -ring, ring, ring));
        }
        return true;  // not in a scrolled area: always shown
    }
    static QString where(QWidget* widget) {
        if (!widget) return QStringLiteral("<none>");
        return widget->objectName() + QStringLiteral(" at y=") +
               QString::number(widget->mapTo(widget->window(), QPoint(0, 0)).y()) + QStringLiteral(" in ") +
               QString::number(widget->window()->height());
    }
    static QString accessibleName(QWidget* widget) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        return face ? face->text(QAccessible::Name) : QString();
    }
};

// What it takes to reach a page's multi-line field.
struct FieldCase {
    const char* name;
    NativeWorkspaceTab tab;
    const char* ready;
    std::function<void(QWidget*)> open;  // from the page as shown to the field
    const char* field;
    const char* next;      // the control Tab reaches from the field
    const char* previous;  // and Shift+Tab
};

void clickThrough(QWidget* view, std::initializer_list<const char*> steps) {
    for (const char* step : steps) {
        QWidget* control = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (auto* found : view->findChildren<QWidget*>(QString::fromLatin1(step)))
                if (found->isVisible() && found->isEnabled()) control = found;
            return control != nullptr;
        })) << step;
        ASSERT_TRUE(testsupport::focusWhenShown(control));
        QTest::keyClick(control, Qt::Key_Space);
    }
}

TEST_F(FocusTrail, TabAndCtrlTabLeaveEveryMultiLineFieldAndTypeNoTab) {
    const FieldCase cases[] = {
        {"CAS log", NativeWorkspaceTab::toolsCAS, "sentenceEditor", [](QWidget*) {}, "sentenceEditor",
         "creativityStrandButton", "evidenceButton"},
        {"Study answer", NativeWorkspaceTab::study, "subjectCardButton",
         [](QWidget* view) {
             clickThrough(view,
                          {"subjectCardButton", "paperRowButton", "practiceModeButton", "getQuestionButton"});
         },
         "answerEditor", "skipButton", "backButton"},
        {"Not right?", NativeWorkspaceTab::today, "notRightButton",
         [](QWidget* view) { clickThrough(view, {"notRightButton"}); }, "correctionEditor",
         "cancelCorrectionButton", "swapReasonButton"},
    };
    for (const FieldCase& row : cases) {
        SCOPED_TRACE(row.name);
        auto view = showTab(row.tab, row.ready);
        ASSERT_NO_FATAL_FAILURE(row.open(view.get()));
        QPlainTextEdit* field = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (field = visible<QPlainTextEdit>(view.get(), row.field)) != nullptr; }));
        testsupport::settle();
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char* lands;
        } moves[] = {
            {Qt::Key_Tab, Qt::NoModifier, row.next},
            {Qt::Key_Backtab, Qt::ShiftModifier, row.previous},
            {Qt::Key_Tab, Qt::ControlModifier, row.next},
            {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, row.previous},
            {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, row.previous},
        };
        for (const auto& move : moves) {
            SCOPED_TRACE(QKeySequence(move.key | move.modifiers).toString().toStdString());
            ASSERT_TRUE(testsupport::focusWhenShown(field));
            QTest::keyClicks(field, QStringLiteral("ab"));
            const QString before = field->toPlainText();
            QTest::keyClick(field, move.key, move.modifiers);
            EXPECT_EQ(focusName().toStdString(), move.lands);
            EXPECT_EQ(field->toPlainText(), before);
            EXPECT_FALSE(field->toPlainText().contains(u'\t'));
        }
    }
}

// Whether the page's own scroll area can scroll (the page is taller than the window).
QScrollArea* pageScroll(QWidget* page) {
    for (auto* area : page->findChildren<QScrollArea*>()) {
        if (area->isVisible() && area->inherits("NativePageColumn")) return area;
    }
    return nullptr;
}

TEST_F(FocusTrail, TabAndShiftTabBringTheFocusedControlIntoView) {
    const struct {
        const char* name;
        NativeWorkspaceTab tab;
        const char* ready;
    } pages[] = {
        {"CAS log", NativeWorkspaceTab::toolsCAS, "sentenceEditor"},
        {"Your week", NativeWorkspaceTab::week, "addGoalRow"},
        {"Profile", NativeWorkspaceTab::profile, "studyPlansRow"},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        auto view = showTab(page.tab, page.ready);
        QScrollArea* scroll = pageScroll(view->page());
        ASSERT_NE(scroll, nullptr);
        QScrollBar* bar = scroll->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 200) << "the page must be taller than the window";
        QWidget* back = visible(view.get(), "backToAppButton");

        // Scrolled to the foot, Tab from the header goes to the page's first control: shown.
        bar->setValue(bar->maximum());
        ASSERT_TRUE(testsupport::focusWhenShown(back));
        key(Qt::Key_Tab);
        QWidget* first = QApplication::focusWidget();
        ASSERT_TRUE(view->page()->isAncestorOf(first)) << focusName().toStdString();
        EXPECT_TRUE(waitUntil([&] { return inView(first); })) << where(first).toStdString();
        testsupport::settle();
        testsupport::saveScreenshot(
            *view, QStringLiteral("tab-into-") + QString::fromLatin1(page.name).replace(u' ', u'-'));

        // Scrolled to the top, Shift+Tab from the header goes to its last control: shown.
        bar->setValue(0);
        ASSERT_TRUE(testsupport::focusWhenShown(back));
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget* last = QApplication::focusWidget();
        ASSERT_TRUE(view->page()->isAncestorOf(last)) << focusName().toStdString();
        EXPECT_TRUE(waitUntil([&] { return inView(last); })) << where(last).toStdString();

        // Every control on the way down the page is shown when it has the focus.
        ASSERT_TRUE(testsupport::focusWhenShown(back));
        for (int step = 0; step < 60; ++step) {
            key(Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (now == back) break;
            EXPECT_TRUE(waitUntil([&] { return inView(now); })) << where(now).toStdString();
        }
        EXPECT_EQ(QApplication::focusWidget(), back) << "Tab went round the page";
    }
}

// A page column in a small window, with a column of buttons taller than the window.
struct Column {
    QWidget window;
    NativePageColumn* column;
    std::vector<QPushButton*> buttons;

    Column() : column(new NativePageColumn(600, 20, 12, &window)) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(column);
        for (int i = 0; i < 14; ++i) {
            auto* button = new QPushButton(QStringLiteral("Row %1").arg(i));
            button->setObjectName(QStringLiteral("rowButton"));
            button->setMinimumHeight(36);
            column->addRow(button);
            buttons.push_back(button);
        }
        window.resize(400, 300);
        window.show();
    }
    [[nodiscard]] int value() const { return column->verticalScrollBar()->value(); }
};

TEST_F(FocusTrail, ALayoutChangeKeepsTheFocusedControlInViewUntilTheStudentScrollsAway) {
    Column page;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page.window));
    testsupport::settle();
    ASSERT_GT(page.column->verticalScrollBar()->maximum(), 200) << page.window.height();
    // The last button fully shown, at the foot of the view.
    QPushButton* focused = nullptr;
    for (QPushButton* button : page.buttons) {
        if (inView(button)) focused = button;
    }
    ASSERT_NE(focused, nullptr);
    ASSERT_TRUE(testsupport::focusWhenShown(focused));
    ASSERT_TRUE(inView(focused));

    // A message shows above it.
    auto* message = Kit::label(QStringLiteral("Could not save."), Brand::font(13), Brand::danger);
    message->setMinimumHeight(120);
    page.column->rows()->insertWidget(0, message);
    testsupport::settle();
    EXPECT_TRUE(inView(focused)) << where(focused).toStdString();

    // A row is added just above it.
    auto* added = new QPushButton(QStringLiteral("Added"));
    added->setMinimumHeight(60);
    page.column->rows()->insertWidget(page.column->rows()->indexOf(focused), added);
    testsupport::settle();
    EXPECT_TRUE(inView(focused)) << where(focused).toStdString();

    // The student scrolls it out of view: a later change leaves the view where they put it.
    page.column->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    testsupport::settle();
    ASSERT_FALSE(inView(focused));
    const int at = page.value();
    auto* more = Kit::label(QStringLiteral("More"), Brand::font(13), Brand::body);
    more->setMinimumHeight(80);
    page.column->rows()->insertWidget(page.column->rows()->count() - 1, more);
    testsupport::settle();
    EXPECT_EQ(page.value(), at);
    // A click scrolls nothing either.
    QPushButton* clicked = page.buttons.front();
    page.column->verticalScrollBar()->setValue(clicked->mapTo(page.column->widget(), QPoint(0, 0)).y() + 10);
    testsupport::settle();
    const int clickedAt = page.value();
    ASSERT_TRUE(testsupport::focusWhenShown(clicked, {}, Qt::MouseFocusReason));
    EXPECT_EQ(page.value(), clickedAt);
}

TEST_F(FocusTrail, SheetsOpenWithTheRingOnTheControlReturnPresses) {
    const struct {
        const char* name;
        NativeWorkspaceTab tab;
        const char* opener;
        const char* focused;
    } sheets[] = {
        {"Delete account", NativeWorkspaceTab::settings, "deleteAccountButton", "deletePermanentlyButton"},
        {"Inbox item", NativeWorkspaceTab::toolsInbox, "recordRowButton", "closeButton"},
        {"Study plans", NativeWorkspaceTab::profile, "studyPlansRow", "doneButton"},
    };
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        auto view = showTab(sheet.tab, sheet.opener);
        press(visible(view.get(), sheet.opener));
        ASSERT_TRUE(waitUntil([&] { return visible(view.get(), "sheet") != nullptr; }));
        ASSERT_TRUE(waitUntil([&] { return focusName() == QLatin1String(sheet.focused); }))
            << focusName().toStdString();
        EXPECT_TRUE(visible(view.get(), "sheet")->isAncestorOf(QApplication::focusWidget()));
        EXPECT_EQ(BrandFocusRing::target(), QApplication::focusWidget());
        testsupport::settle();
        testsupport::saveScreenshot(
            *view, QStringLiteral("sheet-focus-") + QString::fromLatin1(sheet.name).replace(u' ', u'-'));
    }
}

TEST_F(FocusTrail, TheDeleteSheetReturnsPressTheButtonWithTheRing) {
    auto view = showTab(NativeWorkspaceTab::settings, "deleteAccountButton");
    press(visible(view.get(), "deleteAccountButton"));
    ASSERT_TRUE(waitUntil([&] { return focusName() == QStringLiteral("deletePermanentlyButton"); }));
    // On Cancel, Return cancels: nothing is deleted.
    key(Qt::Key_Tab);
    ASSERT_EQ(focusName(), QStringLiteral("cancelButton"));
    EXPECT_EQ(BrandFocusRing::target(), QApplication::focusWidget());
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return visible(view.get(), "sheet") == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return focusName() == QStringLiteral("deleteAccountButton"); }));
    EXPECT_EQ(count("DELETE", QStringLiteral("/api/native/account/delete")), 0u);
    testsupport::settle();
    // Opened again, Return deletes; a failure leaves the ring on the button, ready again.
    service().on("DELETE", QStringLiteral("/api/native/account/delete"),
                 ScriptedReply::json(500, R"({"message": "Try later"})"));
    press(visible(view.get(), "deleteAccountButton"));
    ASSERT_TRUE(waitUntil([&] { return focusName() == QStringLiteral("deletePermanentlyButton"); }));
    key(Qt::Key_Return);
    ASSERT_TRUE(
        waitUntil([&] { return count("DELETE", QStringLiteral("/api/native/account/delete")) == 1; }));
    ASSERT_TRUE(waitUntil([&] {
        auto* error = visible<QLabel>(view.get(), "deleteErrorLabel");
        return error && error->text() == QStringLiteral("Try later") &&
               focusName() == QStringLiteral("deletePermanentlyButton");
    })) << focusName().toStdString();
    EXPECT_EQ(BrandFocusRing::target(), QApplication::focusWidget());
}

TEST_F(FocusTrail, ControlsWithoutTextOfTheirOwnAreNamedAsThePageReads) {
    const struct {
        const char* page;
        NativeWorkspaceTab tab;
        const char* ready;
        std::vector<const char*> steps;  // presses that lead to the control
        const char* control;
        int index;
        const char* name;
    } rows[] = {
        {"CAS log", NativeWorkspaceTab::toolsCAS, "evidenceButton", {}, "evidenceButton", 0, "Add evidence"},
        {"CAS log",
         NativeWorkspaceTab::toolsCAS,
         "outcome1Button",
         {},
         "outcome1Button",
         0,
         "Identify own strengths and develop areas for growth"},
        {"CAS log",
         NativeWorkspaceTab::toolsCAS,
         "outcome7Button",
         {},
         "outcome7Button",
         0,
         "Recognize and consider the ethics of choices and actions"},
        {"CAS log",
         NativeWorkspaceTab::toolsCAS,
         "sentenceEditor",
         {},
         "sentenceEditor",
         0,
         "What happened?"},
        {"Study", NativeWorkspaceTab::study, "subjectCardButton", {}, "subjectCardButton", 0, "Biology HL"},
        {"Study",
         NativeWorkspaceTab::study,
         "subjectCardButton",
         {"subjectCardButton"},
         "paperRowButton",
         0,
         "Paper 2"},
        {"Study",
         NativeWorkspaceTab::study,
         "subjectCardButton",
         {"subjectCardButton", "paperRowButton"},
         "practiceModeButton",
         0,
         "One question"},
        {"Study",
         NativeWorkspaceTab::study,
         "subjectCardButton",
         {"subjectCardButton", "paperRowButton"},
         "testModeButton",
         0,
         "Exam conditions"},
        {"Your week", NativeWorkspaceTab::week, "completedHeader", {}, "completedHeader", 0, "Completed"},
        {"Profile", NativeWorkspaceTab::profile, "studyPlansRow", {}, "studyPlansRow", 0, "Study plans"},
        {"Study plans",
         NativeWorkspaceTab::profile,
         "studyPlansRow",
         {"studyPlansRow"},
         "planHeaderButton",
         0,
         "Biology IA"},
    };
    QString shownPage;
    std::unique_ptr<NativeStudentFeaturesView> view;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.page) + " " + row.control);
        const QString pageKey = QString::fromLatin1(row.page) + QString::number(row.steps.size());
        if (pageKey != shownPage || !row.steps.empty()) {
            view.reset();
            view = showTab(row.tab, row.ready);
            for (const char* step : row.steps) ASSERT_NO_FATAL_FAILURE(clickThrough(view.get(), {step}));
            shownPage = pageKey;
        }
        QWidget* control = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (control = visible(view.get(), row.control, row.index)) != nullptr; }));
        EXPECT_EQ(accessibleName(control), QString::fromUtf8(row.name));
        // No control of the page, or of its sheet, is without a name.
        for (QWidget* other : view->findChildren<QWidget*>()) {
            if (!other->isVisible() || !(other->focusPolicy() & Qt::TabFocus) || !other->isEnabled())
                continue;
            if (qobject_cast<QScrollArea*>(other)) continue;
            EXPECT_FALSE(accessibleName(other).trimmed().isEmpty())
                << other->metaObject()->className() << " " << other->objectName().toStdString();
        }
    }
}

// Records every control the focus passes through while `act` runs and the page settles on
// `settled`.
QStringList focusTrail(const std::function<void()>& act, const std::function<bool()>& settled) {
    QStringList trail;
    const auto connection = QObject::connect(
        qApp, &QApplication::focusChanged, qApp,
        [&](QWidget*, QWidget* now) { trail << (now ? now->objectName() : QStringLiteral("<none>")); });
    act();
    const bool done = waitUntil(settled);
    testsupport::settle();
    QObject::disconnect(connection);
    EXPECT_TRUE(done) << trail.join(u' ').toStdString();
    return trail;
}

TEST_F(FocusTrail, ARebuildNeverHandsTheFocusToAnotherControlOnTheWay) {
    const struct {
        const char* page;
        NativeWorkspaceTab tab;
        const char* control;
        std::vector<const char*> steps;
    } rows[] = {
        {"CAS outcome", NativeWorkspaceTab::toolsCAS, "outcome2Button", {}},
        {"CAS strand", NativeWorkspaceTab::toolsCAS, "activityStrandButton", {}},
        {"Your week", NativeWorkspaceTab::week, "completedHeader", {}},
        {"Study plans", NativeWorkspaceTab::profile, "planHeaderButton", {"studyPlansRow"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        auto view = showTab(row.tab, row.steps.empty() ? row.control : row.steps.front());
        for (const char* step : row.steps) ASSERT_NO_FATAL_FAILURE(clickThrough(view.get(), {step}));
        QWidget* control = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (control = visible(view.get(), row.control)) != nullptr; }));
        ASSERT_TRUE(testsupport::focusWhenShown(control));
        const QPointer<QWidget> old = control;
        const QStringList trail =
            focusTrail([&] { QTest::keyClick(control, Qt::Key_Space); },
                       [&] {
                           // The same control changed in place, or its new copy.
                           QWidget* now = QApplication::focusWidget();
                           return now && now->objectName() == QLatin1String(row.control);
                       });
        for (const QString& name : trail) {
            // A place holder, or no focus for a moment, is no control a screen reader would name.
            EXPECT_TRUE(name == QLatin1String(row.control) || name == QStringLiteral("focusMark") ||
                        name == QStringLiteral("<none>"))
                << trail.join(u' ').toStdString();
        }
        EXPECT_EQ(BrandFocusRing::target(), QApplication::focusWidget());
        testsupport::saveScreenshot(*view, QStringLiteral("rebuilt-") +
                                               QString::fromLatin1(row.page).replace(u' ', u'-'));
    }
}

// A study plan opens and closes in place: its header keeps the focus through Space by the X server.
TEST_F(FocusTrail, AStudyPlanOpensInPlaceAndItsHeaderKeepsTheFocus) {
    auto view = showTab(NativeWorkspaceTab::profile, "studyPlansRow");
    ASSERT_NO_FATAL_FAILURE(clickThrough(view.get(), {"studyPlansRow"}));
    QPointer<QWidget> header;
    ASSERT_TRUE(waitUntil([&] { return (header = visible(view.get(), "planHeaderButton")) != nullptr; }));
    testsupport::settle();
    ASSERT_TRUE(testsupport::focusWhenShown(header));
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open);
        testsupport::x11::pressChord({0x20});
        ASSERT_TRUE(waitUntil([&] { return (visible(view.get(), "planSteps") != nullptr) == open; }));
        testsupport::settle();
        ASSERT_TRUE(header) << "the header was rebuilt";
        EXPECT_EQ(QApplication::focusWidget(), header.data()) << focusName().toStdString();
        EXPECT_EQ(BrandFocusRing::target(), header.data());
    }
}

// Week's actions take one press while they work: a second Return, a click or the bus's press
// meanwhile sends nothing, and the focus stays on the action, shown busy.
TEST_F(FocusTrail, WeeksActionsKeepTheFocusAndDropPressesWhileTheyWork) {
    auto opener = std::make_unique<testsupport::FakeDesktopOpener>();
    testsupport::FakeDesktopOpener* handed = opener.get();
    platform::Services::instance().setDesktopOpener(std::move(opener));
    const QString calendarPath = QStringLiteral("/api/native/plan-calendar");
    const QString weekPath = QStringLiteral("/api/native/week");
    auto view = showTab(NativeWorkspaceTab::week, "addPlanDatesRow", QSize(1366, 708));
    auto* page = view->findChild<NativeWeekPage*>();
    ASSERT_NE(page, nullptr);

    // "Add plan dates", twice by Return through the X server while the dates load.
    const auto dates = gate();
    service().enqueue("GET", calendarPath,
                      ScriptedReply::json(200, R"({"events": [{"id": "e", "date": "2026-12-16", "kind": "k",
                          "title": "Essay due", "subject": "biology"}]})")
                          .heldBy(dates));
    QPointer<QWidget> planDates = visible(view.get(), "addPlanDatesRow");
    ASSERT_TRUE(testsupport::focusWhenShown(planDates));
    testsupport::x11::pressChord({testsupport::x11::keyReturn});
    ASSERT_TRUE(waitUntil([&] { return dates->isWaiting(); }));
    // The second Return must have reached the row while the dates still load.
    ASSERT_TRUE(testsupport::x11::pressChordOn(planDates, {testsupport::x11::keyReturn}));
    testsupport::settle();
    ASSERT_TRUE(planDates) << "the pressed row went away while it worked";
    EXPECT_EQ(QApplication::focusWidget(), planDates.data()) << focusName().toStdString();
    EXPECT_TRUE(BrandKeyboard::isBusy(planDates));
    EXPECT_EQ(accessibleName(planDates), QStringLiteral("Adding plan dates…"));
    EXPECT_EQ(BrandFocusRing::target(), planDates.data());
    QTest::mouseClick(planDates, Qt::LeftButton);
    testsupport::saveScreenshot(*view, QStringLiteral("week-plan-dates-busy-1366"));
    dates->release();
    ASSERT_TRUE(waitUntil([&] { return !page->model().busy() && page->model().calendarNote(); }));
    testsupport::settle();
    EXPECT_EQ(count("GET", calendarPath), 1u);
    EXPECT_EQ(handed->opened.size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), planDates.data()) << focusName().toStdString();
    EXPECT_FALSE(BrandKeyboard::isBusy(planDates));
    EXPECT_EQ(accessibleName(planDates), QStringLiteral("Add plan dates"));

    // The sheet closed by its own Cancel goes once that key has been handled, and the focus goes
    // back to the row that opened it.
    QPointer<QWidget> addRow = visible(view.get(), "addGoalRow");
    {
        testsupport::DeletedInOwnEvent deletions;
        ASSERT_TRUE(testsupport::focusWhenShown(addRow));
        QTest::keyClick(addRow, Qt::Key_Space);
        QPushButton* cancel = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] { return (cancel = visible<QPushButton>(view.get(), "cancelButton")) != nullptr; }));
        ASSERT_TRUE(testsupport::focusWhenShown(cancel));
        // Through the X server, so the key reaches the button as Qt delivers any event.
        testsupport::x11::pressChord({0x20});
        ASSERT_TRUE(
            waitUntil([&] { return !page->model().showingAdd() && !visible(view.get(), "addGoalSheet"); }));
        testsupport::settle();
        EXPECT_TRUE(deletions.deleted().isEmpty()) << deletions.deleted().join(u';').toStdString();
        EXPECT_EQ(QApplication::focusWidget(), addRow.data()) << focusName().toStdString();
    }

    // "Add": Return twice on the sheet's button while the goal saves.
    ASSERT_TRUE(testsupport::focusWhenShown(addRow));
    QTest::keyClick(addRow, Qt::Key_Space);
    QLineEdit* title = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (title = visible<QLineEdit>(view.get(), "titleField")) != nullptr; }));
    ASSERT_TRUE(testsupport::focusWhenShown(title));
    QTest::keyClicks(title, QStringLiteral("Revise notes"));
    QPointer<QPushButton> add = visible<QPushButton>(view.get(), "addButton");
    ASSERT_TRUE(testsupport::focusWhenShown(add));
    const auto saved = gate();
    service().enqueue("POST", weekPath, ScriptedReply::json(200, weekAnswer).heldBy(saved));
    testsupport::x11::pressChord({testsupport::x11::keyReturn});
    ASSERT_TRUE(waitUntil([&] { return saved->isWaiting(); }));
    ASSERT_TRUE(testsupport::x11::pressChordOn(add, {testsupport::x11::keyReturn}));
    testsupport::settle();
    ASSERT_TRUE(add);
    EXPECT_EQ(QApplication::focusWidget(), add.data()) << focusName().toStdString();
    EXPECT_TRUE(BrandKeyboard::isBusy(add));
    EXPECT_EQ(add->text(), QStringLiteral("Adding\u2026"));
    saved->release();
    ASSERT_TRUE(waitUntil([&] { return !page->model().busy(); }));
    testsupport::settle();
    EXPECT_EQ(count("POST", weekPath), 1u);
    platform::Services::instance().setDesktopOpener(nullptr);
}

// A goal ticked by keys moves to Completed: the focus follows it (onto the Completed header while
// that list is folded, onto the goal's own row once it shows), never to another goal or nowhere,
// and the rows that stay are the same controls as before.
TEST_F(FocusTrail, WeeksGoalRowsStayAndTheFocusFollowsATickedGoal) {
    const QString weekPath = QStringLiteral("/api/native/week");
    QByteArray ticked = weekAnswer;
    ticked.replace(R"("title": "Goal 1", "subject": "biology", "date": "2026-12-15", "done": false)",
                   R"("title": "Goal 1", "subject": "biology", "date": "2026-12-15", "done": true)");
    ticked.replace(R"("done": 2, "pct": 25)", R"("done": 3, "pct": 38)");
    ASSERT_NE(ticked, weekAnswer);
    auto view = showTab(NativeWorkspaceTab::week, "addPlanDatesRow", QSize(1366, 708));
    auto* page = view->findChild<NativeWeekPage*>();
    ASSERT_NE(page, nullptr);
    auto goalRow = [&](const char* name, const char* id) -> QWidget* {
        for (QWidget* row : view->findChildren<QWidget*>(QString::fromLatin1(name)))
            if (row->isVisible() && row->property("goalId").toString() == QLatin1String(id)) return row;
        return nullptr;
    };
    QPointer<QWidget> stays = goalRow("goalRow", "g2");
    QPointer<QWidget> header = visible(view.get(), "completedHeader");
    ASSERT_TRUE(stays && header);
    testsupport::DeletedInOwnEvent deletions;

    // Space through the X server on the goal's row, once the answer holds `answer`; then where the
    // focus must be.
    struct Step {
        const char* name;
        std::function<QWidget*()> from;
        QByteArray answer;
        std::function<QWidget*()> focusOn;
    };
    const std::vector<Step> steps{
        {"ticked, Completed folded", [&] { return goalRow("goalRow", "g1"); }, ticked,
         [&] { return header.data(); }},
        {"Completed unfolded", [&] { return header.data(); }, {}, [&] { return header.data(); }},
        {"unticked from Completed", [&] { return goalRow("completedGoalRow", "g1"); }, weekAnswer,
         [&] { return goalRow("goalRow", "g1"); }},
        {"ticked again, Completed shown", [&] { return goalRow("goalRow", "g1"); }, ticked,
         [&] { return goalRow("completedGoalRow", "g1"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        QWidget* from = step.from();
        ASSERT_NE(from, nullptr);
        ASSERT_TRUE(testsupport::focusWhenShown(from));
        const size_t patches = count("PATCH", weekPath);
        if (!step.answer.isEmpty()) service().enqueue("PATCH", weekPath, ScriptedReply::json(200, step.answer));
        testsupport::x11::pressChord({0x20});
        if (!step.answer.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return count("PATCH", weekPath) == patches + 1 && !page->model().busy(); }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return goalRow("completedGoalRow", "g1") != nullptr; }));
        }
        testsupport::settle();
        QWidget* expected = step.focusOn();
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), expected) << focusName().toStdString();
        EXPECT_TRUE(expected->isVisible());
        EXPECT_EQ(BrandFocusRing::target(), expected);
        ASSERT_TRUE(stays) << "a goal that did not move lost its row";
        EXPECT_EQ(goalRow("goalRow", "g2"), stays.data());
        ASSERT_TRUE(header) << "the Completed header was rebuilt";
    }
    EXPECT_GT(deletions.deliveries(), 0);
    EXPECT_TRUE(deletions.deleted().isEmpty()) << deletions.deleted().join(u';').toStdString();
}

// A week whose goals TWIN-1, TWIN-2 and TWIN-3 share one id ("twin") beside Other, all on one day;
// `done` names the titles finished.
QByteArray twinsWeek(const QStringList& done) {
    QStringList goals;
    for (const QString& title : {QStringLiteral("TWIN-3"), QStringLiteral("TWIN-1"), QStringLiteral("TWIN-2"),
                                 QStringLiteral("Other")}) {
        const QString id =
            title.startsWith(QLatin1String("TWIN")) ? QStringLiteral("twin") : QStringLiteral("other");
        goals << QStringLiteral(R"({"id": "%1", "title": "%2", "subject": "biology", "date": "2026-12-16",
                  "done": %3, "source": "user"})")
                     .arg(id, title, done.contains(title) ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return QStringLiteral(R"({"week": {"weekStart": "2026-12-14", "weekEnd": "2026-12-20", "total": 4,
      "done": %1, "pct": %2, "goals": [%3]}, "subjects": ["biology"]})")
        .arg(done.size())
        .arg(done.size() * 25)
        .arg(goals.join(u','))
        .toUtf8();
}

// Goals that share an id, ticked and unticked by Space through the X server with Completed open:
// the focus follows the goal acted on to the row that shows it in its new list, by its place among
// the goals of its id, as the rows are kept; never to its twin or to another goal.
TEST_F(FocusTrail, WeeksTwinGoalsKeepTheFocusOnTheGoalActedOn) {
    const QString weekPath = QStringLiteral("/api/native/week");
    const struct Case {
        const char* name;
        QStringList doneBefore;
        const char* from;  // the row pressed: its list and the title it shows
        const char* fromTitle;
        QStringList doneAfter;
        const char* lands;  // the row that must hold the focus after: its list and what it shows
        int landsAt;        // its place among that list's rows of the day, top to bottom
    } cases[] = {
        // The issue's two: TWIN-2 ticked, then TWIN-3 unticked.
        {"TWIN-2 ticked", {"TWIN-3"}, "goalRow", "TWIN-2", {"TWIN-3", "TWIN-2"}, "completedGoalRow", 1},
        {"TWIN-3 unticked", {"TWIN-3", "TWIN-2"}, "completedGoalRow", "TWIN-3", {"TWIN-2"}, "goalRow", 0},
        // The first open twin lands second among the completed ones, and the first completed
        // twin second among the open ones: its place in the list it left is not its place now.
        {"TWIN-1 ticked", {"TWIN-3"}, "goalRow", "TWIN-1", {"TWIN-3", "TWIN-1"}, "completedGoalRow", 1},
        {"TWIN-1 unticked", {"TWIN-1"}, "completedGoalRow", "TWIN-1", {}, "goalRow", 1},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(step.name);
        service().on("GET", weekPath, ScriptedReply::json(200, twinsWeek(step.doneBefore)));
        auto view = showTab(NativeWorkspaceTab::week, "addPlanDatesRow", QSize(1366, 708));
        auto* page = view->findChild<NativeWeekPage*>();
        ASSERT_NE(page, nullptr);
        // The rows of one list that show, top to bottom.
        const auto rows = [&](const char* name) {
            QList<QWidget*> shown;
            for (QWidget* row : view->findChildren<QWidget*>(QString::fromLatin1(name)))
                if (row->isVisible()) shown << row;
            std::sort(shown.begin(), shown.end(), [&](QWidget* one, QWidget* other) {
                return one->mapTo(view.get(), QPoint()).y() < other->mapTo(view.get(), QPoint()).y();
            });
            return shown;
        };
        const auto titleOf = [](QWidget* row) {
            auto* label = row ? row->findChild<QLabel*>(QStringLiteral("goalTitleLabel")) : nullptr;
            return label ? label->text() : QStringLiteral("<none>");
        };
        // The row of list `name` that shows `title`, as the lists stand now.
        const auto rowShowing = [&](const char* name, const char* title) -> QWidget* {
            for (QWidget* row : rows(name))
                if (titleOf(row) == QLatin1String(title)) return row;
            return nullptr;
        };
        // Space on a control once the page has no work running (its lists are laid out again as
        // work ends).
        const auto pressSpace = [&](const std::function<QWidget*()>& find, const char* what) {
            return testsupport::x11::pressSpaceWhenShown(find, [&] { return !page->model().busy(); }) << what;
        };

        // Completed opened by its header.
        ASSERT_TRUE(
            pressSpace([&] { return visible(view.get(), "completedHeader"); }, "Completed"));
        ASSERT_TRUE(waitUntil([&] { return rows("completedGoalRow").size() == step.doneBefore.size(); }));
        testsupport::settle();

        ASSERT_NE(rowShowing(step.from, step.fromTitle), nullptr) << step.fromTitle;
        const size_t patches = count("PATCH", weekPath);
        service().enqueue("PATCH", weekPath, ScriptedReply::json(200, twinsWeek(step.doneAfter)));
        ASSERT_TRUE(
            pressSpace([&] { return rowShowing(step.from, step.fromTitle); }, step.fromTitle));
        ASSERT_TRUE(waitUntil([&] {
            return count("PATCH", weekPath) == patches + 1 && !page->model().busy() &&
                   rows("completedGoalRow").size() == step.doneAfter.size();
        }));
        testsupport::settle();
        const QJsonObject sent = lastBody("PATCH", weekPath);
        EXPECT_EQ(sent.value(QStringLiteral("goalId")).toString().toStdString(), "twin");
        EXPECT_EQ(sent.value(QStringLiteral("title")).toString().toStdString(), step.fromTitle);

        const QList<QWidget*> landing = rows(step.lands);
        ASSERT_GT(landing.size(), step.landsAt);
        QWidget* expected = landing[step.landsAt];
        EXPECT_EQ(titleOf(expected).toStdString(), step.fromTitle);
        QWidget* focused = QApplication::focusWidget();
        EXPECT_EQ(focused, expected) << focusName().toStdString() << " showing "
                                     << titleOf(focused).toStdString();
        EXPECT_EQ(accessibleName(focused).toStdString(), step.fromTitle);
        EXPECT_EQ(BrandFocusRing::target(), expected);
        view.reset();
        testsupport::settle();
    }
}

// Today's correction sheet closed by its own keys through the X server: it goes once the key has
// been handled, and the focus goes back to the button that opened it.
TEST_F(FocusTrail, TodaysCorrectionSheetGoesAfterItsOwnKey) {
    const struct {
        const char* name;
        const char* control;  // that has the focus when the key comes
        quint32 key;
    } closings[] = {
        {"Cancel by Space", "cancelCorrectionButton", 0x20},
        {"Cancel by Return", "cancelCorrectionButton", testsupport::x11::keyReturn},
        {"Escape in the note", "correctionEditor", testsupport::x11::keyEscape},
    };
    auto view = showTab(NativeWorkspaceTab::today, "notRightButton", QSize(1366, 708));
    for (const auto& closing : closings) {
        SCOPED_TRACE(closing.name);
        testsupport::DeletedInOwnEvent deletions;
        QWidget* opener = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (opener = visible(view.get(), "notRightButton")) != nullptr; }));
        ASSERT_TRUE(testsupport::focusWhenShown(opener));
        testsupport::x11::pressChord({0x20});
        QWidget* control = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (control = visible(view.get(), closing.control)) != nullptr; }));
        ASSERT_TRUE(testsupport::focusWhenShown(control));
        testsupport::x11::pressChord({closing.key});
        ASSERT_TRUE(waitUntil([&] { return visible(view.get(), "correctionSheet") == nullptr; }));
        testsupport::settle();
        EXPECT_GT(deletions.deliveries(), 0);
        EXPECT_TRUE(deletions.deleted().isEmpty()) << deletions.deleted().join(u';').toStdString();
        EXPECT_EQ(QApplication::focusWidget(), visible(view.get(), "notRightButton")) << focusName().toStdString();
    }
}

// To-do's ceremony closed by its own DONE through the X server: the sheet and the page go once the
// key has been handled, and Today comes with the focus on one of its controls.
TEST_F(FocusTrail, TodosCeremonyGoesAfterItsOwnKey) {
    NativeTodoContext todo;
    todo.taskId = QStringLiteral("task-1");
    todo.missionDecisionId = QStringLiteral("md-1");
    todo.contextId = QStringLiteral("ctx-1");
    todo.title = QStringLiteral("Lab report");
    m_navigation.setTodo(todo);
    m_navigation.setActiveWorkContext(decodedContext(workContext()));
    service().on("POST", completePath, ScriptedReply::json(200, completionAnswer(true)));
    auto view = showTab(NativeWorkspaceTab::todo, "markDoneButton", QSize(1366, 708));
    testsupport::DeletedInOwnEvent deletions;
    QWidget* markDone = visible(view.get(), "markDoneButton");
    ASSERT_TRUE(testsupport::focusWhenShown(markDone));
    testsupport::x11::pressChord({0x20});
    QWidget* done = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (done = visible(view.get(), "doneButton")) != nullptr; }));
    ASSERT_TRUE(testsupport::focusWhenShown(done));
    testsupport::x11::pressChord({0x20});
    ASSERT_TRUE(waitUntil([&] {
        return m_navigation.selection() == NativeWorkspaceTab::today && !visible(view.get(), "doneButton");
    }));
    testsupport::settle();
    EXPECT_GT(deletions.deliveries(), 0);
    EXPECT_TRUE(deletions.deleted().isEmpty()) << deletions.deleted().join(u';').toStdString();
}

}  // namespace
