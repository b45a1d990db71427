/*
 * Checks what the native client puts on the wire and how it reads the answers, call by call:
 * queries, JSON and multipart bodies, session headers, cookies, redirects and the base URL. Most
 * tests script a route on the fake service, await one client call, then look at the recorded
 * request, so the script has to come before the call. Several count requests to show that bad
 * input or a missing session stops a call before anything is sent. The tests on RestNetwork alone
 * run without the service.
 */
#include "appcore/BuiltIn.h"
#include "service/NativeAPIClient.h"
#include "service/RestNetwork.h"

#include "ServiceTestSupport.h"

#include "CaseName.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimeZone>

#include <thread>

namespace {

using namespace servicetest;
using testsupport::await;
using testsupport::ScriptedReply;

// The scripted mission has two steps, so 0 and 1 are valid. The index is set without a check, so
// that tests can also make a mission that points outside them.
NativeMission missionAt(qint64 stepIndex) {
    NativeMission mission = decoded<NativeMission>(missionJson);
    mission.execution.currentStepIndex = stepIndex;
    return mission;
}

QString writeFile(const QString& name, const QByteArray& content) {
    return testsupport::writeHomeFile(QStringLiteral("uploads"), name, content);
}

// Shared by the upload tests. Its filename differs from the names they upload, so a test can tell
// that the name in the result comes from the service.
const QByteArray uploadAnswer =
    R"({"completion": )" + completionRecordJson + R"(, "filename": "stored.docx"})";

// Today and missions

using TodayAndMissions = ServiceTest;

// TZ changes between the two calls, so a zone kept from the first would show in the second query.
// Etc/GMT+5 goes out as Etc/GMT%2B5, because a bare plus in a query is often read as a space. LANG
// is German for both calls, and locale stays en.
TEST_F(TodayAndMissions, TimeZoneIsReadAtEachCallAndLocaleIsAlwaysEnglish) {
    service().on("GET", "/api/native/bootstrap/today",
                 ScriptedReply::json(200, R"({"today": {"kind": "rest"}})"));
    qputenv("LANG", "de_DE.UTF-8");
    (void)await(NativeAPIClient::today());
    qputenv("TZ", "Europe/London");
    (void)await(NativeAPIClient::today());
    const auto requests = service().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rawQuery, QByteArray("timeZone=Etc/GMT%2B5&locale=en"));
    EXPECT_EQ(requests[1].rawQuery, QByteArray("timeZone=Europe/London&locale=en"));
    EXPECT_EQ(requests[1].query().queryItemValue(QStringLiteral("timeZone"), QUrl::FullyDecoded),
              QString::fromUtf8(QTimeZone::systemTimeZoneId()));
}

TEST_F(TodayAndMissions, TodayWithOnlyAKindLeavesEverythingElseEmpty) {
    service().on("GET", "/api/native/bootstrap/today",
                 ScriptedReply::json(200, R"({"today": {"kind": "rest"}})"));
    const NativeTodayResponse answer = await(NativeAPIClient::today());
    EXPECT_EQ(answer.today.kind, QStringLiteral("rest"));
    // Each of these has to be empty rather than filled with a default, so that a page can tell
    // what the service did not send.
    EXPECT_FALSE(answer.today.mission || answer.today.quickWin || answer.today.dayState ||
                 answer.today.tools || answer.today.missionQueue || answer.today.reason);
}

TEST_F(TodayAndMissions, WorkContextWithoutCriterionTargetSendsNeitherCriterionNorTarget) {
    NativeMission mission = missionAt(0);
    mission.criterionTarget.reset();
    service().on("POST", "/api/native/work-context",
                 ScriptedReply::json(200, R"({"context": )" + workContextJson + "}"));
    (void)await(NativeAPIClient::startWorkContext(mission));
    const QJsonObject body = jsonObject(onlyRequest().body);
    EXPECT_FALSE(body.contains(QStringLiteral("criterion")));
    EXPECT_FALSE(body.contains(QStringLiteral("target")));
    EXPECT_EQ(body.value(QStringLiteral("estMinutes")).toInteger(), 25);
    // The total shows that nothing was put in place of the two members left out, and nothing else
    // was added.
    EXPECT_EQ(body.size(), 11);
}

