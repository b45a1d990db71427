/*
 * Drives the study, quick practice, Lexory and Zevezeda pages with mouse clicks, key presses and
 * direct model calls, then checks the widgets, the model state and the requests that result.
 * Replies are scripted on a test service before the step that asks for them: those set with on()
 * stand for a path, and those set with enqueue() are lined up for a coming request. Pages redraw
 * on later turns of the event loop, so a step waits for its named widget or model state before the
 * next one acts. StudyPages holds the shared replies and navigation, and StudyDroppedMarking
 * reuses it to run one scenario over several kinds of lost connection.
 */
#include "study/NativeLexoryPage.h"
#include "study/NativePracticePage.h"
#include "study/NativeStudyPage.h"
#include "study/NativeZevezedaPage.h"
#include "study/StudySettings.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "StudyTestSupport.h"

#include "CaseName.h"
#include "FocusWhenShown.h"
#include "ForgettingRelay.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>

namespace {

using namespace studytest;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

// Saves what the page shows when ORVANTA_SCREENSHOT_DIR names a folder, for a person to look at.
void keepScreenshot(QWidget& page, const QString& name) {
    // An unset or empty variable ends the call here, so an ordinary run writes no pictures and the
    // calls can stay in the tests.
    const QString folder = qEnvironmentVariable("ORVANTA_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    // Let pending redraws and layouts settle first.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // The name comes without a folder or extension; a picture already saved under the same name is
    // overwritten.
    page.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Searches the whole tree below the page by object name and gives null when nothing of type T has
// that name. Widgets come and go as the page changes state, so the tests search again after a step
// instead of keeping old pointers, and a null result is itself used to check that a control is
// absent.
template <class T = QWidget>
T* find(QWidget& page, const QString& name) {
    return page.findChild<T*>(name);
}

// Asks about visibility relative to the page, so labels on hidden parts are left out even though
// they are still in the widget tree.
QStringList texts(QWidget& page) {
    QStringList result;
    for (QLabel* label : page.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&page)) result << label->text();
    }
    return result;
}

// New rows show on the next turn of the event loop, so this waits for the text to appear.
bool showsText(QWidget& page, const QString& text) {
    // The list is searched for a whole label, not a part of one: "5" is met by a label reading
    // just 5, not by "1 / 5". The texts are gathered afresh on each try, and after 5000 ms without
    // a match the result is false.
    return waitUntil([&] { return texts(page).contains(text); }, 5000);
}

// Clicks the middle of the widget. The null check is a fatal assertion, which needs a void
// function and returns only from this helper: the test is marked as failed but carries on with its
// next line.
void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

// The tests rely on the order here: subject 0 is bio, its paper 0 is multiple choice and its paper
// 1 is written. Marks and minutes come in both shapes, one number for both levels or an object
// with one per level. The three subjects also give the three cards that the reflow test counts.
const QByteArray catalogJson = R"({"subjects": [
  {"id": "bio", "label": "Biology HL", "papers": [
    {"paper": "paper1", "levels": ["SL", "HL"], "style": "mcq", "durationMin": {"SL": 45, "HL": 60},
     "totalMarks": {"SL": 30, "HL": 40}, "blurb": "Multiple-choice questions on the whole syllabus."},
    {"paper": "paper2", "levels": ["SL", "HL"], "style": "written", "durationMin": 90, "totalMarks": 72,
     "blurb": "Data-based and extended-response questions."}]},
  {"id": "maa", "label": "Mathematics: Analysis and Approaches", "papers": [
    {"paper": "paper1", "levels": ["SL", "HL"], "style": "written", "durationMin": 90, "totalMarks": 80, "blurb": "No calculator."},
    {"paper": "paper2", "levels": ["SL", "HL"], "style": "written", "durationMin": 90, "totalMarks": 80, "blurb": "Calculator."},
    {"paper": "paper3", "levels": ["HL"], "style": "written", "durationMin": 60, "totalMarks": 55, "blurb": "Investigation."}]},
  {"id": "his", "label": "History", "papers": []}]})";

