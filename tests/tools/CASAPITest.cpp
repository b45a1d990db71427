/*
 * Checks the rules for titles, dates and file types by calling the client's helpers directly, then
 * checks its web calls against a scripted service. The CASClient tests script a reply, await the
 * call, and then look at the decoded result, the error or the recorded request. They share the
 * session and service of ServiceTest and a clock override that lasts beyond one test, so whoever
 * sets the clock must reset it.
 */
#include "tools/CASAPI.h"
#include "tools/NativeCASTools.h"

#include "common/Clock.h"

#include "ServiceTest.h"
#include "TestHome.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace servicetest;
using testsupport::await;
using testsupport::ScriptedReply;

// One row of the title table. The comparison is exact, so spaces that stay in the title count too.
struct TitleCase {
    QString text;
    QString title;
};

class CASTitle : public ::testing::TestWithParam<TitleCase> {};

// Printing the input on a mismatch tells which row failed, since the rows have no names of their
// own.
TEST_P(CASTitle, IsTheFirstSentenceOfAtMostEightyCharacters) {
    EXPECT_EQ(NativeCASTools::titleFrom(GetParam().text), GetParam().title) << GetParam().text.toStdString();
}

// A full stop ends the title even inside a number, so "Ran 5.5 km today" gives "Ran 5". Empty
// pieces before the first words are skipped, and the space after "?!" stays because trimming
// applies to the whole text, not the piece. "..." has no piece with words, so the text itself is
// the title. Each emoji here is five UTF-16 units, so the 80 that are kept make a string of 400
// units.
INSTANTIATE_TEST_SUITE_P(
    Cases, CASTitle,
    ::testing::Values(TitleCase{"Coached the juniors. Then we ran laps.", "Coached the juniors"},
                      TitleCase{"  Painted a mural!  ", "Painted a mural"},
                      TitleCase{"Ran 5.5 km today", "Ran 5"}, TitleCase{"...", "..."}, TitleCase{"", ""},
                      TitleCase{"?! leading space kept", " leading space kept"},
                      TitleCase{"first line\nsecond line", "first line"},
                      // CR LF is one character and no line feed
                      TitleCase{"first line\r\nsecond line", "first line\r\nsecond line"},
                      TitleCase{QString(200, u'a'), QString(80, u'a')},
                      // emoji count once and are never cut in half
                      TitleCase{QString::fromUtf8("👩‍🎨").repeated(100),
                                QString::fromUtf8("👩‍🎨").repeated(80)}));

TEST(CASDates, LocalDateKeyNamesTheStudentsOwnDay) {
    // 00:30 in Auckland is still the day before in UTC.
    common::Clock::setNowForTesting([] { return QDateTime(QDate(2026, 3, 9), QTime(11, 30), Qt::UTC); });
    // Auckland is 13 hours ahead of UTC on this date, so 11:30 on the 9th is 00:30 on the 10th.
    // Los Angeles is 7 hours behind, which gives 04:30 on the 9th.
    common::Clock::setTimeZoneForTesting(QTimeZone("Pacific/Auckland"));
    EXPECT_EQ(NativeCASTools::localDateKey(), "2026-03-10");
    common::Clock::setTimeZoneForTesting(QTimeZone("America/Los_Angeles"));
    EXPECT_EQ(NativeCASTools::localDateKey(), "2026-03-09");
    // The override is static and would carry over into later tests. The checks above are EXPECT,
    // not ASSERT, so a mismatch still reaches this line.
    common::Clock::resetForTesting();
}

// The extension is compared without regard to case, and heif shares the type of heic. A missing or
// unlisted extension, such as gif, falls back to image/jpeg.
TEST(CASFiles, MimeTypeFollowsTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/p/photo.PNG", "image/png"},   {"/p/photo.heif", "image/heic"}, {"/p/photo.HEIC", "image/heic"},
        {"/p/photo.jpeg", "image/jpeg"}, {"/p/photo", "image/jpeg"},      {"/p/photo.gif", "image/jpeg"}};
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(CASAPI::mimeType(QUrl::fromLocalFile(path)), type) << path;
    }
}

// Holds the clock at a moment when Auckland has the 10th and UTC still the 9th, so a request dated
// by UTC would show as 2026-03-09.
class CASClient : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        common::Clock::setNowForTesting([] { return QDateTime(QDate(2026, 3, 9), QTime(11, 30), Qt::UTC); });
        common::Clock::setTimeZoneForTesting(QTimeZone("Pacific/Auckland"));
    }
    void TearDown() override {
        // Runs for every test of the fixture, also after a failed ASSERT, so the fixed time does
        // not leak.
        common::Clock::resetForTesting();
        ServiceTest::TearDown();
    }
};

