/*
 * Runs the dashboard calls against a scripted service and checks both directions: the request that
 * was sent, and the value or exception that came back. Tables drive the checks shared by the
 * endpoints and the choice of an error message; single tests cover the base URL, goals, and the
 * progress bootstrap with its fallback to separate endpoints. A test scripts its answers before it
 * awaits a call and reads the recorded requests afterwards. The last test turns the same kinds of
 * exceptions into the text a page shows.
 */
#include "common/JsonReader.h"
#include "common/UserDefaults.h"
#include "dashboard/DashboardAPI.h"
#include "service/PageError.h"

#include "CaseName.h"
#include "DashboardSamples.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace servicetest;
using namespace dashboardtest;
using testsupport::await;
using testsupport::ScriptedReply;

// The status and message of the HTTPError a task threw; status 0 when it threw none.
template <class T>
std::pair<int, QString> httpErrorOf(QCoro::Task<T> task) {
    // Other exception types pass through and fail the test, so a transport or decoding error is
    // not mistaken for an HTTP one.
    try {
        (void)await(std::move(task));
    } catch (const DashboardAPI::HTTPError& error) {
        return {error.status(), error.message()};
    }
    return {0, {}};
}

// Every endpoint: what it sends and what it needs to get back.

struct Endpoint {
    const char* name;
    QByteArray method;
    QString path;
    QByteArray rawQuery;   // as sent
    QStringList bodyKeys;  // empty: no body
    QByteArray answer;     // a 200 body it decodes
    // Makes a new task at each call, so one row can serve several tests and the request starts
    // only after the test has scripted its answer. The decoded result is dropped, but a body that
    // does not decode still throws.
    std::function<QCoro::Task<void>()> call;
};

std::vector<Endpoint> endpoints() {
    // The plus sign of Etc/GMT+5 has to be escaped, since a bare "+" in a query is often read as a
    // space. The comparison is on the raw bytes, so the unescaped slash counts as well.
    const QByteArray tz = "timeZone=Etc/GMT%2B5";
    return {
        {"progressBootstrap",
         "GET",
         "/api/native/bootstrap/progress",
         tz,
         {},
         "{}",
         []() -> QCoro::Task<void> { (void)co_await DashboardAPI::progressBootstrap(); }},
        {"studentOverview",
         "GET",
         "/api/dashboard/student-overview",
         "",
         {},
         overviewJson,
         []() -> QCoro::Task<void> { (void)co_await DashboardAPI::studentOverview(); }},
        {"week",
         "GET",
         "/api/native/week",
         tz,
         {},
         weekResponseJson(),
         []() -> QCoro::Task<void> { (void)co_await DashboardAPI::week(); }},
        {"reviewProgress",
         "GET",
         "/api/native/review-progress",
         "",
         {},
         reviewJson(),
         []() -> QCoro::Task<void> { (void)co_await DashboardAPI::reviewProgress(); }},
        {"addWeekGoal",
         "POST",
         "/api/native/week",
         "",
         {"idempotencyKey", "subject", "timeZone", "title"},
         mutationJson(weekJson),
         []() -> QCoro::Task<void> {
             (void)co_await DashboardAPI::addWeekGoal(QStringLiteral(" Read "), QStringLiteral("biology"));
         }},
        {"setWeekGoal",
         "PATCH",
         "/api/native/week",
         "",
         {"done", "goalId", "subject", "timeZone", "title"},
         mutationJson(weekJson),
         []() -> QCoro::Task<void> {
             // The goal starts as not done and the call asks for done. It lives in the coroutine's
             // frame, so it lasts until the awaited call has finished.
             DashboardWeekGoal goal{"g1", "Outline", "history", "2025-03-04", false, "user"};
             (void)co_await DashboardAPI::setWeekGoal(goal, true);
         }},
        {"planCalendar",
         "GET",
         "/api/native/plan-calendar",
         "",
         {},
         R"({"events": []})",
         []() -> QCoro::Task<void> { (void)co_await DashboardAPI::planCalendar(); }},
    };
}

