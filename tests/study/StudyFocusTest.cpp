/*
 * Checks where the keyboard focus goes on the study, quick practice and word game pages as a
 * student works through them by keys. Each test scripts the service's replies first, shows a page
 * in a small active window, presses keys and waits for the focus to settle. Gates hold chosen
 * replies back, so the page can be examined, or pressed again, while it is loading or marking.
 * Some tests send key events straight to the focused widget; others send them through the X
 * server, so that they reach whatever really has the focus. The fixture's waits matter: a key
 * pressed before the window is active or the page is built would test nothing.
 */
#include "study/NativeLexoryPage.h"
#include "study/NativePracticePage.h"
#include "study/NativeStudyPage.h"

#include "brand/BrandFocusRing.h"
#include "brand/BrandKeyboard.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "BusyFocus.h"
#include "FileDialogByKeys.h"
#include "FocusWhenShown.h"
#include "Screenshot.h"
#include "StudyTestSupport.h"
#include "X11TestDisplay.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace studytest;
using testsupport::focusName;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

// One written paper at one level, so choosing the first subject and paper leads straight to a
// question answered in the text editor.
const QByteArray focusCatalogJson = R"({"subjects": [{"id": "bio", "label": "Biology", "papers": [
  {"paper": "paper2", "levels": ["HL"], "style": "written", "durationMin": 90, "totalMarks": 72,
   "blurb": "Data-based questions."}]}]})";

const QByteArray focusQuestionJson = R"({"questionId": "w1", "subject": "bio", "paper": "paper2",
  "level": "HL", "style": "written", "commandTerm": "Explain", "marks": 3, "topic": "Cells",
  "prompt": "Explain how mitochondria supply a cell with energy.", "difficulty": 2, "markSchemeToken": "t"})";

// Two subjects, and two papers at two levels in the first, so that landing on the first card or
// row can be told from landing on another.
const QByteArray twoSubjectsJson = R"({"subjects": [
  {"id": "bio", "label": "Biology", "papers": [
    {"paper": "paper1", "levels": ["HL", "SL"], "style": "mcq", "durationMin": 60, "totalMarks": 40,
     "blurb": "Multiple choice."},
    {"paper": "paper2", "levels": ["HL", "SL"], "style": "written", "durationMin": 90, "totalMarks": 72,
     "blurb": "Data-based questions."}]},
  {"id": "chem", "label": "Chemistry", "papers": [
    {"paper": "paper1", "levels": ["SL"], "style": "mcq", "durationMin": 45, "totalMarks": 30,
     "blurb": "Multiple choice."}]}]})";

const QByteArray mcqCatalogJson = R"({"subjects": [{"id": "bio", "label": "Biology", "papers": [
  {"paper": "paper1", "levels": ["HL"], "style": "mcq", "durationMin": 60, "totalMarks": 40,
   "blurb": "Multiple choice."}]}]})";

// The id sets apart the successive questions of one test, so the second reply is a new question
// and not a repeat of the first.
QByteArray mcqQuestionJson(const char* id) {
    return QByteArray(R"({"questionId": ")") + id + R"(", "subject": "bio", "paper": "paper1",
  "level": "HL", "style": "mcq", "commandTerm": "Identify", "marks": 1, "topic": "Enzymes",
  "prompt": "Which factor denatures an enzyme?", "difficulty": 1,
  "options": ["Low temperature", "High temperature", "Substrate"], "markSchemeToken": "t"})";
}

