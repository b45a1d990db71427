/*
 * Checks how the service's JSON answers turn into model types and, for the preferences, back into
 * JSON. Most cases take a complete sample, change or remove one member by path, decode the result
 * and expect either success or an error naming that path. These run through one parameterised test
 * whose rows are grouped by subject area. The tests at the end look at decoded values instead:
 * what stays as sent, how absent differs from empty, which objects compare equal, and whether
 * encoding survives a round trip.
 */
#include "service/NativeAccount.h"
#include "service/NativeCompletionCeremony.h"
#include "service/NativeDispatchSnapshot.h"
#include "service/NativeMissionPreferences.h"
#include "service/NativeProfileWorkspace.h"
#include "service/NativeReminder.h"
#include "service/NativeSyncStatus.h"
#include "service/NativeTodayModel.h"
#include "service/NativeWorkContext.h"

#include "ServiceTestSupport.h"

#include "CaseName.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRegularExpression>

#include <functional>

namespace {

using common::JsonDecodeError;
using servicetest::decoded;

// Editing sample answers

QJsonValue edited(const QJsonValue& node, const QStringList& path, int at,
                  const std::optional<QJsonValue>& value) {
    // Splits a segment such as "steps[1]" into the key "steps" and the index 1; one without
    // brackets is a plain key. Each call handles the segment at `at` and recurses for the rest, so
    // a path goes one object level deeper per dot. Only one index per segment is understood, so an
    // array directly inside an array cannot be addressed.
    static const QRegularExpression element(QStringLiteral("^(.*)\\[(\\d+)\\]$"));
    const QString segment = path.at(at);
    const auto match = element.match(segment);
    const QString key = match.hasMatch() ? match.captured(1) : segment;
    // A copy, as Qt's JSON types are values. Changes reach the caller only through the returned
    // object, which each level stores back into its parent. Anything that is not an object turns
    // into an empty one here.
    QJsonObject object = node.toObject();
    const bool last = at == path.size() - 1;
    if (match.hasMatch()) {
        QJsonArray items = object.value(key).toArray();
        const int index = match.captured(2).toInt();
        if (last) {
            if (value) {
                // The index must already exist: QJsonArray does not grow on element access, so a
                // path past the end of the sample is an error in the test itself.
                items[index] = *value;
            } else {
                // Later elements move down by one, so after removing [0] the former [1] answers to
                // [0]. Keep this in mind when nesting edits.
                items.removeAt(index);
            }
        } else {
            items[index] = edited(items.at(index), path, at + 1, value);
        }
        // `items` is a copy too. Without storing it back, the edit would be lost and the case
        // would decode the untouched sample.
        object[key] = items;
    } else if (last) {
        if (value) {
            // Also adds a key that was not there, which is how the unknown-key case plants
            // "extra".
            object[key] = *value;
        } else {
            // Removing an absent key does nothing, so a misspelt path leaves the sample unchanged.
            // A case that expects an error then fails visibly, but one that expects success would
            // pass without testing anything.
            object.remove(key);
        }
    } else {
        // A missing parent reads as an undefined value and becomes an empty object, so the path is
        // created on the way down. Even a removal below a missing parent leaves that empty parent
        // behind.
        object[key] = edited(object.value(key), path, at + 1, value);
    }
    return object;
}

// The sample with one member replaced (or removed when `value` is empty). Paths read like
// "today.mission.execution.steps[1].order".
QByteArray with(const QByteArray& json, const QString& path, std::optional<QJsonValue> value) {
    // The root has to be an object. Text that does not parse, or an array at the top, comes out as
    // an empty object here, so the cases for such input pass their text directly instead of going
    // through this helper.
    const QJsonValue root = QJsonDocument::fromJson(json).object();
    return QJsonDocument(edited(root, path.split(QLatin1Char('.')), 0, value).toObject())
        .toJson(QJsonDocument::Compact);
}

// Takes the key out altogether. This is a different case from setting it to null, and several
// samples below are tested both ways.
QByteArray without(const QByteArray& json, const QString& path) {
    return with(json, path, std::nullopt);
}

// A real JSON null. Passed to with() it fills the optional, so the key stays in place with a null
// value instead of being removed.
const QJsonValue null(QJsonValue::Null);

struct DecodeCase {
    const char* name;
    // Hides the model type behind a common signature, so one suite can hold rows for many response
    // types.
    std::function<void(const QByteArray&)> decode;
    QByteArray json;
    // A null pointer and an empty string mean different things: the first expects success, the
    // second expects a failure at the root, as for text that is not JSON. The notation is the one
    // with() takes, so a row can usually name the same path twice.
    const char* failingPath = nullptr;  // none: it decodes
};

// GoogleTest finds this by argument lookup and uses it to show the parameter. Without it, a
// failing case would be printed as raw bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class StrictDecoding : public ::testing::TestWithParam<DecodeCase> {};

// Follows one of two routes. Without a failing path, decoding must not throw. Otherwise it must
// throw a JsonDecodeError with exactly the named path, so an error raised at a parent or at a
// different member does not count.
TEST_P(StrictDecoding, FollowsTheSharedRules) {
    const DecodeCase& c = GetParam();
    if (!c.failingPath) {
        EXPECT_NO_THROW(c.decode(c.json)) << c.json.toStdString();
        return;
    }
    try {
        c.decode(c.json);
        // Reached only when decoding succeeded although an error was expected. An exception of
        // another type is not caught below and fails the test through GoogleTest.
        ADD_FAILURE() << "decoded " << c.json.toStdString();
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(error.path(), QString::fromLatin1(c.failingPath)) << error.what();
    }
}

// The decoded value is dropped, because for these rows only the exception or its absence matters.
template <class T>
std::function<void(const QByteArray&)> as() {
    return [](const QByteArray& json) { (void)decoded<T>(json); };
}

// Today and missions

const QByteArray today = R"({"today": )" + servicetest::todayModelJson() + "}";

INSTANTIATE_TEST_SUITE_P(
    Today, StrictDecoding,
    ::testing::Values(
        DecodeCase{"complete", as<NativeTodayResponse>(), today},
        DecodeCase{"onlyKind", as<NativeTodayResponse>(), R"({"today": {"kind": "rest"}})"},
        DecodeCase{"todayMissing", as<NativeTodayResponse>(), R"({"day": {"kind": "rest"}})", "today"},
        DecodeCase{"kindNull", as<NativeTodayResponse>(), with(today, "today.kind", null), "today.kind"},
        DecodeCase{"missionNull", as<NativeTodayResponse>(), with(today, "today.mission", null)},
        DecodeCase{"missionWithoutExecution", as<NativeTodayResponse>(),
                   without(today, "today.mission.execution"), "today.mission.execution"},
        DecodeCase{"toolsEmpty", as<NativeTodayResponse>(), with(today, "today.tools", QJsonArray())},
        DecodeCase{"toolsAbsent", as<NativeTodayResponse>(), without(today, "today.tools")},
        DecodeCase{"toolWithoutHref", as<NativeTodayResponse>(), without(today, "today.tools[0].href"),
                   "today.tools[0].href"},
        DecodeCase{"stepWithoutEstimate", as<NativeTodayResponse>(),
                   without(today, "today.mission.execution.steps[0].estMinutes")},
        DecodeCase{"stepWithNullEstimate", as<NativeTodayResponse>(),
                   with(today, "today.mission.execution.steps[0].estMinutes", null)},
        DecodeCase{"stepWithoutOrder", as<NativeTodayResponse>(),
                   without(today, "today.mission.execution.steps[1].order"),
                   "today.mission.execution.steps[1].order"},
        DecodeCase{"quickWinMinutesAsText", as<NativeTodayResponse>(),
                   with(today, "today.quickWin.estMinutes", QStringLiteral("15")),
                   "today.quickWin.estMinutes"},
        DecodeCase{"fractionalMinutes", as<NativeTodayResponse>(),
                   with(today, "today.mission.estMinutes", 25.5), "today.mission.estMinutes"},
        DecodeCase{"wholeNumberWrittenWithFraction", as<NativeTodayResponse>(),
                   with(today, "today.mission.estMinutes", 25.0)},
        DecodeCase{"optionalReasonWrongType", as<NativeTodayResponse>(), with(today, "today.reason", 5),
                   "today.reason"},
        DecodeCase{"optionalHomeworkFlagWrongType", as<NativeTodayResponse>(),
                   with(today, "today.mission.completion.homeworkUploaded", QStringLiteral("yes")),
                   "today.mission.completion.homeworkUploaded"},
        DecodeCase{"optionalQueueNotAList", as<NativeTodayResponse>(),
                   with(today, "today.missionQueue", QJsonObject()), "today.missionQueue"},
        DecodeCase{"criterionTargetIncomplete", as<NativeTodayResponse>(),
                   without(today, "today.mission.criterionTarget.after"),
                   "today.mission.criterionTarget.after"},
        DecodeCase{"completedStepIdNotText", as<NativeTodayResponse>(),
                   with(today, "today.mission.execution.completedStepIds[0]", 1),
                   "today.mission.execution.completedStepIds[0]"},
        DecodeCase{"dayStateWithoutProtected", as<NativeTodayResponse>(),
                   without(today, "today.dayState.protected"), "today.dayState.protected"},
        DecodeCase{"momentumWithoutOfLast", as<NativeTodayResponse>(),
                   without(today, "today.dayState.momentum.ofLast"), "today.dayState.momentum.ofLast"},
        DecodeCase{
            "unknownKeysEverywhere", as<NativeTodayResponse>(),
            with(with(with(today, "extra", 1), "today.mission.launch.more", QJsonObject{{"x", QJsonArray()}}),
                 "today.mission.execution.steps[0].note", null)},
        DecodeCase{"todayModelAlone", as<NativeTodayModel>(), servicetest::todayModelJson()},
        DecodeCase{"notJson", as<NativeTodayResponse>(), "<html>", ""},
        DecodeCase{"topLevelArray", as<NativeTodayResponse>(), "[]", ""}),
    testsupport::CaseName());

const QByteArray workContext = R"({"context": )" + servicetest::workContextJson + "}";

// Two wrappers around the same context differ only in what they allow to be missing. The required
// one refuses {} and names "context"; the optional one accepts {} and null. Once a context is
// present, the optional wrapper is just as strict, so a missing userId is an error and not an
// absent context. Time stamps are text, and a number in startedAt is refused.
INSTANTIATE_TEST_SUITE_P(
    WorkContext, StrictDecoding,
    ::testing::Values(
        DecodeCase{"complete", as<NativeWorkContextResponse>(), workContext},
        DecodeCase{"requiredContextEmptyObject", as<NativeWorkContextResponse>(), "{}", "context"},
        DecodeCase{"optionalContextEmptyObject", as<NativeOptionalWorkContextResponse>(), "{}"},
        DecodeCase{"optionalContextNull", as<NativeOptionalWorkContextResponse>(), R"({"context": null})"},
        DecodeCase{"optionalContextIncomplete", as<NativeOptionalWorkContextResponse>(),
                   without(workContext, "context.userId"), "context.userId"},
        DecodeCase{"optionalsAbsent", as<NativeWorkContextResponse>(),
                   without(without(without(workContext, "context.criterion"), "context.target"),
                           "context.estMinutes")},
        DecodeCase{"targetWithoutAfter", as<NativeWorkContextResponse>(),
                   without(workContext, "context.target.after"), "context.target.after"},
        DecodeCase{"startedAtMissing", as<NativeWorkContextResponse>(),
                   without(workContext, "context.startedAt"), "context.startedAt"},
        DecodeCase{"startedAtNotText", as<NativeWorkContextResponse>(),
                   with(workContext, "context.startedAt", 1740823200), "context.startedAt"}),
    testsupport::CaseName());

// Completion and ceremony

const QByteArray completion = R"({"completion": )" + servicetest::completionRecordJson + R"(, "ceremony": )" +
                              servicetest::ceremonyJson() + "}";

// The record and the ceremony treat completedAt differently: the record decodes without it, the
// ceremony does not. The ceremony may be absent or null, and so may its larger parts be left out,
// but a part that is present must be whole. An empty experience is fine because its members are
// optional, whereas a gratification without its type fails. An upload answer needs the filename
// beside the completion.
INSTANTIATE_TEST_SUITE_P(
    Completion, StrictDecoding,
    ::testing::Values(
        DecodeCase{"complete", as<NativeMissionCompletionResponse>(), completion},
        DecodeCase{"withoutCeremony", as<NativeMissionCompletionResponse>(), without(completion, "ceremony")},
        DecodeCase{"nullCeremony", as<NativeMissionCompletionResponse>(), with(completion, "ceremony", null)},
        DecodeCase{"withoutCompletion", as<NativeMissionCompletionResponse>(),
                   without(completion, "completion"), "completion"},
        DecodeCase{"dayStateWithoutAfter", as<NativeMissionCompletionResponse>(),
                   without(completion, "ceremony.dayState.after"), "ceremony.dayState.after"},
        DecodeCase{"afterWithoutMomentum", as<NativeMissionCompletionResponse>(),
                   without(completion, "ceremony.dayState.after.momentum"),
                   "ceremony.dayState.after.momentum"},
        DecodeCase{"ceremonyWithoutOptionalParts", as<NativeMissionCompletionResponse>(),
                   without(without(without(completion, "ceremony.stateChange"), "ceremony.tomorrowPreview"),
                           "ceremony.experience")},
        DecodeCase{"emptyExperience", as<NativeMissionCompletionResponse>(),
                   with(completion, "ceremony.experience", QJsonObject())},
        DecodeCase{"gratificationWithoutType", as<NativeMissionCompletionResponse>(),
                   without(completion, "ceremony.experience.gratification.type"),
                   "ceremony.experience.gratification.type"},
        DecodeCase{"recordWithoutTimes", as<NativeMissionCompletionResponse>(),
                   without(without(completion, "completion.completedAt"), "completion.completionSource")},
        DecodeCase{"ceremonyWithoutCompletedAt", as<NativeMissionCompletionResponse>(),
                   without(completion, "ceremony.completedAt"), "ceremony.completedAt"},
        DecodeCase{"verifiedAsText", as<NativeMissionCompletionResponse>(),
                   with(completion, "completion.verified", QStringLiteral("true")), "completion.verified"},
        DecodeCase{"previewMinutesFractional", as<NativeMissionCompletionResponse>(),
                   with(completion, "ceremony.tomorrowPreview.estMinutes", 20.5),
                   "ceremony.tomorrowPreview.estMinutes"},
        DecodeCase{"latestEmpty", as<NativeLatestCompletionResponse>(), "{}"},
        DecodeCase{"latestWithCeremony", as<NativeLatestCompletionResponse>(),
                   R"({"ceremony": )" + servicetest::ceremonyJson() + "}"},
        DecodeCase{"uploadWithoutFilename", as<NativeMissionHomeworkUploadResponse>(),
                   R"({"completion": )" + servicetest::completionRecordJson + "}", "filename"}),
    testsupport::CaseName());

// Preferences, subjects, reminders and sync

const QByteArray missionPreferences =
    R"({"preferences": {"availableTimeMinutes": 45, "challengeLevel": "stretch",
  "recommendationStyle": "focused", "subjectConfidence": {"biology": "low", "history": "high"}},
  "subjects": ["biology"]})";
