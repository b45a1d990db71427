// The date parsers on any text, in zones whose clocks skip midnight on some days.
#include "FuzzInput.h"
#include "common/Clock.h"
#include "common/DayStart.h"
#include "common/IsoDate.h"
#include "common/ProfileDate.h"
#include "schoolpages/NativeInboxPageModel.h"

#include <QTimeZone>

namespace {

const QTimeZone& zoneFor(uint8_t choice) {
    static const QTimeZone zones[] = {
        QTimeZone("America/Santiago"), QTimeZone("America/Havana"), QTimeZone("Asia/Beirut"),
        QTimeZone("Europe/Zurich"), QTimeZone("America/Sao_Paulo"), QTimeZone::utc(),
    };
    return zones[choice % std::size(zones)];
}

// The day's first moment: on that day, and no earlier minute of the day exists.
void checkStart(const QDateTime& start, QDate day, const QTimeZone& zone) {
    if (!start.isValid()) __builtin_trap();
    const QDateTime local = start.toTimeZone(zone);
    if (local.date() != day) __builtin_trap();
    const int minute = local.time().msecsSinceStartOfDay() / 60000;
    for (int earlier = 0; earlier < minute; ++earlier) {
        if (QDateTime(day, QTime(earlier / 60, earlier % 60), zone).isValid()) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QTimeZone& zone = zoneFor(data[0]);
    const QString text = fuzz::text(data + 1, size - 1);

    const auto day = common::parseIsoDate(text);
    if (day && common::formatIsoDate(*day) != text) __builtin_trap();
    const auto instant = common::parseIsoDateTime(text);
    if (instant) {
        if (!instant->isValid() || instant->timeSpec() != Qt::UTC) __builtin_trap();
        // Written back as four-digit years only.
        const int year = instant->date().year();
        if (year >= 1 && year <= 9999 &&
            common::parseIsoDateTime(common::formatIsoDateTime(*instant, true)) != instant) {
            __builtin_trap();
        }
    }

    common::Clock::setTimeZoneForTesting(zone);
    const auto profile = common::parseProfileDate(text);
    common::Clock::resetForTesting();
    if (profile && !profile->isValid()) __builtin_trap();
    if (instant && profile != instant) __builtin_trap();
    // Every plain date is a day with a start in these zones, midnight or not.
    if (day) {
        if (!profile) __builtin_trap();
        checkStart(*profile, *day, zone);
        if (common::startOfDay(*day, zone) != *profile) __builtin_trap();
    }
    if (!day && !instant && profile) __builtin_trap();

    // The Inbox's reading: the instant, else the leading date; its label is never blank.
    const auto inbox = toolsParseDate(text, zone);
    if (inbox && !inbox->isValid()) __builtin_trap();
    if (instant && inbox != instant) __builtin_trap();
    if (!instant) {
        const auto leading = common::parseIsoDate(text.left(10));
        if (leading.has_value() != inbox.has_value()) __builtin_trap();
        if (leading) checkStart(*inbox, *leading, zone);
    }
    if (!text.isEmpty() && toolsDateLabel(text, zone).isEmpty()) __builtin_trap();
    return 0;
}