// The standing reply to every question request unless a test sets another, so a five-question test
// gets this same question each time. Its 4 marks are the basis of the totals checked on the
// results page.
const QByteArray writtenQuestion =
    R"({"questionId": "q-7", "subject": "bio", "paper": "paper2", "level": "SL",
  "style": "written", "commandTerm": "Explain", "marks": 4, "topic": "Cell respiration",
  "prompt": "Explain how the structure of the mitochondrion is adapted to its function.",
  "stimulus": "The inner membrane of a mitochondrion is folded into cristae.", "difficulty": 2,
  "markSchemeToken": "tok"})";

// Fixture for all the page tests. A test that needs another question calls on() again for the same
// path before asking for it, and that reply takes the place of the one set here.
class StudyPages : public StudyTest {
protected:
    // The base fixture is set up before service() is used, and the catalog reply is in place
    // before a test body builds its page, since a study page shows its subjects only once the
    // catalog has come.
    void SetUp() override {
        StudyTest::SetUp();
        service().on("GET", "/api/native/study/catalog", ScriptedReply::json(200, catalogJson));
        service().on("POST", "/api/exam/question", ScriptedReply::json(200, writtenQuestion));
        service().on("POST", "/api/native/daily/complete", ScriptedReply::json(200, "{}"));
    }
    template <class Page>
    void show(Page& page) {
        // The width matters: at 980 the subject cards stand in three columns, which the reflow
        // test takes as its starting point.
        page.resize(980, 820);
        page.show();
    }
    // Shows the page and chooses practice on the first subject's first paper.
    void choosePractice(NativeStudyPage& page) {
        // The picker has to be there before the model calls, because the indexes refer to the
        // loaded catalog. The calls follow the page's own order of subject, paper, mode. It stops
        // short of asking for a question, so a test can still script a reply or cut connections
        // first. Callers wrap it in ASSERT_NO_FATAL_FAILURE, since a failed wait returns only from
        // this method.
        show(page);
        ASSERT_TRUE(waitUntil([&] { return find(page, "subjectPicker") != nullptr; }));
        page.model().chooseSubject(0);
        page.model().choosePaper(0);
        page.model().chooseMode(StudyMode::practice);
    }
    // Belongs to the fixture, so it outlives the pages, which are locals of the test bodies.
    NativeWorkspaceNavigation navigation;
};