// True when the whole widget lies inside the visible part of the scroll area; being partly
// scrolled out counts as false. A page that is not a scroll area, a null widget and a hidden one
// also give false. The widget must be inside the viewport, since mapTo converts to the coordinates
// of an ancestor.
bool inViewport(QWidget& page, QWidget* widget) {
    auto* scroll = qobject_cast<QScrollArea*>(&page);
    if (!scroll || !widget || !widget->isVisible()) return false;
    const QRect area(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
    return scroll->viewport()->rect().contains(area);
}

// On a real X server with a window manager, where keyboard focus is real.
class StudyFocus : public StudyTest {
protected:
    static void SetUpTestSuite() {
        // Under another Qt platform, such as offscreen, the window manager and key handling these
        // tests rely on would be missing, so the suite stops here.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(testsupport::x11::ensureWindowManager());
    }
    // The focus on `control` as the student's Tab puts it there, once they could press it: shown
    // in the active window, the page's pending work done (`pageIsIdle`, when given).
    [[nodiscard]] static ::testing::AssertionResult focus(QWidget* control,
                                                          const std::function<bool()>& pageIsIdle = {}) {
        return testsupport::focusWhenShown(control, pageIsIdle);
    }
    // The page shown and active, on the first paper of the first subject in practice mode.
    static void showPractice(NativeStudyPage& page) {
        page.resize(820, 500);
        page.show();
        ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page.winId())));
        // Subjects and papers are chosen by index from the catalog, so it has to be loaded first.
        // The choices go straight to the model, as this part of the path is not what the callers
        // test.
        ASSERT_TRUE(waitUntil([&] { return page.model().catalog().has_value(); }));
        page.model().chooseSubject(0);
        page.model().choosePaper(0);
        page.model().chooseMode(StudyMode::practice);
    }
    // The `index`th control of that name on the page.
    static QWidget* control(QWidget& page, const QString& name, qsizetype index = 0) {
        // Returns null while there are too few controls of that name, which lets the tests poll
        // this call until the page has built the one they want.
        const auto found = page.findChildren<QWidget*>(name);
        return index < found.size() ? found.at(index) : nullptr;
    }
    // A member of the fixture, so it outlives the pages, which are locals of the tests and are
    // constructed with it.
    NativeWorkspaceNavigation navigation;
};

// Each step chosen with Space: the control pressed (its name and place among those of that
// name), and the control of the new step the focus goes to.
struct StepCase {
    const char* pressed;
    qsizetype index;
    const char* focusedAfter;
};

TEST_F(StudyFocus, AfterEachChoiceTheFocusIsOnTheFirstControlOfTheNewStep) {
    service().on("GET", "/api/native/study/catalog", ScriptedReply::json(200, twoSubjectsJson));
    NativeStudyPage page(navigation);
    page.resize(820, 500);
    page.show();
    ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page.winId())));
    // Waiting for the second card means both subjects are built before the focus is first placed.
    ASSERT_TRUE(waitUntil([&] { return control(page, QStringLiteral("subjectCardButton"), 1); }));
    testsupport::settle();
    // The rows form one walk and depend on their order: each starts on the step where the previous
    // one ended. Subject leads to papers, back to subjects, to papers again, then to the setup of
    // the second paper and back to the papers.
    const StepCase steps[] = {
        {"subjectCardButton", 0, "paperRowButton"},    // Biology: its first paper
        {"changeSubjectButton", 0, "subjectCardButton"},
        {"subjectCardButton", 0, "paperRowButton"},
        {"paperRowButton", 1, "levelSLButton"},        // Paper 2: its setup's first control, the chosen level
        {"changePaperButton", 0, "paperRowButton"},
    };
    for (const StepCase& step : steps) {
        SCOPED_TRACE(step.pressed);
        QWidget* pressed = control(page, QString::fromLatin1(step.pressed), step.index);
        ASSERT_NE(pressed, nullptr);
        ASSERT_TRUE(focus(pressed));
        QTest::keyClick(pressed, Qt::Key_Space);
        // The name alone is not enough: the wait also requires that no focusMark widget is left on
        // the page, so the checks below see the final focus.
        ASSERT_TRUE(waitUntil([&] {
            return focusName() == QLatin1String(step.focusedAfter) && !page.findChild<QWidget*>("focusMark");
        })) << focusName().toStdString();
        testsupport::settle();
        // Cards and rows share a name with their siblings, so the widget itself is compared with
        // the first of that name.
        EXPECT_EQ(QApplication::focusWidget(), control(page, QString::fromLatin1(step.focusedAfter)));
        EXPECT_EQ(BrandFocusRing::target(), QApplication::focusWidget());
        // In a window 500 pixels high the new control may start out of view; it must have been
        // scrolled in completely.
        EXPECT_TRUE(inViewport(page, QApplication::focusWidget()));
        testsupport::saveScreenshot(page, QStringLiteral("study-step-") + QLatin1String(step.focusedAfter));
    }
}

