// The workspace pages as assistive technology reads them, through the pages' real widgets and
// their QAccessible interfaces: every control the keyboard reaches has a name, repeated
// controls say what they act on, a text with "&" is read as it shows, ticks are check boxes with
// their state, and Tab goes through a page in the order it reads.
#include "app/NativeStudentFeaturesView.h"
#include "dashboard/DashboardPageKit.h"
#include "profile/NativeRemindersPage.h"
#include "platform/Services.h"

#include "FakeFilePicker.h"
#include "FocusWhenShown.h"
#include "Screenshot.h"
#include "WorkspaceFixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace {

using namespace workspacetest;

// gtest prints a std::string as plain text, so the comparisons below go through here to make a
// mismatch readable.
std::string text(const QString& value) {
    return value.toStdString();
}

// The Progress page's cards are checked against these numbers: targetTotal 20 and currentTotal 15
// must come out as "TARGET, 15/20, 5 points away". The same bytes are reused inside the bootstrap
// reply, so an edit here changes both routes.
const QByteArray overview = R"({
  "stats": {"reviewsCompleted": 4, "subjectsCovered": 2, "averageScorePct": 71, "planCompletionPct": 40,
            "tasksDone": 3, "tasksTotal": 5},
  "scoreHistory": [{"date": "2026-10-10", "pct": 60}, {"date": "2026-11-05", "pct": 72}],
  "cas": {"source": "ready", "status": "on_track", "completedExperiences": 6, "learningOutcomesCovered": 5,
          "learningOutcomesTotal": 7, "interviewsCompleted": 1, "interviewsTotal": 3},
  "activePlan": {"subject": "biology", "essayType": "IA", "deadline": "2027-03-20", "targetTotal": 20,
                 "currentTotal": 15, "tasksDone": 1, "tasksTotal": 3}})";

// The totals must stay in step with the goals listed: three goals with only g2 done give total 3,
// done 1 and pct 33, which the first status card reads as "THIS WEEK, 1/3, 2 left".
const QByteArray week = R"({"weekStart": "2026-12-14", "weekEnd": "2026-12-20", "total": 3, "done": 1,
  "pct": 33, "goals": [
   {"id": "g1", "title": "Outline essay", "subject": "biology", "date": "2026-12-15", "done": false, "source": "user"},
   {"id": "g2", "title": "Lab write-up", "subject": "biology", "date": "2026-12-16", "done": true, "source": "plan"},
   {"id": "g3", "title": "Past paper 2", "subject": "history", "date": "2026-12-17", "done": false, "source": "user"}]})";

// One subject with two reviews, so that there is a change to show: 18 of 24 now against 14 of 24
// before is a totalChange of 4, and 75 percent against 58.
const QByteArray reviewProgress = R"({"subjects": [{"subject": "biology", "level": "HL",
  "latest": {"id": "r2", "date": "2026-12-01", "totalScore": 18, "totalMax": 24, "pct": 75}, "totalChange": 4,
  "improved": [{"name": "Analysis", "fromScore": 3, "toScore": 5, "scoreMax": 6, "change": 2}],
  "regressed": [], "unchanged": [{"name": "Language", "fromScore": 4, "toScore": 4, "scoreMax": 6, "change": 0}],
  "history": [{"id": "r2", "date": "2026-12-01", "totalScore": 18, "totalMax": 24, "pct": 75},
              {"id": "r1", "date": "2026-10-10", "totalScore": 14, "totalMax": 24, "pct": 58}]}]})";

// Three chosen subjects, two with "&" in their names.
const QByteArray missionPreferences = R"({"preferences": {"availableTimeMinutes": 45,
  "challengeLevel": "balanced", "recommendationStyle": "balanced", "subjectConfidence": {"biology": "confident"}},
  "subjects": ["biology", "english_ll", "sehs"]})";
const QByteArray workPreferences =
    R"({"preferences": {"version": 1, "taskSteps": "smaller", "focus": "standard",
  "estimate": "estimate", "breaks": "suggest", "textSpacing": "standard", "motion": "system",
  "updatedAt": "2026-12-01T10:00:00Z"}})";

// One record of each of two kinds, matching the counts in the state: one assignment, one message,
// and none of the rest.
const QByteArray inbox = R"({"state": {"connection": "connected", "source": "ManageBac",
  "macOnline": true, "phonePaired": false, "lastSyncAt": "2026-12-14T08:00:00Z",
  "counts": {"assignment": 1, "message": 1, "grade": 0, "submission": 0, "deadline": 0}},
  "records": [
   {"id": "a1", "kind": "assignment", "source": "portal", "updatedAt": "2026-12-01T10:00:00Z",
    "title": "Lab report", "subject": "Chemistry", "detail": "Hand in the method.", "status": "open"},
   {"id": "m1", "kind": "message", "source": "portal", "updatedAt": "2026-12-02T10:00:00Z", "status": "unread",
    "title": "Bring your lab book", "detail": "Short."}]})";

// Two running projects: each has its own "Mark ended".
const QByteArray projects = R"({"projects": [
  {"id": "p1", "title": "Garden & compost club", "strands": ["service", "creativity"], "stage": "action",
   "start_date": "2026-02-12"},
  {"id": "p2", "title": "Robotics league", "strands": ["activity"], "stage": "planning",
   "start_date": "2026-11-01"}]})";