// Holds the full set of eight keys. The encoding test near the end relies on that number, so a
// field added to the model has to be added here and counted there.
const QByteArray workPreferences = R"({"preferences": {"version": 2, "taskSteps": "short", "focus": "high",
  "estimate": "show", "breaks": "often", "textSpacing": "wide", "motion": "reduced", "updatedAt": "2025-03-01"}})";
const QByteArray reminders =
    R"({"reminders": [{"id": "r1", "title": "Read", "subject": "bio", "importance": "high",
  "dueDate": "2025-03-04", "remindAt": "2025-03-03T08:00:00Z", "status": "open"}],
  "subjects": [{"id": "bio", "label": "Biology"}]})";
// Fills in the optional members as well as the required status, so that a single edit can reach
// any of them. The row with nothing but a status shows that the others may be left out.
const QByteArray syncStatus = R"({"status": "awaiting", "otherDevice": {"label": "Phone", "platform": "ios"},
  "awaitingYourApproval": true, "error": "e", "sessionToken": "s"})";
const QByteArray syncStarted =
    R"({"requestId": "r", "token": "t", "mode": "m", "code": "123456", "qrUrl": "q",
  "expiresInSeconds": 300})";

// subjectConfidence is a map with free keys, so its entries are checked one by one and the
// offending key becomes part of the path. An array in its place is refused even when empty. List
// errors name the element by its index from zero: [1, "2"] fails at days[1] and [1.5] at days[0].
// An empty object is a valid set of work days, whereas a reminders answer is tested with both of
// its lists present, though empty.
INSTANTIATE_TEST_SUITE_P(
    Preferences, StrictDecoding,
    ::testing::Values(
        DecodeCase{"missionPreferences", as<NativeMissionPreferencesResponse>(), missionPreferences},
        DecodeCase{"confidenceEmpty", as<NativeMissionPreferencesResponse>(),
                   with(missionPreferences, "preferences.subjectConfidence", QJsonObject())},
        DecodeCase{"confidenceValueNumber", as<NativeMissionPreferencesResponse>(),
                   with(missionPreferences, "preferences.subjectConfidence.biology", 3),
                   "preferences.subjectConfidence.biology"},
        DecodeCase{"confidenceNotAnObject", as<NativeMissionPreferencesResponse>(),
                   with(missionPreferences, "preferences.subjectConfidence", QJsonArray()),
                   "preferences.subjectConfidence"},
        DecodeCase{"subjectsMissing", as<NativeMissionPreferencesResponse>(),
                   without(missionPreferences, "subjects"), "subjects"},
        DecodeCase{"workPreferences", as<NativeWorkPreferencesResponse>(), workPreferences},
        DecodeCase{"workPreferencesWithoutUpdatedAt", as<NativeWorkPreferencesResponse>(),
                   without(workPreferences, "preferences.updatedAt"), "preferences.updatedAt"},
        DecodeCase{"workPreferencesFractionalVersion", as<NativeWorkPreferencesResponse>(),
                   with(workPreferences, "preferences.version", 2.5), "preferences.version"},
        DecodeCase{"subjectCatalog", as<NativeSubjectCatalogResponse>(), R"({"subjects": []})"},
        DecodeCase{"selectableSubjectWithoutLabel", as<NativeSelectableSubject>(), R"({"id": "bio"})",
                   "label"},
        DecodeCase{"reminders", as<NativeRemindersResponse>(), reminders},
        DecodeCase{"remindersEmpty", as<NativeRemindersResponse>(), R"({"reminders": [], "subjects": []})"},
        DecodeCase{"reminderWithoutStatus", as<NativeRemindersResponse>(),
                   without(reminders, "reminders[0].status"), "reminders[0].status"},
        DecodeCase{"workDaysEmptyObject", as<NativeWorkDays>(), "{}"},
        DecodeCase{"workDaysWithText", as<NativeWorkDays>(), R"({"days": [1, "2"]})", "days[1]"},
        DecodeCase{"workDaysFractional", as<NativeWorkDays>(), R"({"days": [1.5]})", "days[0]"},
        DecodeCase{"usernameTakenWithoutReason", as<NativeUsernameAvailability>(), R"({"available": false})"},
        DecodeCase{"usernameWithoutAvailable", as<NativeUsernameAvailability>(), R"({"reason": "x"})",
                   "available"},
        DecodeCase{"syncStarted", as<NativeSyncStarted>(), syncStarted},
        DecodeCase{"syncStartedExpiryAsText", as<NativeSyncStarted>(),
                   with(syncStarted, "expiresInSeconds", QStringLiteral("300")), "expiresInSeconds"},
        DecodeCase{"syncStatus", as<NativeSyncStatus>(), syncStatus},
        DecodeCase{"syncStatusOnlyStatus", as<NativeSyncStatus>(), R"({"status": "pending"})"},
        DecodeCase{"syncStatusWithoutStatus", as<NativeSyncStatus>(), without(syncStatus, "status"),
                   "status"},
        DecodeCase{"otherDeviceWithoutPlatform", as<NativeSyncStatus>(),
                   without(syncStatus, "otherDevice.platform"), "otherDevice.platform"},
        DecodeCase{"approvalAsText", as<NativeSyncStatus>(),
                   with(syncStatus, "awaitingYourApproval", QStringLiteral("yes")), "awaitingYourApproval"}),
    testsupport::CaseName());

