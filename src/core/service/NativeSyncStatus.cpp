/*
 * Decodes the two answers of the phone sign-in: the started request with its token, code and
 * expiry in seconds, and the later status, where only `status` itself is not optional and the
 * other device is a nested object when given.
 */
#include "service/NativeSyncStatus.h"

#include "common/Text.h"

using common::JsonReader;
using common::key;

NativeSyncStarted NativeSyncStarted::decode(const JsonReader& r) {
    return {r.string(key("requestId")), r.string(key("token")), r.string(key("mode")),
            r.string(key("code")),      r.string(key("qrUrl")), r.integer(key("expiresInSeconds"))};
}

NativeSyncDevice NativeSyncDevice::decode(const JsonReader& r) {
    return {r.string(key("label")), r.string(key("platform"))};
}

NativeSyncStatus NativeSyncStatus::decode(const JsonReader& r) {
    return {r.string(key("status")), r.optDecode<NativeSyncDevice>(key("otherDevice")),
            r.optBoolean(key("awaitingYourApproval")), r.optString(key("error")),
            r.optString(key("sessionToken"))};
}
