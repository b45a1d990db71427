/*
 * Exercises ToolsAPI against the fake service: plain requests, the refusal of paths that name
 * their own scheme or host, and multipart uploads. The successful cases script an answer, await
 * the call and then inspect the one request that was recorded. The refusals expect a particular
 * error and a request count of zero, which shows that the check came before the network.
 */
#include "service/ToolsAPI.h"

#include "ServiceTestSupport.h"

#include "CaseName.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

using namespace servicetest;
using testsupport::await;
using testsupport::ScriptedReply;

using ToolsRequest = ServiceTest;

// The fourth argument asks for a session and the last sets the content type. The type is sent
// although there is no body, while Origin stays away from this GET.
TEST_F(ToolsRequest, ContentTypeOfTheCallerGoesOutEvenWithoutABody) {
    service().on("GET", "/api/native/study/papers", ScriptedReply::json(200, R"([1,2])"));
    EXPECT_EQ(await(ToolsAPI::request(QStringLiteral("/api/native/study/papers"), "GET", std::nullopt, true,
                                      QStringLiteral("application/vnd.orvanta+json"))),
              QByteArray("[1,2]"));
    const auto request = onlyRequest();
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/vnd.orvanta+json"));
    EXPECT_FALSE(request.hasHeader("Origin"));
    EXPECT_EQ(request.header("Authorization"), "Bearer " + sessionToken.toUtf8());
}

// Leaves the session and content type arguments at their defaults. A body without a stated type is
// labelled as JSON, and this PUT carries Origin, unlike the GET above.
TEST_F(ToolsRequest, BodyWithoutContentTypeIsJsonAndCarriesOrigin) {
    service().on("PUT", "/api/native/cas/entry", ScriptedReply::json(200, "{}"));
    (void)await(ToolsAPI::request(QStringLiteral("/api/native/cas/entry"), "PUT", QByteArray(R"({"a":1})")));
    const auto request = onlyRequest();
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(request.header("Origin"), origin());
    EXPECT_EQ(request.body, QByteArray(R"({"a":1})"));
}

TEST_F(ToolsRequest, QueryOfThePathStaysAsWritten) {
    service().on("GET", "/api/native/inbox/item", ScriptedReply::json(200, "{}"));
    (void)await(ToolsAPI::request(QStringLiteral("/api/native/inbox/item?id=7&tz=Etc/GMT%2B5")));
    // Compares the raw target, not a decoded query. If %2B were decoded to a plus sign, a service
    // reading form-style queries would take it for a space and the time zone would change.
    EXPECT_EQ(onlyRequest().target, QByteArray("/api/native/inbox/item?id=7&tz=Etc/GMT%2B5"));
}

// Signing out first matters: with a token at hand, the missing header would not show that a
// request can go out without one.
TEST_F(ToolsRequest, WithoutRequiredSessionItGoesOutWithoutAuthorization) {
    signOutLocally();
    service().on("GET", "/api/native/lexory/today", ScriptedReply::json(200, "{}"));
    (void)await(ToolsAPI::request(QStringLiteral("/api/native/lexory/today"), "GET", std::nullopt, false));
    EXPECT_FALSE(onlyRequest().hasHeader("Authorization"));
}

// The first path is one that gives invalidURL while signed in, as the path cases below show.
// Getting missingSession here therefore fixes the order of the two checks. completeDaily follows
// the same rule, and neither call reaches the service.
TEST_F(ToolsRequest, MissingSessionIsReportedBeforeThePathIsLookedAt) {
    signOutLocally();
    EXPECT_EQ(clientErrorOf(ToolsAPI::request(QStringLiteral("https://elsewhere.example/x"))),
              NativeAPIClientError::missingSession());
    EXPECT_EQ(clientErrorOf(ToolsAPI::completeDaily(QStringLiteral("lexory"))),
              NativeAPIClientError::missingSession());
    EXPECT_EQ(service().requestCount(), 0u);
}

struct PathCase {
    const char* name;
    QString path;
};

// Combines the signed-in service fixture with a path parameter, so each path runs as a test of its
// own with a fresh fixture.
class ToolsPathOutsideTheService : public ServiceTest, public ::testing::WithParamInterface<PathCase> {};

// Uses a POST with a body while a session exists, so the path is the only reason left to refuse.
// The zero count shows that no token travelled.
TEST_P(ToolsPathOutsideTheService, IsRefusedBeforeTheSessionLeaves) {
    EXPECT_EQ(clientErrorOf(ToolsAPI::request(GetParam().path, "POST", QByteArray("{}"))),
              NativeAPIClientError::invalidURL());
    EXPECT_EQ(service().requestCount(), 0u);
}

// A path counts as outside as soon as it brings its own scheme or host. That includes the form
// with two leading slashes and no scheme, a scheme without slashes, and an absolute URL whose host
// is the local one: the host is not compared to let it through.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolsPathOutsideTheService,
    ::testing::Values(PathCase{"absoluteUrl", QStringLiteral("https://elsewhere.example/api/steal")},
                      PathCase{"schemeRelative", QStringLiteral("//elsewhere.example/api/steal")},
                      PathCase{"schemeWithoutSlashes", QStringLiteral("https:elsewhere.example/api/steal")},
                      PathCase{"plainHttp", QStringLiteral("http://127.0.0.1/api")},
                      PathCase{"otherScheme", QStringLiteral("javascript:alert(1)")},
                      PathCase{"sameHostAbsoluteStillAbsolute", QStringLiteral("https://127.0.0.1:1/api")}),
    testsupport::CaseName());

// Multipart

