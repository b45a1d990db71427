/*
 * Checks the clients of the study, quick practice and word game services at the level of HTTP:
 * what each call sends, how its reply is decoded and which text a failure turns into. A test
 * scripts a reply on the shared fake service, awaits the client call, then compares the decoded
 * value and the recorded request. Plain tests without the fixture cover decoding and display rules
 * that need no service. The helpers at the top turn a thrown failure into a string, so that
 * failures can be compared like any other result.
 */
#include "common/JsonReader.h"
#include "service/PageError.h"
#include "study/LexoryAPI.h"
#include "study/PracticeAPI.h"
#include "study/StudyAPI.h"

#include "StudyTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace studytest;
using testsupport::await;
using testsupport::ScriptedReply;

const QByteArray questionJson = R"({"questionId": "q-1", "subject": "bio", "paper": "paper1", "level": "SL",
  "style": "mcq", "commandTerm": "Describe", "marks": 3, "topic": "Cells", "prompt": "Which organelle?",
  "difficulty": 2, "options": ["Nucleus", "Ribosome", "Golgi"], "markSchemeToken": "tok-1", "extra": true})";

// Decodes with the command term optional, so JSON with or without one can be used to build a
// question.
StudyQuestion questionWith(const QByteArray& json) {
    return ExamQuestion::decode(common::JsonReader::fromDocument(json), ExamQuestion::CommandTerm::optional);
}

// Chosen over the template of the same name for tasks that yield no value. An empty string means
// the task succeeded.
QString failureOf(QCoro::Task<void> task) {
    try {
        await(std::move(task));
    } catch (...) {
        return pageErrorDescription(std::current_exception());
    }
    return {};
}

// Where and why an answer failed to decode; the page itself only says it could not be read.
template <class T>
QString decodeFailureOf(QCoro::Task<T> task) {
    // Any other exception also ends in the empty string, so a test that looks for a key in the
    // result fails both on success and on the wrong kind of failure.
    try {
        (void)await(std::move(task));
    } catch (const common::JsonDecodeError& error) {
        return error.path() + QStringLiteral(": ") + error.problem();
    } catch (...) {
    }
    return {};
}

// Gives the text a page would show for the failure, or an empty string when the call succeeds and
// its value is discarded.
template <class T>
QString failureOf(QCoro::Task<T> task) {
    try {
        (void)await(std::move(task));
    } catch (...) {
        return pageErrorDescription(std::current_exception());
    }
    return {};
}

// ---- Catalog and level values ----

using StudyClient = StudyTest;

TEST_F(StudyClient, CatalogDecodesPapersWithScalarAndPerLevelValues) {
    service().on("GET", "/api/native/study/catalog", ScriptedReply::json(200, R"({"subjects": [
      {"id": "bio", "label": "Biology", "papers": [
        {"paper": "paper1", "levels": ["SL", "HL"], "style": "mcq", "durationMin": 90,
         "totalMarks": {"SL": 60, "HL": 75, "XL": 3}, "blurb": "Multiple choice"},
        {"paper": "paper2", "levels": ["HL"], "style": "written", "durationMin": {"HL": 75},
         "totalMarks": {}, "blurb": "Data"}]}]})"));
    const StudyCatalog catalog = await(StudyAPI::catalog());
    ASSERT_EQ(catalog.subjects.size(), 1u);
    const auto& papers = catalog.subjects[0].papers;
    ASSERT_EQ(papers.size(), 2u);
    EXPECT_EQ(papers[0].durationMin, StudyLevelValue::scalar(90));
    // The unknown level "XL" is ignored; SL and HL are the two that are kept.
    EXPECT_EQ(papers[0].totalMarks, StudyLevelValue::levels(60, 75));
    // A level missing from the object reads as 0: {"HL": 75} gives 0 for SL and 75 for HL, and the
    // empty object below gives 0 for both.
    EXPECT_EQ(papers[1].durationMin, StudyLevelValue::levels(0, 75));
    EXPECT_EQ(papers[1].totalMarks, StudyLevelValue::levels(0, 0));
    const auto request = service().requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + servicetest::sessionToken.toUtf8());
}