// A single subject with a single paper, so the steps that press the first card and then the first
// paper row can only end up at this paper.
const QByteArray catalog = R"({"subjects": [
  {"id": "bio", "label": "Biology HL", "papers": [
    {"paper": "paper2", "levels": ["SL", "HL"], "style": "written", "durationMin": 90, "totalMarks": 72,
     "blurb": "Data-based and extended-response questions."}]}]})";

// Worth 3 marks, as the mark scheme below has a max of 3 and three points.
const QByteArray writtenQuestion =
    R"({"questionId": "q-7", "subject": "bio", "paper": "paper2", "level": "SL",
  "style": "written", "commandTerm": "Explain", "marks": 3, "topic": "Cell respiration",
  "prompt": "Explain how the structure of the mitochondrion is adapted to its function.", "difficulty": 2,
  "markSchemeToken": "tok"})";

// With selfAssess set, the student ticks the points; the mark scheme test expects these three
// texts, in this order, as the names of its check boxes.
const QByteArray markScheme = R"({"selfAssess": true, "max": 3, "markPoints": [
  "Aerobic respiration takes place in the mitochondria.", "It releases energy from glucose.",
  "The energy is stored as ATP."]})";

const QByteArray draftReview = R"({"reviewId": "rev-1", "documentText": "My essay.", "criteria": [
  {"name": "Knowledge", "score": 3, "score_max": 6, "verdict": "developing",
   "finding": "The argument names the theory.", "suggestion": "Tie each claim to the case study."}]})";

// A widget without an accessible interface gives an empty name, so it fails the name checks with a
// message instead of crashing the test.
QString accessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// Class, object name and accessible name in quotes, so a failure tells which of several similar
// widgets is meant even when its name is empty.
QString describe(QWidget* widget) {
    return QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName() +
           QStringLiteral(" \"") + accessibleName(widget) + u'"';
}

// Whether the keyboard stops at `widget` (a control that hands its focus on is named there).
bool reachable(QWidget* widget) {
    // Testing the TabFocus bit also accepts StrongFocus and WheelFocus, which contain it. Scroll
    // areas are left out because they only scroll their content; a QPlainTextEdit is not a
    // QScrollArea, so text editors still count.
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
           !widget->focusProxy() && !qobject_cast<QScrollArea*>(widget);
}

// A page in one of its states: shown once `first` shows, then led by `open` to where `ready` shows.
struct PageCase {
    // Names the row in failure traces and screenshot files, and is the key that page() looks up,
    // so it must be unique in the table.
    const char* name;
    NativeWorkspaceTab tab;
    const char* first;
    // Gets the whole view rather than the page, since a step may open a sheet and go on inside it.
    std::function<void(QWidget*)> open;
    const char* ready;
};