// Dispatch snapshot and profile workspace

const QByteArray dispatch =
    R"({"state": {"connection": "connected", "hasConnectedBefore": true, "macOnline": true,
  "phonePaired": false, "macName": "Desk", "source": "portal", "lastSeenAt": "2025-03-01T09:00:00Z",
  "lastSyncAt": "2025-03-01T09:00:00Z", "lastSyncError": "timeout", "counts": {"assignment": 3, "message": 2,
  "grade": 1, "submission": 0, "deadline": 4}}, "records": [{"id": "x", "kind": "assignment", "source": "portal",
  "updatedAt": "2025-03-01", "revision": 2}]})";
// The percentage is written as a whole number here, although the model keeps it as a
// floating-point value. A row below replaces it with 80.5 to show that fractions are welcome in
// this member.
const QByteArray profile = R"({"reviews": [{"id": "r1", "subject": "Biology", "level": "HL", "totalScore": 20,
  "totalMax": 24, "pct": 83, "date": "2025-02-01", "missingCount": 1,
  "criteria": [{"name": "A", "score": 5, "scoreMax": 6}]}],
  "plans": [{"id": "p1", "subject": "History", "level": "SL", "plan": {"essayType": "IA", "deadline": "2025-05-01",
  "targetTotal": 20, "currentTotal": 12, "intensity": "steady", "schedule": [{"id": "i1", "date": "2025-03-02",
  "type": "draft", "criterion": "B", "instruction": "Write", "status": "todo"}]}}]})";