// Has a key the client does not know and lacks the description: the first must be ignored, the
// second must decode as no value.
const QByteArray experienceReply = R"({"experience": {"id": "e-1", "title": "Coached", "strand": "service",
  "learning_outcomes": [1, 3], "start_date": "2026-03-10", "status": "completed", "extra": true}})";

TEST_F(CASClient, CreatesAnExperienceWithTheTitleRuleAndTheLocalDay) {
    service().on("POST", "/api/cas/experiences", ScriptedReply::json(201, experienceReply));
    const CASExperience created =
        await(CASAPI::createExperience(QStringLiteral("  Coached the juniors. It went well.\n"),
                                       CASStrand::service, {1, 3}, QStringLiteral("")));
    EXPECT_EQ(created.id, "e-1");
    EXPECT_EQ(created.learning_outcomes, (std::vector<qint64>{1, 3}));
    EXPECT_FALSE(created.description.has_value());

    const auto request = onlyRequest();
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + sessionToken.toUtf8());
    const QJsonObject body = jsonObject(request.body);
    EXPECT_EQ(body.value("title").toString(), "Coached the juniors");
    // The description is the whole text with its outer white space trimmed, while the title stops
    // before the first full stop.
    EXPECT_EQ(body.value("description").toString(), "Coached the juniors. It went well.");
    EXPECT_EQ(body.value("strand").toString(), "service");
    EXPECT_EQ(body.value("learning_outcomes").toArray(), QJsonArray({1, 3}));
    EXPECT_EQ(body.value("type").toString(), "experience");
    EXPECT_EQ(body.value("status").toString(), "completed");
    EXPECT_EQ(body.value("start_date").toString(), "2026-03-10");
    // An empty work context is no work context.
    EXPECT_FALSE(body.contains("workContextId"));
}

TEST_F(CASClient, SendsTheWorkContextOnlyWhenThereIsOne) {
    // The body is not JSON on purpose: a success status alone must be enough for createProject,
    // which would throw here if it decoded the reply.
    service().on("POST", "/api/cas/projects", ScriptedReply::json(200, "not even json"));
    await(CASAPI::createProject(QStringLiteral("Garden"), {CASStrand::activity, CASStrand::service},
                                QStringLiteral("ctx-9")));
    const QJsonObject body = jsonObject(onlyRequest().body);
    EXPECT_EQ(body.value("workContextId").toString(), "ctx-9");
    EXPECT_EQ(body.value("strands").toArray(), QJsonArray({"activity", "service"}));
    EXPECT_EQ(body.value("start_date").toString(), "2026-03-10");
}

TEST_F(CASClient, EndsAProjectThroughOneEncodedPathSegment) {
    // The route is written decoded, while request.target below holds the path as sent. Left
    // unencoded, the slash would split the id into two segments and the question mark would start
    // a query.
    service().on("PATCH", "/api/cas/projects/a/b c?", ScriptedReply::json(204, ""));
    await(CASAPI::endProject(QStringLiteral("a/b c?"), std::nullopt));
    const auto request = onlyRequest();
    EXPECT_EQ(request.target, "/api/cas/projects/a%2Fb%20c%3F");
    EXPECT_EQ(request.header("Origin"), origin());
    // Compares the whole object, so a workContextId sent for std::nullopt would fail here.
    EXPECT_EQ(jsonObject(request.body), QJsonObject({{"end_date", "2026-03-10"}}));
}

TEST_F(CASClient, RefusesAProjectIdThatCannotBeOneSegment) {
    // An empty id would leave the path without its last segment, and dot segments can be resolved
    // away in a URL. The last two hold control characters: a line feed, and U+0085 followed by the
    // digit 1.
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("p\n1"),
                              QStringLiteral("p\u00851")}) {
        EXPECT_EQ(clientErrorOf(CASAPI::endProject(id, std::nullopt)),
                  NativeAPIClientError::server(CASAPI::invalidProjectIdText));
    }
    // The refusal has to come before any request goes out, not from the service's answer.
    EXPECT_EQ(service().requestCount(), 0u);
}