// Advancing needs an index from 0 up to, but not including, the number of steps. The three calls
// try -1, 2 with two steps, and 0 with none; each returns without an error and without a request.
TEST_F(TodayAndMissions, AdvancingOutsideTheStepsSendsNothing) {
    service().on("POST", "/api/retention/mission/execution", ScriptedReply::json(200, "{}"));
    await(NativeAPIClient::advanceMissionExecution(missionAt(-1)));
    await(NativeAPIClient::advanceMissionExecution(missionAt(2)));  // two steps
    NativeMission noSteps = missionAt(0);
    noSteps.execution.steps.clear();
    await(NativeAPIClient::advanceMissionExecution(noSteps));
    EXPECT_EQ(service().requestCount(), 0u);

    // A valid index does send, so the zero above comes from the index and not from the mission.
    // Index 0 is sent as expectedStepIndex and picks the first step's id, s1.
    await(NativeAPIClient::advanceMissionExecution(missionAt(0)));
    EXPECT_EQ(
        QJsonDocument::fromJson(onlyRequest().body),
        QJsonDocument::fromJson(R"({"missionDecisionId": "md-1", "expectedStepIndex": 0, "stepId": "s1"})"));
}

// A null context is an ordinary answer that gives an empty result; it must not become a decoding
// error.
TEST_F(TodayAndMissions, WorkContextAnswerWithNullContextIsNone) {
    service().on("GET", "/api/native/work-context", ScriptedReply::json(200, R"({"context": null})"));
    EXPECT_EQ(await(NativeAPIClient::workContext(QStringLiteral("x"))), std::nullopt);
}

// Homework upload

using HomeworkUpload = ServiceTest;

// Compares the whole body byte for byte. The boundary is taken from the request's own header,
// because it contains a generated id that the test cannot know beforehand.
TEST_F(HomeworkUpload, SendsTheFormInOrderWithTheWordTypeLookedUpCaseBlind) {
    static const char raw[] = "PK\x03\x04 binary \r\n--not-a-boundary\x00\xff";
    // sizeof raw - 1 leaves out the terminating zero but keeps the zero byte inside the content,
    // where a length found by strlen would stop.
    const QByteArray content(raw, sizeof raw - 1);
    const QString path = writeFile(QStringLiteral("Essay Draft.DOCX"), content);
    service().on("POST", "/api/native/mission/homework-upload", ScriptedReply::json(200, uploadAnswer));

    const auto answer = await(NativeAPIClient::uploadMissionHomework(
        QStringLiteral("md-1"), QStringLiteral("ctx-1"), QUrl::fromLocalFile(path)));
    EXPECT_EQ(answer.filename, QStringLiteral("stored.docx"));
    EXPECT_EQ(answer.completion.missionDecisionId, QStringLiteral("md-1"));

    const auto request = onlyRequest();
    const QByteArray contentType = request.header("Content-Type");
    const QRegularExpression pattern(
        QStringLiteral("^multipart/form-data; "
                       "boundary=(orvanta-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"));
    const auto match = pattern.match(QString::fromLatin1(contentType));
    ASSERT_TRUE(match.hasMatch()) << contentType.toStdString();
    const QByteArray boundary = match.captured(1).toLatin1();
    const QByteArray expected =
        "--" + boundary + "\r\n" +
        "Content-Disposition: form-data; name=\"missionDecisionId\"\r\n\r\nmd-1\r\n" + "--" + boundary +
        "\r\n" + "Content-Disposition: form-data; name=\"contextId\"\r\n\r\nctx-1\r\n" + "--" + boundary +
        "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\"Essay Draft.DOCX\"\r\n" +
        "Content-Type: application/vnd.openxmlformats-officedocument.wordprocessingml.document"
        "\r\n\r\n" +
        content + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(request.body, expected);
    EXPECT_EQ(request.header("Authorization"), "Bearer " + sessionToken.toUtf8());
    EXPECT_EQ(request.header("Origin"), origin());
    ASSERT_EQ(request.parts.size(), 3u);
    EXPECT_EQ(request.part("file")->content, content);
}

