#include "common/ProfileDate.h"

#include "common/Clock.h"
#include "common/IsoDate.h"

namespace common {

std::optional<QDateTime> parseProfileDate(const QString& text) {
    if (auto instant = parseIsoDateTime(text)) return instant;
    const auto day = parseIsoDate(text);
    if (!day) return std::nullopt;
    // A day the zone skips at midnight (a DST jump) starts at its first valid moment.
    QDateTime midnight(*day, QTime(0, 0), Clock::timeZone());
    if (!midnight.isValid()) return std::nullopt;
    return midnight;
}

}  // namespace common
