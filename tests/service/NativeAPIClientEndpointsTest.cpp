/*
 * Runs one table-driven test over the client's endpoint functions against a fake service. Each row
 * holds a coroutine that makes one call and flattens the decoded answer to a short string,
 * together with the request the fake should have received and the reply it gives. The test body
 * registers the reply, runs the coroutine, compares the string, then inspects the recorded
 * request: method, path, raw query, headers and JSON body. Rules shared by all rows live in the
 * test body, so a new endpoint normally needs only a new row, with a sample JSON constant if its
 * reply is long.
 */
#include "service/NativeAPIClient.h"
#include "service/ToolsAPI.h"

#include "ServiceTestSupport.h"

#include "CaseName.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTimeZone>

#include <functional>

namespace {

using namespace servicetest;
using testsupport::await;
using testsupport::ScriptedReply;

// Keeps a missing value apart from false, so a row can prove that an omitted member was decoded as
// absent: dispatchSnapshot expects "none", usernameAvailability expects "no".
QString yesNo(const std::optional<bool>& value) {
    if (!value) return QStringLiteral("none");
    return *value ? QStringLiteral("yes") : QStringLiteral("no");
}

// One endpoint: what it sends, what the fake answers, and what the call made of it.
struct EndpointCase {
    // Rows fill this aggregate by position, so moving a field or inserting one shifts the values
    // of the rows below. The last three fields have defaults, which lets a row stop after
    // expectedResult.
    const char* name;
    // Stored as a function, not a started task, because the call may begin only once the test has
    // registered the reply. The lambdas capture nothing, so their coroutine frames depend on no
    // outside object.
    std::function<QCoro::Task<QString>()> call;
    QByteArray method;
    QString path;
    QByteArray rawQuery;                     // as sent, still escaped
    std::optional<QByteArray> expectedBody;  // JSON; none: no body at all
    QByteArray reply;
    // The string built by call, with parts joined by '|'. Calls that return nothing yield
    // QString(), which compares equal to the "" in their rows.
    QString expectedResult;
    QByteArray extraHeader = {};
    QByteArray extraHeaderValue = {};
    QString freshIdMember = {};  // a new random value per call: present, and left out of the comparison
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EndpointCase. Without it a failing row would be printed as a dump of the struct's bytes.
void PrintTo(const EndpointCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface supplies GetParam() on top of the service fixture; TEST_P needs both.
class Endpoints : public ServiceTest, public ::testing::WithParamInterface<EndpointCase> {};

// The checks are EXPECT, not ASSERT, so a wrong result still lets the request checks run and one
// failure shows both sides of the exchange.
TEST_P(Endpoints, SendTheRequestAndDecodeTheAnswer) {
    const EndpointCase& c = GetParam();
    // The route must exist before the call is made. The status is 200 for all rows, even those
    // whose reply is empty or not JSON, so such a row is about how the body is handled and not
    // about an HTTP error.
    service().on(c.method, c.path, ScriptedReply::json(200, c.reply));

    EXPECT_EQ(await(c.call()), c.expectedResult);

    // Read only after the await above, since the request is sent while the coroutine runs.
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.path, c.path);
    // Compared as escaped bytes, so the order of parameters and the exact escaping both count; a
    // decoded comparison would miss a '+' sent bare instead of as %2B.
    EXPECT_EQ(request.rawQuery, c.rawQuery);
    EXPECT_EQ(request.header("Authorization"), "Bearer " + sessionToken.toUtf8());
    // The split is by method, not by body: a DELETE without a body must still carry Origin.
    if (c.method == "GET") {
        EXPECT_FALSE(request.hasHeader("Origin"));
    } else {
        EXPECT_EQ(request.header("Origin"), origin());
    }
    if (c.expectedBody) {
        EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
        // Parsing first makes the comparison independent of member order and spacing. An
        // unexpected extra member still fails it.
        QJsonObject sent = jsonObject(request.body);
        if (!c.freshIdMember.isEmpty()) {
            // A missing member and one that is not a string both turn into an empty string here,
            // so this one check covers presence and type. The member is then removed because its
            // value cannot be known in advance.
            EXPECT_FALSE(sent.value(c.freshIdMember).toString().isEmpty());
            sent.remove(c.freshIdMember);
        }
        EXPECT_EQ(QJsonDocument(sent), QJsonDocument::fromJson(*c.expectedBody))
            << request.body.toStdString();
        // Has to look at the raw bytes, since the parsed comparison cannot see indentation. A line
        // break inside a string value would not trip it, because JSON writes that as a backslash
        // and an n.
        EXPECT_FALSE(request.body.contains('\n')) << "compact JSON";
    } else {
        // Applies to GET and to the DELETE rows. A row that expects an empty object, such as
        // updateWorkPreferencesEmpty, takes the other branch and must send {} with its content
        // type.
        EXPECT_FALSE(request.hasHeader("Content-Type"));
        EXPECT_TRUE(request.body.isEmpty());
    }
    // Only decideDeviceSync sets this pair; the other rows leave it empty and skip the check.
    if (!c.extraHeader.isEmpty()) {
        EXPECT_EQ(request.header(c.extraHeader), c.extraHeaderValue);
    }
    // The session travels in the Authorization header alone, so a cookie on any of these requests
    // is a failure.
    EXPECT_FALSE(request.hasHeader("Cookie"));
}

// The expected bodies of startWorkContext and advanceMissionExecution repeat values of this
// mission, such as md-1 and task-1, so a change to missionJson has to be matched in those rows.
NativeMission sampleMission() {
    return decoded<NativeMission>(missionJson);
}

// Only the two arguments vary between the completeMission rows. "Lab" appears in none of their
// expected bodies, so the rows also show that this field is not sent.
NativeTodoContext todo(const QString& taskId, const std::optional<QString>& contextId) {
    return {taskId, QStringLiteral("md-1"), contextId, QStringLiteral("Lab"), std::nullopt};
}

// Input for decideDeviceSync, which is expected to put req-1 in the body and tok-1 in a header.
// The other values must not turn up in that body.
NativeSyncStarted sampleStarted() {
    return {QStringLiteral("req-1"),
            QStringLiteral("tok-1"),
            QStringLiteral("qr"),
            QStringLiteral("123456"),
            QStringLiteral("https://example.org/qr"),
            300};
}

const QByteArray profileJson =
    R"({"reviews": [{"id": "r1", "subject": "Biology", "level": "HL", "totalScore": 20,
  "totalMax": 24, "pct": 83.3, "date": "2025-02-01", "criteria": [{"name": "A", "score": 5, "scoreMax": 6}]}],
  "plans": [{"id": "p1", "subject": "History", "level": "SL", "plan": {"essayType": "IA", "deadline": "2025-05-01",
  "targetTotal": 20, "currentTotal": 12, "intensity": "steady", "schedule": [{"id": "i1", "date": "2025-03-02",
  "type": "draft", "status": "todo"}]}}]})";