// Each TEST_P on this fixture runs once per row of endpoints(), so a new row there is enough to
// put a new endpoint through all of them.
class EveryEndpoint : public ServiceTest, public ::testing::WithParamInterface<Endpoint> {};

TEST_P(EveryEndpoint, SendsItsRequestWithTheSessionAndTheHeadersOfItsMethod) {
    const Endpoint& e = GetParam();
    service().on(e.method, e.path, ScriptedReply::json(200, e.answer));
    await(e.call());

    const auto request = onlyRequest();
    EXPECT_EQ(request.method, e.method);
    EXPECT_EQ(request.path, e.path);
    EXPECT_EQ(request.rawQuery, e.rawQuery);
    // An empty query leaves no "?" behind.
    EXPECT_EQ(request.target.contains('?'), !e.rawQuery.isEmpty());
    EXPECT_EQ(request.header("authorization"), "Bearer " + sessionToken.toUtf8());
    // A GET carries neither Origin nor Content-Type and has an empty body; the POST and PATCH rows
    // carry both headers and a JSON object.
    const bool get = e.method == "GET";
    EXPECT_EQ(request.hasHeader("origin"), !get);
    EXPECT_EQ(request.hasHeader("content-type"), !get);
    if (!get) {
        EXPECT_EQ(request.header("origin"), origin());
        EXPECT_EQ(request.header("content-type"), "application/json");
        QStringList keys = jsonObject(request.body).keys();
        // Sorted before comparing, so bodyKeys in the table must be in alphabetical order.
        keys.sort();
        EXPECT_EQ(keys, e.bodyKeys);
        // Inside JSON the zone is sent as it is, without the percent escape it needs in a query.
        EXPECT_EQ(jsonObject(request.body).value("timeZone").toString(), QString::fromLatin1(testTimeZone));
    } else {
        EXPECT_TRUE(request.body.isEmpty());
    }
}

TEST_P(EveryEndpoint, WithoutASessionThrowsMissingSessionAndSendsNothing) {
    signOutLocally();
    EXPECT_EQ(clientErrorOf(GetParam().call()), NativeAPIClientError::missingSession());
    // No request at all shows that the session is checked before anything goes out.
    EXPECT_EQ(service().requestCount(), 0u);
}

TEST_P(EveryEndpoint, AStatusOutsideTwoHundredsThrowsItsStatusAndTheServiceMessage) {
    const Endpoint& e = GetParam();
    // 409 also suits the bootstrap row, whose fallback the tests further down set off with 404.
    service().on(e.method, e.path, ScriptedReply::json(409, R"({"message": "Slow down"})"));
    EXPECT_EQ(httpErrorOf(e.call()), std::make_pair(409, QStringLiteral("Slow down")));
}

INSTANTIATE_TEST_SUITE_P(Dashboard, EveryEndpoint, ::testing::ValuesIn(endpoints()), testsupport::CaseName());

// The message of a failed answer.

struct Failure {
    const char* name;
    int status;
    QByteArray body;
    QByteArray contentType;
    // The exact text expected. A string "message" in the body comes first, even an empty one, then
    // a string "error"; failing both, 401 has a fixed sign-in text and the other statuses here
    // give "Request failed (N)."
    QString message;
};

class FailedAnswer : public ServiceTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(FailedAnswer, CarriesTheStatusAndTheChosenMessage) {
    const Failure& f = GetParam();
    service().on("GET", "/api/dashboard/student-overview",
                 ScriptedReply::text(f.status, f.body, f.contentType));
    EXPECT_EQ(httpErrorOf(DashboardAPI::studentOverview()), std::make_pair(f.status, f.message));
}