TEST_F(StudyFocus, TryAgainKeepsTheFocusWhileItLoadsThenHandsItToTheNewTryAgainOrTheFirstSubject) {
    const auto held = gate();
    const QByteArray failed = R"({"message": "The service is resting."})";
    const QString path = QStringLiteral("/api/native/study/catalog");
    // The three loads take these in order: a failure, a failure held back so the busy button can
    // be examined, then a success.
    service().enqueue("GET", path, ScriptedReply::json(500, failed));
    service().enqueue("GET", path, ScriptedReply::json(500, failed).heldBy(held));
    service().enqueue("GET", path, ScriptedReply::json(200, twoSubjectsJson));
    NativeStudyPage page(navigation);
    page.resize(820, 500);
    page.show();
    ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page.winId())));
    // Clears itself when the button is deleted. The new button has the same name, so this is how
    // the test tells them apart.
    QPointer<QWidget> retry;
    ASSERT_TRUE(waitUntil([&] {
        retry = control(page, QStringLiteral("stateActionButton"));
        return retry && retry->isVisible();
    }));
    testsupport::settle();
    ASSERT_TRUE(focus(retry));
    // The helper uses fatal assertions, which leave only the helper itself; the wrapper makes this
    // test stop as well.
    ASSERT_NO_FATAL_FAILURE(
        testsupport::pressAndExpectTheFocusStaysWhileItRuns(retry, *held, [&] { return count("GET", path); }));
    EXPECT_TRUE(BrandKeyboard::isBusy(retry));
    // Still one failure so far, as the second load is waiting at the gate, so there is no count of
    // tries to show yet.
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("triesLabel")), nullptr);

    held->release();
    // Waits until the old button is gone and the focus has reached an enabled one of the same
    // name; without the first condition the old button could satisfy the rest.
    ASSERT_TRUE(waitUntil([&] {
        return !retry && focusName() == QStringLiteral("stateActionButton") &&
               QApplication::focusWidget()->isEnabled() && !page.findChild<QWidget*>("focusMark");
    })) << focusName().toStdString();
    testsupport::settle();
    QWidget* again = QApplication::focusWidget();
    EXPECT_EQ(again->objectName(), QStringLiteral("stateActionButton"));
    EXPECT_TRUE(inViewport(page, again));
    // It says so: the first failure did not.
    auto* tries = page.findChild<QLabel*>(QStringLiteral("triesLabel"));
    ASSERT_NE(tries, nullptr);
    EXPECT_TRUE(tries->isVisible());
    // Two tries: the load when the page opened and the one started by the press.
    EXPECT_EQ(tries->text(), QStringLiteral("Still unavailable after 2 tries."));
    testsupport::saveScreenshot(page, QStringLiteral("study-retry-failed-again"));
    // A second Space tries again; it never leaves the page through Back.
    QTest::keyClick(again, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return focusName() == QStringLiteral("subjectCardButton"); }))
        << focusName().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), control(page, QStringLiteral("subjectCardButton")));
    // One request for the opening load and one for each of the two retries; nothing was sent
    // twice.
    EXPECT_EQ(count("GET", path), 3u);
}