// Leaves out hasConnectedBefore on purpose of the "none" in the row's result. The five counts all
// differ, so reading the wrong one would change the 4 expected for deadline.
const QByteArray dispatchJson =
    R"({"state": {"connection": "connected", "macOnline": true, "phonePaired": false,
  "macName": "Desk", "lastSyncAt": "2025-03-01T09:00:00Z", "counts": {"assignment": 3, "message": 2, "grade": 1,
  "submission": 0, "deadline": 4}}, "records": [{"id": "x", "kind": "assignment", "source": "portal",
  "updatedAt": "2025-03-01", "revision": 2}]})";

// Shared by four rows, each reading a different member: motion, focus, version and updatedAt. The
// values sit under "preferences", so these calls have to unwrap the reply.
const QByteArray workPreferencesJson =
    R"({"preferences": {"version": 2, "taskSteps": "short", "focus": "high",
  "estimate": "show", "breaks": "often", "textSpacing": "wide", "motion": "reduced", "updatedAt": "2025-03-01"}})";

// Two parts side by side: the preferences and the list of subjects. The row takes the last
// subject, "history", to show that the list arrives whole and in order.
const QByteArray missionPreferencesJson =
    R"({"preferences": {"availableTimeMinutes": 45, "challengeLevel": "stretch",
  "recommendationStyle": "focused", "subjectConfidence": {"biology": "low"}}, "subjects": ["biology", "history"]})";