// Each test gets a scripted service that answers the pages' requests with the data above, a fake
// file picker and a fixed locale. A test takes a row of pages(), has open() lead the view to that
// state, and then inspects the widgets that scope() or controls() return.
class AccessiblePages : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // Text formatted with the default locale must not depend on the machine the test runs on.
        // The setting is process-wide, so TearDown puts it back to the C locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        auto picker = std::make_unique<testsupport::FakeFilePicker>();
        // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
        // Services owns the picker from then on, and m_picker only borrows it to script its
        // answers.
        m_picker = picker.get();
        platform::Services::instance().setFilePicker(std::move(picker));
        // The "&" is deliberate: once this file is chosen, the button that shows its name must
        // read "R&D essay.pdf" and must not turn the "&" into a shortcut key.
        m_pdf = m_folder.filePath(QStringLiteral("R&D essay.pdf"));
        QFile file(m_pdf);
        // A fatal failure here makes gtest skip the test body, so no test runs without the file;
        // TearDown still runs.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4 draft");
        file.close();

        // Every scripted reply is a JSON body with status 200, so the pages are seen in their
        // loaded states and not in their error states.
        const auto answer = [this](const char* method, const char* path, const QByteArray& body) {
            service().on(method, QString::fromLatin1(path), ScriptedReply::json(200, body));
        };
        answer("GET", "/api/native/me",
               R"({"user": {"id": "u-1", "email": "mai.linh@school.org", "username": "mai_linh"}})");
        // Put together from the same pieces that the single endpoints below return, so a page
        // shows the same data whichever request it reads from.
        answer("GET", "/api/native/bootstrap/progress",
               R"({"overview": )" + overview + R"(, "week": {"week": )" + week +
                   R"(, "subjects": ["biology", "history"]}, "reviewProgress": )" + reviewProgress + "}");
        answer("GET", "/api/dashboard/student-overview", overview);
        answer("GET", "/api/native/review-progress", reviewProgress);
        answer("GET", "/api/native/week", R"({"week": )" + week + R"(, "subjects": ["biology", "history"]})");
        answer("GET", "/api/native/reminders", R"({"reminders": [], "subjects": [
               {"id": "biology", "label": "Biology"}, {"id": "history", "label": "History"}]})");
        answer("GET", "/api/native/mission-preferences", missionPreferences);
        answer("GET", "/api/accessibility/preferences", workPreferences);
        answer("GET", "/api/native/dispatch", inbox);
        answer("GET", "/api/cas/projects", projects);
        answer("GET", "/api/native/study/catalog", catalog);
        answer("POST", "/api/exam/question", writtenQuestion);
        answer("POST", "/api/exam/grade", markScheme);
        answer("GET", "/api/native/subjects", R"({"subjects": ["biology", "history"]})");
        answer("POST", "/api/feedback", draftReview);
        answer("GET", "/api/native/profile-workspace", R"({"reviews": [], "plans": [{"id": "p1",
               "subject": "biology", "level": "hl", "plan": {"essayType": "IA", "deadline": "2027-02-01",
               "targetTotal": 20, "currentTotal": 15, "intensity": "steady", "schedule": []}}]})");
        answer("GET", "/api/native/work-days", R"({"days": [1, 3]})");
        // The length of 5 is what the guess field's name, "5-letter term", is checked against.
        answer("GET", "/api/native/games/lexory", R"({"date": "2026-12-14", "puzzleNumber": 12, "length": 5,
               "category": "Biology", "hint": "The powerhouse", "guesses": [], "status": "playing",
               "usedHint": false, "maxGuesses": 6})");
    }
    // Undoes the process-wide settings, the picker and the locale, before the base fixture takes
    // down its own. After this m_picker must not be used.
    void TearDown() override {
        platform::Services::instance().setFilePicker(nullptr);
        QLocale::setDefault(QLocale::c());
        WorkspaceTest::TearDown();
    }

    // The selection is made before the view is built, so the view comes up on the wanted tab. The
    // checks are EXPECT and not ASSERT because gtest's ASSERT macros return without a value and
    // cannot stand in a function that returns one; after a failed wait the view is still returned.
    std::unique_ptr<NativeStudentFeaturesView> showTab(NativeWorkspaceTab tab, const char* ready) {
        m_navigation.setSelection(tab);
        m_navigation.setShowing(true);
        auto view =
            std::make_unique<NativeStudentFeaturesView>(m_navigation, NativeStudentFeaturesCallbacks{});
        // The smallest size the view allows is the tightest layout, where controls are most likely
        // to wrap or need scrolling.
        view->resize(view->minimumSize());
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Keyboard focus belongs to the active window, so without this and the wait below
        // focusWidget() could be null and the key presses in the tests would lead nowhere.
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        EXPECT_TRUE(waitUntil([&] { return shown(view.get(), ready) != nullptr; })) << ready;
        testsupport::settle();
        return view;
    }
    // Finds the index-th widget of that object name among those visible and enabled, or null when
    // there are too few. It returns at once without waiting, so callers put it inside waitUntil
    // when the widget may still be on its way.
    static QWidget* shown(QWidget* root, const char* name, int index = 0) {
        for (QWidget* found : root->findChildren<QWidget*>(QString::fromLatin1(name))) {
            // The index counts down only for widgets that pass the first two tests, because &&
            // stops early. With index 1 and a hidden widget followed by two shown ones, the hidden
            // one is skipped, the first shown one takes the index to 0, and the second is
            // returned.
            if (found->isVisible() && found->isEnabled() && index-- == 0) return found;
        }
        return nullptr;
    }
    // Presses each control in turn with the keyboard, as the student would.
    static void press(QWidget* root, std::initializer_list<const char*> steps) {
        // An ASSERT that fails in here returns from press() alone, not from its caller; the
        // caller's own wait for the next widget then reports a failure as well.
        for (const char* step : steps) {
            QWidget* control = nullptr;
            // A step's control may appear only as a result of the step before, so each one is
            // waited for and looked up afresh.
            ASSERT_TRUE(waitUntil([&] { return (control = shown(root, step)) != nullptr; })) << step;
            ASSERT_TRUE(testsupport::focusWhenShown(control));
            QTest::keyClick(control, Qt::Key_Space);
            testsupport::settle();
        }
    }

    // The table of page states that most tests loop over. A new page or state added here is
    // covered by all of those loops, and the steps shared by several rows are built up from the
    // small functions below.
    std::vector<PageCase> pages() {
        const auto none = [](QWidget*) {};
        // Four presses lead from the subject cards to a question: subject, paper, practice mode,
        // then the request that the scripted question answers.
        const auto question = [](QWidget* view) {
            press(view, {"subjectCardButton", "paperRowButton", "practiceModeButton", "getQuestionButton"});
        };
        // Goes on from the question: waits for the answer editor, types an answer and submits it,
        // which brings up the mark scheme. The lambdas capture one another by copy, so they stay
        // valid once pages() has returned.
        const auto selfAssess = [question](QWidget* view) {
            question(view);
            QWidget* editor = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (editor = shown(view, "answerEditor")) != nullptr; }));
            ASSERT_TRUE(testsupport::focusWhenShown(editor));
            QTest::keyClicks(editor, QStringLiteral("Respiration releases energy as ATP."));
            press(view, {"submitButton"});
        };
        // The picker's answer is set before the press that asks for a file. The function captures
        // the fixture, so its row must not outlive the test.
        const auto chosen = [this](QWidget* view) {
            m_picker->answer(m_pdf);
            press(view, {"choosePDFButton"});
        };
        const auto reviewed = [chosen](QWidget* view) {
            chosen(view);
            press(view, {"reviewButton"});  // once the file is in, Review draft is enabled
        };
        // Each row gives name, tab, first, open and ready. Where open does nothing, first and
        // ready may still differ, and then both widgets have to show before the page is inspected.
        // Several rows share a tab and differ only in how far the steps lead.
        return {
            {"Progress", NativeWorkspaceTab::dashboard, "focusPanel", none, "statusCard"},
            {"Your week", NativeWorkspaceTab::week, "addGoalRow", none, "goalRow"},
            {"Add goal", NativeWorkspaceTab::week, "addGoalRow",
             [](QWidget* view) { press(view, {"addGoalRow"}); }, "titleField"},
            {"Reminders", NativeWorkspaceTab::reminders, "titleField", none, "remindTimeField"},
            {"Your IB", NativeWorkspaceTab::yourIB, "ledgerPanel", none, "ledgerPanel"},
            {"Draft progress", NativeWorkspaceTab::progress, "progressCard", none, "progressCard"},
            {"Inbox", NativeWorkspaceTab::toolsInbox, "recordRowButton", none, "recordRowButton"},
            {"CAS log", NativeWorkspaceTab::toolsCAS, "sentenceEditor", none, "sentenceEditor"},
            {"CAS project", NativeWorkspaceTab::toolsCASProject, "projectCard", none, "markEndedButton"},
            {"End project", NativeWorkspaceTab::toolsCASProject, "markEndedButton",
             [](QWidget* view) { press(view, {"markEndedButton"}); }, "confirmEndButton"},
            {"New project", NativeWorkspaceTab::toolsCASProject, "newProjectButton",
             [](QWidget* view) { press(view, {"newProjectButton"}); }, "projectNameField"},
            {"Study subjects", NativeWorkspaceTab::study, "subjectCardButton", none, "subjectCardButton"},
            {"Study test setup", NativeWorkspaceTab::study, "subjectCardButton",
             [](QWidget* view) { press(view, {"subjectCardButton", "paperRowButton", "testModeButton"}); },
             "startTestButton"},
            {"Study question", NativeWorkspaceTab::study, "subjectCardButton", question, "answerEditor"},
            {"Study mark scheme", NativeWorkspaceTab::study, "subjectCardButton", selfAssess,
             "markPoint0Button"},
            {"Draft setup", NativeWorkspaceTab::draftEditor, "choosePDFButton", none, "subjectPicker"},
            {"Draft chosen", NativeWorkspaceTab::draftEditor, "choosePDFButton", chosen, "reviewButton"},
            {"Draft editor", NativeWorkspaceTab::draftEditor, "choosePDFButton", reviewed,
             "documentTextEditor"},
            {"Lexory", NativeWorkspaceTab::lexory, "guessField", none, "guessField"},
            {"Profile", NativeWorkspaceTab::profile, "studyPlansRow", none, "studyPlansRow"},
            {"Account", NativeWorkspaceTab::account, "usernameField", none, "photoButton"},
            {"Customization", NativeWorkspaceTab::customization, "subjectChip", none, "resetWorkButton"},
            {"Settings", NativeWorkspaceTab::settings, "deleteAccountButton", none, "deleteAccountButton"},
        };
    }
    // Returns a copy, because pages() builds a new vector on each call and a reference into it
    // would dangle.
    [[nodiscard]] PageCase page(const std::string& name) {
        for (PageCase& row : pages()) {
            if (name == row.name) return row;
        }
        // An unknown name is recorded as a failure and the first row is handed back, as the
        // function must return something; the test goes on but is already failed.
        ADD_FAILURE() << "no page " << name;
        return pages().front();
    }
    // The page as `row` asks for it.
    std::unique_ptr<NativeStudentFeaturesView> open(const PageCase& row) {
        // Two waits frame the steps: showTab() waits for the widget the steps start from, and the
        // wait below for the one they lead to. If a step fails on the way, the second wait fails
        // too and names the widget that never came.
        auto view = showTab(row.tab, row.first);
        row.open(view.get());
        EXPECT_TRUE(waitUntil([&] { return shown(view.get(), row.ready) != nullptr; })) << row.ready;
        testsupport::settle();
        return view;
    }
    // What the keyboard works in: the sheet open over the page, or the page.
    static QWidget* scope(NativeStudentFeaturesView& view) {
        // With a sheet open, the controls of the page behind it are left out, so they count
        // neither as duplicates nor as stops of the Tab order.
        QWidget* sheet = shown(&view, "sheet");
        return sheet ? sheet : view.page();
    }
    // The controls of the page that the keyboard reaches, in the order of the widget tree.
    static std::vector<QWidget*> controls(NativeStudentFeaturesView& view) {
        // Tree order need not be the Tab order; the test of the reading order therefore presses
        // Tab and does not use this list.
        std::vector<QWidget*> found;
        for (QWidget* widget : scope(view)->findChildren<QWidget*>()) {
            if (reachable(widget)) found.push_back(widget);
        }
        return found;
    }

    // Borrowed from Services, and valid only between SetUp and TearDown.
    testsupport::FakeFilePicker* m_picker = nullptr;
    // Holds the draft file; QTemporaryDir removes the folder with its content when the fixture is
    // destroyed.
    QTemporaryDir m_folder;
    QString m_pdf;
};