TEST_F(StudyClient, CatalogWithAnUnreadableLevelValueFailsWhole) {
    // In turn: null, a fraction, a number in quotes, and a per-level object whose value is a
    // string. None is rounded, converted or replaced by 0.
    for (const char* value : {"null", "90.5", "\"90\"", R"({"SL": "60"})"}) {
        SCOPED_TRACE(value);
        // Enqueued anew in each round because a reply is used once. Everything but the duration is
        // well formed, so the duration alone can cause the failure.
        service().enqueue(
            "GET", "/api/native/study/catalog",
            ScriptedReply::json(200, QByteArray(R"({"subjects": [{"id": "b", "label": "B", "papers": [
          {"paper": "p", "levels": [], "style": "s", "totalMarks": 1, "blurb": "", "durationMin": )") +
                                         value + "}]}]}"));
        EXPECT_TRUE(failureOf(StudyAPI::catalog()).startsWith(QStringLiteral("The data couldn’t be read")));
    }
}

TEST(StudyLevelValueDisplay, ReadsAsThePaperIsSet) {
    struct Row {
        StudyLevelValue value;
        QStringList levels;
        const char* unit;
        const char* text;
    };
    // A scalar ignores the levels. A pair shows both numbers when the paper has both levels or
    // lists none, but folds equal ones: 45 and 45 read "45 MIN". With a single level its own
    // number is shown. The match is case-sensitive, so "hl" does not pick 110 and the SL number 60
    // appears.
    const Row rows[] = {
        {StudyLevelValue::scalar(90), {"SL", "HL"}, "MIN", "90 MIN"},
        {StudyLevelValue::levels(60, 110), {"SL", "HL"}, "MARKS", "SL 60 / HL 110 MARKS"},
        {StudyLevelValue::levels(60, 110), {"HL"}, "MARKS", "110 MARKS"},
        {StudyLevelValue::levels(60, 110), {"SL"}, "MARKS", "60 MARKS"},
        {StudyLevelValue::levels(60, 110), {"hl"}, "MARKS", "60 MARKS"},
        {StudyLevelValue::levels(60, 110), {}, "MIN", "SL 60 / HL 110 MIN"},
        {StudyLevelValue::levels(45, 45), {}, "MIN", "45 MIN"},
        {StudyLevelValue::levels(0, 0), {"SL"}, "MIN", "0 MIN"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.value.display(row.levels, QString::fromUtf8(row.unit)), QString::fromUtf8(row.text));
    }
}

TEST(StudyPaperIdentity, PapersWithOneKeyAreEqual) {
    StudyPaper a{QStringLiteral("paper1"),   {},
                 QStringLiteral("mcq"),      StudyLevelValue::scalar(1),
                 StudyLevelValue::scalar(1), QStringLiteral("one")};
    StudyPaper b = a;
    // The blurb is now the one difference, so the equality below shows that it takes no part in
    // the comparison.
    b.blurb = QStringLiteral("another");
    EXPECT_EQ(a, b);
}

// ---- Questions ----

TEST_F(StudyClient, StudyQuestionNeedsACommandTermAndQuickPracticeDoesNot) {
    // One body serves both clients: no command term, no options and an explicit null stimulus. The
    // study client must reject it, while quick practice must accept it and leave the three fields
    // empty.
    QJsonObject withoutTerm = jsonObject(questionJson);
    withoutTerm.remove(QStringLiteral("commandTerm"));
    withoutTerm.remove(QStringLiteral("options"));
    withoutTerm.insert(QStringLiteral("stimulus"), QJsonValue::Null);
    const QByteArray body = QJsonDocument(withoutTerm).toJson();
    service().on("POST", "/api/exam/question", ScriptedReply::json(200, body));

    const StudySubject subject{QStringLiteral("bio"), QStringLiteral("Biology"), {}};
    const StudyPaper paper{QStringLiteral("paper2"),   {}, {}, StudyLevelValue::scalar(1),
                           StudyLevelValue::scalar(1), {}};
    // The question is refused after the reply has come, so the request was sent and its body can
    // still be checked below.
    EXPECT_TRUE(
        decodeFailureOf(StudyAPI::question(subject, paper, QStringLiteral("HL"))).contains("commandTerm"));
    // The whole body is compared: the subject's id, the paper's key and the level travel, while
    // labels, style and durations stay behind.
    EXPECT_EQ(jsonObject(service().requests().back().body),
              jsonObject(R"({"subject": "bio", "paper": "paper2", "level": "HL"})"));

    const ExamQuestion practice =
        await(PracticeAPI::question({QStringLiteral("chem"), QStringLiteral("Chemistry"),
                                     QStringLiteral("paper1"), QStringLiteral("SL")}));
    EXPECT_FALSE(practice.commandTerm.has_value());
    EXPECT_FALSE(practice.options.has_value());
    // An explicit null counts as absent, the same as the two keys that were removed.
    EXPECT_FALSE(practice.stimulus.has_value());
    EXPECT_EQ(jsonObject(service().requests().back().body),
              jsonObject(R"({"subject": "chem", "paper": "paper1", "level": "SL"})"));
}

TEST(ExamQuestionRules, MultipleChoiceNeedsStyleAndOptions) {
    StudyQuestion question = questionWith(questionJson);
    EXPECT_TRUE(isMultipleChoice(question));
    // An empty list and a missing one are tested apart, because both must turn a question with
    // style "mcq" into one that is not multiple choice.
    question.options = QStringList{};
    EXPECT_FALSE(isMultipleChoice(question));
    question.options.reset();
    EXPECT_FALSE(isMultipleChoice(question));
    // The options are filled again so that the style is the sole reason for the last result: "MCQ"
    // in capitals does not match.
    question.options = QStringList{QStringLiteral("x")};
    question.style = QStringLiteral("MCQ");
    EXPECT_FALSE(isMultipleChoice(question));
}

TEST(ExamQuestionRules, LettersMarksAndPaperNames) {
    // Indexes 0 to 3 give A to D; beyond them the label is the position counted from one, so index
    // 4 gives "5".
    const char* letters[] = {"A", "B", "C", "D", "5", "6"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(optionLetter(i), QString::fromUtf8(letters[i]));
    EXPECT_EQ(marksLabel(1), QStringLiteral("1 MARK"));
    // The singular belongs to exactly 1; zero takes the plural.
    EXPECT_EQ(marksLabel(0), QStringLiteral("0 MARKS"));
    EXPECT_EQ(marksLabel(4), QStringLiteral("4 MARKS"));
    EXPECT_EQ(paperLabel(QStringLiteral("paper2")), QStringLiteral("Paper 2"));
    // A key that is not recognised comes back unchanged, whether it differs in case, is already
    // spelled out or has an unlisted number such as "paper4".
    EXPECT_EQ(paperLabel(QStringLiteral("Paper1")), QStringLiteral("Paper1"));
    EXPECT_EQ(paperLabel(QStringLiteral("Paper 1")), QStringLiteral("Paper 1"));
    EXPECT_EQ(paperLabel(QStringLiteral("paper4")), QStringLiteral("paper4"));
}

// ---- Grading ----

TEST_F(StudyClient, MultipleChoiceFeedbackIsBuiltHereFromTheVerdictAlone) {
    const StudyQuestion question = questionWith(questionJson);
    // The reply carries strengths of its own to show that they are not used: the feedback below
    // has the client's fixed sentence instead.
    service().enqueue("POST", "/api/exam/grade",
                      ScriptedReply::json(200, R"({"correct": true, "strengths": ["from the service"]})"));
    const StudyFeedback right = await(StudyAPI::gradeMCQ(question, 2));
    // The score is all or nothing and comes from the question's marks: 3 of 3 when correct, 0 of 3
    // when wrong.
    EXPECT_EQ(right.awarded, 3);
    EXPECT_EQ(right.max, 3);
    EXPECT_EQ(right.strengths, QStringList{QStringLiteral("Correct answer selected.")});
    EXPECT_TRUE(right.improvements.isEmpty());
    ASSERT_EQ(right.markPoints.size(), 1u);
    EXPECT_EQ(right.markPoints[0], (StudyMarkPoint{QStringLiteral("Correct option selected."), true,
                                                   QStringLiteral("Your answer is correct.")}));
    // The choice is sent twice, as the string "2" and as the number 2. The body goes out before
    // the verdict is known, so mcqAwarded is 0 even though this answer earns 3 marks.
    EXPECT_EQ(jsonObject(service().requests().back().body), jsonObject(R"({"markSchemeToken": "tok-1",
      "answer": "2", "selectedOption": 2, "mcqAwarded": 0, "questionId": "q-1", "subject": "bio",
      "paper": "paper1", "level": "SL", "topic": "Cells", "questionPrompt": "Which organelle?", "marks": 3,
      "difficulty": 2})"));

    service().enqueue("POST", "/api/exam/grade", ScriptedReply::json(200, R"({"correct": false})"));
    const StudyFeedback wrong = await(StudyAPI::gradeMCQ(question, 0));
    EXPECT_EQ(wrong.awarded, 0);
    EXPECT_EQ(wrong.max, 3);
    EXPECT_TRUE(wrong.strengths.isEmpty());
    // A wrong answer fills improvements and leaves strengths empty, the reverse of a right one.
    EXPECT_EQ(wrong.improvements, QStringList{QStringLiteral("Review this topic and try again.")});
    EXPECT_FALSE(wrong.markPoints[0].awarded);

    // Quick practice sends the very same body and answers the bare verdict.
    service().enqueue("POST", "/api/exam/grade", ScriptedReply::json(200, R"({"correct": true})"));
    EXPECT_TRUE(await(PracticeAPI::grade(question, 2)));
    EXPECT_EQ(service().requests().back().body.size() > 0, true);
    EXPECT_EQ(jsonObject(service().requests().back().body)[QStringLiteral("selectedOption")].toInt(), 2);
    // Twelve is the number of fields in the body compared in full above, so an extra or a missing
    // one shows here.
    EXPECT_EQ(jsonObject(service().requests().back().body).size(), 12);
}

TEST_F(StudyClient, WrittenAndSelfAssessmentBodiesCarryTheStimulusOnlyWhenPresent) {
    // One standing reply answers both calls of each round, so it carries mark points for the
    // self-assessment as well as an awarded score and a maximum for the written grading.
    service().on("POST", "/api/exam/grade",
                 ScriptedReply::json(200, R"({"selfAssess": true, "markPoints": ["a", "b"], "max": 4,
                                              "awarded": 1})"));
    struct Row {
        const char* stimulus;  // JSON of the question's "stimulus"; null pointer: absent
        bool sent;
    };
    // Presence decides, not content: an absent or null stimulus is left out of the bodies, while
    // an empty string is still sent.
    for (const Row& row :
         {Row{nullptr, false}, Row{"null", false}, Row{"\"\"", true}, Row{"\"Graph\"", true}}) {
        QJsonObject json = jsonObject(questionJson);
        if (row.stimulus) {
            // The fragment may be a bare string or null, which QJsonDocument has traditionally not
            // parsed at the top level, so it is wrapped in an array and taken out again.
            json.insert(QStringLiteral("stimulus"),
                        QJsonDocument::fromJson("[" + QByteArray(row.stimulus) + "]").array().at(0));
        }
        const StudyQuestion question = questionWith(QJsonDocument(json).toJson());
        const StudySelfAssess scheme = await(StudyAPI::markScheme(question, QStringLiteral("my answer")));
        EXPECT_EQ(scheme.markPoints, (QStringList{"a", "b"}));
        // Read before the next call, because both calls post to the same path and lastBody would
        // then return the written one.
        const QJsonObject selfBody = lastBody("POST", "/api/exam/grade");
        (void)await(StudyAPI::gradeWritten(question, QStringLiteral("my answer")));
        const QJsonObject writtenBody = lastBody("POST", "/api/exam/grade");

        EXPECT_EQ(selfBody.contains("stimulus"), row.sent) << row.stimulus;
        EXPECT_EQ(writtenBody.contains("stimulus"), row.sent);
        // The exact sizes catch a field added by mistake: the stimulus accounts for the one extra
        // in each body, 7 to 8 and 10 to 11.
        EXPECT_EQ(selfBody.size(), row.sent ? 8 : 7);
        EXPECT_EQ(writtenBody.size(), row.sent ? 11 : 10);
        EXPECT_EQ(selfBody["selfAssess"], QJsonValue(true));
        EXPECT_FALSE(writtenBody.contains("selfAssess"));
        // These fields tell the two bodies apart: the written grading sends them, and the request
        // for a mark scheme does not.
        for (const char* key : {"questionId", "paper", "topic", "difficulty"}) {
            EXPECT_TRUE(writtenBody.contains(key));
            EXPECT_FALSE(selfBody.contains(key));
        }
        EXPECT_EQ(writtenBody["questionPrompt"], QJsonValue("Which organelle?"));
        EXPECT_EQ(writtenBody["answer"], QJsonValue("my answer"));
    }
}

TEST(StudyFeedbackDecoding, MarkPointsAsObjectsOrStringsAndListsDefaultToEmpty) {
    auto decode = [](const QByteArray& json) {
        return StudyFeedback::decode(common::JsonReader::fromDocument(json));
    };
    const StudyFeedback strings = decode(R"({"awarded": 1, "max": 2, "markPoints": ["one", "two"]})");
    ASSERT_EQ(strings.markPoints.size(), 2u);
    // A plain string becomes a point that is not awarded and has an empty note.
    EXPECT_EQ(strings.markPoints[1], (StudyMarkPoint{QStringLiteral("two"), false, QString()}));

    const StudyFeedback objects = decode(
        R"({"awarded": 1, "max": 2, "markPoints": [{"point": "p", "awarded": true, "note": "n"}], "strengths": ["s"]})");
    EXPECT_EQ(objects.markPoints[0], (StudyMarkPoint{QStringLiteral("p"), true, QStringLiteral("n")}));
    EXPECT_EQ(objects.strengths, QStringList{QStringLiteral("s")});

    // Missing lists and a null one all decode to empty, and a maximum of 0 is accepted.
    const StudyFeedback bare = decode(R"({"awarded": 0, "max": 0, "improvements": null})");
    EXPECT_TRUE(bare.markPoints.empty());
    EXPECT_TRUE(bare.strengths.isEmpty());
    EXPECT_TRUE(bare.improvements.isEmpty());

    // The maximum has no default: without it the feedback fails to decode, unlike the lists.
    EXPECT_THROW(decode(R"({"awarded": 1})"), common::JsonDecodeError);
    // Trouble in a single entry fails the whole feedback; the entry is not skipped.
    EXPECT_THROW(decode(R"({"awarded": 1, "max": 2, "markPoints": [{"point": "p"}, 3]})"),
                 common::JsonDecodeError);
}

TEST_F(StudyClient, SelfAssessedScoreIsLoggedWithPut) {
    // The body is deliberately not JSON: logging succeeds on the status alone and does not decode
    // the reply.
    service().on("PUT", "/api/exam/grade", ScriptedReply::text(200, "not json"));
    await(StudyAPI::logSelfAssessment(questionWith(questionJson), 2, 3));
    EXPECT_EQ(lastBody("PUT", "/api/exam/grade"), jsonObject(R"({"selfAssessScore": 2, "selfAssessMax": 3,
      "questionId": "q-1", "subject": "bio", "paper": "paper1", "level": "SL", "topic": "Cells", "difficulty": 2})"));

    // The enqueued failure goes ahead of the standing success, and the service's own error text is
    // what reaches the page.
    service().enqueue("PUT", "/api/exam/grade", ScriptedReply::json(500, R"({"error": "Log refused"})"));
    EXPECT_EQ(failureOf(StudyAPI::logSelfAssessment(questionWith(questionJson), 2, 3)),
              QStringLiteral("Log refused"));
}

TEST_F(StudyClient, NoSessionSendsNothing) {
    signOut();
    EXPECT_EQ(failureOf(StudyAPI::catalog()), QStringLiteral("Sign in to use this feature."));
    EXPECT_EQ(failureOf(PracticeAPI::options()), QStringLiteral("Sign in to use this feature."));
    EXPECT_EQ(failureOf(LexoryAPI::fetch()), QStringLiteral("Sign in to use this feature."));
    // The session is checked before anything goes out, so the three calls fail without the service
    // seeing a request.
    EXPECT_EQ(service().requestCount(), 0u);
}

// ---- Quick practice ----

TEST_F(StudyClient, PracticeOptionsComeInTheServiceOrder) {
    service().on("GET", "/api/native/exam/options", ScriptedReply::json(200, R"({"options": [
      {"subject": "bio", "label": "Biology", "paper": "paper2", "level": "HL"},
      {"subject": "his", "label": "History", "paper": "Paper 1", "level": "SL"}]})"));
    const auto options = await(PracticeAPI::options());
    ASSERT_EQ(options.size(), 2u);
    // The row text uses the readable paper name, turning "paper2" into "Paper 2", while the id
    // keeps the raw key. "Paper 1" in the second option is already readable and stays as it is.
    EXPECT_EQ(options[0].rowText(), QStringLiteral("Biology · Paper 2 · HL"));
    EXPECT_EQ(options[0].id(), QStringLiteral("bio:paper2:HL"));
    EXPECT_EQ(options[1].rowText(), QStringLiteral("History · Paper 1 · SL"));

    // The reply is valid JSON with the list under another key, so the failure has to name the
    // missing "options".
    service().enqueue("GET", "/api/native/exam/options", ScriptedReply::json(200, R"({"choices": []})"));
    EXPECT_TRUE(decodeFailureOf(PracticeAPI::options()).contains("options"));
}

// ---- Word game ----

const QByteArray attemptJson =
    R"({"date": "2026-12-14", "puzzleNumber": 12, "length": 5, "category": "Biology",
  "guesses": [{"word": "CELLS", "marks": ["correct", "absent"]}], "status": "playing", "usedHint": false,
  "maxGuesses": 6, "unknown": [1, 2]})";