// In Forbidden_NumberMessageThenError the 7 is not a string, so "Blocked" is taken from "error".
// In Gone_NullMembers neither member is a string, which leaves the text with the status. In
// Gone_ArrayBody the word "message" is an element of an array and not a member, so it does not
// count. Status 300 is the lowest one that fails.
INSTANTIATE_TEST_SUITE_P(
    Dashboard, FailedAnswer,
    ::testing::Values(
        Failure{"Unauthorized_OwnMessageWins", 401, R"({"message": "Session expired"})", "application/json",
                "Session expired"},
        Failure{"Unauthorized_EmptyBody", 401, "", "application/json", "Sign in to use this feature."},
        Failure{"Unauthorized_NotJson", 401, "nope", "text/plain", "Sign in to use this feature."},
        Failure{"Unauthorized_OnlyError", 401, R"({"error": "token_revoked"})", "application/json",
                "token_revoked"},
        Failure{"Forbidden_OnlyError", 403, R"({"error": "Not yours"})", "application/json", "Not yours"},
        Failure{"Forbidden_NumberMessageThenError", 403, R"({"message": 7, "error": "Blocked"})",
                "application/json", "Blocked"},
        Failure{"Forbidden_EmptyMessage", 403, R"({"message": "", "error": "x"})", "application/json", ""},
        Failure{"Gone_NullMembers", 410, R"({"message": null, "error": {"a": 1}})", "application/json",
                "Request failed (410)."},
        Failure{"Gone_ArrayBody", 410, R"(["message"])", "application/json", "Request failed (410)."},
        Failure{"BadGateway_Html", 502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html",
                "Request failed (502)."},
        Failure{"MultipleChoices", 300, "{}", "application/json", "Request failed (300)."}),
    testsupport::CaseName());

using DashboardRequest = ServiceTest;

// 299 is the last status that counts as success; the row with 300 in the table above holds the
// other side of the limit.
TEST_F(DashboardRequest, StatusTwoNinetyNineIsSuccess) {
    service().on("GET", "/api/native/review-progress", ScriptedReply::json(299, R"({"subjects": []})"));
    EXPECT_TRUE(await(DashboardAPI::reviewProgress()).empty());
}

TEST_F(DashboardRequest, APathPrefixOfTheBaseURLIsKept) {
    // The base ends in a slash and the endpoint path begins with one, yet the request must have a
    // single slash between "/edge" and "/api".
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"),
                              QString(service().baseUrl() + "/edge/"));
    service().on("GET", "/edge/api/native/review-progress", ScriptedReply::json(200, R"({"subjects": []})"));
    (void)await(DashboardAPI::reviewProgress());
    EXPECT_EQ(onlyRequest().path, QStringLiteral("/edge/api/native/review-progress"));
}

TEST_F(DashboardRequest, AnUndecodableSuccessThrowsTheDecodingError) {
    // Valid JSON with status 200, but the week object lacks its members, so the failure comes from
    // decoding and not from the status.
    service().on("GET", "/api/native/week", ScriptedReply::json(200, R"({"week": {}, "subjects": []})"));
    EXPECT_THROW((void)await(DashboardAPI::week()), common::JsonDecodeError);
}

TEST_F(DashboardRequest, ADroppedConnectionIsATransportError) {
    // The connection closes before a status line arrives, so there is no HTTP status to report and
    // the error is of another type.
    ScriptedReply dropped;
    dropped.closeWithoutAnswer = true;
    service().on("GET", "/api/native/week", dropped);
    EXPECT_THROW((void)await(DashboardAPI::week()), service::TransportError);
}