struct MimeCase {
    const char* name;
    const char* fileName;
    const char* type;
};

class HomeworkMimeType : public ServiceTest, public ::testing::WithParamInterface<MimeCase> {};

TEST_P(HomeworkMimeType, FollowsTheExtension) {
    const QString path = writeFile(QString::fromUtf8(GetParam().fileName), "x");
    service().on("POST", "/api/native/mission/homework-upload", ScriptedReply::json(200, uploadAnswer));
    (void)await(NativeAPIClient::uploadMissionHomework(QStringLiteral("md-1"), std::nullopt,
                                                       QUrl::fromLocalFile(path)));
    const auto request = onlyRequest();
    ASSERT_EQ(request.parts.size(), 2u) << "without a context id: the decision id and the file";
    EXPECT_EQ(request.parts[0].name, QByteArray("missionDecisionId"));
    EXPECT_EQ(request.parts[1].name, QByteArray("file"));
    EXPECT_EQ(request.parts[1].contentType, QByteArray(GetParam().type));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HomeworkMimeType,
    ::testing::Values(MimeCase{"pdf", "a.pdf", "application/pdf"}, MimeCase{"jpg", "a.JPG", "image/jpeg"},
                      MimeCase{"jpeg", "a.jpeg", "image/jpeg"}, MimeCase{"png", "a.png", "image/png"},
                      MimeCase{"webp", "a.webp", "image/webp"}, MimeCase{"gif", "a.gif", "image/gif"},
                      MimeCase{"doc", "a.doc", "application/msword"},
                      MimeCase{"txt", "notes.txt", "text/plain"},
                      MimeCase{"lastExtensionCounts", "a.pdf.zip", "application/octet-stream"},
                      MimeCase{"noExtension", "README", "application/octet-stream"}),
    testsupport::CaseName());

// Unescaped, the quote would close the filename and the line break would start a new header line
// with text from the file's name. So a quote becomes %22, CR becomes %0D and LF becomes %0A, and
// the form still has its two parts.
TEST_F(HomeworkUpload, FileNameWithQuoteAndLineBreakCannotForgeAField) {
    const QString path = writeFile(QStringLiteral("my \"best\"\r\nname=\"x\".txt"), "essay");
    service().on("POST", "/api/native/mission/homework-upload", ScriptedReply::json(200, uploadAnswer));
    (void)await(NativeAPIClient::uploadMissionHomework(QStringLiteral("md-1"), std::nullopt,
                                                       QUrl::fromLocalFile(path)));
    const auto request = onlyRequest();
    EXPECT_TRUE(
        request.body.contains("Content-Disposition: form-data; name=\"file\"; filename=\"my "
                              "%22best%22%0D%0Aname=%22x%22.txt\"\r\n"));
    ASSERT_EQ(request.parts.size(), 2u);
    EXPECT_EQ(request.parts[1].filename, QByteArray("my %22best%22%0D%0Aname=%22x%22.txt"));
    EXPECT_EQ(request.parts[1].content, QByteArray("essay"));
}