TEST_F(CASClient, ProjectListDecodesStrictly) {
    service().enqueue("GET", "/api/cas/projects", ScriptedReply::json(200, R"({"projects": [
        {"id": "p1", "title": "Garden", "strands": ["service"], "stage": "planning", "start_date": "2026-01-02",
         "end_date": null, "description": null}]})"));
    // An explicit null for end_date or description is accepted and means no value, unlike a
    // required key that is absent.
    const auto projects = await(CASAPI::projects());
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_FALSE(projects.front().end_date.has_value());
    EXPECT_FALSE(projects.front().description.has_value());

    // A project without its stage fails the whole list; so does a numeric id.
    for (const QByteArray& reply : {QByteArray(R"({"projects": [{"id": "p1", "title": "G", "strands": [],
                                       "start_date": "2026-01-02"}]})"),
                                    QByteArray(R"({"projects": [{"id": 7, "title": "G", "strands": [],
                                       "stage": "s", "start_date": "2026-01-02"}]})")}) {
        // Queued right before its own call, so each reply meets the request meant for it.
        service().enqueue("GET", "/api/cas/projects", ScriptedReply::json(200, reply));
        EXPECT_THROW(await(CASAPI::projects()), common::JsonDecodeError);
    }
}

TEST_F(CASClient, ServiceMessagesAndMissingSessionReachThePage) {
    // The text under "error" in a failed reply becomes the message of the client error.
    service().on("POST", "/api/cas/ai/suggest-lo", ScriptedReply::json(422, R"({"error": "Too short"})"));
    EXPECT_EQ(clientErrorOf(CASAPI::suggest("t", CASStrand::creativity, "d")),
              NativeAPIClientError::server("Too short"));
    service().on("POST", "/api/cas/ai/suggest-lo",
                 ScriptedReply::json(200, R"({"suggested": [2, 5], "rationale": ""})"));
    EXPECT_EQ(await(CASAPI::suggest("t", CASStrand::creativity, "d")).suggested, (std::vector<qint64>{2, 5}));
    // Outcomes are whole numbers: 2.5 must fail to decode rather than be rounded or cut to 2.
    service().on("POST", "/api/cas/ai/suggest-lo",
                 ScriptedReply::json(200, R"({"suggested": [2.5], "rationale": ""})"));
    EXPECT_THROW(await(CASAPI::suggest("t", CASStrand::creativity, "d")), common::JsonDecodeError);

    signOutLocally();
    // Drops the requests of the suggestions above, so the count below covers only the call made
    // without a session.
    service().clearRequests();
    EXPECT_EQ(clientErrorOf(CASAPI::projects()), NativeAPIClientError::missingSession());
    EXPECT_EQ(service().requestCount(), 0u);
}

TEST_F(CASClient, UploadsEvidenceAsAMultipartForm) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("team \"photo\".PNG"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given explicitly: 13 bytes, with line breaks and a non-ASCII byte among them,
    // which must arrive unchanged in the form.
    file.write(QByteArray("\x89PNG\r\n\x1a\nbytes", 13));
    // Closing flushes the bytes to disk before the upload reads the file.
    file.close();
    service().on("POST", "/api/cas/evidence/upload", ScriptedReply::json(200, "{}"));

    await(CASAPI::uploadEvidence(QStringLiteral("e-1"), QUrl::fromLocalFile(path), QString(150, u'x'),
                                 QStringLiteral("ctx-2")));
    const auto request = onlyRequest();
    EXPECT_TRUE(request.header("Content-Type").startsWith("multipart/form-data; boundary=Boundary-"));
    // ASSERT stops the test here, since the next lines dereference the part.
    ASSERT_NE(request.part("file"), nullptr);
    EXPECT_EQ(request.part("file")->content, QByteArray("\x89PNG\r\n\x1a\nbytes", 13));
    EXPECT_EQ(request.part("file")->contentType, "image/png");
    // The label was 150 characters long and is cut to 120.
    EXPECT_EQ(request.part("label")->content, QByteArray(120, 'x'));
    EXPECT_EQ(request.part("experience_id")->content, "e-1");
    EXPECT_EQ(request.part("workContextId")->content, "ctx-2");
    EXPECT_FALSE(request.part("locale")->content.isEmpty());

    service().clearRequests();
    // A file that cannot be read fails as a FileReadError before anything is sent.
    EXPECT_THROW(
        await(CASAPI::uploadEvidence(QStringLiteral("e-1"), QUrl::fromLocalFile(folder.filePath("gone.jpg")),
                                     QStringLiteral("l"), std::nullopt)),
        service::FileReadError);
    EXPECT_EQ(service().requestCount(), 0u);
}

}  // namespace