// Goes through every page state and gathers the names of its reachable controls in a map, where a
// second entry under one name is a failure. The visible plain-text labels are then compared with
// their own text.
TEST_F(AccessiblePages, EveryControlHasANameOfItsOwnAndEveryTextReadsAsItShows) {
    for (const PageCase& row : pages()) {
        SCOPED_TRACE(row.name);
        auto view = open(row);
        // Spaces become dashes for the file name, so "Your week" is saved as "named-Your-week".
        testsupport::saveScreenshot(
            *view, QStringLiteral("named-") + QString::fromLatin1(row.name).replace(u' ', u'-'));
        // A new map for each page: two pages may use the same name, two controls of one page may
        // not.
        std::map<QString, QWidget*> named;
        for (QWidget* control : controls(*view)) {
            // Trimmed, so a name made only of spaces counts as missing.
            const QString name = accessibleName(control).trimmed();
            EXPECT_FALSE(name.isEmpty()) << describe(control).toStdString();
            // Already reported above; putting it in the map would report a second nameless control
            // as a duplicate too.
            if (name.isEmpty()) continue;
            // Two controls of one name leave the student guessing which one acts on what.
            const auto [at, added] = named.emplace(name, control);
            // emplace() leaves an existing entry alone, so `at` is the first control of that name
            // and the message can show both.
            EXPECT_TRUE(added) << describe(control).toStdString() << " and "
                               << describe(at->second).toStdString();
        }
        // A text is read as it shows: an "&" is a character, not a keyboard hint.
        for (QLabel* label : scope(*view)->findChildren<QLabel*>()) {
            // Only labels set to PlainText are compared. In other formats the text may hold
            // markup, so what is read may rightly differ from text(); a QLabel left at its
            // default, AutoText, is skipped as well.
            if (!label->isVisible() || label->textFormat() != Qt::PlainText || label->text().isEmpty())
                continue;
            EXPECT_EQ(text(accessibleName(label)), text(label->text())) << describe(label).toStdString();
        }
    }
}