// Walks one timed test from start to finish: the first question is marked, the second skipped, and
// the third is still open when the clock runs out. The checks on the results page all follow from
// that sequence.
TEST_F(StudyPages, StudyFromSubjectToTestResults) {
    NativeStudyPage page(navigation);
    show(page);
    ASSERT_TRUE(waitUntil([&] { return find(page, "subjectPicker") != nullptr; }));
    // The card shows a shorter name than the catalog's "Mathematics: Analysis and Approaches", and
    // the line below it is built from that subject's three papers.
    EXPECT_TRUE(showsText(page, QStringLiteral("Mathematics AA")));
    EXPECT_TRUE(showsText(page, QStringLiteral("P1 · P2 · P3")));
    keepScreenshot(page, QStringLiteral("study-subjects"));
    click(page.findChildren<QAbstractButton*>(QStringLiteral("subjectCardButton")).at(0));
    ASSERT_TRUE(waitUntil([&] { return find(page, "paperPicker") != nullptr; }));
    // Paper 1 gives its marks and minutes per level, so both levels are written out instead of a
    // single number.
    EXPECT_TRUE(showsText(page, QStringLiteral("SL 30 / HL 40 MARKS · SL 45 / HL 60 MIN")));
    click(page.findChildren<QAbstractButton*>(QStringLiteral("paperRowButton")).at(1));
    ASSERT_TRUE(waitUntil([&] { return find(page, "studySetup") != nullptr; }));
    // No mode is chosen yet, and the start button exists only once test mode is.
    EXPECT_EQ(find(page, "startTestButton"), nullptr);
    click(find(page, "testModeButton"));
    ASSERT_TRUE(waitUntil([&] { return find(page, "startTestButton") != nullptr; }));
    click(find(page, "testCount5Button"));
    ASSERT_TRUE(waitUntil([&] { return page.model().testCount() == 5; }));
    keepScreenshot(page, QStringLiteral("study-setup"));

    click(find(page, "startTestButton"));
    ASSERT_TRUE(waitUntil([&] { return find(page, "questionView") != nullptr; }));
    // The clock is moved by hand, so no real time has to pass. Five questions start at 30:00, and
    // 95 ticks of one second leave 1800 - 95 = 1705 seconds, which is 28:25.
    for (int i = 0; i < 95; ++i) page.model().tick();
    ASSERT_TRUE(waitUntil([&] { return showsText(page, QStringLiteral("28:25")); }));
    EXPECT_TRUE(showsText(page, QStringLiteral("1 / 5")));
    auto* submit = find<QPushButton>(page, "submitButton");
    ASSERT_NE(submit, nullptr);
    // An empty answer cannot be sent; the button comes alive once text has been typed.
    EXPECT_FALSE(submit->isEnabled());
    auto* editor = find<QPlainTextEdit>(page, "answerEditor");
    ASSERT_TRUE(testsupport::focusWhenShown(editor, {}, Qt::OtherFocusReason));
    QTest::keyClicks(
        editor,
        QStringLiteral("The folded cristae give a large surface area for the electron transport chain."));
    ASSERT_TRUE(waitUntil([&] { return submit->isEnabled(); }));
    keepScreenshot(page, QStringLiteral("study-test-question"));

    // The clock's tick redraws the heading but keeps the answer and its focus.
    page.model().tick();
    ASSERT_TRUE(waitUntil([&] { return showsText(page, QStringLiteral("28:24")); }));
    // Compares pointers on purpose: a rebuilt editor would have the same name but be another
    // object, and would have lost the typed text and the cursor.
    EXPECT_EQ(find<QPlainTextEdit>(page, "answerEditor"), editor);

    service().enqueue("POST", "/api/exam/grade",
                      ScriptedReply::json(200, R"({"awarded": 3, "max": 4, "strengths": ["Clear"]})"));
    click(submit);
    // The index alone would not tell that the next question is ready, so the phase has to be back
    // at answering too.
    ASSERT_TRUE(waitUntil(
        [&] { return page.model().testIndex() == 1 && page.model().phase() == StudyPhase::answering; }));
    // The next question's view is drawn on a later turn of the event loop than the model's change.
    ASSERT_TRUE(waitUntil([&] { return find(page, "skipButton") != nullptr; }));
    click(find(page, "skipButton"));
    ASSERT_TRUE(waitUntil(
        [&] { return page.model().testIndex() == 2 && page.model().phase() == StudyPhase::answering; }));
    while (page.model().testRemaining()) page.model().tick();
    // Running out of time ends the test by itself, without a press, while question 3 is still
    // open.
    ASSERT_TRUE(waitUntil([&] { return find(page, "resultsView") != nullptr; }));
    // Three questions were reached at 4 marks each, which makes 12. The marked one brought 3, and
    // the skipped and the unfinished one brought 0. The two never reached do not count towards the
    // maximum.
    EXPECT_EQ(find<QLabel>(page, "totalLabel")->text(), QStringLiteral("3 / 12"));
    EXPECT_EQ(find<QLabel>(page, "answeredLabel")->text(), QStringLiteral("3 OF 5 QUESTIONS ANSWERED"));
    EXPECT_EQ(find<QLabel>(page, "missedLabel")->text(),
              QStringLiteral("2 questions not reached before the clock ended."));
    // One row for each question reached: marked, skipped and cut off by the clock.
    EXPECT_EQ(page.findChildren<QWidget*>(QStringLiteral("resultRow")).size(), 3);
    EXPECT_TRUE(showsText(page, QStringLiteral("QUESTION 1 · CELL RESPIRATION")));
    keepScreenshot(page, QStringLiteral("study-results"));

    click(find(page, "startAnotherButton"));
    // The start button is there without another click on test mode, so starting again returns to
    // the setup with that mode still chosen.
    ASSERT_TRUE(waitUntil([&] { return find(page, "startTestButton") != nullptr; }));
}

