/*
 * Drives a study page model against a scripted service and checks the phases it moves through,
 * from choosing a paper to answering, grading, self-assessment and results. The fixture loads a
 * catalog, selects a paper and leaves standing replies; a test queues one-off replies, which are
 * served ahead of the standing ones. Replies held behind a gate fix the order in which answers,
 * clock end and new runs meet. Time moves by calls to tick, except in the one test that starts the
 * model's own clock. Requests are counted at the service to show what was sent and what was not.
 */
#include "study/NativeStudyPageModel.h"

#include "StudyTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace studytest;
using testsupport::await;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

const QString catalogPath = QStringLiteral("/api/native/study/catalog");
const QString runnerQuestionPath = QStringLiteral("/api/exam/question");
const QString runnerGradePath = QStringLiteral("/api/exam/grade");
const QString runnerDailyPath = QStringLiteral("/api/native/daily/complete");

// The three papers differ in their levels: two, one and none, which are the cases the level choice
// has to settle. The second subject has no papers and makes the subject count 2.
const QByteArray runnerCatalogJson = R"({"subjects": [
  {"id": "bio", "label": "Biology", "papers": [
    {"paper": "paper1", "levels": ["HL", "SL"], "style": "mcq", "durationMin": 60, "totalMarks": 40, "blurb": "MCQ"},
    {"paper": "paper2", "levels": ["HL"], "style": "written", "durationMin": 90, "totalMarks": 72, "blurb": "Data"},
    {"paper": "paper3", "levels": [], "style": "written", "durationMin": 45, "totalMarks": 30, "blurb": "Lab"}]},
  {"id": "maa", "label": "Mathematics: Analysis and Approaches", "papers": []}]})";

// Builds a question reply. `marks` matters beyond display: it sets the practice time and the
// maximum of a skipped or timed-out record. `options` is spliced in as raw JSON, so it must be a
// complete array such as "[]"; with nullptr the key is left out.
QByteArray runnerQuestion(const char* id, const char* style = "written", int marks = 4,
                          const char* options = nullptr) {
    // The literals are cut inside open JSON quotes, so `id` and `style` land between quotes and
    // must not need escaping. The object stays open until the return so that the options can still
    // be added.
    QByteArray json = R"({"questionId": ")" + QByteArray(id) + R"(", "subject": "bio", "paper": "paper2",
      "level": "HL", "style": ")" +
                      style + R"(", "commandTerm": "Explain", "marks": )" + QByteArray::number(marks) +
                      R"(, "topic": "Cells", "prompt": "Prompt )" + id + R"(", "difficulty": 1,
      "markSchemeToken": "t")";
    if (options) json += R"(, "options": )" + QByteArray(options);
    return json + "}";
}

// A reply without `selfAssess`, so the model takes the marks as given, 2 of 4, and skips the
// self-assessment step.
const QByteArray writtenFeedback = R"({"awarded": 2, "max": 4, "strengths": ["good"]})";

class StudyRunner : public StudyTest {
protected:
    // The replies must be in place before the catalog is loaded. Grading has no standing reply, so
    // a test that gets as far as grading queues its own.
    void SetUp() override {
        StudyTest::SetUp();
        service().on("GET", catalogPath, ScriptedReply::json(200, runnerCatalogJson));
        service().on("POST", runnerQuestionPath, ScriptedReply::json(200, runnerQuestion("standing")));
        service().on("POST", runnerDailyPath, ScriptedReply::json(200, "{}"));
        await(model.loadCatalog());
        // The choices below need a catalog. A fatal failure in SetUp also keeps gtest from running
        // the test body.
        ASSERT_TRUE(model.catalog().has_value());
        model.chooseSubject(0);
        model.choosePaper(1);  // paper2, HL only
    }