QString writeUpload(const QString& name, const QByteArray& content) {
    return testsupport::writeHomeFile(QStringLiteral("tool-uploads"), name, content);
}

using ToolsMultipart = ServiceTest;

TEST_F(ToolsMultipart, TextFieldsThenTheFileWithItsEscapedNameParsedBackAtTheService) {
    static const char raw[] = "\x00\x01 audio \r\n";
    // The length is given explicitly because the data starts with a zero byte, where a plain C
    // string would end. sizeof counts 12 bytes with the terminator, so 11 are uploaded.
    const QByteArray audio(raw, sizeof raw - 1);
    const QString path = writeUpload(QStringLiteral("audio.m4a"), audio);
    service().on("POST", "/api/native/audio-notes", ScriptedReply::json(201, R"({"id": "n1"})"));

    const QByteArray answer =
        await(ToolsAPI::multipart(QStringLiteral("/api/native/audio-notes"),
                                  {{QStringLiteral("title"), QStringLiteral("Lecture \"one\"\r\nline two")},
                                   {QStringLiteral("sub\"ject"), QStringLiteral("bio")}},
                                  QStringLiteral("audio"), QUrl::fromLocalFile(path),
                                  QStringLiteral("Week 3 \"final\"\n.m4a"), QStringLiteral("audio/mp4")));
    EXPECT_EQ(answer, QByteArray(R"({"id": "n1"})"));

    const auto request = onlyRequest();
    // Anchored at both ends, so the header may hold nothing but the type and one boundary: the
    // prefix and an upper-case UUID without braces.
    const QRegularExpression type(
        QStringLiteral("^multipart/form-data; "
                       "boundary=Boundary-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(type.match(QString::fromLatin1(request.header("Content-Type"))).hasMatch())
        << request.header("Content-Type").toStdString();
    EXPECT_EQ(request.header("Origin"), origin());
    EXPECT_EQ(request.header("Authorization"), "Bearer " + sessionToken.toUtf8());
    // Looks at the raw bytes as well as the parsed parts. An unescaped quote would end the
    // filename early and a raw line feed would break the header line, so they travel as %22 and
    // %0A.
    EXPECT_TRUE(
        request.body.contains("filename=\"Week 3 %22final%22%0A.m4a\"\r\nContent-Type: audio/mp4\r\n\r\n"));

    // Two fields and one file. The assertion stops the test here, because back() on an empty list
    // would be undefined.
    ASSERT_EQ(request.parts.size(), 3u) << request.body.toStdString();
    const auto* title = request.part("title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->content, QByteArray("Lecture \"one\"\r\nline two")) << "values go in as they are";
    // Field names stand inside a quoted header parameter just as the filename does, so a quote in
    // them becomes %22. The value above is part content and needs no escaping.
    ASSERT_NE(request.part("sub%22ject"), nullptr);
    EXPECT_EQ(request.parts.back().name, QByteArray("audio"));
    EXPECT_EQ(request.parts.back().filename, QByteArray("Week 3 %22final%22%0A.m4a"));
    EXPECT_EQ(request.parts.back().contentType, QByteArray("audio/mp4"));
    // The audio itself ends in a line break, so equality also shows that only the separator before
    // the boundary was taken off.
    EXPECT_EQ(request.parts.back().content, audio);
    EXPECT_TRUE(request.body.endsWith("--\r\n"));
}

// An empty field list must not leave an empty part or a stray boundary before the file.
TEST_F(ToolsMultipart, WithoutFieldsTheFileIsTheOnlyPart) {
    const QString path = writeUpload(QStringLiteral("page.jpg"), "jpeg");
    service().on("POST", "/api/native/camera-feedback", ScriptedReply::json(200, "{}"));
    (void)await(ToolsAPI::multipart(QStringLiteral("/api/native/camera-feedback"), {},
                                    QStringLiteral("image"), QUrl::fromLocalFile(path),
                                    QStringLiteral("page.jpg"), QStringLiteral("image/jpeg")));
    const auto request = onlyRequest();
    ASSERT_EQ(request.parts.size(), 1u);
    EXPECT_EQ(request.parts[0].name, QByteArray("image"));
    EXPECT_EQ(request.parts[0].content, QByteArray("jpeg"));
}

// The service has no scripted answer because none should be needed: the file is read before
// anything is sent. The call and the await both stand inside EXPECT_THROW, so the test does not
// care which of them raises the error.
TEST_F(ToolsMultipart, MissingFileSendsNothing) {
    EXPECT_THROW((void)await(ToolsAPI::multipart(
                     QStringLiteral("/api/native/camera-feedback"), {}, QStringLiteral("image"),
                     QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/gone.jpg")),
                     QStringLiteral("gone.jpg"), QStringLiteral("image/jpeg"))),
                 service::FileReadError);
    EXPECT_EQ(service().requestCount(), 0u);
}

// The status alone could suggest a missing session. When the body carries a message, that message
// wins and arrives as a server error.
TEST_F(ToolsMultipart, A401WithTheServicesMessageKeepsIt) {
    const QString path = writeUpload(QStringLiteral("page.jpg"), "jpeg");
    service().on("POST", "/api/native/camera-feedback",
                 ScriptedReply::json(401, R"({"message": "Plan expired"})"));
    EXPECT_EQ(clientErrorOf(ToolsAPI::multipart(QStringLiteral("/api/native/camera-feedback"), {},
                                                QStringLiteral("image"), QUrl::fromLocalFile(path),
                                                QStringLiteral("page.jpg"), QStringLiteral("image/jpeg"))),
              NativeAPIClientError::server(QStringLiteral("Plan expired")));
}

}  // namespace