TEST_F(StudyFocus, AfterSubmitTheFocusIsOnTheFirstMarkSchemePoint) {
    service().on("GET", "/api/native/study/catalog", ScriptedReply::json(200, focusCatalogJson));
    service().on("POST", "/api/exam/question", ScriptedReply::json(200, focusQuestionJson));
    const auto held = gate();
    // The self-assessment flag and the list of points lead the page to the view where the student
    // ticks points, instead of to a finished score.
    service().on("POST", "/api/exam/grade",
                 ScriptedReply::json(200, R"({"selfAssess": true, "max": 3, "markPoints": [
                   "Aerobic respiration takes place in the mitochondria.",
                   "It releases energy from glucose.", "The energy is stored as ATP."]})")
                     .heldBy(held));
    NativeStudyPage page(navigation);
    ASSERT_NO_FATAL_FAILURE(showPractice(page));
    page.model().getQuestionPressed();
    // Nothing in the test moves the focus here: the page itself has to put it in the editor once
    // the question is shown.
    ASSERT_TRUE(waitUntil([&] {
        const auto* editor = page.findChild<QPlainTextEdit*>(QStringLiteral("answerEditor"));
        return editor && editor->isVisible() && QApplication::focusWidget() == editor;
    }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Respiration releases energy as ATP."));
    auto* submit = page.findChild<QPushButton*>(QStringLiteral("submitButton"));
    // The button cannot be pressed until the typed answer has enabled it.
    ASSERT_TRUE(waitUntil([&] { return submit->isEnabled(); }));
    ASSERT_TRUE(focus(submit));
    // Submit keeps the focus while it marks, and says so.
    ASSERT_NO_FATAL_FAILURE(testsupport::pressAndExpectTheFocusStaysWhileItRuns(
        submit, *held, [&] { return count("POST", QStringLiteral("/api/exam/grade")); }));
    EXPECT_EQ(submit->text(), QStringLiteral("Marking…"));
    EXPECT_TRUE(BrandKeyboard::isBusy(submit));
    held->release();
    // The view does not exist until the held reply has arrived, so finding it shows that marking
    // is over.
    ASSERT_TRUE(waitUntil([&] { return page.findChild<QWidget*>(QStringLiteral("selfAssessView")); }));
    testsupport::settle();

    QWidget* first = page.findChild<QWidget*>(QStringLiteral("markPoint0Button"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), first);
    EXPECT_EQ(BrandFocusRing::target(), first);
    testsupport::saveScreenshot(page, QStringLiteral("study-self-assess-focus"));
    // Space ticks it: the student marks from the top, and "See result" is still ahead.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // Index 0 is the point whose button had the focus. The phase checked next stays at
    // self-assessment, because ticking a point must not submit the result.
    ASSERT_TRUE(waitUntil([&] { return page.model().checkedPoints().contains(0); }));
    EXPECT_EQ(page.model().phase(), StudyPhase::selfAssess);
}

// The key the student presses on the focused control, as the keyboard would send it.
void press(Qt::Key key) {
    // There must be a receiver for the key; without a focused widget this reports a failure
    // instead of sending the event to a null pointer.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), key);
}

// Return pressed twice on the focused control, as a quick hand does, while the question it asks
// for waits at `held`: the second press reaches nothing, so the page stays shown (`tab`) and
// Back is not pressed. Then the question comes and the focus goes to its first answer,
// `firstAnswer`. Use with ASSERT_NO_FATAL_FAILURE.
void returnTwiceWhileTheQuestionLoads(testsupport::ReplyGate& held, const NativeWorkspaceNavigation& navigation,
                                      NativeWorkspaceTab tab, const QString& firstAnswer) {
    press(Qt::Key_Return);
    // The gate is waiting once the request has arrived, so the second Return is certain to fall
    // within the load.
    ASSERT_TRUE(waitUntil([&] { return held.isWaiting(); }));
    // Gives the page time to rebuild itself for loading, so that the second press meets the state
    // a student would meet.
    testsupport::settle();
    press(Qt::Key_Return);
    testsupport::settle();
    EXPECT_EQ(navigation.selection(), tab);
    // These two buttons would take the student off the question, so neither may inherit the focus
    // when the pressed control goes away.
    EXPECT_NE(focusName(), QStringLiteral("backButton"));
    EXPECT_NE(focusName(), QStringLiteral("changePaperButton"));
    held.release();
    ASSERT_TRUE(waitUntil([&] { return focusName() == firstAnswer; })) << focusName().toStdString();
}

TEST_F(StudyFocus, AMultipleChoiceQuestionStartsAtItsFirstAnswerAndADoubleReturnNeverLeavesIt) {
    service().on("GET", "/api/native/study/catalog", ScriptedReply::json(200, mcqCatalogJson));
    const auto firstHeld = gate();
    const auto nextHeld = gate();
    const auto markHeld = gate();
    const QString questionPath = QStringLiteral("/api/exam/question");
    // Question replies are used in order, each behind its own gate, so each of the two loads can
    // be held and released separately.
    service().enqueue("POST", questionPath, ScriptedReply::json(200, mcqQuestionJson("m-1")).heldBy(firstHeld));
    service().enqueue("POST", questionPath, ScriptedReply::json(200, mcqQuestionJson("m-2")).heldBy(nextHeld));
    // A standing reply with a single gate is enough, because the loop below answers the first
    // question and stops at the second.
    service().on("POST", "/api/exam/grade",
                 ScriptedReply::json(200, R"({"correct": true})").heldBy(markHeld));
    // Set before the page is shown, so that a Return that reached Back would be visible as a
    // change of selection.
    navigation.setSelection(NativeWorkspaceTab::study);
    NativeStudyPage page(navigation);
    ASSERT_NO_FATAL_FAILURE(showPractice(page));
    QWidget* get = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (get = control(page, QStringLiteral("getQuestionButton"))) != nullptr; }));
    // The phase is passed as the idle condition: the button is focused once the page has come to
    // rest in its setup.
    ASSERT_TRUE(focus(get, [&] { return page.model().phase() == StudyPhase::setup; }));

    // "Get question", then "Next question", each pressed twice with Return as a quick hand does.
    const struct {
        const char* step;
        std::shared_ptr<testsupport::ReplyGate> held;
        // The total number of question requests expected after the step: 1, then 2. If the second
        // Return also asked for a question, the count would be one higher.
        size_t asked;
    } steps[] = {{"Get question", firstHeld, 1}, {"Next question", nextHeld, 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        ASSERT_NO_FATAL_FAILURE(returnTwiceWhileTheQuestionLoads(*step.held, navigation, NativeWorkspaceTab::study,
                                                                 QStringLiteral("option0Button")));
        testsupport::settle();
        EXPECT_EQ(navigation.selection(), NativeWorkspaceTab::study);
        EXPECT_EQ(count("POST", questionPath), step.asked);
        EXPECT_EQ(page.model().phase(), StudyPhase::answering);
        EXPECT_EQ(BrandFocusRing::target(), QApplication::focusWidget());
        EXPECT_TRUE(inViewport(page, QApplication::focusWidget()));
        testsupport::saveScreenshot(page, QStringLiteral("study-mcq-first-answer"));
        // The second round ends with its question shown; answering it would repeat what the first
        // round has covered.
        if (step.held == nextHeld) break;

        // The chosen answer keeps the focus, and shows it is being marked, until its feedback.
        QPointer<QWidget> chosen = QApplication::focusWidget();
        // The press is made on the first answer, which already has the focus. The reply is held,
        // so the helper can see that the focus stays there while the answer is marked.
        ASSERT_NO_FATAL_FAILURE(testsupport::pressAndExpectTheFocusStaysWhileItRuns(
            chosen, *markHeld, [&] { return count("POST", QStringLiteral("/api/exam/grade")); }));
        EXPECT_TRUE(BrandKeyboard::isBusy(chosen));
        testsupport::saveScreenshot(page, QStringLiteral("study-mcq-marking"));
        markHeld->release();
        QWidget* next = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (next = control(page, QStringLiteral("nextQuestionButton"))) != nullptr; }));
        // The next round presses Return on whatever has the focus, so this round has to end on
        // "Next question" with the feedback complete.
        ASSERT_TRUE(focus(next, [&] { return page.model().phase() == StudyPhase::feedback; }));
    }
}