// Where `widget` stands, in the content of the scroll area it is in (so scrolling changes nothing)
// or else in its window; `frame` tells which.
QRect placeOf(QWidget* widget, QWidget** frame) {
    // The window is the fallback. The walk up the parents stops at the nearest scroll area whose
    // content holds the widget, so with nested areas the innermost one counts.
    QWidget* reference = widget->window();
    for (QWidget* step = widget->parentWidget(); step; step = step->parentWidget()) {
        // Asking whether the content widget is an ancestor leaves out parts of the area that do
        // not scroll with it, such as its scroll bars.
        if (auto* area = qobject_cast<QScrollArea*>(step);
            area && area->widget() && area->widget()->isAncestorOf(widget)) {
            reference = area->widget();
            break;
        }
    }
    *frame = reference;
    // mapTo() needs an ancestor of the widget as its target, which both the content widget and the
    // window are.
    return {widget->mapTo(reference, QPoint(0, 0)), widget->size()};
}

// Whether going from `from` to `to` reads backwards: `to` stands wholly above, or wholly to the
// left on the same line.
bool backwards(const QRect& from, const QRect& to) {
    // On the same line means that the vertical extents overlap by at least one pixel row. From y
    // 10 to 39 and to y 20 to 49 overlap, so only left and right decide: a `to` ending at x 49
    // before a `from` starting at x 100 reads backwards.
    const bool sameLine = to.top() <= from.bottom() && from.top() <= to.bottom();
    // Both comparisons are strict and use whole edges, so rectangles that overlap, or controls
    // nested in one another, do not count as backwards.
    return to.bottom() < from.top() || (sameLine && to.right() < from.left());
}

// Presses Tab through each page, records the controls that take the focus, and checks that no step
// between neighbours reads backwards.
TEST_F(AccessiblePages, TabGoesThroughEachPageInTheOrderItReads) {
    for (const PageCase& row : pages()) {
        SCOPED_TRACE(row.name);
        auto view = open(row);
        // Into the page as Tab from the container's header goes, or round the sheet that holds Tab.
        QWidget* within = scope(*view);
        // With a sheet open, the walk starts from whatever has the focus now, which may be in the
        // middle of the sheet; the rotation further down allows for that.
        QWidget* at = QApplication::focusWidget();
        if (within == view->page()) {
            // The header's button lies outside the page, so one Tab from it lands on the page's
            // first stop.
            QWidget* header = shown(view.get(), "backToAppButton");
            ASSERT_NE(header, nullptr);
            ASSERT_TRUE(testsupport::focusWhenShown(header));
            QTest::keyClick(header, Qt::Key_Tab);
            at = QApplication::focusWidget();
        }
        std::vector<QWidget*> order;
        bool round = false;
        // Ends when the focus leaves the page or sheet, when nothing has it, or when a control
        // comes up again. The limit of 200 stops keeps a faulty focus chain from running on
        // without end.
        while (at && within->isAncestorOf(at) && order.size() < 200) {
            // Coming back to a control already visited means that Tab goes in a circle, as it does
            // in a sheet that holds it.
            if (std::find(order.begin(), order.end(), at) != order.end()) {
                round = true;
                break;
            }
            order.push_back(at);
            QTest::keyClick(at, Qt::Key_Tab);
            testsupport::settle();
            at = QApplication::focusWidget();
        }
        // With fewer than two stops there would be no step to check, and the loop below would pass
        // without having tested anything.
        ASSERT_GE(order.size(), 2u);
        // A round starts where its reading starts: at the control nothing stands before.
        if (round) {
            // One control sorts before another when going from the second to the first reads
            // backwards, so the minimum is the one standing first. If the walk began at C and went
            // C, A, B, the rotation makes it A, B, C, and the jump from the end back to the start
            // is not taken for an error.
            const auto top = std::min_element(order.begin(), order.end(), [](QWidget* a, QWidget* b) {
                QWidget* frame = nullptr;
                return backwards(placeOf(b, &frame), placeOf(a, &frame));
            });
            std::rotate(order.begin(), top, order.end());
        }
        for (size_t i = 1; i < order.size(); ++i) {
            QWidget* fromFrame = nullptr;
            QWidget* toFrame = nullptr;
            const QRect from = placeOf(order[i - 1], &fromFrame);
            const QRect to = placeOf(order[i], &toFrame);
            // The two places are measured in different coordinates, one perhaps in a scroll area's
            // content and the other in the window, so comparing them would say nothing.
            if (fromFrame != toFrame) continue;
            EXPECT_FALSE(backwards(from, to))
                << describe(order[i - 1]).toStdString() << " then " << describe(order[i]).toStdString();
        }
    }
}