    // The test clock at `seconds` and the first question on screen.
    void startTest(int count, int minutes) {
        // Sets count and duration before startTest, because the clock is running from that call
        // on. A question reply queued beforehand is used for the first question; otherwise it is
        // "standing" with 4 marks.
        model.chooseMode(StudyMode::test);
        model.setTestCount(count);
        model.setTestDuration(minutes);
        model.startTest();
        // The question arrives through the event loop, so the helper waits for it. A failed ASSERT
        // leaves this helper, not the test that called it.
        ASSERT_TRUE(waitUntil([&] { return model.phase() == StudyPhase::answering; }));
    }
    // Ends when the model drops its remaining time, not when the number reaches zero: an optional
    // holding 0 would still be true. A 15-minute test takes about 900 ticks, and the loop does not
    // wait for any reply between them.
    void runClockOut() {
        while (model.testRemaining()) model.tick();
    }

    NativeStudyPageModel model;
};

TEST_F(StudyRunner, SetupPicksLevelsAndKeepsChoicesAcrossResets) {
    // Paper 2 offers a single level, so that one is taken.
    EXPECT_EQ(model.level(), QStringLiteral("HL"));
    EXPECT_EQ(model.headingTitle(), QStringLiteral("Biology · Paper 2"));
    model.choosePaper(0);
    EXPECT_EQ(model.level(), QStringLiteral("SL"));  // ["HL", "SL"]
    model.choosePaper(2);
    EXPECT_EQ(model.level(), QStringLiteral("HL"));  // no levels at all
    // A mode is chosen first so that changePaper has something to clear; it drops mode and paper
    // but keeps the subject, which the heading then shows alone.
    model.chooseMode(StudyMode::test);
    model.changePaper();
    EXPECT_FALSE(model.mode().has_value());
    EXPECT_FALSE(model.paper().has_value());
    EXPECT_EQ(model.headingTitle(), QStringLiteral("Biology"));
    model.changeSubject();
    EXPECT_EQ(model.headingTitle(), QStringLiteral("Study"));
    EXPECT_EQ(model.headingSubtitle(),
              QStringLiteral("Full exam practice with immediate feedback or one test clock."));
}

TEST_F(StudyRunner, CatalogFailureShowsItsDescriptionAndTryAgainLoads) {
    // The fixture's model already holds a catalog, so the failure needs a model that has never
    // loaded one.
    NativeStudyPageModel fresh;
    // Queued for one request. The second load falls through to the standing reply, which must
    // clear the error and bring both subjects.
    service().enqueue("GET", catalogPath, ScriptedReply::json(503, R"({"message": "Catalog is resting"})"));
    await(fresh.loadCatalog());
    EXPECT_EQ(fresh.catalogError(), QStringLiteral("Catalog is resting"));
    EXPECT_FALSE(fresh.catalog().has_value());
    await(fresh.loadCatalog());
    EXPECT_FALSE(fresh.catalogError().has_value());
    EXPECT_EQ(fresh.catalog()->subjects.size(), 2u);
}

TEST_F(StudyRunner, TimedPracticeCountsDownAndSubmitsAtTheEnd) {
    model.chooseMode(StudyMode::practice);
    model.setPracticeTimed(true);
    // One mark gives 60 seconds, so the countdown starts at 01:00 and a single tick shows 00:59.
    service().enqueue("POST", runnerQuestionPath,
                      ScriptedReply::json(200, runnerQuestion("p1", "written", 1)));
    await(model.getQuestion(std::nullopt));
    EXPECT_EQ(model.practiceRemaining(), 60);
    EXPECT_EQ(model.headingSubtitle(), QStringLiteral("01:00"));
    model.tick();
    EXPECT_EQ(model.timerLabel(), QStringLiteral("00:59"));
    // Too short when the clock ends: it stays on the question, says why, and runs no clock.
    model.setAnswer(QStringLiteral("  ab "));
    while (model.practiceRemaining()) model.tick();
    EXPECT_EQ(model.phase(), StudyPhase::answering);
    EXPECT_EQ(model.error(), QStringLiteral("Write an answer before moving on."));
    EXPECT_FALSE(model.headingSubtitle().has_value());
    EXPECT_EQ(count("POST", runnerGradePath), 0u);
}

