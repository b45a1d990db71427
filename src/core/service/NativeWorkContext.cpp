/*
 * Decodes the record of work under way and the two answers that wrap it under `context`. Both
 * answers rely on NativeWorkContext::decode and differ only in whether the record may be missing.
 * Values such as `startedAt` and `lastRoute` stay strings, with no parsing here.
 */
#include "service/NativeWorkContext.h"

#include "common/Text.h"

using common::JsonReader;
using common::key;

NativeWorkContextTarget NativeWorkContextTarget::decode(const JsonReader& r) {
    return {r.string(key("before")), r.string(key("after"))};
}

NativeWorkContext NativeWorkContext::decode(const JsonReader& r) {
    NativeWorkContext context;
    context.id = r.string(key("id"));
    context.missionDecisionId = r.string(key("missionDecisionId"));
    context.userId = r.string(key("userId"));
    context.taskId = r.string(key("taskId"));
    context.subject = r.string(key("subject"));
    context.subjectLabel = r.string(key("subjectLabel"));
    context.workType = r.string(key("workType"));
    context.title = r.string(key("title"));
    context.action = r.string(key("action"));
    // The criterion, the target and the estimate may each be missing independently of the others,
    // so one being present says nothing about the rest.
    context.criterion = r.optString(key("criterion"));
    context.target = r.optDecode<NativeWorkContextTarget>(key("target"));
    context.estMinutes = r.optInteger(key("estMinutes"));
    context.sourceSurface = r.string(key("sourceSurface"));
    context.startedAt = r.string(key("startedAt"));
    context.lastRoute = r.string(key("lastRoute"));
    context.status = r.string(key("status"));
    context.resumeUrl = r.string(key("resumeUrl"));
    context.updatedAt = r.string(key("updatedAt"));
    return context;
}

NativeWorkContextResponse NativeWorkContextResponse::decode(const JsonReader& r) {
    return {r.decode<NativeWorkContext>(key("context"))};
}

NativeOptionalWorkContextResponse NativeOptionalWorkContextResponse::decode(const JsonReader& r) {
    // A missing context gives an empty optional instead of a record full of empty strings.
    return {r.optDecode<NativeWorkContext>(key("context"))};
}