// googletest requires the names it gets from testsupport::CaseName() to be unique within the suite
// and made of letters, digits and underscores. The time zone and locale expected below are not
// arguments of the calls; the client adds them itself.
INSTANTIATE_TEST_SUITE_P(
    Rows, Endpoints,
    ::testing::Values(
        EndpointCase{"today",
                     []() -> QCoro::Task<QString> {
                         // The reply wraps the model in "today", while the mission rows below
                         // return the same model bare. The string needs a mission, a tools list
                         // and a non-empty queue in the sample, and comes out as mission, Lab
                         // report, 1 tool and task-2.
                         const auto answer = co_await NativeAPIClient::today();
                         co_return answer.today.kind + '|' + answer.today.mission->title + '|' +
                             QString::number(answer.today.tools->size()) + '|' +
                             answer.today.missionQueue->front().taskId;
                     },
                     "GET", "/api/native/bootstrap/today", "timeZone=Etc/GMT%2B5&locale=en", std::nullopt,
                     R"({"today": )" + todayModelJson() + "}", "mission|Lab report|1|task-2"},
        EndpointCase{"selectMission",
                     []() -> QCoro::Task<QString> {
                         co_return (co_await NativeAPIClient::selectMission(QStringLiteral("task-9"))).kind;
                     },
                     "POST", "/api/retention/mission/select", "",
                     R"({"taskId": "task-9", "timeZone": "Etc/GMT+5", "locale": "en"})", todayModelJson(),
                     "mission"},
        EndpointCase{"selectMissionWithEmptyTaskId",
                     []() -> QCoro::Task<QString> {
                         // An empty task id is sent as "" and not dropped, unlike in
                         // completeMission. The reply also shows that a model with nothing but
                         // "kind" decodes.
                         co_return (co_await NativeAPIClient::selectMission(QString())).kind;
                     },
                     "POST", "/api/retention/mission/select", "",
                     R"({"taskId": "", "timeZone": "Etc/GMT+5", "locale": "en"})", R"({"kind": "rest"})",
                     "rest"},
        EndpointCase{
            "swapMission",
            []() -> QCoro::Task<QString> {
                // The spaces around the reason must reach the service unchanged; trimming in the
                // client would break this row.
                co_return (co_await NativeAPIClient::swapMission(QStringLiteral("task-9"),
                                                                 QStringLiteral(" too long ")))
                    .kind;
            },
            "POST", "/api/retention/mission/swap", "",
            R"({"taskId": "task-9", "reason": " too long ", "timeZone": "Etc/GMT+5", "locale": "en"})",
            todayModelJson(), "mission"},
        EndpointCase{
            "correctMission",
            []() -> QCoro::Task<QString> {
                // Same shape as the swap request, except that the text goes under "note" instead
                // of "reason".
                co_return (co_await NativeAPIClient::correctMission(QStringLiteral("task-9"),
                                                                    QStringLiteral("wrong subject")))
                    .kind;
            },
            "POST", "/api/retention/mission/correct", "",
            R"({"taskId": "task-9", "note": "wrong subject", "timeZone": "Etc/GMT+5", "locale": "en"})",
            todayModelJson(), "mission"},
        EndpointCase{"startWorkContext",
                     []() -> QCoro::Task<QString> {
                         // The resume URL and the last route are expected to hold the same path.
                         // The returned updatedAt keeps its milliseconds, .123, as they stood in
                         // the reply.
                         const auto context = co_await NativeAPIClient::startWorkContext(sampleMission());
                         co_return context.id + '|' + context.updatedAt;
                     },
                     "POST", "/api/native/work-context", "",
                     R"({"missionDecisionId": "md-1", "taskId": "task-1", "subject": "biology",
                         "subjectLabel": "Biology", "workType": "essay", "title": "Lab report",
                         "action": "Write the method", "estMinutes": 25, "sourceSurface": "mac_today",
                         "resumeUrl": "/work/task-1", "lastRoute": "/work/task-1", "criterion": "B",
                         "target": {"before": "4", "after": "6"}})",
                     R"({"context": )" + workContextJson + "}", "ctx-1|2025-03-01T10:05:00.123Z"},
        EndpointCase{"workContext",
                     []() -> QCoro::Task<QString> {
                         // Picks characters that escape differently: the space becomes %20 and the
                         // plus %2B, while the slash stays as it is.
                         const auto context =
                             co_await NativeAPIClient::workContext(QStringLiteral("ctx 1/2+3"));
                         co_return context ? context->id : QStringLiteral("none");
                     },
                     "GET", "/api/native/work-context", "id=ctx%201/2%2B3", std::nullopt,
                     R"({"context": )" + workContextJson + "}", "ctx-1"},
        EndpointCase{"workContextUnknown",
                     []() -> QCoro::Task<QString> {
                         // A 200 reply without a "context" member means no such context: the call
                         // yields an empty optional and does not fail.
                         const auto context = co_await NativeAPIClient::workContext(QStringLiteral("gone"));
                         co_return context ? context->id : QStringLiteral("none");
                     },
                     "GET", "/api/native/work-context", "id=gone", std::nullopt, R"({"other": 1})", "none"},
        EndpointCase{"advanceMissionExecution",
                     []() -> QCoro::Task<QString> {
                         // The reply cannot be parsed, so the row passes only if the call finishes
                         // without decoding it. The step index and step id come from the sample
                         // mission.
                         co_await NativeAPIClient::advanceMissionExecution(sampleMission());
                         co_return QString();
                     },
                     "POST", "/api/retention/mission/execution", "",
                     R"({"missionDecisionId": "md-1", "expectedStepIndex": 1, "stepId": "s2"})",
                     "not even JSON", ""},
        EndpointCase{"latestCompletion",
                     []() -> QCoro::Task<QString> {
                         const auto ceremony = co_await NativeAPIClient::latestCompletion();
                         co_return ceremony ? ceremony->completedAt : QStringLiteral("none");
                     },
                     "GET", "/api/retention/completion/latest", "", std::nullopt,
                     R"({"ceremony": )" + ceremonyJson() + "}", "2025-03-01T11:00:00Z"},
        EndpointCase{"latestCompletionNone",
                     []() -> QCoro::Task<QString> {
                         // Counterpart of the row above: an object without "ceremony" gives an
                         // empty optional.
                         const auto ceremony = co_await NativeAPIClient::latestCompletion();
                         co_return ceremony ? ceremony->completedAt : QStringLiteral("none");
                     },
                     "GET", "/api/retention/completion/latest", "", std::nullopt, "{}", "none"},
        EndpointCase{
            "completeMission",
            []() -> QCoro::Task<QString> {
                // Both ids are set, so both are sent, and the reply carries the completion record
                // together with the optional ceremony.
                const auto answer = co_await NativeAPIClient::completeMission(
                    todo(QStringLiteral("task-1"), QStringLiteral("ctx-1")));
                co_return answer.completion.state + '|' + answer.ceremony->providerId;
            },
            "POST", "/api/native/mission/complete", "",
            R"({"missionDecisionId": "md-1", "mode": "manual", "taskId": "task-1", "contextId": "ctx-1"})",
            R"({"completion": )" + completionRecordJson + R"(, "ceremony": )" + ceremonyJson() + "}",
            "completed|today"},
        EndpointCase{
            "completeMissionMinimal",
            []() -> QCoro::Task<QString> {
                // Neither id may appear in the body here: the task id is empty and the context id
                // is absent. The reply has no ceremony, which must not stop the completion from
                // being decoded.
                const auto answer = co_await NativeAPIClient::completeMission(todo(QString(), std::nullopt));
                co_return answer.completion.state + '|' + (answer.ceremony ? "ceremony" : "none");
            },
            "POST", "/api/native/mission/complete", "", R"({"missionDecisionId": "md-1", "mode": "manual"})",
            R"({"completion": )" + completionRecordJson + "}", "completed|none"},
        EndpointCase{"completeMissionEmptyContextIdStillSent",
                     []() -> QCoro::Task<QString> {
                         // The second argument is an optional that holds an empty string, so
                         // contextId is sent as "". Absence decides for contextId, emptiness for
                         // taskId; treating both alike would break this row or the one before.
                         const auto answer =
                             co_await NativeAPIClient::completeMission(todo(QString(), QString()));
                         co_return answer.completion.state;
                     },
                     "POST", "/api/native/mission/complete", "",
                     R"({"missionDecisionId": "md-1", "mode": "manual", "contextId": ""})",
                     R"({"completion": )" + completionRecordJson + "}", "completed"},
        EndpointCase{"account",
                     []() -> QCoro::Task<QString> {
                         // The account is taken from "user", and the unknown member "extra" beside
                         // it must be ignored.
                         const auto account = co_await NativeAPIClient::account();
                         co_return account.id + '|' + account.email + '|' + account.username.value_or("none");
                     },
                     "GET", "/api/native/me", "", std::nullopt,
                     R"({"user": {"id": "u-1", "email": "a@b.org", "username": "ann"}, "extra": true})",
                     "u-1|a@b.org|ann"},
        EndpointCase{"profileWorkspace",
                     []() -> QCoro::Task<QString> {
                         // QString::number prints a double with up to six significant digits, so
                         // 83.3 appears in the result without rounding noise.
                         const auto profile = co_await NativeAPIClient::profileWorkspace();
                         co_return profile.reviews.front().criteria.front().name + '|' +
                             QString::number(profile.reviews.front().pct) + '|' +
                             profile.plans.front().plan.schedule.front().status;
                     },
                     "GET", "/api/native/profile-workspace", "", std::nullopt, profileJson, "A|83.3|todo"},
        EndpointCase{"dispatchSnapshot",
                     []() -> QCoro::Task<QString> {
                         // Sends the time zone but no locale, unlike today. The missing
                         // hasConnectedBefore shows as "none" in the result, which false would
                         // not.
                         const auto snapshot = co_await NativeAPIClient::dispatchSnapshot();
                         co_return snapshot.state.connection + '|' +
                             yesNo(snapshot.state.hasConnectedBefore) + '|' +
                             QString::number(snapshot.state.counts.deadline) + '|' +
                             QString::number(*snapshot.records->front().revision);
                     },
                     "GET", "/api/native/dispatch", "timeZone=Etc/GMT%2B5", std::nullopt, dispatchJson,
                     "connected|none|4|2"},
        EndpointCase{"workDays",
                     []() -> QCoro::Task<QString> {
                         // Counts the three days. The reply has no setAt, so value_or supplies
                         // "none".
                         const auto days = co_await NativeAPIClient::workDays();
                         co_return QString::number(days.days->size()) + '|' + days.setAt.value_or("none");
                     },
                     "GET", "/api/native/work-days", "", std::nullopt, R"({"days": [1, 3, 5]})", "3|none"},
        EndpointCase{"usernameAvailability",
                     []() -> QCoro::Task<QString> {
                         // The ampersand must become %26, or the service would see the name end at
                         // "Ann " and a second parameter begin.
                         const auto answer =
                             co_await NativeAPIClient::usernameAvailability(QStringLiteral("Ann & Bo+1"));
                         co_return yesNo(answer.available) + '|' + answer.reason.value_or("none");
                     },
                     "GET", "/api/native/username/availability", "u=Ann%20%26%20Bo%2B1", std::nullopt,
                     R"({"available": false, "reason": "taken"})", "no|taken"},
        EndpointCase{"claimUsername",
                     []() -> QCoro::Task<QString> {
                         // The spaces around the name are sent as given, and an empty reply body
                         // counts as success.
                         co_await NativeAPIClient::claimUsername(QStringLiteral(" ann "));
                         co_return QString();
                     },
                     "POST", "/api/native/username", "", R"({"username": " ann "})", "", ""},
        EndpointCase{"saveAvatar",
                     []() -> QCoro::Task<QString> {
                         // The text is already base64 and has to arrive unchanged, with no second
                         // encoding.
                         co_await NativeAPIClient::saveAvatar(QStringLiteral("aGVsbG8="));
                         co_return QString();
                     },
                     "POST", "/api/native/onboarding/avatar", "", R"({"avatarB64": "aGVsbG8="})", "{}", ""},
        EndpointCase{"reminders",
                     []() -> QCoro::Task<QString> {
                         // One entry from each list is enough to show that reminders and subjects
                         // are decoded separately.
                         const auto answer = co_await NativeAPIClient::reminders();
                         co_return answer.reminders.front().dueDate + '|' + answer.subjects.front().label;
                     },
                     "GET", "/api/native/reminders", "", std::nullopt,
                     R"({"reminders": [{"id": "r1", "title": "Read", "subject": "bio", "importance": "high",
                         "dueDate": "2025-03-04", "remindAt": "2025-03-03T08:00:00Z", "status": "open"}],
                         "subjects": [{"id": "bio", "label": "Biology"}]})",
                     "2025-03-04|Biology"},
        EndpointCase{"createReminder",
                     []() -> QCoro::Task<QString> {
                         // Built in UTC so that the expected remindAt, 17:30 with a Z, does not
                         // depend on the zone of the machine running the test.
                         const QDateTime at(QDate(2025, 3, 1), QTime(17, 30), QTimeZone::utc());
                         // The due date is free text, so "Friday" passes through unparsed. In the
                         // row's tail, two empty values fill the extra header fields so that
                         // clientRequestId lands in freshIdMember, which is why the expected body
                         // does not list it.
                         co_await NativeAPIClient::createReminder(
                             QStringLiteral("Read"), QStringLiteral("bio"), QStringLiteral("high"),
                             QStringLiteral("Friday"), at);
                         co_return QString();
                     },
                     "POST",
                     "/api/native/reminders",
                     "",
                     R"({"title": "Read", "subject": "bio", "importance": "high", "dueDate": "Friday",
                         "remindAt": "2025-03-01T17:30:00Z"})",
                     R"({"ok": true})",
                     "",
                     {},
                     {},
                     "clientRequestId"},
        EndpointCase{"missionPreferences",
                     []() -> QCoro::Task<QString> {
                         // at() throws if "biology" is missing from the map, so a lost entry
                         // cannot pass as an empty string.
                         const auto answer = co_await NativeAPIClient::missionPreferences();
                         co_return answer.preferences.challengeLevel + '|' +
                             answer.preferences.subjectConfidence.at(QStringLiteral("biology")) + '|' +
                             answer.subjects.back();
                     },
                     "GET", "/api/native/mission-preferences", "", std::nullopt, missionPreferencesJson,
                     "stretch|low|history"},
        EndpointCase{"saveMissionPreferences",
                     []() -> QCoro::Task<QString> {
                         // The preset has no subject confidences, yet the member must still be
                         // sent as an empty object.
                         co_await NativeAPIClient::saveMissionPreferences(NativeMissionPreferences::balanced);
                         co_return QString();
                     },
                     "PUT", "/api/native/mission-preferences", "",
                     R"({"preferences": {"availableTimeMinutes": 30, "challengeLevel": "balanced",
                         "recommendationStyle": "balanced", "subjectConfidence": {}}})",
                     "", ""},
        EndpointCase{"saveSubjects",
                     []() -> QCoro::Task<QString> {
                         // Sends an empty list and gets two subjects back, which proves that the
                         // result comes from the reply and not from the argument.
                         const auto subjects = co_await NativeAPIClient::saveSubjects({});
                         co_return QString::number(subjects.size()) + '|' + subjects.front();
                     },
                     "PUT", "/api/native/subjects", "", R"({"subjects": []})",
                     R"({"subjects": ["biology", "maths"]})", "2|biology"},
        EndpointCase{
            "workPreferences",
            []() -> QCoro::Task<QString> { co_return (co_await NativeAPIClient::workPreferences()).motion; },
            "GET", "/api/accessibility/preferences", "", std::nullopt, workPreferencesJson, "reduced"},
        EndpointCase{
            "updateWorkPreferences",
            []() -> QCoro::Task<QString> {
                // Only the changed member goes into the PATCH body, while the reply carries the
                // full set of preferences.
                std::map<QString, QString> changes;
                changes.emplace(QStringLiteral("focus"), QStringLiteral("high"));
                co_return (co_await NativeAPIClient::updateWorkPreferences(std::move(changes))).focus;
            },
            "PATCH", "/api/accessibility/preferences", "", R"({"focus": "high"})", workPreferencesJson,
            "high"},
        EndpointCase{"updateWorkPreferencesEmpty",
                     []() -> QCoro::Task<QString> {
                         // With no changes the request is still made, with {} as its body, and the
                         // reply is decoded as usual.
                         co_return QString::number(
                             (co_await NativeAPIClient::updateWorkPreferences({})).version);
                     },
                     "PATCH", "/api/accessibility/preferences", "", R"({})", workPreferencesJson, "2"},
        EndpointCase{"resetWorkPreferences",
                     []() -> QCoro::Task<QString> {
                         // A DELETE without a body that does return data: the preferences as they
                         // stand after the reset.
                         co_return (co_await NativeAPIClient::resetWorkPreferences()).updatedAt;
                     },
                     "DELETE", "/api/accessibility/preferences", "", std::nullopt, workPreferencesJson,
                     "2025-03-01"},
        EndpointCase{"startDeviceSync",
                     []() -> QCoro::Task<QString> {
                         // The device description is supplied by the client, since the call takes
                         // no arguments. The lifetime is decoded as a number, 300.
                         const auto started = co_await NativeAPIClient::startDeviceSync();
                         co_return started.requestId + '|' + started.token + '|' +
                             QString::number(started.expiresInSeconds);
                     },
                     "POST", "/api/sync/start", "", R"({"device": {"platform": "mac", "label": "Mac"}})",
                     R"({"requestId": "req-1", "token": "tok-1", "mode": "qr", "code": "123456",
                         "qrUrl": "https://example.org/qr", "expiresInSeconds": 300})",
                     "req-1|tok-1|300"},
        EndpointCase{"decideDeviceSync",
                     []() -> QCoro::Task<QString> {
                         // The token from the started sync goes into the x-sync-token header and
                         // must stay out of the body. The reply has only a status, so
                         // awaitingYourApproval reads as "none".
                         const auto status =
                             co_await NativeAPIClient::decideDeviceSync(sampleStarted(), false);
                         co_return status.status + '|' + yesNo(status.awaitingYourApproval);
                     },
                     "POST", "/api/sync/decide", "", R"({"requestId": "req-1", "approve": false})",
                     R"({"status": "declined"})", "declined|none", "x-sync-token", "tok-1"},
        EndpointCase{"deleteAccount",
                     []() -> QCoro::Task<QString> {
                         // Success needs nothing but the status: the reply body is empty.
                         co_await NativeAPIClient::deleteAccount();
                         co_return QString();
                     },
                     "DELETE", "/api/native/account/delete", "", std::nullopt, "", ""},
        EndpointCase{"toolsCompleteDaily",
                     []() -> QCoro::Task<QString> {
                         // Goes through ToolsAPI but must meet the same header and body rules as
                         // the client's own calls. It sends the time zone without a locale, and
                         // the reply is not JSON, so the call must finish without decoding it.
                         co_await ToolsAPI::completeDaily(QStringLiteral("lexory"));
                         co_return QString();
                     },
                     "POST", "/api/native/daily/complete", "",
                     R"({"providerId": "lexory", "timeZone": "Etc/GMT+5"})", "ignored", ""}),
    testsupport::CaseName());

}  // namespace