TEST_F(StudyRunner, PracticeWrittenAnswerIsSelfAssessedAndLoggedOnce) {
    model.chooseMode(StudyMode::practice);
    service().enqueue("POST", runnerQuestionPath,
                      ScriptedReply::json(200, runnerQuestion("w1", "written", 4)));
    await(model.getQuestion(std::nullopt));
    EXPECT_FALSE(model.headingSubtitle().has_value());  // untimed
    // `selfAssess` sends the model to the self-assessment phase instead of feedback. There are six
    // mark points for four marks, so more can be ticked than awarded.
    service().enqueue(
        "POST", runnerGradePath,
        ScriptedReply::json(200, R"({"selfAssess": true, "markPoints": ["a", "b", "c", "d", "e", "f"],
                                                   "max": 4})"));
    // The same path serves two purposes: POST asks for grading, PUT logs the score the student
    // reached.
    service().on("PUT", runnerGradePath, ScriptedReply::json(200, "{}"));
    model.setAnswer(QStringLiteral("\n  Mitochondria make ATP.  "));
    await(model.submitCurrent());
    ASSERT_EQ(model.phase(), StudyPhase::selfAssess);
    // The answer is sent without the surrounding spaces and line break.
    EXPECT_EQ(lastBody("POST", runnerGradePath)["answer"], QJsonValue("Mitochondria make ATP."));
    // Ticks five points. The two toggles of point 4 that follow cancel out, so five remain ticked
    // and the award is capped at the question's 4 marks.
    for (int i : {0, 1, 2, 3, 4}) model.toggleMarkPoint(i);
    model.toggleMarkPoint(4);
    model.toggleMarkPoint(4);

    // Both calls start before either is awaited, so the second one meets the first still at work.
    // It must not log again, hence the single PUT below.
    auto first = model.finishSelfAssess();
    auto second = model.finishSelfAssess();  // a double click
    await(std::move(first));
    await(std::move(second));
    ASSERT_EQ(model.phase(), StudyPhase::feedback);
    EXPECT_EQ(model.feedback()->awarded, 4);
    EXPECT_EQ(model.feedback()->strengths, QStringList{QStringLiteral("You matched 4 mark-scheme points.")});
    EXPECT_TRUE(model.feedback()->improvements.isEmpty());
    EXPECT_EQ(count("PUT", runnerGradePath), 1u);
    EXPECT_EQ(lastBody("PUT", runnerGradePath)["selfAssessScore"], QJsonValue(4));
    // The daily report is not part of what finishSelfAssess was awaited for, so the test waits for
    // its request before reading the body.
    EXPECT_TRUE(waitForRequests("POST", runnerDailyPath, 1));
    EXPECT_EQ(lastBody("POST", runnerDailyPath)["providerId"], QJsonValue("study"));
}