// The first two calls leave the key to the function and the third passes its own. An idempotency
// key lets a service recognise a repeated request, so two separate additions must not share one
// even when title and subject are equal.
TEST_F(DashboardRequest, AddingAGoalSendsTheTitleUntrimmedAndAFreshUpperCaseKeyEachTime) {
    service().on("POST", "/api/native/week",
                 ScriptedReply::json(200, mutationJson(weekJson, R"({"gratification": {"id": "x"}})")));
    const DashboardWeek week =
        await(DashboardAPI::addWeekGoal(QStringLiteral(" Read "), QStringLiteral("bio")));
    // The answer wraps the week together with an experience; this call hands back just the week.
    EXPECT_EQ(week.total, 3);
    (void)await(DashboardAPI::addWeekGoal(QStringLiteral(" Read "), QStringLiteral("bio")));
    (void)await(
        DashboardAPI::addWeekGoal(QStringLiteral(" Read "), QStringLiteral("bio"), QStringLiteral("KEY-1")));

    const auto requests = service().requests();
    ASSERT_EQ(requests.size(), 3u);
    const QString first = jsonObject(requests[0].body).value("idempotencyKey").toString();
    const QString second = jsonObject(requests[1].body).value("idempotencyKey").toString();
    // A UUID without braces: 32 hex digits and 4 dashes.
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(first, first.toUpper());
    EXPECT_NE(first, second);
    // A key given by the caller is sent unchanged, which lets a caller repeat a request under the
    // same key.
    EXPECT_EQ(jsonObject(requests[2].body).value("idempotencyKey").toString(), QStringLiteral("KEY-1"));
    EXPECT_EQ(jsonObject(requests[0].body).value("title").toString(), QStringLiteral(" Read "));
}

TEST_F(DashboardRequest, SettingAGoalSendsItsOwnTitleAndSubjectWithTheGivenDoneValue) {
    service().on("PATCH", "/api/native/week",
                 ScriptedReply::json(200, mutationJson(weekJson, R"({"gratification": {"id": "exp-9"}})")));
    // The goal is already done while the call passes false, so a body built from the goal's own
    // state would be noticed.
    DashboardWeekGoal goal{"g2", "Lab write-up", "biology", "2025-03-05", true, "plan"};
    const DashboardWeekMutation mutation = await(DashboardAPI::setWeekGoal(goal, false));
    // Both levels are optional, and the order of the checks matters: the outer one must hold a
    // value before the inner one is looked at.
    ASSERT_TRUE(mutation.experience && mutation.experience->gratification);
    EXPECT_EQ(mutation.experience->gratification->id, QStringLiteral("exp-9"));
    // Compared as parsed JSON, so spacing and member order do not matter, but an extra member,
    // such as the goal's date, would fail.
    EXPECT_EQ(QJsonDocument::fromJson(onlyRequest().body),
              QJsonDocument::fromJson(R"({"goalId": "g2", "done": false, "title": "Lab write-up",
                                          "subject": "biology", "timeZone": "Etc/GMT+5"})"));
}

// The progress bootstrap and its fallback on the separate endpoints.

using ProgressBootstrap = ServiceTest;

const QString overviewPath = QStringLiteral("/api/dashboard/student-overview");
const QString weekPath = QStringLiteral("/api/native/week");
const QString reviewPath = QStringLiteral("/api/native/review-progress");
const QString bootstrapPath = QStringLiteral("/api/native/bootstrap/progress");

TEST_F(ProgressBootstrap, AnEmptyObjectHasNoParts) {
    service().on("GET", bootstrapPath, ScriptedReply::json(200, "{}"));
    const auto bootstrap = await(DashboardAPI::progressBootstrap());
    EXPECT_FALSE(bootstrap.overview || bootstrap.week || bootstrap.reviewProgress);
    // Missing parts in a successful answer are accepted as missing; they do not start the
    // fallback, which would show up as more requests.
    EXPECT_EQ(service().requestCount(), 1u);
}

