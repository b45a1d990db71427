#include "service/NativeCompletionCeremony.h"

#include "common/Text.h"

using common::JsonReader;
using common::key;

NativeGratificationPayload NativeGratificationPayload::decode(const JsonReader& r) {
    return {r.string(key("id")), r.string(key("type"))};
}

NativeCompletionExperience NativeCompletionExperience::decode(const JsonReader& r) {
    return {r.optDecode<NativeGratificationPayload>(key("gratification"))};
}

NativeCompletionStateChange NativeCompletionStateChange::decode(const JsonReader& r) {
    return {r.string(key("headline")), r.string(key("before")), r.string(key("after"))};
}

NativeCompletionDayState NativeCompletionDayState::decode(const JsonReader& r) {
    return {r.decode<NativeDayState>(key("before")), r.decode<NativeDayState>(key("after"))};
}

NativeTomorrowPreview NativeTomorrowPreview::decode(const JsonReader& r) {
    return {r.string(key("subjectLabel")), r.integer(key("estMinutes"))};
}

NativeCompletionCeremony NativeCompletionCeremony::decode(const JsonReader& r) {
    NativeCompletionCeremony ceremony;
    ceremony.experience = r.optDecode<NativeCompletionExperience>(key("experience"));
    ceremony.providerId = r.string(key("providerId"));
    ceremony.verified = r.boolean(key("verified"));
    ceremony.stateChange = r.optDecode<NativeCompletionStateChange>(key("stateChange"));
    ceremony.dayState = r.decode<NativeCompletionDayState>(key("dayState"));
    ceremony.tomorrowPreview = r.optDecode<NativeTomorrowPreview>(key("tomorrowPreview"));
    ceremony.completedAt = r.string(key("completedAt"));
    return ceremony;
}

NativeMissionCompletionRecord NativeMissionCompletionRecord::decode(const JsonReader& r) {
    return {r.string(key("userId")),
            r.string(key("missionDecisionId")),
            r.string(key("taskId")),
            r.string(key("state")),
            r.boolean(key("verified")),
            r.optString(key("completedAt")),
            r.optString(key("completionSource"))};
}

NativeMissionCompletionResponse NativeMissionCompletionResponse::decode(const JsonReader& r) {
    return {r.decode<NativeMissionCompletionRecord>(key("completion")),
            r.optDecode<NativeCompletionCeremony>(key("ceremony"))};
}

NativeMissionHomeworkUploadResponse NativeMissionHomeworkUploadResponse::decode(const JsonReader& r) {
    return {r.decode<NativeMissionCompletionRecord>(key("completion")), r.string(key("filename"))};
}

NativeLatestCompletionResponse NativeLatestCompletionResponse::decode(const JsonReader& r) {
    return {r.optDecode<NativeCompletionCeremony>(key("ceremony"))};
}
