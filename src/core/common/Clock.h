#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace common {

// The app's one source of "now": the wall clock, a monotonic clock for countdowns and
// time-outs, and the local time zone. Tests replace any of them; nothing else in the app
// reads the system clock or zone directly.
class Clock {
public:
    // The current instant, in UTC.
    [[nodiscard]] static QDateTime now();
    // Milliseconds on a clock that never jumps with wall-clock changes. Only differences mean anything.
    [[nodiscard]] static qint64 monotonicMilliseconds();
    // Milliseconds on a clock that never jumps either, but keeps counting while the computer
    // is suspended: for "every minute" schedules that should catch up after a resume.
    [[nodiscard]] static qint64 uptimeMilliseconds();
    // The local time zone; UTC when the system's cannot be read.
    [[nodiscard]] static QTimeZone timeZone();
    // The local zone's IANA id ("Europe/Zurich"); "UTC" when the system names none.
    [[nodiscard]] static QString timeZoneId();

    // Makes Qt and the C library read the local zone the same way, whatever form TZ has: the
    // zone's IANA id for a path or ":" form, Etc/GMT±N for a whole-hour POSIX offset ("GMT+2",
    // "UTC+3", which Qt would read with the opposite sign), else no TZ at all, so that both read
    // /etc/localtime. It changes the environment: call it first thing, before any thread runs.
    static void settleTimeZoneSetting();
    // The TZ value settleTimeZoneSetting() leaves for `tz` (nothing: unset).
    [[nodiscard]] static std::optional<QByteArray> settledTimeZoneSetting(const std::optional<QByteArray>& tz);

    // Test seams; an empty function or zone restores the real one.
    static void setNowForTesting(std::function<QDateTime()> now);
    static void setMonotonicForTesting(std::function<qint64()> monotonic);
    static void setUptimeForTesting(std::function<qint64()> uptime);
    static void setTimeZoneForTesting(std::optional<QTimeZone> zone);
    static void resetForTesting();
};

}  // namespace common
