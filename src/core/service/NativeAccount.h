#pragma once

#include "common/JsonReader.h"

#include <QString>

#include <optional>

// The signed-in user as "/api/native/me" answers it (read by hand, not strictly decoded).
struct NativeAccount {
    QString id;
    QString email;
    std::optional<QString> username;
    std::optional<QString> avatarB64;  // the avatar image as text, as the service sends it
    bool operator==(const NativeAccount&) const = default;
};

// The answer of a username check.
struct NativeUsernameAvailability {
    bool available = false;
    std::optional<QString> reason;
    [[nodiscard]] static NativeUsernameAvailability decode(const common::JsonReader& r);
};
