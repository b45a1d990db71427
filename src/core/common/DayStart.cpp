#include "common/DayStart.h"

#include <QList>

namespace common {

QDateTime startOfDay(QDate day, const QTimeZone& zone) {
    // QDateTime(day, 00:00, zone) is invalid when midnight falls in the gap; Qt's own search
    // finds the end of the gap.
    const QDateTime qtStart = day.startOfDay(zone);
    if (!qtStart.isValid() || !zone.isValid()) return qtStart;
    // Where the clock goes back over midnight (America/Havana in November), midnight happens
    // twice and Qt picks the second: the day starts at midnight in the offset before the change.
    QList<int> offsets{zone.offsetFromUtc(qtStart)};
    for (const QTimeZone::OffsetData& change : zone.transitions(qtStart.addDays(-1), qtStart.addDays(1))) {
        offsets << change.offsetFromUtc << zone.offsetFromUtc(change.atUtc.addSecs(-1));
    }
    const QDateTime midnightAsIfUtc(day, QTime(0, 0), QTimeZone::utc());
    QDateTime first = qtStart;
    for (const int offset : offsets) {
        const QDateTime candidate = midnightAsIfUtc.addSecs(-offset);
        const QDateTime local = candidate.toTimeZone(zone);
        if (candidate < first && local.date() == day && local.time() == QTime(0, 0)) first = candidate;
    }
    return first.toTimeZone(zone);
}

}  // namespace common