TEST_F(StudyRunner, SelfAssessmentTable) {
    // One self-assessment: marks of the question, points ticked, and the feedback expected. A null
    // `strength` stands for an empty list, and `improvement` for exactly one entry.
    struct Row {
        int marks;
        int ticked;
        int awarded;
        const char* strength;
        bool improvement;
    };
    // The award is the smaller of ticks and marks: 5 ticks on 4 marks give 4, and 3 ticks on 0
    // marks give 0. The sentence names the capped figure. A question without marks gets neither a
    // strength nor an improvement.
    const Row rows[] = {{4, 0, 0, nullptr, true},
                        {4, 1, 1, "You matched 1 mark-scheme point.", true},
                        {4, 5, 4, "You matched 4 mark-scheme points.", false},
                        {0, 3, 0, nullptr, false}};
    model.chooseMode(StudyMode::practice);
    service().on("PUT", runnerGradePath, ScriptedReply::json(200, "{}"));
    // All rows run on the same model, so the request counts after the loop cover the four of them
    // together.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ticked);
        service().enqueue("POST", runnerQuestionPath,
                          ScriptedReply::json(200, runnerQuestion("s", "written", row.marks)));
        await(model.getQuestion(std::nullopt));
        service().enqueue(
            "POST", runnerGradePath,
            ScriptedReply::json(200, R"({"selfAssess": true, "markPoints": ["1","2","3","4","5","6"],
                                                       "max": 4})"));
        model.setAnswer(QStringLiteral("long enough"));
        await(model.submitCurrent());
        // Ticks the first `ticked` points. With at most five ticked, point 5 stays unticked in
        // each row.
        for (int i = 0; i < row.ticked; ++i) model.toggleMarkPoint(i);
        await(model.finishSelfAssess());
        const StudyFeedback& feedback = *model.feedback();
        EXPECT_EQ(feedback.awarded, row.awarded);
        // The maximum comes from the question, not from the grading reply: the last row expects 0
        // although the reply says 4.
        EXPECT_EQ(feedback.max, row.marks);
        EXPECT_EQ(feedback.strengths,
                  row.strength ? QStringList{QString::fromUtf8(row.strength)} : QStringList{});
        EXPECT_EQ(feedback.improvements.size(), row.improvement ? 1 : 0);
        // Must hold before index 5 is read.
        ASSERT_EQ(feedback.markPoints.size(), 6u);
        EXPECT_TRUE(feedback.markPoints[5].note.isEmpty());
    }
    // Every finished self-assessment is logged; the day is reported once.
    EXPECT_EQ(count("PUT", runnerGradePath), 4u);
    // Waiting first lets the report arrive; the exact count then shows that the later rows did not
    // send another.
    EXPECT_TRUE(waitForRequests("POST", runnerDailyPath, 1));
    EXPECT_EQ(count("POST", runnerDailyPath), 1u);
}

TEST_F(StudyRunner, McqWithoutOptionsIsAWrittenQuestionWithItsControls) {
    model.chooseMode(StudyMode::practice);
    // The style says "mcq" but the option list is empty, so there would be nothing to click. The
    // model has to treat the question as written, with a text answer that can be submitted.
    service().enqueue("POST", runnerQuestionPath,
                      ScriptedReply::json(200, runnerQuestion("m0", "mcq", 2, "[]")));
    await(model.getQuestion(std::nullopt));
    ASSERT_FALSE(isMultipleChoice(*model.question()));
    service().enqueue("POST", runnerGradePath,
                      ScriptedReply::json(200, R"({"selfAssess": true, "markPoints": ["x"], "max": 2})"));
    model.setAnswer(QStringLiteral("Osmosis"));
    EXPECT_TRUE(model.canSubmitWritten());
    await(model.submitCurrent());
    EXPECT_EQ(model.phase(), StudyPhase::selfAssess);
}

TEST_F(StudyRunner, PracticeMultipleChoiceGradesAtOnceThenRetryAndNext) {
    model.chooseMode(StudyMode::practice);
    service().enqueue("POST", runnerQuestionPath,
                      ScriptedReply::json(200, runnerQuestion("c1", "mcq", 3, R"(["a","b","c"])")));
    await(model.getQuestion(std::nullopt));
    service().enqueue("POST", runnerGradePath, ScriptedReply::json(200, R"({"correct": true})"));
    // In practice a choice submits itself: the phase is already grading when the call returns. The
    // option's index is kept as text, here "2".
    model.chooseOption(2);
    EXPECT_EQ(model.answer(), QStringLiteral("2"));
    EXPECT_EQ(model.phase(), StudyPhase::grading);
    model.chooseOption(1);  // ignored while grading
    ASSERT_TRUE(waitUntil([&] { return model.phase() == StudyPhase::feedback; }));
    EXPECT_EQ(count("POST", runnerGradePath), 1u);
    // The reply says just that the answer was correct, so the award is the question's full 3
    // marks.
    EXPECT_EQ(model.feedback()->awarded, 3);

    // Retry keeps the same question and clears the choice at once, without loading anything.
    model.retry();
    EXPECT_EQ(model.phase(), StudyPhase::answering);
    EXPECT_EQ(model.question()->questionId, QStringLiteral("c1"));
    EXPECT_FALSE(model.selectedOption().has_value());

    service().enqueue("POST", runnerGradePath, ScriptedReply::json(200, R"({"correct": false})"));
    model.chooseOption(0);
    ASSERT_TRUE(waitUntil([&] { return model.phase() == StudyPhase::feedback; }));
    // No question is queued any more, so the next one is the standing reply.
    model.nextQuestion();
    ASSERT_TRUE(waitUntil([&] { return model.phase() == StudyPhase::answering; }));
    EXPECT_EQ(model.question()->questionId, QStringLiteral("standing"));
}

