/*
 * Decodes the Today answer from the outside in: the response unwraps `today`, the model reads its
 * optional parts, and a mission in turn decodes its instructions, launch, completion and execution
 * plan. A part that is left out stays without a value, but one that is given goes through the full
 * `decode` of its type. No decoder here checks values against each other, such as a step index
 * against the number of steps; they are passed on as received.
 */
#include "service/NativeTodayModel.h"

#include "common/Text.h"

using common::JsonReader;
using common::key;

NativeCriterionTarget NativeCriterionTarget::decode(const JsonReader& r) {
    // Here and in the other decoders that return a braced list, values fill the struct by
    // position. The order must follow the header's declarations, since neighbours of the same
    // type, like `before` and `after`, can be swapped without a compile error.
    return {r.string(key("criterion")), r.string(key("before")), r.string(key("after"))};
}

NativeMissionInstructions NativeMissionInstructions::decode(const JsonReader& r) {
    return {r.string(key("summary")), r.string(key("whereLabel")), r.stringList(key("steps")),
            r.string(key("launchLabel"))};
}

NativeMissionLaunch NativeMissionLaunch::decode(const JsonReader& r) {
    return {r.string(key("kind")), r.string(key("path")), r.string(key("title"))};
}

NativeMissionCompletionPublic NativeMissionCompletionPublic::decode(const JsonReader& r) {
    return {r.string(key("state")), r.boolean(key("manualAllowed")), r.boolean(key("verified")),
            r.boolean(key("awaitingSchoolSubmission")), r.optBoolean(key("homeworkUploaded"))};
}

NativeMissionExecutionStep NativeMissionExecutionStep::decode(const JsonReader& r) {
    return {r.string(key("id")), r.string(key("action")), r.optInteger(key("estMinutes")),
            r.integer(key("order"))};
}

NativeMissionExecutionPlan NativeMissionExecutionPlan::decode(const JsonReader& r) {
    // Assigned by member name, so reordering the members in the header does not affect this
    // decoder, unlike the positional ones.
    NativeMissionExecutionPlan plan;
    plan.taskId = r.string(key("taskId"));
    plan.baseEstMinutes = r.integer(key("baseEstMinutes"));
    plan.estimateIsGuide = r.boolean(key("estimateIsGuide"));
    plan.presentation = r.string(key("presentation"));
    // Nothing here sorts the steps by their `order` member; a caller that depends on that order
    // has to check or sort.
    plan.steps = r.list<NativeMissionExecutionStep>(key("steps"));
    plan.currentStepIndex = r.integer(key("currentStepIndex"));
    plan.completedStepIds = r.stringList(key("completedStepIds"));
    plan.breakSuggestionAfterStepIds = r.stringList(key("breakSuggestionAfterStepIds"));
    plan.textSpacing = r.string(key("textSpacing"));
    plan.reduceMotion = r.boolean(key("reduceMotion"));
    plan.adaptationReasons = r.stringList(key("adaptationReasons"));
    return plan;
}

NativeMission NativeMission::decode(const JsonReader& r) {
    NativeMission mission;
    mission.missionDecisionId = r.string(key("missionDecisionId"));
    mission.taskId = r.string(key("taskId"));
    mission.subject = r.string(key("subject"));
    mission.subjectLabel = r.string(key("subjectLabel"));
    mission.title = r.string(key("title"));
    mission.action = r.string(key("action"));
    mission.estMinutes = r.integer(key("estMinutes"));
    mission.whyThis = r.string(key("whyThis"));
    mission.workType = r.string(key("workType"));
    // The one nested object of a mission that may be missing. The four after it are plain members
    // with no empty state, so a caller can use them without a test.
    mission.criterionTarget = r.optDecode<NativeCriterionTarget>(key("criterionTarget"));
    mission.instructions = r.decode<NativeMissionInstructions>(key("instructions"));
    mission.launch = r.decode<NativeMissionLaunch>(key("launch"));
    mission.completion = r.decode<NativeMissionCompletionPublic>(key("completion"));
    mission.execution = r.decode<NativeMissionExecutionPlan>(key("execution"));
    return mission;
}

NativeQuickWin NativeQuickWin::decode(const JsonReader& r) {
    return {r.string(key("taskId")), r.string(key("subjectLabel")), r.string(key("title")),
            r.string(key("action")), r.integer(key("estMinutes"))};
}

NativeMissionQueueItem NativeMissionQueueItem::decode(const JsonReader& r) {
    return {r.string(key("taskId")), r.string(key("subject")), r.string(key("subjectLabel")),
            r.string(key("title")),  r.string(key("action")),  r.integer(key("estMinutes")),
            r.string(key("whyThis"))};
}

NativeTodayTool NativeTodayTool::decode(const JsonReader& r) {
    return {r.string(key("id")), r.string(key("label")), r.string(key("href"))};
}

NativeMomentum NativeMomentum::decode(const JsonReader& r) {
    // Both values are integers, so only the position tells them apart: {3, 5} means `completed` 3
    // and `ofLast` 5.
    return {r.integer(key("completed")), r.integer(key("ofLast"))};
}

NativeWeeklySprint NativeWeeklySprint::decode(const JsonReader& r) {
    return {r.integer(key("completed")), r.integer(key("target"))};
}

NativeDayState NativeDayState::decode(const JsonReader& r) {
    // The JSON key `protected` is a C++ keyword and cannot name a member, so the last value lands
    // in `isProtected` by position alone.
    return {r.integer(key("streak")), r.decode<NativeMomentum>(key("momentum")),
            r.decode<NativeWeeklySprint>(key("weeklySprint")), r.boolean(key("secured")),
            r.boolean(key("protected"))};
}

NativeTodayModel NativeTodayModel::decode(const JsonReader& r) {
    NativeTodayModel model;
    // The only value of the model that is not optional. Callers have to test each other part
    // before using it, because no rule here ties a given `kind` to the parts that come with it.
    model.kind = r.string(key("kind"));
    model.mission = r.optDecode<NativeMission>(key("mission"));
    model.quickWin = r.optDecode<NativeQuickWin>(key("quickWin"));
    model.dayState = r.optDecode<NativeDayState>(key("dayState"));
    model.tools = r.optList<NativeTodayTool>(key("tools"));
    model.missionQueue = r.optList<NativeMissionQueueItem>(key("missionQueue"));
    model.reason = r.optString(key("reason"));
    return model;
}

NativeTodayResponse NativeTodayResponse::decode(const JsonReader& r) {
    return {r.decode<NativeTodayModel>(key("today"))};
}