// A missing file and a directory both fail with FileReadError before a request is made, so the
// service never sees a form without its file.
TEST_F(HomeworkUpload, UnreadableFileSendsNothing) {
    service().on("POST", "/api/native/mission/homework-upload", ScriptedReply::json(200, uploadAnswer));
    EXPECT_THROW((void)await(NativeAPIClient::uploadMissionHomework(
                     QStringLiteral("md-1"), std::nullopt,
                     QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/no/such/file.pdf")))),
                 service::FileReadError);
    EXPECT_THROW((void)await(NativeAPIClient::uploadMissionHomework(QStringLiteral("md-1"), std::nullopt,
                                                                    QUrl::fromLocalFile(QDir::homePath()))),
                 service::FileReadError);
    EXPECT_EQ(service().requestCount(), 0u);
}

// Account and reminders

struct AccountCase {
    const char* name;
    QByteArray body;
    std::optional<NativeAccount> account;  // none: "Couldn't read your account."
};

class AccountReading : public ServiceTest, public ::testing::WithParamInterface<AccountCase> {};

// With an expected account the whole value is compared. Without one the call has to fail with a
// fixed text of its own, though the HTTP status is 200.
TEST_P(AccountReading, ReadsTheUserByHand) {
    service().on("GET", "/api/native/me", ScriptedReply::json(200, GetParam().body));
    if (GetParam().account) {
        EXPECT_EQ(await(NativeAPIClient::account()), *GetParam().account);
    } else {
        EXPECT_EQ(clientErrorOf(NativeAPIClient::account()),
                  NativeAPIClientError::server(QStringLiteral("Couldn't read your account.")));
    }
}

// The email decides: without a string there, in an object named user, the read fails. The other
// members are lenient: an id of 7 becomes empty, and a null username or an avatarB64 of 3 becomes
// none.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountReading,
    ::testing::Values(
        AccountCase{"complete",
                    R"({"user": {"id": "u", "email": "e@x.org", "username": "ann", "avatarB64": "QUJD"}})",
                    NativeAccount{"u", "e@x.org", QString("ann"), QString("QUJD")}},
        AccountCase{"numericIdIsEmpty", R"({"user": {"id": 7, "email": "e@x.org"}})",
                    NativeAccount{"", "e@x.org", std::nullopt, std::nullopt}},
        AccountCase{"nullUsernameIsNone",
                    R"({"user": {"id": "u", "email": "e@x.org", "username": null, "avatarB64": 3}})",
                    NativeAccount{"u", "e@x.org", std::nullopt, std::nullopt}},
        AccountCase{"topLevelArray", R"([{"user": {"email": "e@x.org"}}])", std::nullopt},
        AccountCase{"userNotAnObject", R"({"user": "e@x.org"})", std::nullopt},
        AccountCase{"emptyUser", R"({"user": {}})", std::nullopt},
        AccountCase{"numericEmail", R"({"user": {"id": "u", "email": 5}})", std::nullopt}),
    testsupport::CaseName());

// An answer that is not JSON is kept apart from JSON without a usable user: it raises
// JsonDecodeError, not the account text.
TEST_F(AccountReading, AnswerThatIsNotJsonFailsAsDecoding) {
    service().on("GET", "/api/native/me", ScriptedReply::text(200, "<html>hi</html>", "text/html"));
    EXPECT_THROW((void)await(NativeAPIClient::account()), common::JsonDecodeError);
}

using Reminders = ServiceTest;

TEST_F(Reminders, RemindAtIsUtcWithoutFractionAndEachCallHasItsOwnRequestId) {
    service().on("POST", "/api/native/reminders", ScriptedReply::json(201, "{}"));
    // 18:30:00.250 at one hour (3600 s) ahead of UTC is 17:30:00 UTC; the 250 ms are left out of
    // the text sent.
    const QDateTime at(QDate(2025, 3, 1), QTime(18, 30, 0, 250), QTimeZone(3600));
    for (int i = 0; i < 2; ++i) {
        await(NativeAPIClient::createReminder(QStringLiteral("Read"), QStringLiteral("bio"),
                                              QStringLiteral("high"), QStringLiteral("2025-03-04"), at));
    }
    const auto requests = service().requests();
    ASSERT_EQ(requests.size(), 2u);
    const QJsonObject first = jsonObject(requests[0].body);
    const QJsonObject second = jsonObject(requests[1].body);
    EXPECT_EQ(first.value(QStringLiteral("remindAt")).toString(), QStringLiteral("2025-03-01T17:30:00Z"));
    EXPECT_EQ(first.value(QStringLiteral("dueDate")).toString(), QStringLiteral("2025-03-04"));
    EXPECT_EQ(first.size(), 6);
    const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(uuid.match(first.value(QStringLiteral("clientRequestId")).toString()).hasMatch());
    // Two equal reminders are two requests and not a repeat of one, so the ids must differ
    // although all the arguments are the same.
    EXPECT_NE(first.value(QStringLiteral("clientRequestId")),
              second.value(QStringLiteral("clientRequestId")));
    EXPECT_EQ(requests[0].header("Content-Type"), QByteArray("application/json"));
}

// Phone sign-in and sign-out

struct PollCase {
    const char* name;
    ScriptedReply reply;
    std::optional<QString> sessionToken;  // when the poll answers
    std::optional<QString> error = {};    // server(error) thrown
    // Looked at before error, and error before sessionToken, so a row that sets this needs neither
    // of the others.
    bool decodingFails = false;
};

class DeviceSyncPoll : public ServiceTest, public ::testing::WithParamInterface<PollCase> {};

// The id holds a space and a plus to show the escaping: req 1+2 must go out as req%201%2B2, or the
// service could read the plus as a space.
NativeSyncStarted started() {
    return {QStringLiteral("req 1+2"),
            QStringLiteral("tok-1"),
            QStringLiteral("qr"),
            QStringLiteral("123456"),
            QStringLiteral("https://example.org/qr"),
            300};
}

// The poll identifies itself by the request id and the x-sync-token header, not by a stored
// session. The header checks stand after the branches, so they hold for the failing rows too.
TEST_P(DeviceSyncPoll, ReadsTheSessionOnlyFromTheAnswersCookie) {
    const PollCase& c = GetParam();
    service().on("GET", "/api/sync/status", c.reply);
    if (c.decodingFails) {
        EXPECT_THROW((void)await(NativeAPIClient::pollDeviceSync(started())), common::JsonDecodeError);
    } else if (c.error) {
        EXPECT_EQ(clientErrorOf(NativeAPIClient::pollDeviceSync(started())),
                  NativeAPIClientError::server(*c.error));
    } else {
        EXPECT_EQ(await(NativeAPIClient::pollDeviceSync(started())).sessionToken, c.sessionToken);
    }
    const auto request = onlyRequest();
    EXPECT_EQ(request.rawQuery, QByteArray("requestId=req%201%2B2"));
    EXPECT_EQ(request.header("x-sync-token"), QByteArray("tok-1"));
    EXPECT_FALSE(request.hasHeader("Authorization")) << "a session is stored, and still not sent";
    EXPECT_FALSE(request.hasHeader("Origin"));
    EXPECT_FALSE(request.hasHeader("Content-Type"));
    EXPECT_FALSE(request.hasHeader("Cookie"));
}

// With status signed_in the token comes from the ov_session cookie alone: the body's token is
// ignored even when no cookie comes, and ov_session_hint shows that the whole cookie name is
// compared. With pending it is the other way round. A failure uses the body's error, not its
// message, or else a fixed text. An HTML body, or a 200 without a status member, is a decoding
// error.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceSyncPoll,
    ::testing::Values(
        PollCase{"signedInWithoutCookieHasNoSession",
                 ScriptedReply::json(200, R"({"status": "signed_in", "sessionToken": "from-body"})"),
                 std::nullopt},
        PollCase{"signedInTakesTheSessionCookieAmongOthers",
                 ScriptedReply::json(200, R"({"status": "signed_in", "sessionToken": "from-body"})")
                     .withHeader("Set-Cookie", "theme=dark; Path=/")
                     .withHeader("Set-Cookie", "ov_session=new-session; Path=/; HttpOnly; Secure")
                     .withHeader("Set-Cookie", "ov_session_hint=no; Path=/"),
                 QString("new-session")},
        PollCase{"otherStatusKeepsTheBodysToken",
                 ScriptedReply::json(200, R"({"status": "pending", "sessionToken": "from-body"})")
                     .withHeader("Set-Cookie", "ov_session=ignored"),
                 QString("from-body")},
        PollCase{
            "failureWithError",
            ScriptedReply::json(410,
                                R"({"status": "expired", "error": "The code expired.", "message": "m"})"),
            std::nullopt, QString("The code expired.")},
        PollCase{"failureWithoutError", ScriptedReply::json(401, R"({"status": "expired"})"), std::nullopt,
                 QString("Couldn't check device sync.")},
        PollCase{"failureWithHtml", ScriptedReply::text(502, "<html>bad gateway</html>", "text/html"),
                 std::nullopt, std::nullopt, true},
        PollCase{"successWithoutStatus", ScriptedReply::json(200, R"({"error": "x"})"), std::nullopt,
                 std::nullopt, true}),
    testsupport::CaseName());