// The subject cards flow into the columns the page's width holds, and again when it changes.
TEST_F(StudyPages, SubjectCardsReflowWhenThePageIsResized) {
    NativeStudyPage page(navigation);
    show(page);
    ASSERT_TRUE(waitUntil([&] { return find(page, "subjectPicker") != nullptr; }));
    // Counts columns as the number of different left edges among the cards. Positions are mapped
    // to the page so that cards with different parents can be compared, and events are processed
    // first so that the layout has answered the last resize.
    const auto columnsShown = [&] {
        QApplication::processEvents();
        QSet<int> lefts;
        for (QAbstractButton* card : page.findChildren<QAbstractButton*>(QStringLiteral("subjectCardButton")))
            lefts.insert(card->mapTo(&page, QPoint(0, 0)).x());
        return lefts.size();
    };
    EXPECT_EQ(columnsShown(), 3);
    page.resize(420, 820);
    EXPECT_EQ(columnsShown(), 1);
    page.resize(700, 820);
    EXPECT_EQ(columnsShown(), 2);
    // Back to the first width, to show that columns are gained again as well as lost.
    page.resize(980, 820);
    EXPECT_EQ(columnsShown(), 3);
}

// A five-option question of the first subject's first paper.
const QByteArray enzymeQuestionJson = R"({"questionId": "m-1", "subject": "bio", "paper": "paper1", "level": "SL",
      "style": "mcq", "commandTerm": "Identify", "marks": 1, "topic": "Enzymes", "prompt": "Which factor denatures an enzyme?",
      "difficulty": 1, "options": ["Low temperature", "High temperature", "Substrate", "Cofactor", "Water"],
      "markSchemeToken": "t"})";

// Covers a wrong pick in practice: feedback, then the same question again. Five options are used,
// so the wait for option4Button also proves that the last one is drawn.
TEST_F(StudyPages, PracticeMultipleChoiceFeedbackAndRetry) {
    service().on(
        "POST", "/api/exam/question",
        ScriptedReply::json(200, enzymeQuestionJson));
    NativeStudyPage page(navigation);
    ASSERT_NO_FATAL_FAILURE(choosePractice(page));
    page.model().getQuestionPressed();
    ASSERT_TRUE(waitUntil([&] { return find(page, "option4Button") != nullptr; }));
    EXPECT_TRUE(showsText(page, QStringLiteral("5")));
    // Skipping belongs to timed tests; practice offers no such button.
    EXPECT_EQ(find(page, "skipButton"), nullptr);
    service().enqueue("POST", "/api/exam/grade", ScriptedReply::json(200, R"({"correct": false})"));
    click(find(page, "option0Button"));
    ASSERT_TRUE(waitUntil([&] { return find(page, "feedbackView") != nullptr; }));
    // The reply says only that the answer is wrong. The page makes the improvement text from that
    // itself, and leaves out the strengths list because it has nothing to put there.
    EXPECT_NE(find(page, "improvementsList"), nullptr);
    EXPECT_EQ(find(page, "strengthsList"), nullptr);
    EXPECT_TRUE(showsText(page, QStringLiteral("Incorrect option selected.")));
    keepScreenshot(page, QStringLiteral("study-feedback"));
    click(find(page, "retryButton"));
    ASSERT_TRUE(waitUntil([&] { return find(page, "option0Button") != nullptr; }));
}