INSTANTIATE_TEST_SUITE_P(
    DispatchAndProfile, StrictDecoding,
    ::testing::Values(
        DecodeCase{"snapshot", as<NativeDispatchSnapshot>(), dispatch},
        DecodeCase{"snapshotWithoutRecords", as<NativeDispatchSnapshot>(), without(dispatch, "records")},
        DecodeCase{"stateWithoutCounts", as<NativeDispatchSnapshot>(), without(dispatch, "state.counts"),
                   "state.counts"},
        DecodeCase{"stateOnlyRequired", as<NativeDispatchSnapshot>(),
                   R"({"state": {"connection": "none", "macOnline": false, "phonePaired": false, "counts":
                      {"assignment": 0, "message": 0, "grade": 0, "submission": 0, "deadline": 0}}})"},
        DecodeCase{"macOnlineMissing", as<NativeDispatchSnapshot>(), without(dispatch, "state.macOnline"),
                   "state.macOnline"},
        DecodeCase{"revisionNull", as<NativeDispatchSnapshot>(), with(dispatch, "records[0].revision", null)},
        DecodeCase{"revisionFractional", as<NativeDispatchSnapshot>(),
                   with(dispatch, "records[0].revision", 2.5), "records[0].revision"},
        DecodeCase{"countAsText", as<NativeDispatchSnapshot>(),
                   with(dispatch, "state.counts.grade", QStringLiteral("1")), "state.counts.grade"},
        DecodeCase{"macNameWrongType", as<NativeDispatchSnapshot>(), with(dispatch, "state.macName", false),
                   "state.macName"},
        DecodeCase{"profile", as<NativeProfileWorkspace>(), profile},
        DecodeCase{"pctWithFraction", as<NativeProfileWorkspace>(), with(profile, "reviews[0].pct", 80.5)},
        DecodeCase{"pctAsText", as<NativeProfileWorkspace>(),
                   with(profile, "reviews[0].pct", QStringLiteral("80")), "reviews[0].pct"},
        DecodeCase{"reviewWithoutMissingCount", as<NativeProfileWorkspace>(),
                   without(profile, "reviews[0].missingCount")},
        DecodeCase{"reviewWithoutCriteria", as<NativeProfileWorkspace>(),
                   without(profile, "reviews[0].criteria"), "reviews[0].criteria"},
        DecodeCase{"reviewWithEmptyCriteria", as<NativeProfileWorkspace>(),
                   with(profile, "reviews[0].criteria", QJsonArray())},
        DecodeCase{"planItemWithoutOptionals", as<NativeProfileWorkspace>(),
                   without(without(profile, "plans[0].plan.schedule[0].criterion"),
                           "plans[0].plan.schedule[0].instruction")},
        DecodeCase{"planItemWithoutStatus", as<NativeProfileWorkspace>(),
                   without(profile, "plans[0].plan.schedule[0].status"), "plans[0].plan.schedule[0].status"},
        DecodeCase{"emptyLists", as<NativeProfileWorkspace>(), R"({"reviews": [], "plans": []})"},
        DecodeCase{"withoutPlans", as<NativeProfileWorkspace>(), without(profile, "plans"), "plans"}),
    testsupport::CaseName());