// Absent members stay empty: awaitingYourApproval is not taken as false when the service says
// nothing of it.
TEST_F(DeviceSyncPoll, AwaitingApprovalAbsentStaysEmpty) {
    service().on("GET", "/api/sync/status", ScriptedReply::json(200, R"({"status": "waiting"})"));
    const NativeSyncStatus status = await(NativeAPIClient::pollDeviceSync(started()));
    EXPECT_EQ(status.awaitingYourApproval, std::nullopt);
    EXPECT_EQ(status.sessionToken, std::nullopt);
}

using SignInAndOut = ServiceTest;

TEST_F(SignInAndOut, StartingAPhoneSignInNeedsNoSession) {
    signOutLocally();
    service().on("POST", "/api/sync/start",
                 ScriptedReply::json(200, R"({"requestId": "r", "token": "t", "mode": "m", "code": "1",
                                              "qrUrl": "q", "expiresInSeconds": 60})"));
    const NativeSyncStarted result = await(NativeAPIClient::startDeviceSync());
    EXPECT_EQ(result, (NativeSyncStarted{"r", "t", "m", "1", "q", 60}));
    const auto request = onlyRequest();
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_EQ(request.header("Origin"), origin());
}

TEST_F(SignInAndOut, SignOutSendsOnlyTheSessionCookie) {
    // A 500 on purpose: signOut() has to return normally although the service failed.
    service().on("POST", "/api/auth/logout", ScriptedReply::json(500, R"({"message": "down"})"));
    await(NativeAPIClient::signOut());
    const auto request = onlyRequest();
    // The session travels as a cookie here and not as Authorization, unlike in the homework
    // upload, which sends it as a bearer token.
    EXPECT_EQ(request.header("Cookie"), "ov_session=" + sessionToken.toUtf8());
    EXPECT_EQ(request.header("Origin"), origin());
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_FALSE(request.hasHeader("Content-Type"));
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(KeyStore::loadSessionToken(), sessionToken) << "the caller removes the stored session";
}