// The student opens the laptop and asks for a question: the connections the page's loads left
// died meanwhile, and the question still comes, asked once.
TEST_F(StudyPages, GetQuestionAfterTheConnectionsDiedArrivesOnceAndShowsTheQuestion) {
    // The relay stands between the page and the service. The address is overridden before the page
    // is built, so that its first loads already go through the relay and leave connections there
    // to be lost.
    testsupport::ForgettingRelay relay(service().port());
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), relay.baseUrl());
    service().on(
        "POST", "/api/exam/question",
        ScriptedReply::json(200, enzymeQuestionJson));
    NativeStudyPage page(navigation);
    ASSERT_NO_FATAL_FAILURE(choosePractice(page));
    // The loads must have finished before the connections are dropped; otherwise the test would
    // break a request under way instead of idle connections.
    testsupport::settle();
    relay.forgetAll();

    page.model().getQuestionPressed();
    // Waiting for either outcome lets a failure show at once with its message instead of as a
    // timeout. The message after the next check reads the error only when that check fails, so an
    // empty one is not touched.
    ASSERT_TRUE(waitUntil([&] { return find(page, "option4Button") != nullptr || page.model().error(); }));
    EXPECT_FALSE(page.model().error().has_value()) << page.model().error()->toStdString();
    EXPECT_TRUE(showsText(page, QStringLiteral("Which factor denatures an enzyme?")));
    // Counted at the service, behind the relay, so a question sent twice would show here even if
    // the page displayed only one.
    EXPECT_EQ(service().requests("POST", QStringLiteral("/api/exam/question")).size(), 1u);
}

TEST_F(StudyPages, QuickPracticeVerdictMarksOnlyThePickedRow) {
    service().on("GET", "/api/native/exam/options", ScriptedReply::json(200, R"({"options": [
      {"subject": "bio", "label": "Biology", "paper": "paper1", "level": "HL"},
      {"subject": "chem", "label": "Chemistry", "paper": "paper1", "level": "SL"}]})"));
    service().on(
        "POST", "/api/exam/question",
        ScriptedReply::json(200, R"({"questionId": "p-1", "subject": "bio", "paper": "paper1", "level": "HL",
      "style": "mcq", "marks": 1, "topic": "Genetics", "prompt": "Which base pairs with adenine in DNA?",
      "difficulty": 1, "options": ["Cytosine", "Guanine", "Thymine", "Uracil"], "markSchemeToken": "t"})"));
    NativePracticePage page(navigation);
    show(page);
    ASSERT_TRUE(waitUntil(
        [&] { return page.findChildren<QAbstractButton*>(QStringLiteral("paperRowButton")).size() == 2; }));
    EXPECT_TRUE(showsText(page, QStringLiteral("Biology · Paper 1 · HL")));
    click(page.findChildren<QAbstractButton*>(QStringLiteral("paperRowButton")).at(0));
    ASSERT_TRUE(waitUntil([&] { return find(page, "answer3Button") != nullptr; }));
    EXPECT_EQ(find<QLabel>(page, "marksLabel")->text(), QStringLiteral("1 MARK"));
    // The height and position are measured once the layout has come to rest; they are the
    // reference for the checks after the verdict appears.
    testsupport::settle();
    const int rowHeight = find(page, "answer2Button")->height();
    const int nextTop = find(page, "answer3Button")->y();
    // Holds back the marking reply, so that the state in between can be seen: the marking label is
    // up and the other answers are disabled. Without the gate the verdict could arrive before the
    // checks ran.
    auto hold = gate();
    service().enqueue("POST", "/api/exam/grade",
                      ScriptedReply::json(200, R"({"correct": true})").heldBy(hold));
    click(find(page, "answer2Button"));
    ASSERT_TRUE(waitUntil([&] { return find(page, "markingLabel") != nullptr; }));
    EXPECT_FALSE(find(page, "answer0Button")->isEnabled());
    hold->release();
    ASSERT_TRUE(waitUntil([&] { return find(page, "verdictLabel") != nullptr; }));
    EXPECT_EQ(find<QLabel>(page, "verdictLabel")->text(), QStringLiteral("CORRECT"));
    testsupport::settle();
    // The mark beside the picked answer takes no more height than the answer's own line.
    EXPECT_EQ(find(page, "answer2Button")->height(), rowHeight);
    EXPECT_EQ(find(page, "answer3Button")->y(), nextTop);
    EXPECT_EQ(count("POST", "/api/exam/grade"), 1u);
    keepScreenshot(page, QStringLiteral("quick-practice"));
    click(find(page, "changePaperButton"));
    ASSERT_TRUE(waitUntil([&] { return find(page, "paperList") != nullptr; }));
    // Still one request after returning to the list: the papers loaded at the start are used
    // again.
    EXPECT_EQ(count("GET", "/api/native/exam/options"), 1u);
}