TEST_F(StudyFocus, QuickPracticeStartsEachQuestionAtItsFirstAnswerAndADoubleReturnNeverLeavesIt) {
    // A single option gives a single paper row, which is where the first double Return is made.
    service().on("GET", "/api/native/exam/options", ScriptedReply::json(200, R"({"options": [
      {"subject": "bio", "label": "Biology", "paper": "paper1", "level": "HL"}]})"));
    const auto firstHeld = gate();
    const auto nextHeld = gate();
    const QString questionPath = QStringLiteral("/api/exam/question");
    service().enqueue("POST", questionPath, ScriptedReply::json(200, mcqQuestionJson("p-1")).heldBy(firstHeld));
    service().enqueue("POST", questionPath, ScriptedReply::json(200, mcqQuestionJson("p-2")).heldBy(nextHeld));
    // Not held here, unlike the questions: marking may finish at once, as this test is about
    // loading.
    service().on("POST", "/api/exam/grade", ScriptedReply::json(200, R"({"correct": true})"));
    navigation.setSelection(NativeWorkspaceTab::toolsPractice);
    NativePracticePage page(navigation);
    page.resize(820, 500);
    page.show();
    ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page.winId())));
    QWidget* paperRow = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (paperRow = control(page, QStringLiteral("paperRowButton"))) != nullptr; }));
    // The row is focused once the options have finished loading, so the first Return is not lost
    // to a busy page.
    ASSERT_TRUE(focus(paperRow, [&] { return !page.model().loading(); }));

    // The paper row, then "Next question", each pressed twice with Return as a quick hand does.
    const struct {
        const char* step;
        std::shared_ptr<testsupport::ReplyGate> held;
        size_t asked;
    } steps[] = {{"paper row", firstHeld, 1}, {"Next question", nextHeld, 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        ASSERT_NO_FATAL_FAILURE(returnTwiceWhileTheQuestionLoads(
            *step.held, navigation, NativeWorkspaceTab::toolsPractice, QStringLiteral("answer0Button")));
        testsupport::settle();
        EXPECT_EQ(navigation.selection(), NativeWorkspaceTab::toolsPractice);
        // A paper is still chosen, which shows that the second Return did not lead back to the
        // list of papers.
        EXPECT_TRUE(page.model().choice().has_value());
        EXPECT_EQ(count("POST", questionPath), step.asked);
        EXPECT_EQ(BrandFocusRing::target(), QApplication::focusWidget());
        EXPECT_TRUE(inViewport(page, QApplication::focusWidget()));
        testsupport::saveScreenshot(page, QStringLiteral("practice-first-answer"));
        if (step.held == nextHeld) break;

        // The focus is on the first answer at this point, so this Return picks it and starts the
        // grading.
        press(Qt::Key_Return);
        QWidget* next = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (next = control(page, QStringLiteral("nextQuestionButton"))) != nullptr; }));
        // Waits for the grading to end before placing the focus, since the next round starts with
        // a Return on this button.
        ASSERT_TRUE(focus(next, [&] { return !page.model().grading(); }));
    }
}

