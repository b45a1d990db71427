#include "service/NativeAccount.h"

NativeUsernameAvailability NativeUsernameAvailability::decode(const common::JsonReader& r) {
    return {r.boolean(QStringLiteral("available")), r.optString(QStringLiteral("reason"))};
}