// The text a button shows for its `text()`: "&&" is one "&", a lone "&" marks a shortcut key.
QString shownButtonText(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the "&" and takes the character after it as it is: "R&&D" gives "R&D" and "&Save"
        // gives "Save". An "&" at the very end has nothing after it and is kept.
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

// Spells out the exact name expected of chosen controls, where the first test asks only that there
// is one and that it is unique.
TEST_F(AccessiblePages, FieldsAndRepeatedControlsAreNamedFromWhatTheyShow) {
    // The names follow from the scripted data: two running projects give two "Mark ended" buttons
    // told apart by title, and the two status cards come from the week and the active plan. The
    // index counts shown widgets of that object name from 0.
    const struct {
        const char* page;
        const char* control;
        int index;
        const char* name;
    } rows[] = {
        {"Reminders", "titleField", 0, "What do you want to remember?"},
        {"Reminders", "dueDateField", 0, "Due date"},
        {"Reminders", "remindTimeField", 0, "Reminder time"},
        {"Account", "usernameField", 0, "Username"},
        {"New project", "projectNameField", 0, "Project name"},
        {"Add goal", "titleField", 0, "What needs doing?"},
        {"Lexory", "guessField", 0, "5-letter term"},
        {"Draft chosen", "choosePDFButton", 0, "R&D essay.pdf"},
        {"CAS project", "markEndedButton", 0, "Mark ended: Garden & compost club"},
        {"CAS project", "markEndedButton", 1, "Mark ended: Robotics league"},
        {"End project", "confirmEndButton", 0, "Mark ended: Garden & compost club"},
        {"Progress", "focusLink", 0, "Open draft editor"},
        {"Progress", "statusCard", 0, "THIS WEEK, 1/3, 2 left"},
        {"Progress", "statusCard", 1, "TARGET, 15/20, 5 points away"},
        {"Draft progress", "progressCard", 0, "Biology · HL"},
        {"Customization", "subjectChip", 6, "English A: Lang & Lit"},
        {"Customization", "subjectChip", 20, "Sports, Exercise & Health Science"},
    };
    // Each row opens its page anew, so no row depends on what an earlier one did.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.page) + " " + row.control + " " + std::to_string(row.index));
        auto view = open(page(row.page));
        QWidget* control = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (control = shown(view.get(), row.control, row.index)) != nullptr; }));
        EXPECT_EQ(text(accessibleName(control)), row.name);
        // A button shows what it is named, and an "&" in it makes no shortcut key.
        if (auto* button = qobject_cast<QAbstractButton*>(control); button && !button->text().isEmpty()) {
            // The button may show less than its name says but must show the beginning of it: one
            // showing just "Mark ended" fits "Mark ended: Robotics league". What is seen and what
            // is read then start with the same words.
            EXPECT_TRUE(QString::fromUtf8(row.name).startsWith(shownButtonText(button->text())))
                << button->text().toStdString();
            // mnemonic() gives an empty sequence for "&&" and a shortcut such as Alt+D for a lone
            // "&" before a letter, so this fails when a title was put on the button without
            // doubling its "&".
            EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << button->text().toStdString();
        }
    }
}

// Checks that each confidence option is named by its own text and the subject, as in "Struggling:
// Biology"; without the subject, the options of the three subjects would all read the same.
TEST_F(AccessiblePages, ConfidenceOptionsNameTheSubjectTheyRate) {
    auto view = open(page("Customization"));
    QStringList rows;
    for (QWidget* selector : view->page()->findChildren<QWidget*>(QStringLiteral("preferenceSelector"))) {
        const QString title = accessibleName(selector);
        const auto options = selector->findChildren<QAbstractButton*>(QStringLiteral("optionButton"));
        // Picks the confidence selectors out of all the preference selectors by their first
        // option. The count is tested first, so options[0] is not touched on an empty list.
        if (options.size() != 3 || options[0]->text() != QStringLiteral("Struggling")) continue;
        rows << title;
        for (QAbstractButton* option : options)
            EXPECT_EQ(text(accessibleName(option)),
                      text(shownButtonText(option->text()) + QStringLiteral(": ") + title));
    }
    // Comparing the joined titles checks their number, order and text at once, and it fails if the
    // filter above matched nothing, in which case the loop would have checked no option at all.
    EXPECT_EQ(text(rows.join(u'|')), "Biology|English A: Lang & Lit|Sports, Exercise & Health Science");
}

