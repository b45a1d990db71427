/*
 * Checks how the draft-review and camera-feedback replies decode, which subjects the draft tool
 * offers, and what its requests put on the wire. The decoding tests hand JSON straight to the
 * decode functions and need no service. The DraftClient tests script a reply on the fixture's
 * service, await one DraftAPI call and then read the recorded request back, so the reply has to be
 * in place before the call. Recorded requests add up within a test, which matters wherever they
 * are counted.
 */
#include "tools/CameraFeedbackResult.h"
#include "tools/DraftAPI.h"

#include "CaseName.h"
#include "ServiceTest.h"
#include "TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace servicetest;
using testsupport::await;
using testsupport::ScriptedReply;

TEST(DraftSubjects, DropTheCoreComponentsInAnyCase) {
    // The comparison ignores case but takes the whole string: "Ee" and "CAS" go, while "tokx"
    // stays because it merely begins with a dropped name, and " EE" stays because spaces are not
    // trimmed. The survivors keep their order.
    EXPECT_EQ(DraftAPI::reviewableSubjects({"biology", "tok", "Ee", "cas", "CAS", "math_aa", "tokx", " EE"}),
              (std::vector<QString>{"biology", "math_aa", "tokx", " EE"}));
    // A list made up of core components gives an empty result, not an error.
    EXPECT_TRUE(DraftAPI::reviewableSubjects({"TOK", "ee"}).empty());
}

struct DecodeCase {
    const char* name;
    QByteArray json;
    // True when the JSON has to decode, false when it has to throw JsonDecodeError.
    bool decodes;
};

class DraftReviewDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DraftReviewDecoding, IsStrict) {
    // GetParam is static, so the lambda can read the current row without capturing anything.
    auto decode = [] { return DraftReviewResult::decode(common::JsonReader::fromDocument(GetParam().json)); };
    if (GetParam().decodes) {
        EXPECT_NO_THROW((void)decode());
    } else {
        EXPECT_THROW((void)decode(), common::JsonDecodeError);
    }
}

// Builds a reply with one complete criterion. The compiler joins the adjacent literals, so `extra`
// lands inside the criterion object right after "suggestion" and has to begin with its own comma,
// as in `, "missing": null`.
#define CRITERION(extra)                                                                                                 \
    R"({"criteria": [{"name": "A", "score": 3, "score_max": 6, "verdict": "v", "finding": "f", "suggestion": "s")" extra \
    "}]}"

// An empty criteria list is a valid reply, but an absent one is not. The first row also shows that
// reviewId may be left out. A null "missing" is accepted, a score sent as the text "3" is refused
// instead of converted, and a criterion without its suggestion fails the whole reply.
INSTANTIATE_TEST_SUITE_P(
    Cases, DraftReviewDecoding,
    ::testing::Values(DecodeCase{"onlyEmptyCriteria", R"({"criteria": []})", true},
                      DecodeCase{"noCriteria", R"({"reviewId": "r"})", false},
                      DecodeCase{"missingNull", CRITERION(R"(, "missing": null)"), true},
                      DecodeCase{"scoreAsString",
                                 R"({"criteria": [{"name": "A", "score": "3", "score_max": 6, "verdict": "v",
                                   "finding": "f", "suggestion": "s"}]})",
                                 false},
                      DecodeCase{"noSuggestion",
                                 R"({"criteria": [{"name": "A", "score": 3, "score_max": 6, "verdict": "v",
                                   "finding": "f"}]})",
                                 false}),
    testsupport::CaseName());

#undef CRITERION

TEST(CameraFeedbackDecoding, SeverityIsTheOnlyOptionalMember) {
    const QByteArray good = R"({"pagesRead": 2, "summary": "S", "strengths": [{"title": "T", "note": "N"}],
      "fixes": [], "nextStep": "Next", "annotations": [
        {"id": "a1", "page": 1, "quote": "q", "kind": "grammar", "comment": "c"},
        {"id": "a2", "page": 2, "quote": "q", "kind": "style", "severity": null, "comment": "c"},
        {"id": "a3", "page": 2, "quote": "q", "kind": "style", "severity": "high", "comment": "c"}]})";
    const auto result = CameraFeedbackResult::decode(common::JsonReader::fromDocument(good));
    EXPECT_EQ(result.pagesRead, 2);
    ASSERT_EQ(result.annotations.size(), 3u);
    // Annotation a1 leaves severity out and a2 sends null; both end as an empty optional, so
    // callers have one case to handle.
    EXPECT_FALSE(result.annotations[0].severity.has_value());
    EXPECT_FALSE(result.annotations[1].severity.has_value());
    EXPECT_EQ(result.annotations[2].severity, "high");
    // The identity is the title and the note joined by a colon: "T" and "N" give "T:N".
    EXPECT_EQ(result.strengths.front().identity(), "T:N");

    // Each reply has a single defect, so the throw can be pinned on it: pagesRead as text, an
    // annotation without "kind", and a strength without "note".
    for (const QByteArray& bad :
         {QByteArray(R"({"pagesRead": "2", "summary": "S", "strengths": [], "fixes": [], "nextStep": "N",
                         "annotations": []})"),
          QByteArray(R"({"pagesRead": 1, "summary": "S", "strengths": [], "fixes": [], "nextStep": "N",
                         "annotations": [{"id": "a", "page": 1, "quote": "q", "comment": "c"}]})"),
          QByteArray(R"({"pagesRead": 1, "summary": "S", "strengths": [{"title": "T"}], "fixes": [],
                         "nextStep": "N", "annotations": []})")}) {
        EXPECT_THROW((void)CameraFeedbackResult::decode(common::JsonReader::fromDocument(bad)),
                     common::JsonDecodeError)
            << bad.toStdString();
    }
}