// Values

TEST(WireModelValues, TextsAndTimeStampsStayAsSent) {
    // A kind the client has never seen must come through as text, so that a new value from the
    // service does not make the whole answer unreadable.
    const auto answer =
        decoded<NativeTodayResponse>(with(today, "today.kind", QStringLiteral("brand-new-kind")));
    EXPECT_EQ(answer.today.kind, QStringLiteral("brand-new-kind"));
    // Dereferences an optional without a check, so this relies on the shared sample containing a
    // mission with at least two steps, the first of them with an estimate and the second without.
    const NativeMission& mission = *answer.today.mission;
    EXPECT_EQ(mission.execution.steps[0].estMinutes, 5);
    EXPECT_EQ(mission.execution.steps[1].estMinutes, std::nullopt);
    EXPECT_EQ(mission.completion.homeworkUploaded, std::nullopt);
    // The JSON member is called "protected", which is a C++ keyword and cannot name a field, so
    // the model uses another name.
    EXPECT_TRUE(answer.today.dayState->isProtected);
    // The milliseconds and the Z are still there because the time stamp is kept as text. Parsing
    // and formatting it again could change the spelling.
    EXPECT_EQ(decoded<NativeWorkContextResponse>(workContext).context.updatedAt,
              QStringLiteral("2025-03-01T10:05:00.123Z"));

    // Absent and empty must stay apart after decoding: without the key the optional has no value,
    // and with [] it holds an empty list. A default of an empty list would merge the two.
    const auto withoutTools = decoded<NativeTodayResponse>(without(today, "today.tools"));
    const auto emptyTools = decoded<NativeTodayResponse>(with(today, "today.tools", QJsonArray()));
    EXPECT_FALSE(withoutTools.today.tools.has_value());
    // An assertion, since the next line dereferences the optional.
    ASSERT_TRUE(emptyTools.today.tools.has_value());
    EXPECT_TRUE(emptyTools.today.tools->empty());

    // The sample says true, so the key is removed first. The missing flag has to stay unknown and
    // not turn into false.
    const auto state = decoded<NativeDispatchSnapshot>(without(dispatch, "state.hasConnectedBefore")).state;
    EXPECT_EQ(state.hasConnectedBefore, std::nullopt);
    EXPECT_EQ(decoded<NativeSyncStatus>(R"({"status": "pending"})").awaitingYourApproval, std::nullopt);
    EXPECT_DOUBLE_EQ(decoded<NativeProfileWorkspace>(profile).reviews[0].pct, 83.0);
}