// Builds a whole attempt from the words guessed so far, each with the same five marks. Commas go
// between entries only, so no words give an empty list and two words give two objects.
QByteArray lexoryJson(const QStringList& words) {
    QString guesses;
    for (const QString& word : words) {
        if (!guesses.isEmpty()) guesses += u',';
        guesses +=
            QStringLiteral(R"({"word": "%1", "marks": ["absent", "absent", "present", "absent", "absent"]})")
                .arg(word);
    }
    return QStringLiteral(R"({"date": "2026-12-14", "puzzleNumber": 42, "length": 5, "category": "Biology",
      "usedHint": false, "status": "playing", "maxGuesses": 6, "guesses": [%1]})")
        .arg(guesses)
        .toUtf8();
}

// A guess taken, whether by Return in the field or on Enter, leaves the focus in the field,
// and the next letters typed go there.
TEST_F(StudyFocus, LexoryAGuessTakenByKeysLeavesTheFocusInTheFieldForTheNextLetters) {
    const QString guessPath = QStringLiteral("/api/native/games/lexory/guess");
    service().on("GET", QStringLiteral("/api/native/games/lexory"), ScriptedReply::json(200, lexoryJson({})));
    NativeLexoryPage page(navigation);
    page.resize(820, 500);
    page.show();
    ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page.winId())));
    // Clears itself if the page rebuilds the field, which the test checks after each guess.
    QPointer<QLineEdit> field;
    ASSERT_TRUE(waitUntil([&] {
        field = page.findChild<QLineEdit*>(QStringLiteral("guessField"));
        return field && field->isVisible();
    }));
    testsupport::settle();
    ASSERT_TRUE(focus(field));
    struct Row {
        const char* how;
        QString word;
        bool onEnter;  // Tab to Enter first
    };
    // The second row relies on the first having left the focus in an empty field, as the loop does
    // not place it again.
    const std::vector<Row> table{{"Return in the field", QStringLiteral("CELLS"), false},
                                 {"Enter by Tab and Return", QStringLiteral("ATOMS"), true}};
    QStringList taken;
    for (const Row& row : table) {
        SCOPED_TRACE(row.how);
        ASSERT_EQ(QApplication::focusWidget(), field.data()) << focusName().toStdString();
        // The letters are typed in lower case and expected in capitals: "cells" must read "CELLS"
        // before the guess is sent.
        testsupport::x11::typeText(row.word.toLower());
        ASSERT_TRUE(waitUntil([&] { return field->text() == row.word; })) << field->text().toStdString();
        if (row.onEnter) {
            // A single Tab has to lead from the field to Enter, with no other stop between them.
            testsupport::x11::pressChord({testsupport::x11::keyTab});
            ASSERT_TRUE(waitUntil([&] { return focusName() == QStringLiteral("enterButton"); }))
                << focusName().toStdString();
        }
        // A reply describes the whole attempt, so the second one must list CELLS and ATOMS, not
        // just the new word.
        taken << row.word;
        service().enqueue("POST", guessPath, ScriptedReply::json(200, lexoryJson(taken)));
        // Requests add up over the rows, so each row checks for exactly one more than before.
        const size_t before = count("POST", guessPath);
        testsupport::x11::pressChord({testsupport::x11::keyReturn});
        // The request count rises before the reply is processed, so the wait also needs the
        // submission to be over and the new guess to be in the attempt.
        ASSERT_TRUE(waitUntil([&] {
            return count("POST", guessPath) == before + 1 && !page.model().submitting() &&
                   page.model().attempt()->guesses.size() == size_t(taken.size());
        }));
        testsupport::settle();
        ASSERT_TRUE(field) << "the field was rebuilt";
        EXPECT_EQ(QApplication::focusWidget(), field.data()) << focusName().toStdString();
        EXPECT_EQ(BrandFocusRing::target(), field.data());
        // Sent through the X server to whatever has the focus. The text equals "AB" only if the
        // field got the letters and had been emptied after the guess.
        testsupport::x11::typeText(QStringLiteral("ab"));
        EXPECT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("AB"); }))
            << field->text().toStdString();
        // Field and model are both emptied, or the next word would be typed after "AB" and not
        // match.
        field->clear();
        page.model().setInput(QString());
    }
    testsupport::saveScreenshot(page, QStringLiteral("lexory-after-guesses-820"));
}

}  // namespace

