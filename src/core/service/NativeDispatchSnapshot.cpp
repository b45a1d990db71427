/*
 * Turns a JSON answer into a NativeDispatchSnapshot from the outside in: the snapshot decodes
 * `state`, which decodes `counts`, while the entries of `records` go through NativeDispatchRecord.
 * Each nested type reads its keys relative to its own object, not to the whole answer.
 */
#include "service/NativeDispatchSnapshot.h"

#include "common/Text.h"

using common::JsonReader;
using common::key;

NativeDispatchCounts NativeDispatchCounts::decode(const JsonReader& r) {
    // The values fill the members by position, so this order must match the declaration order in
    // the header. All five are qint64, and a swap would compile unnoticed.
    return {r.integer(key("assignment")), r.integer(key("message")), r.integer(key("grade")),
            r.integer(key("submission")), r.integer(key("deadline"))};
}

NativeDispatchState NativeDispatchState::decode(const JsonReader& r) {
    NativeDispatchState state;
    state.connection = r.string(key("connection"));
    state.hasConnectedBefore = r.optBoolean(key("hasConnectedBefore"));
    state.macOnline = r.boolean(key("macOnline"));
    state.phonePaired = r.boolean(key("phonePaired"));
    state.macName = r.optString(key("macName"));
    state.source = r.optString(key("source"));
    state.lastSeenAt = r.optString(key("lastSeenAt"));
    state.lastSyncAt = r.optString(key("lastSyncAt"));
    state.lastSyncError = r.optString(key("lastSyncError"));
    state.counts = r.decode<NativeDispatchCounts>(key("counts"));
    return state;
}

NativeDispatchRecord NativeDispatchRecord::decode(const JsonReader& r) {
    return {r.string(key("id")), r.string(key("kind")), r.string(key("source")), r.string(key("updatedAt")),
            r.optInteger(key("revision"))};
}

NativeDispatchSnapshot NativeDispatchSnapshot::decode(const JsonReader& r) {
    return {r.decode<NativeDispatchState>(key("state")), r.optList<NativeDispatchRecord>(key("records"))};
}