// Presses the ticks by keyboard and, after each press, reads role, state and name through the
// accessible interface, so what is tested is what a screen reader is told.
TEST_F(AccessiblePages, MarkSchemeTicksAreCheckBoxesThatSayWhetherTheyAreTicked) {
    auto view = open(page("Study mark scheme"));
    // The same texts as the markPoints in the scripted mark scheme, in the same order.
    const QStringList points{QStringLiteral("Aerobic respiration takes place in the mitochondria."),
                             QStringLiteral("It releases energy from glucose."),
                             QStringLiteral("The energy is stored as ATP.")};
    // The tick the student sees: a tick rebuilds the view, whose old rows go a turn later.
    const auto tick = [&](int index) {
        // Looks the button up on every call, because a pointer kept from before a press may belong
        // to a row that is about to go.
        return shown(view.get(), QStringLiteral("markPoint%1Button").arg(index).toLatin1().constData());
    };
    // False both for an unticked point and for a missing one, so the wait below tests tick()
    // separately to tell the two apart.
    const auto ticked = [&](int index) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(tick(index));
        return face && face->state().checked;
    };
    // Ticked in turn by the keyboard, then the first unticked again.
    const struct {
        // The point to press, or -1 to check the state the page opens in.
        int press;
        // What all three should read afterwards. Point 1 is ticked, then point 0 beside it, then
        // point 1 is pressed again and only point 0 stays, which shows that a press changes its
        // own point and leaves the others.
        std::vector<bool> after;
    } steps[] = {
        {-1, {false, false, false}},
        {1, {false, true, false}},
        {0, {true, true, false}},
        {1, {true, false, false}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.press);
        if (step.press >= 0) {
            QWidget* control = tick(step.press);
            ASSERT_NE(control, nullptr);
            ASSERT_TRUE(testsupport::focusWhenShown(control));
            QTest::keyClick(control, Qt::Key_Space);
            // The pressed tick shows its new state at once; the page draws the view again from
            // its model a turn later, and that view is the one read here and pressed next.
            testsupport::settle();
        }
        // All three points must be there with the expected states in the same pass; while the view
        // is being rebuilt, one may be missing or still show its old state.
        ASSERT_TRUE(waitUntil([&] {
            for (int i = 0; i < 3; ++i) {
                if (!tick(i) || ticked(i) != step.after[size_t(i)]) return false;
            }
            return true;
        }));
        for (int i = 0; i < 3; ++i) {
            // Asked for anew after the wait, so that it belongs to the view now shown.
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(tick(i));
            ASSERT_NE(face, nullptr);
            EXPECT_EQ(face->role(), QAccessible::CheckBox);
            EXPECT_TRUE(face->state().checkable);
            EXPECT_EQ(text(face->text(QAccessible::Name)), text(points[i]));
        }
    }
}

// NoRole stands for a widget without an interface, and since it is in no list of expected roles,
// such a widget fails the check.
QAccessible::Role roleOf(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->role() : QAccessible::NoRole;
}

// The label that names `field` (a caption whose buddy it is), if there is one.
QLabel* captionOf(QWidget* root, QWidget* field) {
    // The buddy link is set on the label and QWidget has no way back from the field, so the labels
    // have to be searched. The first match is returned.
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->buddy() == field) return label;
    }
    return nullptr;
}

// A combo box should be read as its label with the choice as its value. If the name were the
// choice itself, the student would hear what is chosen but not what for.
TEST_F(AccessiblePages, EveryComboBoxIsNamedFromItsLabelAndGivesItsChoiceAsItsValue) {
    int combos = 0;
    for (const PageCase& row : pages()) {
        SCOPED_TRACE(row.name);
        auto view = open(row);
        for (QComboBox* combo : scope(*view)->findChildren<QComboBox*>()) {
            // Combo boxes that are disabled but visible are checked too, unlike in the tests that
            // use controls().
            if (!combo->isVisible()) continue;
            ++combos;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(combo);
            ASSERT_NE(face, nullptr);
            const QString name = face->text(QAccessible::Name);
            EXPECT_EQ(face->role(), QAccessible::ComboBox) << describe(combo).toStdString();
            EXPECT_EQ(text(face->text(QAccessible::Value)), text(combo->currentText()));
            EXPECT_NE(text(name), text(combo->currentText())) << describe(combo).toStdString();
            // The caption shown above it, or the label it carries where none shows.
            QLabel* caption = captionOf(scope(*view), combo);
            // With no caption on the page, the accessible name set on the combo box itself serves
            // as its label, so an empty result means that neither was given.
            const QString label = caption ? caption->text() : combo->accessibleName();
            EXPECT_FALSE(label.isEmpty()) << describe(combo).toStdString() << " has no label";
            // Compared in lower case, since a caption may be styled in capitals while the name is
            // read in normal case.
            EXPECT_EQ(text(name.toLower()), text(label.toLower())) << describe(combo).toStdString();
        }
    }
    EXPECT_GE(combos, 3);  // the reminder's subject, the new goal's and the draft's
}