namespace {

// The same page driven as a person drives it: every key through the X server, the accessibility
// bus read as a screen reader reads it.
class StudyByKeys : public StudyFocus {
protected:
    // Hides the function of the same name in the base fixture, so googletest runs this check for
    // the suite instead of that one.
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::readyForKeysAndTheBus()); }
};

TEST_F(StudyByKeys, GetQuestionLeavesTheFocusOnTheAnswerFieldAndTabStaysOnThePage) {
    service().on("GET", "/api/native/study/catalog", ScriptedReply::json(200, focusCatalogJson));
    // The question is held so that the page first goes through its loading state, where the
    // pressed button could lose the focus.
    const auto held = gate();
    service().on("POST", "/api/exam/question", ScriptedReply::json(200, focusQuestionJson).heldBy(held));
    navigation.setSelection(NativeWorkspaceTab::study);
    NativeStudyPage page(navigation);
    ASSERT_NO_FATAL_FAILURE(showPractice(page));
    QWidget* get = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        get = control(page, QStringLiteral("getQuestionButton"));
        return get && get->isVisible();
    }));
    testsupport::settle();
    ASSERT_TRUE(focus(get));

    testsupport::x11::pressChord({testsupport::x11::keyReturn});
    // Shows that Return reached the button through the X server and that the request is now
    // waiting.
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    testsupport::settle();
    held->release();
    QWidget* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        editor = control(page, QStringLiteral("answerEditor"));
        return editor && editor->isVisible();
    }));
    // The focus has to be moved by the page itself; the test has touched nothing since the Return.
    EXPECT_TRUE(testsupport::focusShowsOn(page, editor));
    testsupport::saveScreenshotsAtBothSizes(page, QStringLiteral("study-question-by-keys"));
    // What the student types goes into the answer.
    testsupport::x11::typeText(QStringLiteral("ATP"));
    EXPECT_TRUE(waitUntil([&] { return page.model().answer() == QStringLiteral("ATP"); })) << focusName().toStdString();

    // Every Tab lands on a control the student sees, named on the bus.
    for (int step = 0; step < 8; ++step) {
        // Remembered so that the wait can see the focus move; a Tab that leaves it in place times
        // out and names its step.
        QWidget* before = QApplication::focusWidget();
        testsupport::x11::pressChord({testsupport::x11::keyTab});
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != before; })) << "Tab " << step;
        QWidget* now = QApplication::focusWidget();
        // The focusMark widget must not be a stop for the student, even if it is on the page.
        EXPECT_NE(now->objectName(), QStringLiteral("focusMark")) << "Tab " << step;
        EXPECT_TRUE(testsupport::focusShowsOn(page, now)) << "Tab " << step;
    }
}

}  // namespace
