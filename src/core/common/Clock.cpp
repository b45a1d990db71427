#include "common/Clock.h"

#include <QElapsedTimer>

#include <time.h>

namespace common {

namespace {

struct Overrides {
    std::function<QDateTime()> now;
    std::function<qint64()> monotonic;
    std::function<qint64()> uptime;
    std::optional<QTimeZone> zone;
};

Overrides& overrides() {
    static Overrides instance;
    return instance;
}

}  // namespace

QDateTime Clock::now() {
    if (overrides().now) {
        return overrides().now().toUTC();
    }
    return QDateTime::currentDateTimeUtc();
}

qint64 Clock::monotonicMilliseconds() {
    if (overrides().monotonic) {
        return overrides().monotonic();
    }
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

qint64 Clock::uptimeMilliseconds() {
    if (overrides().uptime) {
        return overrides().uptime();
    }
    timespec since{};
    if (clock_gettime(CLOCK_BOOTTIME, &since) != 0) {
        return monotonicMilliseconds();
    }
    return static_cast<qint64>(since.tv_sec) * 1000 + since.tv_nsec / 1000000;
}

QTimeZone Clock::timeZone() {
    if (overrides().zone) {
        return *overrides().zone;
    }
    return QTimeZone::systemTimeZone();
}

QString Clock::timeZoneId() {
    const QByteArray id = overrides().zone ? overrides().zone->id() : QTimeZone::systemTimeZoneId();
    return id.isEmpty() ? QStringLiteral("UTC") : QString::fromLatin1(id);
}

void Clock::setNowForTesting(std::function<QDateTime()> now) {
    overrides().now = std::move(now);
}

void Clock::setMonotonicForTesting(std::function<qint64()> monotonic) {
    overrides().monotonic = std::move(monotonic);
}

void Clock::setUptimeForTesting(std::function<qint64()> uptime) {
    overrides().uptime = std::move(uptime);
}

void Clock::setTimeZoneForTesting(std::optional<QTimeZone> zone) {
    overrides().zone = std::move(zone);
}

void Clock::resetForTesting() {
    overrides() = {};
}

}  // namespace common
