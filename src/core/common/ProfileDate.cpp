/*
 * Tries the full date-time first, then a bare date; a day whose start is invalid gives nothing as
 * well.
 */
#include "common/ProfileDate.h"

#include "common/DayStart.h"
#include "common/IsoDate.h"

namespace common {

std::optional<QDateTime> parseProfileDate(const QString& text) {
    if (auto instant = parseIsoDateTime(text)) return instant;
    const auto day = parseIsoDate(text);
    if (!day) return std::nullopt;
    const QDateTime start = startOfDay(*day);
    if (!start.isValid()) return std::nullopt;
    return start;
}

}  // namespace common