TEST_F(SignInAndOut, SignOutNeverFails) {
    service().on("POST", "/api/auth/logout", ScriptedReply::empty(204));
    ScriptedReply dropped = ScriptedReply::json(200, "{}");
    dropped.closeWithoutAnswer = true;
    // The queued reply is used before the standing 204, so the first call meets the dropped
    // connection. A retry would get the 204 and raise the count to two.
    service().enqueue("POST", "/api/auth/logout", dropped);
    EXPECT_NO_THROW(await(NativeAPIClient::signOut()));
    EXPECT_EQ(service().requestCount(), 1u);

    signOutLocally();
    EXPECT_NO_THROW(await(NativeAPIClient::signOut()));
    EXPECT_EQ(service().requestCount(), 1u) << "no session, no request";
}

// Missing session

struct SessionCase {
    const char* name;
    // A function and not a finished result: the table is built before the test body runs, while
    // the call has to be made after signOutLocally().
    std::function<std::optional<NativeAPIClientError>()> run;
};

class WithoutSession : public ServiceTest, public ::testing::WithParamInterface<SessionCase> {};

// No route is scripted, as no request may arrive: the session has to be looked for before anything
// is sent.
TEST_P(WithoutSession, ThrowsMissingSessionAndSendsNothing) {
    signOutLocally();
    EXPECT_EQ(GetParam().run(), NativeAPIClientError::missingSession());
    EXPECT_EQ(service().requestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WithoutSession,
    ::testing::Values(
        SessionCase{"today", [] { return clientErrorOf(NativeAPIClient::today()); }},
        SessionCase{"selectMission", [] { return clientErrorOf(NativeAPIClient::selectMission("t")); }},
        SessionCase{"advanceMission",
                    [] { return clientErrorOf(NativeAPIClient::advanceMissionExecution(missionAt(0))); }},
        SessionCase{"homeworkUpload",
                    [] {
                        // The file exists, so an unreadable file cannot be what stops the upload;
                        // it has to be the missing session.
                        const QString path = writeFile(QStringLiteral("h.pdf"), "x");
                        return clientErrorOf(NativeAPIClient::uploadMissionHomework(
                            "md", std::nullopt, QUrl::fromLocalFile(path)));
                    }},
        SessionCase{"account", [] { return clientErrorOf(NativeAPIClient::account()); }},
        SessionCase{"usernameAvailability",
                    [] { return clientErrorOf(NativeAPIClient::usernameAvailability("a")); }},
        SessionCase{"resetWorkPreferences",
                    [] { return clientErrorOf(NativeAPIClient::resetWorkPreferences()); }},
        SessionCase{"decideDeviceSync",
                    [] { return clientErrorOf(NativeAPIClient::decideDeviceSync(started(), true)); }},
        SessionCase{"deleteAccount", [] { return clientErrorOf(NativeAPIClient::deleteAccount()); }}),
    testsupport::CaseName());

// Base URL

using BaseURL = ServiceTest;

// With the base path /base/, account() and deleteAccount() replace it and ask for paths under
// /api/native, while dispatchSnapshot() adds to it and asks for /base/api/native/dispatch, with
// one slash where the two meet.
TEST_F(BaseURL, PathOfTheBaseIsReplacedByRootedPathsAndKeptByAppendedOnes) {
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"),
                              service().baseUrl() + QStringLiteral("/base/"));
    service().on("GET", "/api/native/me", ScriptedReply::json(200, R"({"user": {"email": "e"}})"));
    service().on("GET", "/base/api/native/dispatch", ScriptedReply::json(500, "{}"));
    service().on("DELETE", "/api/native/account/delete", ScriptedReply::empty(204));

    (void)await(NativeAPIClient::account());
    EXPECT_EQ(clientErrorOf(NativeAPIClient::dispatchSnapshot()),
              NativeAPIClientError::server(QStringLiteral("Request failed (500).")));
    await(NativeAPIClient::deleteAccount());

    const auto requests = service().requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, QByteArray("/api/native/me"));
    EXPECT_EQ(requests[1].target, QByteArray("/base/api/native/dispatch?timeZone=Etc/GMT%2B5"));
    EXPECT_EQ(requests[2].header("Origin"), origin()) << "scheme, host and port only";
}