// Changes one member at a time on copies of the same context. A later updatedAt alone is enough to
// make two contexts differ, so a refreshed context is not mistaken for the old one.
TEST(WireModelValues, WorkContextsCompareEveryField) {
    const NativeWorkContext a = decoded<NativeWorkContextResponse>(workContext).context;
    NativeWorkContext b = a;
    EXPECT_EQ(a, b);
    b.updatedAt = QStringLiteral("2025-03-01T10:06:00Z");
    EXPECT_NE(a, b);
    NativeWorkContext c = a;
    NativeWorkContext d = a;
    // Covers the optional member in its two states: two contexts without a target are equal, and
    // giving one of them a target makes them differ.
    c.target.reset();
    d.target.reset();
    EXPECT_EQ(c, d);
    d.target = NativeWorkContextTarget{QStringLiteral("4"), QStringLiteral("6")};
    EXPECT_NE(c, d);
}

// The two ceremonies share their completion time and differ in the provider. Their identity must
// still match, so it cannot be used as a test for equal content.
TEST(WireModelValues, CeremoniesAreKnownByTheirCompletionTime) {
    const auto one = decoded<NativeCompletionCeremony>(servicetest::ceremonyJson());
    const auto other = decoded<NativeCompletionCeremony>(
        with(servicetest::ceremonyJson(), "providerId", QStringLiteral("lexory")));
    EXPECT_EQ(one.identity(), other.identity());
    EXPECT_NE(one.providerId, other.providerId);
}