TEST_F(StudyRunner, TestStartsItsClockBeforeTheFirstQuestionArrives) {
    // Holding the first question keeps the model in the loading phase for as long as the test
    // needs.
    auto hold = gate();
    service().enqueue("POST", runnerQuestionPath,
                      ScriptedReply::json(200, runnerQuestion("t1")).heldBy(hold));
    model.chooseMode(StudyMode::test);
    model.setTestCount(15);
    model.setTestDuration(45);
    model.startTest();
    // 45 minutes are 45 × 60 = 2700 seconds, counted from startTest and not from the arrival of
    // the question.
    EXPECT_EQ(model.testRemaining(), 2700);
    EXPECT_EQ(model.testIndex(), 0);
    EXPECT_EQ(model.phase(), StudyPhase::loading);
    // Two ticks while loading leave 2698 seconds, which is 44:58. The heading keeps its general
    // text until the question is there, but the time has been running.
    model.tick();
    model.tick();
    EXPECT_EQ(model.headingSubtitle(),
              QStringLiteral("Full exam practice with immediate feedback or one test clock."));
    hold->release();
    ASSERT_TRUE(waitUntil([&] { return model.phase() == StudyPhase::answering; }));
    EXPECT_EQ(model.headingSubtitle(), QStringLiteral("44:58"));
}

TEST_F(StudyRunner, ClockEndWithAnEmptyAnswerRecordsATimeOut) {
    startTest(10, 15);
    // Whitespace counts as no answer and is recorded as an empty one.
    model.setAnswer(QStringLiteral("   \n"));
    runClockOut();
    // Nothing is sent for grading, so the results are there as soon as the clock has ended. Of the
    // ten questions just the one on screen is recorded, with its 4 marks as the maximum.
    EXPECT_EQ(model.phase(), StudyPhase::results);
    ASSERT_EQ(model.completed().size(), 1u);
    EXPECT_EQ(model.completed()[0].feedback.improvements, QStringList{QStringLiteral("Time expired.")});
    EXPECT_EQ(model.completed()[0].feedback.max, 4);
    EXPECT_TRUE(model.completed()[0].answer.isEmpty());
    EXPECT_TRUE(waitForRequests("POST", runnerDailyPath, 1));
}

TEST_F(StudyRunner, ClockEndWithAShortAnswerStillRecordsATimeOut) {
    startTest(10, 15);
    // In practice such a short answer keeps the question open. Here the test is over, so it
    // becomes a time-out without a grading request.
    model.setAnswer(QStringLiteral("ab"));
    runClockOut();
    EXPECT_EQ(model.phase(), StudyPhase::results);
    ASSERT_EQ(model.completed().size(), 1u);
    EXPECT_EQ(model.completed()[0].feedback.improvements, QStringList{QStringLiteral("Time expired.")});
    EXPECT_EQ(count("POST", runnerGradePath), 0u);
}