TEST(RestNetworkOrigin, IsSchemeHostAndNamedPort) {
    EXPECT_EQ(service::RestNetwork::origin(QUrl(QStringLiteral("https://example.org:8443/base/x?q=1"))),
              QByteArray("https://example.org:8443"));
    EXPECT_EQ(service::RestNetwork::origin(QUrl(QStringLiteral("https://Example.ORG/base"))),
              QByteArray("https://example.org"));
    EXPECT_EQ(service::RestNetwork::origin(QUrl(QStringLiteral("https://[::1]:9000/"))),
              QByteArray("https://[::1]:9000"));
}

// An http address counts as unusable and is ignored, so requests do not go out unencrypted. After
// the removal the second check covers the case of no override, and no value is left for later
// tests.
TEST(RestNetworkBaseURL, UnusableOverrideFallsBackToTheBuiltInService) {
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"),
                              QStringLiteral("http://plain.example.org"));
    EXPECT_EQ(service::RestNetwork::baseURL(), QUrl(QString::fromLatin1(BuiltIn::serviceURL)));
    common::UserDefaults::remove(QStringLiteral("ShellBaseURLOverride"));
    EXPECT_EQ(service::RestNetwork::baseURL(), QUrl(QString::fromLatin1(BuiltIn::serviceURL)));
}

