/*
 * Builds header values by joining prefix and value first and scanning the joined bytes after, so
 * the prefix is checked too.
 */
#include "common/HeaderValue.h"

namespace common {

bool isSafeHeaderValue(QByteArrayView value) {
    for (const char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

std::optional<QByteArray> headerValue(QByteArrayView prefix, const QString& value) {
    QByteArray result = prefix.toByteArray() + value.toUtf8();
    if (!isSafeHeaderValue(result)) return std::nullopt;
    return result;
}

}  // namespace common