TEST_F(StudyRunner, ClockEndMidAnswerGradesItAndAsksForNoFurtherQuestion) {
    startTest(10, 15);
    auto hold = gate();
    // Held so that the test can see the grading phase that follows the clock's end.
    service().enqueue("POST", runnerGradePath, ScriptedReply::json(200, writtenFeedback).heldBy(hold));
    model.setAnswer(QStringLiteral("A full answer"));
    runClockOut();
    ASSERT_TRUE(waitForRequests("POST", runnerGradePath, 1));
    // The clock ended on an answer that had not been submitted, so the model submits it and shows
    // the results after its grading.
    EXPECT_EQ(model.phase(), StudyPhase::grading);
    hold->release();
    ASSERT_TRUE(waitUntil([&] { return model.phase() == StudyPhase::results; }));
    ASSERT_EQ(model.completed().size(), 1u);
    EXPECT_EQ(model.completed()[0].answer, QStringLiteral("A full answer"));
    EXPECT_EQ(model.completed()[0].feedback.awarded, 2);
    // That one request is the first question; grading after the clock's end must not load the
    // next.
    EXPECT_EQ(count("POST", runnerQuestionPath), 1u);
    EXPECT_TRUE(waitForRequests("POST", runnerDailyPath, 1));
}

TEST_F(StudyRunner, GradingThatArrivesAfterTheClockIsRecordedButOpensNothing) {
    startTest(10, 15);
    auto hold = gate();
    service().enqueue("POST", runnerGradePath, ScriptedReply::json(200, writtenFeedback).heldBy(hold));
    model.setAnswer(QStringLiteral("Submitted in time"));
    (void)model.submitCurrent();
    // The grading has to be on its way before the clock runs out; otherwise this would be the case
    // of an unsubmitted answer.
    ASSERT_TRUE(waitForRequests("POST", runnerGradePath, 1));
    runClockOut();
    // With the answer already submitted, the results open at once and the record joins them when
    // the grading arrives.
    EXPECT_EQ(model.phase(), StudyPhase::results);
    EXPECT_TRUE(model.completed().empty());
    hold->release();
    ASSERT_TRUE(waitUntil([&] { return model.completed().size() == 1; }));
    // Asking for another question would have left the results at once.
    EXPECT_EQ(model.phase(), StudyPhase::results);
    EXPECT_EQ(model.testIndex(), 0);
}

TEST_F(StudyRunner, QuestionThatArrivesAfterTheClockIsDropped) {
    startTest(10, 15);
    auto hold = gate();
    // The grading reply comes straight back while the second question is held, which leaves the
    // model loading with one record made.
    service().enqueue("POST", runnerGradePath, ScriptedReply::json(200, writtenFeedback));
    service().enqueue("POST", runnerQuestionPath,
                      ScriptedReply::json(200, runnerQuestion("late")).heldBy(hold));
    model.setAnswer(QStringLiteral("First answer"));
    auto submitted = model.submitCurrent();  // graded; the second question is on its way
    // The second question request counts as proof that the first answer has been graded.
    // `submitted` covers that load too, so awaiting it before the release would wait on the held
    // reply.
    ASSERT_TRUE(waitForRequests("POST", runnerQuestionPath, 2));
    ASSERT_TRUE(waitUntil([&] { return model.completed().size() == 1; }));
    EXPECT_EQ(model.phase(), StudyPhase::loading);
    runClockOut();
    EXPECT_EQ(model.phase(), StudyPhase::results);
    hold->release();
    await(std::move(submitted));
    EXPECT_EQ(model.phase(), StudyPhase::results);
    EXPECT_EQ(model.completed().size(), 1u);  // no time-out record while loading
    // The late reply has been handled by now, since its future was awaited, and it replaced
    // nothing.
    EXPECT_NE(model.question()->questionId, QStringLiteral("late"));
}