// Network policy

using NetworkPolicy = ServiceTest;

TEST_F(NetworkPolicy, CookiesOfEarlierAnswersAreNeverSentBack) {
    // The planted cookie has the name of the session cookie, so a jar that kept it would send the
    // second request with a session the app never stored.
    service().on("GET", "/api/native/work-days",
                 ScriptedReply::json(200, "{}").withHeader("Set-Cookie", "ov_session=planted; Path=/"));
    (void)await(NativeAPIClient::workDays());
    (void)await(NativeAPIClient::workDays());
    const auto requests = service().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].hasHeader("Cookie"));
}

TEST_F(NetworkPolicy, RedirectsAreFollowedOnlyWithinTheOrigin) {
    service().on("GET", "/api/native/work-days",
                 ScriptedReply::empty(302).withHeader("Location", "/api/native/work-days-moved"));
    service().on("GET", "/api/native/work-days-moved", ScriptedReply::json(200, R"({"days": [2]})"));
    EXPECT_EQ(await(NativeAPIClient::workDays()).days, (std::vector<qint64>{2}));

    // Another origin: the same host on another port.
    const QByteArray elsewhere =
        "https://localhost:" + QByteArray::number(service().port()) + "/api/native/me";
    // elsewhere names localhost with the service's own port, so a followed redirect could arrive
    // here and be counted. Clearing the log keeps the first half's requests out of that count.
    service().clearRequests();
    service().on("GET", "/api/native/profile-workspace",
                 ScriptedReply::empty(307).withHeader("Location", elsewhere));
    // For this GET a refused redirect is a TransportError, whereas the POSTs that
    // ConnectionFaultsTest sends through RestNetwork::send get the 307 back.
    EXPECT_THROW((void)await(NativeAPIClient::profileWorkspace()), service::TransportError);
    EXPECT_EQ(service().requests("GET", "/api/native/me").size(), 0u);
}

// A QNetworkAccessManager may be used only in the thread it belongs to, so each thread needs its
// own, while repeated calls in one thread give the same object and can share its kept connections.
// The 60000 ms are one minute.
TEST(RestNetworkManager, OnePerThreadWithIdleTimeoutSameOriginRedirectsAndNoCookies) {
    QNetworkAccessManager& main = service::RestNetwork::manager();
    EXPECT_EQ(&main, &service::RestNetwork::manager());
    EXPECT_EQ(main.transferTimeout(), 60000);
    EXPECT_EQ(main.redirectPolicy(), QNetworkRequest::SameOriginRedirectPolicy);
    const QUrl url(QStringLiteral("https://example.org/"));
    // The jar refuses to store cookies and also gives none back, so nothing passes from one answer
    // to a later request by this way.
    EXPECT_FALSE(main.cookieJar()->setCookiesFromUrl({QNetworkCookie("ov_session", "x")}, url));
    EXPECT_TRUE(main.cookieJar()->cookiesForUrl(url).isEmpty());

    QNetworkAccessManager* other = nullptr;
    std::thread worker([&] {
        other = &service::RestNetwork::manager();
        // Checked inside the worker, while its manager is sure to exist; after join() just the
        // address is compared.
        EXPECT_EQ(other->thread(), QThread::currentThread());
    });
    worker.join();
    EXPECT_NE(other, &main);
}

}  // namespace