// Starts from a saved game with two guesses and the hint already used, then wins it. The service's
// reply decides the marks and the status.
TEST_F(StudyPages, LexoryMidGameAndFinished) {
    service().on("GET", "/api/native/games/lexory", ScriptedReply::json(200, R"({"date": "2026-12-14",
      "puzzleNumber": 42, "length": 7, "category": "Biology", "hint": "Organelle that releases energy from food.",
      "usedHint": true, "status": "playing", "maxGuesses": 6, "guesses": [
        {"word": "ENZYMES", "marks": ["absent", "absent", "absent", "absent", "present", "absent", "absent"]},
        {"word": "ORGANIC", "marks": ["present", "absent", "absent", "absent", "absent", "correct", "present"]}]})"));
    NativeLexoryPage page(navigation);
    show(page);
    ASSERT_TRUE(waitUntil([&] { return find(page, "lexoryBoard") != nullptr; }));
    EXPECT_NE(find(page, "definitionPanel"), nullptr);
    auto* hint = find<QPushButton>(page, "hintButton");
    EXPECT_EQ(hint->text(), QStringLiteral("Hint used"));
    EXPECT_FALSE(hint->isEnabled());
    auto* field = find<QLineEdit>(page, "guessField");
    EXPECT_EQ(field->placeholderText(), QStringLiteral("7-letter term"));
    ASSERT_TRUE(testsupport::focusWhenShown(field, {}, Qt::OtherFocusReason));
    // The field drops the digit and the space and turns the rest into capitals, so six key presses
    // leave the four letters MITO. Four of seven letters are too few, so the enter button stays
    // disabled.
    QTest::keyClicks(field, QStringLiteral("mi1 to"));
    EXPECT_EQ(field->text(), QStringLiteral("MITO"));
    EXPECT_FALSE(find<QPushButton>(page, "enterButton")->isEnabled());
    keepScreenshot(page, QStringLiteral("lexory-mid-game"));

    service().enqueue("POST", "/api/native/games/lexory/guess",
                      ScriptedReply::json(200, R"({"date": "2026-12-14",
      "puzzleNumber": 42, "length": 7, "category": "Biology", "hint": "Organelle that releases energy from food.",
      "usedHint": true, "status": "won", "maxGuesses": 6, "answer": "MITOSIS", "guesses": [
        {"word": "MITOSIS", "marks": ["correct", "correct", "correct", "correct", "correct", "correct", "correct"]}]})"));
    // Completes MITOSIS, the seven letters the puzzle asks for, so Return now sends the guess.
    QTest::keyClicks(field, QStringLiteral("sis"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return find(page, "lexoryResultCard") != nullptr; }));
    EXPECT_EQ(find<QLabel>(page, "answerLabel")->text(), QStringLiteral("MITOSIS"));
    // The result card can be there a turn before it shows; a click on it then shows no note.
    ASSERT_TRUE(waitUntil([&] {
        QWidget* share = find(page, "shareButton");
        return share && share->isVisible();
    }));
    click(find(page, "shareButton"));
    // Before anything else: the note hides again on a timer.
    EXPECT_TRUE(find(page, "copiedLabel")->isVisible());
    // The reply to the guess replaces the earlier list and holds a single guess, hence 1/6 and not
    // 3/6. The last part is there because usedHint is true.
    EXPECT_TRUE(
        QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Orvanta Lexory #42 · 1/6 · hint")));
    // Winning also reports the daily game as complete, in a request of its own that may arrive
    // after the result card.
    ASSERT_TRUE(waitForRequests("POST", "/api/native/daily/complete", 1));
}