// One part that answers is enough for a result. The failures of the other two, 500 and 502, are
// not thrown and simply leave their parts empty.
TEST_F(ProgressBootstrap, NotFoundAsksTheThreePartsInOrderAndKeepsThoseThatAnswered) {
    service().on("GET", bootstrapPath, ScriptedReply::json(404, R"({"message": "no such route"})"));
    service().on("GET", overviewPath, ScriptedReply::json(500, "{}"));
    service().on("GET", weekPath, ScriptedReply::json(200, weekResponseJson()));
    service().on("GET", reviewPath, ScriptedReply::text(502, "<html>down</html>", "text/html"));

    const auto bootstrap = await(DashboardAPI::progressBootstrap());
    ASSERT_TRUE(bootstrap.week);
    EXPECT_EQ(bootstrap.week->week.goals.size(), 3u);
    EXPECT_EQ(bootstrap.week->subjects.size(), 3u);
    EXPECT_FALSE(bootstrap.overview);
    EXPECT_FALSE(bootstrap.reviewProgress);

    std::vector<QString> paths;
    for (const auto& request : service().requests()) paths.push_back(request.path);
    // Equality of the whole list proves the order and also that nothing was asked twice. The outer
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(paths, (std::vector<QString>{bootstrapPath, overviewPath, weekPath, reviewPath}));
}

// One line per subject with every string it holds, so a list freed under its owner shows.
QStringList subjectLines(const std::vector<DashboardSubjectProgress>& subjects) {
    QStringList lines;
    for (const DashboardSubjectProgress& s : subjects) {
        // A subject without a total change shows "-", so a missing value cannot be confused with a
        // change of 0.
        QStringList parts{s.id(), s.latest.id, s.latest.date, QString::number(s.latest.pct),
                          s.totalChange ? QString::number(*s.totalChange) : QStringLiteral("-")};
        // An empty list still adds an empty part, which join() turns into two spaces in a row.
        // "Analysis  Language" therefore means Analysis improved, nothing regressed and Language
        // unchanged.
        for (const auto* deltas : {&s.improved, &s.regressed, &s.unchanged}) {
            QStringList names;
            for (const DashboardCriterionDelta& delta : *deltas) names << delta.name;
            parts << names.join(u'+');
        }
        // History points follow in their stored order, here r2 before r1, so a reordered history
        // changes the line as well.
        for (const DashboardReviewPoint& point : s.history) parts << point.id + u'@' + point.date;
        lines << parts.join(u' ');
    }
    return lines;
}

TEST_F(ProgressBootstrap, NotFoundKeepsTheReviewSubjectsWholeBesideEachOtherPartsAnswer) {
    const QStringList expected{
        QStringLiteral("biology:HL r2 2025-03-01 75 4 Analysis  Language r2@2025-03-01 r1@2025-01-10"),
        QStringLiteral("history:SL r2 2025-03-01 75 - Analysis  Language r2@2025-03-01 r1@2025-01-10"),
    };
    struct Row {
        const char* name;
        bool overview;
        bool week;
    };
    // The four rows cover each combination of the other two parts succeeding or failing, while the
    // review part answers every time and must come out the same.
    for (const Row& row : {Row{"the review part alone", false, false}, Row{"with the overview", true, false},
                           Row{"with the week", false, true}, Row{"with both", true, true}}) {
        // Adds the row's name to a failure message, since the checks in the loop are otherwise
        // identical for each pass.
        SCOPED_TRACE(row.name);
        service().on("GET", bootstrapPath, ScriptedReply::json(404, "{}"));
        // The body is the same for success and failure, so the status alone decides whether the
        // part is kept.
        service().on("GET", overviewPath, ScriptedReply::json(row.overview ? 200 : 500, overviewJson));
        service().on("GET", weekPath, ScriptedReply::json(row.week ? 200 : 503, weekResponseJson()));
        service().on("GET", reviewPath, ScriptedReply::json(200, reviewJson()));

        const auto bootstrap = await(DashboardAPI::progressBootstrap());
        EXPECT_EQ(bootstrap.overview.has_value(), row.overview);
        EXPECT_EQ(bootstrap.week.has_value(), row.week);
        // An assertion, because the next line reads through the optional.
        ASSERT_TRUE(bootstrap.reviewProgress);
        EXPECT_EQ(subjectLines(bootstrap.reviewProgress->subjects), expected);
    }
}