using DraftClient = ServiceTest;

const QByteArray reviewReply =
    R"({"criteria": [{"name": "A", "score": 3, "score_max": 6, "verdict": "v", "finding": "f", "suggestion": "s"}],
        "reviewId": "rev-1", "documentText": "Text"})";

TEST_F(DraftClient, UploadsThePdfWithoutAnEmptyBaseline) {
    // The folder and its file go when this object does, so it has to outlive the awaited upload.
    QTemporaryDir folder;
    // The space in the name shows that the file name reaches the service unchanged.
    const QString path = folder.filePath(QStringLiteral("essay final.pdf"));
    testsupport::writeFile(path, "%PDF-1.4 draft");
    service().on("POST", "/api/feedback", ScriptedReply::json(200, reviewReply));

    const DraftReviewResult result = await(DraftAPI::upload(
        QUrl::fromLocalFile(path), QStringLiteral("biology"), QStringLiteral("HL"), QStringLiteral("")));
    EXPECT_EQ(result.reviewId, "rev-1");
    const auto request = onlyRequest();
    // Subject, level and file make three. A fourth part would mean that the empty baseline was
    // sent as a field of its own.
    ASSERT_EQ(request.parts.size(), 3u);
    EXPECT_EQ(request.part("subject")->content, "biology");
    EXPECT_EQ(request.part("level")->content, "HL");
    EXPECT_EQ(request.part("file")->filename, "essay final.pdf");
    EXPECT_EQ(request.part("file")->contentType, "application/pdf");
    EXPECT_EQ(request.part("file")->content, "%PDF-1.4 draft");
}

TEST_F(DraftClient, RechecksTextAgainstTheBaselineWhenThereIsOne) {
    service().on("POST", "/api/feedback", ScriptedReply::json(200, R"({"criteria": []})"));
    (void)await(DraftAPI::recheck(QStringLiteral("My essay"), QStringLiteral("history"), QStringLiteral("SL"),
                                  QStringLiteral("")));
    // The whole object is compared, so a baselineReviewId key would fail here even with an empty
    // value.
    EXPECT_EQ(jsonObject(onlyRequest().body),
              QJsonObject({{"text", "My essay"}, {"subject", "history"}, {"level", "SL"}}));
    // Drops the first recheck from the record, so that onlyRequest finds just the second one
    // below.
    service().clearRequests();
    (void)await(DraftAPI::recheck(QStringLiteral("My essay"), QStringLiteral("history"), QStringLiteral("SL"),
                                  QStringLiteral("rev-1")));
    EXPECT_EQ(jsonObject(onlyRequest().body).value("baselineReviewId").toString(), "rev-1");
    EXPECT_EQ(onlyRequest().header("Content-Type"), "application/json");
}

TEST_F(DraftClient, ReviewAndRecheckGoOutOnceWhenTheAnswerIsLost) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("essay.pdf"));
    testsupport::writeFile(path, "%PDF-1.4 draft");
    // The service reads the whole request and then closes the connection without answering. The
    // client can't tell whether the review was made, so an automatic second attempt could start
    // another one.
    service().enqueue("POST", "/api/feedback", ScriptedReply::hangUp(testsupport::Hangup::afterReading));
    EXPECT_THROW((void)await(DraftAPI::upload(QUrl::fromLocalFile(path), QStringLiteral("biology"),
                                              QStringLiteral("HL"))),
                 service::TransportError);
    // The error alone does not rule out a repeat; the count does.
    EXPECT_EQ(service().requests("POST", "/api/feedback").size(), 1u) << "Review";
    service().enqueue("POST", "/api/feedback", ScriptedReply::hangUp(testsupport::Hangup::afterReading));
    EXPECT_THROW((void)await(DraftAPI::recheck(QStringLiteral("My essay"), QStringLiteral("history"),
                                               QStringLiteral("SL"), QStringLiteral("rev-1"))),
                 service::TransportError);
    // The record was not cleared, so this is one upload plus one recheck. A repeat of the recheck
    // would make it three.
    EXPECT_EQ(service().requests("POST", "/api/feedback").size(), 2u) << "Recheck draft";
}

TEST_F(DraftClient, SubjectsAreFilteredAndFailuresCarryTheServiceText) {
    service().on("GET", "/api/native/subjects",
                 ScriptedReply::json(200, R"({"subjects": ["biology", "TOK"]})"));
    EXPECT_EQ(await(DraftAPI::subjects()), (std::vector<QString>{"biology"}));
    // Takes the place of the reply scripted for the same path above, so the next call meets the
    // 401.
    service().on("GET", "/api/native/subjects",
                 ScriptedReply::json(401, R"({"message": "Session expired"})"));
    // The "message" member of the failed reply becomes the text of the error, even though the
    // status is 401.
    EXPECT_EQ(clientErrorOf(DraftAPI::subjects()), NativeAPIClientError::server("Session expired"));
}

}  // namespace