// Finds the groups by role and parent instead of by object name, so a new group on any page is
// checked without a change here.
TEST_F(AccessiblePages, TabIntoAGroupOfOptionsLandsOnTheCheckedOne) {
    int groups = 0;
    for (const PageCase& row : pages()) {
        SCOPED_TRACE(row.name);
        auto view = open(row);
        // The options of a group share their parent and read as radio buttons.
        std::map<QWidget*, std::vector<QAbstractButton*>> grouped;
        for (QAbstractButton* button : scope(*view)->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && roleOf(button) == QAccessible::RadioButton)
                grouped[button->parentWidget()].push_back(button);
        }
        for (const auto& [parent, options] : grouped) {
            ++groups;
            std::vector<QAbstractButton*> stops;
            // Counts the options whose focus policy lets Tab stop on them. There must be exactly
            // one, the checked one, so that a group takes a single Tab and the student lands on
            // the current choice.
            for (QAbstractButton* option : options) {
                if (option->focusPolicy() & Qt::TabFocus) stops.push_back(option);
            }
            ASSERT_EQ(stops.size(), 1u) << describe(options.front()).toStdString();
            EXPECT_TRUE(stops.front()->isChecked()) << describe(stops.front()).toStdString();
            // Tab from the control before the group, as the student comes to it.
            QWidget* before = stops.front()->previousInFocusChain();
            while (before && !(reachable(before) && before != stops.front())) before = before->previousInFocusChain();
            // The walk back passed over whatever the keyboard does not stop at, such as hidden
            // widgets and the options that are no Tab stops, and arrived at the stop from which
            // Tab enters the group.
            ASSERT_NE(before, nullptr);
            ASSERT_TRUE(testsupport::focusWhenShown(before));
            QTest::keyClick(before, Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), stops.front())
                << describe(QApplication::focusWidget()).toStdString();
        }
    }
    EXPECT_GE(groups, 6);  // importance, the draft's and the study's levels, a test's questions and time,
                           // the customization options
}

// Where the test above sees each group only as its page opens, this one changes the choice and
// checks that the Tab stop moves with it.
TEST_F(AccessiblePages, ImportanceLandsOnTheChosenOptionWhicheverItIs) {
    auto view = open(page("Reminders"));
    auto* reminders = view->findChild<NativeRemindersPage*>();
    ASSERT_NE(reminders, nullptr);
    // The control just before the importance options in the Tab order, from which every round
    // starts.
    QWidget* subject = shown(view.get(), "subjectPicker");
    ASSERT_NE(subject, nullptr);
    // As the page opens ("Normal"), then as the student's earlier choice left it.
    for (const char* chosen : {"normal", "high", "low"}) {
        SCOPED_TRACE(chosen);
        // Set through the model and not by a click, so the option gets checked without ever having
        // had the focus; settling lets the page follow the model before it is read.
        reminders->model().setImportance(QString::fromLatin1(chosen));
        testsupport::settle();
        // The object name is built from the value, so "high" looks for "highImportanceButton". It
        // is looked up in each round, after the page has settled.
        auto* option = view->findChild<QAbstractButton*>(QString::fromLatin1(chosen) + QStringLiteral("ImportanceButton"));
        ASSERT_NE(option, nullptr);
        ASSERT_TRUE(option->isChecked());
        ASSERT_TRUE(testsupport::focusWhenShown(subject));
        QTest::keyClick(subject, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), option) << describe(QApplication::focusWidget()).toStdString();
        // One more Tab leaves the group for the due date.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Had the unchosen options been Tab stops as well, this press would land on one of them
        // and not on the due date.
        EXPECT_EQ(text(QApplication::focusWidget()->objectName()), "dueDateField");
    }
}

// Every control the keyboard reaches must have one of the roles listed, so a custom row that takes
// the focus but reads as a plain pane or as text fails here.
TEST_F(AccessiblePages, RowsAndCardsThatActOnReturnAndSpaceAreButtons) {
    const QList<QAccessible::Role> controlRoles{QAccessible::Button,      QAccessible::CheckBox,
                                            QAccessible::RadioButton, QAccessible::ComboBox,
                                            QAccessible::EditableText, QAccessible::SpinBox,
                                            QAccessible::Link,        QAccessible::ButtonMenu};
    int rows = 0;
    for (const PageCase& row : pages()) {
        SCOPED_TRACE(row.name);
        auto view = open(row);
        for (QWidget* control : controls(*view)) {
            EXPECT_TRUE(controlRoles.contains(roleOf(control)))
                << describe(control).toStdString() << " reads as role " << int(roleOf(control));
            // Tap areas are custom widgets, so their role and press action are checked further
            // than those of the standard controls.
            if (auto* area = qobject_cast<DashboardTapArea*>(control)) {
                ++rows;
                // A goal row says whether it is done: a check box.
                EXPECT_EQ(roleOf(control), area->isCheckable() ? QAccessible::CheckBox : QAccessible::Button)
                    << describe(control).toStdString();
                // Pressed through the bus as through the keyboard.
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
                // Fatal, because the next line goes through this pointer. What is checked is that
                // the press action is on offer; it is not carried out here.
                ASSERT_NE(face->actionInterface(), nullptr);
                EXPECT_TRUE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            }
        }
    }
    // Keeps the test from passing without having met any tap areas, for example after a change of
    // their class.
    EXPECT_GE(rows, 5);
}

}  // namespace
