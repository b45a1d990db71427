/*
 * Drives the quick practice page model against a fake HTTP service and checks what it shows after
 * each reply. The fixture installs standing replies for the options and the question and loads the
 * options, so a test can take the front option at once. A reply held by a gate lets a test act
 * while the request is still under way; releasing the gate then delivers it late. Most checks turn
 * on which reply may still change the model: one overtaken by a newer action must leave it alone.
 */
#include "study/NativePracticePageModel.h"

#include "StudyTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace studytest;
using testsupport::await;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

const QString optionsPath = QStringLiteral("/api/native/exam/options");
const QString questionPath = QStringLiteral("/api/exam/question");
const QString gradePath = QStringLiteral("/api/exam/grade");

// The id is the one part that varies, so a test can tell which reply reached the model.
QByteArray question(const char* id) {
    return R"({"questionId": ")" + QByteArray(id) + R"(", "subject": "bio", "paper": "paper1", "level": "HL",
      "style": "mcq", "marks": 1, "topic": "Genetics", "prompt": "P", "difficulty": 1,
      "options": ["a", "b", "c"], "markSchemeToken": "t"})";
}

class QuickPractice : public StudyTest {
protected:
    void SetUp() override {
        StudyTest::SetUp();
        service().on("GET", optionsPath, ScriptedReply::json(200, R"({"options": [
          {"subject": "bio", "label": "Biology", "paper": "paper1", "level": "HL"}]})"));
        // A standing reply answers whenever nothing is enqueued for the same path; an enqueued
        // reply goes first and is used once.
        service().on("POST", questionPath, ScriptedReply::json(200, question("standing")));
        await(model.loadOptions());
        // The tests dereference options() unchecked; a fatal failure here keeps their bodies from
        // running.
        ASSERT_TRUE(model.options().has_value());
    }
    NativePracticePageModel model;
};

TEST_F(QuickPractice, AnswerIsGradedOnceAndTheVerdictShows) {
    await(model.nextQuestion(model.options()->front()));
    auto hold = gate();
    service().enqueue("POST", gradePath, ScriptedReply::json(200, R"({"correct": false})").heldBy(hold));
    auto answer = model.answer(2);
    EXPECT_TRUE(model.grading());
    EXPECT_FALSE(model.answersEnabled());
    await(model.answer(0));  // a click while grading does nothing
    hold->release();
    await(std::move(answer));
    EXPECT_EQ(model.correct(), false);
    // Still 2, not 0: the click on 0 during grading neither moved the pick nor sent a second
    // request.
    EXPECT_EQ(model.picked(), 2);
    EXPECT_EQ(count("POST", gradePath), 1u);
    EXPECT_EQ(lastBody("POST", gradePath)["answer"], QJsonValue("2"));
}

TEST_F(QuickPractice, ChangePaperDropsRepliesStillUnderWay) {
    auto hold = gate();
    service().enqueue("POST", questionPath, ScriptedReply::json(200, question("late")).heldBy(hold));
    auto load = model.nextQuestion(model.options()->front());
    // The request must have reached the service first, or there would be no reply under way to
    // drop.
    ASSERT_TRUE(waitForRequests("POST", questionPath, 1));
    model.changePaper();
    EXPECT_FALSE(model.loading());
    hold->release();
    await(std::move(load));
    EXPECT_FALSE(model.question().has_value());
    EXPECT_FALSE(model.choice().has_value());
    // Going back to the papers reuses the options loaded in SetUp, so the count stays at one.
    EXPECT_EQ(count("GET", optionsPath), 1u);
}

TEST_F(QuickPractice, RetryDuringGradingDropsTheLateVerdict) {
    model.choosePaper(0);
    ASSERT_TRUE(waitUntil([&] { return model.question().has_value() && !model.loading(); }));
    auto hold = gate();
    // Grade replies are taken in order: the held verdict goes to the first answer, the 503 to the
    // answer given after the retry.
    service().enqueue("POST", gradePath, ScriptedReply::json(200, R"({"correct": true})").heldBy(hold));
    service().enqueue("POST", gradePath, ScriptedReply::json(503, R"({"message": "Busy"})"));
    auto late = model.answer(1);
    ASSERT_TRUE(waitForRequests("POST", gradePath, 1));
    service().enqueue("POST", questionPath, ScriptedReply::json(200, question("fresh")));
    model.errorActionPressed();  // "Retry": a new question
    // The old question already has a value, so the wait compares ids to see the new one arrive.
    ASSERT_TRUE(waitUntil(
        [&] { return model.question()->questionId == QStringLiteral("fresh") && !model.loading(); }));
    hold->release();
    await(std::move(late));
    // The held verdict was true, but it belonged to the previous question and must not mark this
    // one.
    EXPECT_FALSE(model.correct().has_value());
    EXPECT_TRUE(model.answersEnabled());
    // A failed grading releases the row so the student may answer again.
    await(model.answer(0));
    EXPECT_EQ(model.error(), QStringLiteral("Busy"));
    EXPECT_FALSE(model.picked().has_value());
    EXPECT_TRUE(model.answersEnabled());
}

TEST_F(QuickPractice, FailuresNameTheirCause) {
    signOut();
    // The fixture's model already holds options from the signed-in load, so a new one is needed to
    // see the load fail.
    NativePracticePageModel fresh;
    await(fresh.loadOptions());
    EXPECT_EQ(fresh.error(), QStringLiteral("Sign in to use this feature."));
    EXPECT_FALSE(fresh.options().has_value());
    signIn();
    service().enqueue("POST", questionPath, ScriptedReply::json(500, R"({"error": "No questions today"})"));
    await(model.nextQuestion(model.options()->front()));
    EXPECT_EQ(model.error(), QStringLiteral("No questions today"));
    EXPECT_FALSE(model.question().has_value());
    EXPECT_FALSE(model.loading());
}

}  // namespace