TEST_F(StudyClient, LexoryCallsAndTheirAttempts) {
    service().on("GET", "/api/native/games/lexory", ScriptedReply::json(200, attemptJson));
    // The sample has no hint and no answer, and one unknown key that decoding ignores. Its guess
    // has two marks for a length of 5, which is accepted: the decoder does not check the two
    // against each other.
    const LexoryAttempt fetched = await(LexoryAPI::fetch());
    EXPECT_EQ(fetched.puzzleNumber, 12);
    EXPECT_FALSE(fetched.hint.has_value());
    EXPECT_FALSE(fetched.answer.has_value());
    EXPECT_EQ(fetched.guesses[0].marks.size(), 2);

    // The same attempt with explicit nulls must compare equal to the one fetched without the keys.
    QJsonObject withNulls = jsonObject(attemptJson);
    withNulls.insert(QStringLiteral("hint"), QJsonValue::Null);
    withNulls.insert(QStringLiteral("answer"), QJsonValue::Null);
    service().on("POST", "/api/native/games/lexory/guess",
                 ScriptedReply::json(200, QJsonDocument(withNulls).toJson()));
    EXPECT_EQ(await(LexoryAPI::guess(QStringLiteral("ÉCOLE"))), fetched);
    const auto guess = service().requests("POST", "/api/native/games/lexory/guess").back();
    // The accented letter must arrive unchanged, neither stripped nor replaced.
    EXPECT_EQ(jsonObject(guess.body), jsonObject(R"({"guess": "ÉCOLE"})"));
    EXPECT_EQ(guess.header("Content-Type"), "application/json");
    EXPECT_EQ(guess.header("Origin"), service().baseUrl().toUtf8());

    service().on("POST", "/api/native/games/lexory/hint", ScriptedReply::json(200, attemptJson));
    (void)await(LexoryAPI::hint());
    // A hint needs no input, so its POST goes out with an empty body.
    EXPECT_TRUE(service().requests("POST", "/api/native/games/lexory/hint").back().body.isEmpty());
}

