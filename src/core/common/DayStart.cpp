#include "common/DayStart.h"

namespace common {

QDateTime startOfDay(QDate day, const QTimeZone& zone) {
    // QDateTime(day, 00:00, zone) is invalid when midnight falls in the gap; Qt's own search
    // finds the end of the gap.
    return day.startOfDay(zone);
}

}  // namespace common