// Plays the first round on one page and the rest on a second page, so the progress has to survive
// in the saved settings. A fixed date and language keep the puzzle the same on each run.
TEST_F(StudyPages, ZevezedaRoundsScoreAndRestore) {
    const ZeveZedaPuzzle puzzle =
        zeveZedaPuzzle(QDateTime(QDate(2025, 1, 1), QTime(9, 0), QTimeZone::utc()), QStringLiteral("en"));
    // Progress left by an earlier run under this date would make the page open on a later round.
    common::UserDefaults::remove(StudySettings::zevezedaKey(puzzle.date));
    {
        // The inner block destroys this page before the next one is built, so the second can learn
        // of round 1 only from what was saved.
        NativeZevezedaPage page(navigation, puzzle);
        show(page);
        ASSERT_TRUE(waitUntil([&] { return find(page, "band1Button") != nullptr; }));
        click(find(page, "band3Button"));  // right is 1–2: a neighbour
        ASSERT_TRUE(waitUntil([&] { return find(page, "whyPanel") != nullptr; }));
        EXPECT_FALSE(find(page, "band1Button")->isEnabled());
        keepScreenshot(page, QStringLiteral("zevezeda"));
        click(find(page, "nextRoundButton"));
        ASSERT_TRUE(waitUntil([&] { return page.model().current() == 1; }));
    }
    NativeZevezedaPage again(navigation, puzzle);
    show(again);
    // Checks the drawn round as well as the model, because the click below needs the buttons of
    // round 2 on screen.
    ASSERT_TRUE(waitUntil([&] {
        return again.model().current() == 1 && find(again, "criterionLabel") &&
               find<QLabel>(again, "criterionLabel")->text().startsWith("History");
    }));
    click(find(again, "band5Button"));
    ASSERT_TRUE(waitUntil([&] { return find(again, "nextRoundButton") != nullptr; }));
    click(find(again, "nextRoundButton"));
    // After a pick the band buttons stay in place but disabled, so finding one is not enough: it
    // has to be enabled again for round 3 before a click counts.
    ASSERT_TRUE(
        waitUntil([&] { return find(again, "band1Button") && find(again, "band1Button")->isEnabled(); }));
    click(find(again, "band1Button"));
    ASSERT_TRUE(waitUntil([&] { return find(again, "donePanel") != nullptr; }));
    // A neighbouring band earns 1 point and the right one 2, so the rounds add up to 1 + 2 + 2 = 5
    // out of 3 x 2 = 6. The squares in the shared text follow the same order.
    EXPECT_EQ(find<QLabel>(again, "scoreLabel")->text(), QStringLiteral("5 / 6"));
    click(find(again, "shareButton"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("🟨🟩🟩 · Orvanta Dave dev Edor #1 · 5/6 · 🐟"));
    keepScreenshot(again, QStringLiteral("zevezeda-done"));
}

}  // namespace