TEST_F(StudyRunner, RepliesOfAnEarlierRunAreDropped) {
    auto holdQuestion = gate();
    service().enqueue("POST", runnerQuestionPath,
                      ScriptedReply::json(200, runnerQuestion("old")).heldBy(holdQuestion));
    model.chooseMode(StudyMode::test);
    model.startTest();
    // The first run must have taken the held reply before the second run asks, or the second would
    // get it instead of "standing".
    ASSERT_TRUE(waitForRequests("POST", runnerQuestionPath, 1));
    model.startTest();  // a new run while the first question is still out
    ASSERT_TRUE(waitUntil([&] { return model.phase() == StudyPhase::answering; }));
    EXPECT_EQ(model.question()->questionId, QStringLiteral("standing"));
    holdQuestion->release();
    // A dropped reply gives no sign to wait for, so the event loop runs for 300 ms to let it
    // arrive and be ignored.
    testsupport::runEventLoopFor(300);
    EXPECT_EQ(model.question()->questionId, QStringLiteral("standing"));

    // A grading of the first run arriving after "Start another" records nothing.
    model.setTestCount(5);
    auto holdGrade = gate();
    service().enqueue("POST", runnerGradePath, ScriptedReply::json(200, writtenFeedback).heldBy(holdGrade));
    model.setAnswer(QStringLiteral("Still thinking"));
    (void)model.submitCurrent();
    ASSERT_TRUE(waitForRequests("POST", runnerGradePath, 1));
    // Ends the test while its grading is out. startAnother then goes back to setup and keeps the
    // test mode, and the grading must not touch the new run.
    runClockOut();
    model.startAnother();
    EXPECT_EQ(model.phase(), StudyPhase::setup);
    EXPECT_EQ(model.mode(), StudyMode::test);
    holdGrade->release();
    testsupport::runEventLoopFor(300);
    EXPECT_TRUE(model.completed().empty());
    EXPECT_EQ(model.phase(), StudyPhase::setup);
}

TEST_F(StudyRunner, OfTwoQuestionLoadsTheLastStartedWins) {
    model.chooseMode(StudyMode::practice);
    auto hold = gate();
    service().enqueue("POST", runnerQuestionPath,
                      ScriptedReply::json(200, runnerQuestion("first")).heldBy(hold));
    service().enqueue("POST", runnerQuestionPath, ScriptedReply::json(200, runnerQuestion("second")));
    auto first = model.getQuestion(std::nullopt);
    // Makes sure the first load has taken the held reply, so that the second one gets "second".
    ASSERT_TRUE(waitForRequests("POST", runnerQuestionPath, 1));
    await(model.getQuestion(std::nullopt));
    EXPECT_EQ(model.question()->questionId, QStringLiteral("second"));
    hold->release();
    // Awaiting the older load guarantees that its reply has been processed before the question is
    // checked again.
    await(std::move(first));
    EXPECT_EQ(model.question()->questionId, QStringLiteral("second"));
    EXPECT_EQ(model.phase(), StudyPhase::answering);
}

TEST_F(StudyRunner, SkippingAndGradingThroughAWholeTest) {
    // Three questions: one graded and two skipped. The zero-based index goes from 0 to 1 to 2, and
    // the last skip leads to the results.
    startTest(3, 30);
    service().enqueue("POST", runnerGradePath, ScriptedReply::json(200, writtenFeedback));
    model.setAnswer(QStringLiteral("Answer one"));
    // Completes after the next question has loaded, so the phase can be checked without a further
    // wait.
    await(model.submitCurrent());
    ASSERT_EQ(model.phase(), StudyPhase::answering);
    EXPECT_EQ(model.testIndex(), 1);
    await(model.skipCurrent());
    EXPECT_EQ(model.testIndex(), 2);
    await(model.skipCurrent());
    EXPECT_EQ(model.phase(), StudyPhase::results);
    // Finishing early clears the clock, so no tick can end the test a second time.
    EXPECT_FALSE(model.testRemaining().has_value());
    ASSERT_EQ(model.completed().size(), 3u);
    // A skip is a record of its own, told apart from a time-out by its text, and still carries the
    // question's marks as its maximum.
    EXPECT_EQ(model.completed()[1].feedback.improvements, QStringList{QStringLiteral("Skipped.")});
    EXPECT_EQ(model.completed()[2].feedback.max, 4);

    // A second test on the same page does not report the day again.
    EXPECT_TRUE(waitForRequests("POST", runnerDailyPath, 1));
    model.startAnother();
    startTest(1, 15);
    await(model.skipCurrent());
    EXPECT_EQ(model.phase(), StudyPhase::results);
    // Gives an unwanted second report time to reach the service before the count.
    testsupport::runEventLoopFor(200);
    EXPECT_EQ(count("POST", runnerDailyPath), 1u);
}