// All three parts fail in different ways: 503, 500, and a 200 that does not decode. The error of
// the part asked first is the one thrown, and the original 404 is not reported.
TEST_F(ProgressBootstrap, NotFoundWithEveryPartFailingThrowsTheOverviewsError) {
    service().on("GET", bootstrapPath, ScriptedReply::json(404, "{}"));
    service().on("GET", overviewPath, ScriptedReply::json(503, R"({"error": "overview down"})"));
    service().on("GET", weekPath, ScriptedReply::json(500, R"({"error": "week down"})"));
    service().on("GET", reviewPath, ScriptedReply::json(200, "{}"));  // undecodable
    EXPECT_EQ(httpErrorOf(DashboardAPI::progressBootstrap()),
              std::make_pair(503, QStringLiteral("overview down")));
}

TEST_F(ProgressBootstrap, NotFoundWithAnUndecodableOverviewFirstThrowsThatDecodingError) {
    service().on("GET", bootstrapPath, ScriptedReply::json(404, "{}"));
    // Status 200 with incomplete stats counts as a failed part. Its exception keeps its own type,
    // and the HTTP errors of the two later parts do not replace it.
    service().on("GET", overviewPath, ScriptedReply::json(200, R"({"stats": {}})"));
    service().on("GET", weekPath, ScriptedReply::json(500, "{}"));
    service().on("GET", reviewPath, ScriptedReply::json(500, "{}"));
    EXPECT_THROW((void)await(DashboardAPI::progressBootstrap()), common::JsonDecodeError);
}

TEST_F(ProgressBootstrap, OtherFailuresAreThrownAtOnceWithoutFallback) {
    // Only the bootstrap path is scripted, and the single request counted below shows that the
    // separate endpoints were not tried.
    service().on("GET", bootstrapPath, ScriptedReply::json(500, R"({"message": "boom"})"));
    EXPECT_EQ(httpErrorOf(DashboardAPI::progressBootstrap()), std::make_pair(500, QStringLiteral("boom")));
    EXPECT_EQ(service().requestCount(), 1u);

    // Starts the count again, so the 1 below belongs to the second call alone.
    service().clearRequests();
    // The week part is present but lacks its inner "week". A part that is there must decode; only
    // an absent one may be left empty.
    service().on("GET", bootstrapPath, ScriptedReply::json(200, R"({"week": {"subjects": []}})"));
    EXPECT_THROW((void)await(DashboardAPI::progressBootstrap()), common::JsonDecodeError);
    EXPECT_EQ(service().requestCount(), 1u);
}

TEST_F(ProgressBootstrap, FallbackCallsNeedTheSessionToo) {
    service().on("GET", bootstrapPath, ScriptedReply::json(404, "{}"));
    // With the session gone the first call already throws, so the scripted 404 is not reached and
    // no part is asked for.
    signOutLocally();
    EXPECT_EQ(clientErrorOf(DashboardAPI::progressBootstrap()), NativeAPIClientError::missingSession());
    EXPECT_EQ(service().requestCount(), 0u);
}

// What pages show for each kind of failure.

TEST(DashboardErrorDescription, NamesEachKindOfFailureForThePage) {
    // Takes the error by its own type, so the exception pointer holds that exact class and the
    // description can tell the kinds apart.
    auto of = [](auto error) { return pageErrorDescription(std::make_exception_ptr(error)); };
    EXPECT_EQ(of(DashboardAPI::HTTPError(500, QStringLiteral("boom"))), QStringLiteral("boom"));
    EXPECT_EQ(of(NativeAPIClientError::missingSession()), QStringLiteral("Sign in to use this feature."));
    // A timeout gets a fixed sentence for the reader; the network text "Operation timed out" is
    // not shown.
    EXPECT_EQ(of(service::TransportError(QNetworkReply::TimeoutError, QStringLiteral("Operation timed out"))),
              QStringLiteral("Orvanta took too long to answer. Check your connection and try again."));
    // The wording for a decoding error is left open here; it just must not be empty.
    EXPECT_FALSE(of(common::JsonDecodeError(QStringLiteral("week"), QStringLiteral("missing"))).isEmpty());
}

}  // namespace