// Starts from the built-in balanced value and compares the encoded object as a whole, so a missing
// or an extra key would fail. The empty confidence map must be written as {} and not left out,
// because decoding expects an object there. Reading the result back closes the circle.
TEST(WireModelValues, BalancedPreferencesEncodeAllKeysAndComeBackEqual) {
    const QJsonObject encoded = NativeMissionPreferences::balanced.toJson();
    EXPECT_EQ(QJsonDocument(encoded), QJsonDocument::fromJson(R"({"availableTimeMinutes": 30,
        "challengeLevel": "balanced", "recommendationStyle": "balanced", "subjectConfidence": {}})"));
    EXPECT_TRUE(encoded.value(QStringLiteral("subjectConfidence")).isObject());
    EXPECT_EQ(NativeMissionPreferences::decode(common::JsonReader(encoded)),
              NativeMissionPreferences::balanced);

    const auto first = decoded<NativeMissionPreferences>(
        R"({"availableTimeMinutes": 30, "challengeLevel": "b", "recommendationStyle": "b",
            "subjectConfidence": {"biology": "low", "history": "high"}})");
    // The same content with its keys in the opposite order, both outside and inside the map.
    // Equality must depend on the entries and not on the order in which the service wrote them.
    const auto second = decoded<NativeMissionPreferences>(
        R"({"subjectConfidence": {"history": "high", "biology": "low"}, "recommendationStyle": "b",
            "challengeLevel": "b", "availableTimeMinutes": 30})");
    EXPECT_EQ(first, second);
    auto changed = second;
    // Overwrites the existing "high" for one subject and leaves the number of entries as it was,
    // so the comparison has to look at the values and not just at keys or size.
    changed.subjectConfidence[QStringLiteral("history")] = QStringLiteral("low");
    EXPECT_NE(first, changed);
}

TEST(WireModelValues, WorkPreferencesEncodeEveryField) {
    const NativeWorkPreferences preferences =
        decoded<NativeWorkPreferencesResponse>(workPreferences).preferences;
    const QJsonObject encoded = preferences.toJson();
    // One for each key of the sample, updatedAt included. The count catches a field that toJson()
    // forgets, and also a key that it adds.
    EXPECT_EQ(encoded.size(), 8);
    // QJsonValue has a single number type, so isDouble() is true for whole numbers too. What this
    // rules out is a version written as text.
    EXPECT_TRUE(encoded.value(QStringLiteral("version")).isDouble());
    // Depends on the compact format, which puts no space after the colon. A quoted "2" would not
    // match.
    EXPECT_TRUE(QJsonDocument(encoded).toJson(QJsonDocument::Compact).contains("\"version\":2"));
    // Every member has to survive the way out and back, since the comparison is made with the
    // value decoded from the service's own form.
    EXPECT_EQ(NativeWorkPreferences::decode(common::JsonReader(encoded)), preferences);
}

}  // namespace