TEST_F(StudyRunner, GradingFailureShowsTheErrorAndKeepsTheAnswerAndTheRecords) {
    startTest(5, 30);
    service().enqueue("POST", runnerGradePath, ScriptedReply::json(200, writtenFeedback));
    model.setAnswer(QStringLiteral("Answer one"));
    await(model.submitCurrent());
    // The second grading fails. The service's message becomes the error, the phase returns to
    // answering, and the first record stays.
    service().enqueue("POST", runnerGradePath, ScriptedReply::json(500, R"({"message": "Grader down"})"));
    model.setAnswer(QStringLiteral("Answer two"));
    await(model.submitCurrent());
    EXPECT_EQ(model.phase(), StudyPhase::answering);
    EXPECT_TRUE(model.markingFailed());
    EXPECT_EQ(model.error(), QStringLiteral("Grader down"));
    EXPECT_EQ(model.answer(), QStringLiteral("Answer two")) << "the answer waits to be sent again";
    EXPECT_EQ(model.completed().size(), 1u);
    // The clock runs on over the failed question; at its end the kept answer is marked as any
    // answer on screen is, and the test ends with it.
    service().enqueue("POST", runnerGradePath, ScriptedReply::json(200, writtenFeedback));
    runClockOut();
    ASSERT_TRUE(testsupport::waitUntil([&] { return model.phase() == StudyPhase::results; }));
    EXPECT_EQ(model.completed().size(), 2u);
    EXPECT_EQ(model.completed().back().answer, QStringLiteral("Answer two"));
}

TEST_F(StudyRunner, PracticeSkipLoadsAnotherQuestionAndRecordsNothing) {
    model.chooseMode(StudyMode::practice);
    // Queued once, so a question named "standing" after the skip shows that a new one was loaded.
    service().enqueue("POST", runnerQuestionPath, ScriptedReply::json(200, runnerQuestion("one")));
    await(model.getQuestion(std::nullopt));
    await(model.skipCurrent());
    EXPECT_EQ(model.question()->questionId, QStringLiteral("standing"));
    EXPECT_TRUE(model.completed().empty());
}

TEST_F(StudyRunner, TheTimerTicksWholeSecondsOfTheMonotonicClock) {
    // Shared with the clock function, which stays installed until TearDown and so outlives this
    // test's body.
    auto now = std::make_shared<qint64>(5'000'000);
    // Replaces the fixture's motionless clock with one the test can move, in milliseconds.
    common::Clock::setMonotonicForTesting([now] { return *now; });
    startTest(10, 15);
    model.startClock();
    // A late timer makes up the seconds it missed, and keeps the part of a second it did not use.
    *now += 3'500;
    // 3500 ms make three whole seconds, 900 to 897, with 500 ms carried over.
    ASSERT_TRUE(waitUntil([&] { return model.testRemaining() == 900 - 3; }));
    *now += 600;
    // 500 ms carried plus 600 ms make 1100 ms, one more second and 896 left. Without the carry,
    // 600 ms would not move the clock.
    ASSERT_TRUE(waitUntil([&] { return model.testRemaining() == 900 - 4; }));
}

TEST_F(StudyRunner, TimerLabelKeepsAllItsMinutes) {
    auto hold = gate();
    service().enqueue("POST", runnerQuestionPath, ScriptedReply::json(200, runnerQuestion("t")).heldBy(hold));
    model.chooseMode(StudyMode::test);
    model.setTestDuration(100);
    model.startTest();
    // 6000 seconds read as 100:00, not as an hour and 40 minutes. The label is there even while
    // the question is loading.
    EXPECT_EQ(model.timerLabel(), QStringLiteral("100:00"));
    hold->release();
}

}  // namespace