TEST_F(StudyClient, LexoryRepliesThatDoNotDecodeFail) {
    // Two ways of breaking a required field: "date" is removed, and "usedHint" is present but
    // null.
    for (const char* broken : {"date", "usedHint"}) {
        QJsonObject json = jsonObject(attemptJson);
        if (QByteArray(broken) == "date") {
            json.remove(QStringLiteral("date"));
        } else {
            json.insert(QStringLiteral("usedHint"), QJsonValue::Null);
        }
        service().enqueue("GET", "/api/native/games/lexory",
                          ScriptedReply::json(200, QJsonDocument(json).toJson()));
        EXPECT_TRUE(decodeFailureOf(LexoryAPI::fetch()).contains(QString::fromUtf8(broken))) << broken;
        // The broken reply is queued again because the first call used it up. The first call shows
        // where decoding failed, the second shows the general text the page displays.
        service().enqueue("GET", "/api/native/games/lexory",
                          ScriptedReply::json(200, QJsonDocument(json).toJson()));
        EXPECT_EQ(failureOf(LexoryAPI::fetch()), QString::fromUtf16(undecodableAnswerText)) << broken;
    }
    // Even an unusual status shows the service's own message when the body has one.
    service().enqueue("GET", "/api/native/games/lexory", ScriptedReply::json(418, R"({"error": "Teapot"})"));
    EXPECT_EQ(failureOf(LexoryAPI::fetch()), QStringLiteral("Teapot"));
    // A 401 gives the same text as having no session, although its body is not JSON and the client
    // did have a session.
    service().enqueue("GET", "/api/native/games/lexory", ScriptedReply::text(401, "nope"));
    EXPECT_EQ(failureOf(LexoryAPI::fetch()), QStringLiteral("Sign in to use this feature."));
}

}  // namespace
