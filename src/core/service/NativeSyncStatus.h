#pragma once

#include "common/JsonReader.h"

#include <QString>

#include <optional>

// The phone sign-in ("Sync phone") request and its status.

struct NativeSyncStarted {
    QString requestId;
    QString token;  // sent as "x-sync-token" by the decision and the status poll
    QString mode;
    QString code;
    QString qrUrl;
    qint64 expiresInSeconds = 0;
    [[nodiscard]] static NativeSyncStarted decode(const common::JsonReader& r);
    bool operator==(const NativeSyncStarted&) const = default;
};

struct NativeSyncDevice {
    QString label;
    QString platform;
    [[nodiscard]] static NativeSyncDevice decode(const common::JsonReader& r);
};

struct NativeSyncStatus {
    QString status;
    std::optional<NativeSyncDevice> otherDevice;
    std::optional<bool> awaitingYourApproval;
    std::optional<QString> error;
    // For "signed_in", the status poll fills it from the answer's session cookie.
    std::optional<QString> sessionToken;
    [[nodiscard]] static NativeSyncStatus decode(const common::JsonReader& r);
};