namespace {

// A marking whose connection drops, before the service read the answer or after it did.
struct DroppedMarking {
    const char* name;
    bool multipleChoice;
    testsupport::Hangup when;
};

// StudyPages is a plain fixture, so the parameter interface is added here and the tests above stay
// without parameters.
class StudyDroppedMarking : public StudyPages, public ::testing::WithParamInterface<DroppedMarking> {};

TEST_P(StudyDroppedMarking, KeepsTheAnswerBesideItsErrorAndSendsItAgain) {
    const DroppedMarking& row = GetParam();
    if (row.multipleChoice) {
        service().on("POST", "/api/exam/question",
                     ScriptedReply::json(200, R"({"questionId": "m-2", "subject": "bio", "paper": "paper1",
      "level": "SL", "style": "mcq", "commandTerm": "Identify", "marks": 1, "topic": "Enzymes",
      "prompt": "Which factor denatures an enzyme?", "difficulty": 1,
      "options": ["Low temperature", "High temperature", "Substrate"], "markSchemeToken": "t"})"));
    }
    NativeStudyPage page(navigation);
    show(page);
    // Qt gives keyboard focus only within the active window, and this test later checks which
    // widget has it.
    page.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return find(page, "subjectPicker") != nullptr; }));
    page.model().chooseSubject(0);
    // Paper 0 is the multiple-choice one and paper 1 the written one, to match the question
    // scripted for the case.
    page.model().choosePaper(row.multipleChoice ? 0 : 1);
    page.model().chooseMode(StudyMode::practice);
    page.model().getQuestionPressed();
    ASSERT_TRUE(waitUntil([&] { return find(page, "questionView") != nullptr; }));

    const QString typed = QStringLiteral("The folded cristae give a large surface for the electron transport chain.");
    // Only the first marking request is cut off. The reply for the second is lined up later, after
    // the state between them has been checked.
    service().enqueue("POST", "/api/exam/grade", ScriptedReply::hangUp(row.when));
    if (row.multipleChoice) {
        click(find(page, "option1Button"));
    } else {
        auto* editor = find<QPlainTextEdit>(page, "answerEditor");
        ASSERT_TRUE(testsupport::focusWhenShown(editor, {}, Qt::OtherFocusReason));
        QTest::keyClicks(editor, typed);
        ASSERT_TRUE(waitUntil([&] { return find<QPushButton>(page, "submitButton")->isEnabled(); }));
        click(find(page, "submitButton"));
    }
    ASSERT_TRUE(waitUntil([&] { return find(page, "answerNoteLabel") != nullptr; }));
    // A marking is not repeated on its own after the connection drops; the second request has to
    // come from the student's press.
    EXPECT_EQ(count("POST", "/api/exam/grade"), 1u) << "one marking per press";
    const QByteArray firstBody = service().requests("POST", "/api/exam/grade").back().body;

    // The question and the answer stay, the error beside the control that sends it again.
    EXPECT_NE(find(page, "questionView"), nullptr);
    EXPECT_NE(find(page, "backToSetupButton"), nullptr);
    // A written answer goes again through its usual button. Picking an option sends it straight
    // away, so multiple choice gets a button of its own for the second try.
    const QString again = row.multipleChoice ? QStringLiteral("submitAgainButton") : QStringLiteral("submitButton");
    auto* send = find<QPushButton>(page, again);
    ASSERT_NE(send, nullptr);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == send; }));
    if (row.multipleChoice) {
        EXPECT_EQ(page.model().selectedOption(), 1);
    } else {
        EXPECT_EQ(find<QPlainTextEdit>(page, "answerEditor")->toPlainText(), typed);
    }

    // The two styles end in different views: a multiple-choice verdict leads to feedback, while a
    // written reply with selfAssess and mark points asks the student to judge the answer.
    service().enqueue("POST", "/api/exam/grade",
                      row.multipleChoice
                          ? ScriptedReply::json(200, R"({"correct": true})")
                          : ScriptedReply::json(200, R"({"selfAssess": true, "markPoints": ["Cristae"], "max": 4})"));
    click(send);
    ASSERT_TRUE(waitUntil([&] {
        return find(page, row.multipleChoice ? "feedbackView" : "selfAssessView") != nullptr;
    }));
    const auto sent = service().requests("POST", "/api/exam/grade");
    ASSERT_EQ(sent.size(), 2u);
    // The bodies are compared only where the service had read the first request before hanging up;
    // in the other cases it had not taken in the answer.
    if (row.when == testsupport::Hangup::afterReading) {
        EXPECT_EQ(sent.back().body, firstBody) << "the same answer goes again";
    }
}

// Both question styles are paired with both moments of hanging up, which gives four cases.
INSTANTIATE_TEST_SUITE_P(
    Answers, StudyDroppedMarking,
    ::testing::Values(DroppedMarking{"writtenBeforeWork", false, testsupport::Hangup::beforeReading},
                      DroppedMarking{"writtenAfterWork", false, testsupport::Hangup::afterReading},
                      DroppedMarking{"multipleChoiceBeforeWork", true, testsupport::Hangup::beforeReading},
                      DroppedMarking{"multipleChoiceAfterWork", true, testsupport::Hangup::afterReading}),
    testsupport::CaseName());

}  // namespace
