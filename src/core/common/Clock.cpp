#include "common/Clock.h"

#include <QElapsedTimer>

namespace common {

namespace {

struct Overrides {
    std::function<QDateTime()> now;
    std::function<qint64()> monotonic;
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

void Clock::setTimeZoneForTesting(std::optional<QTimeZone> zone) {
    overrides().zone = std::move(zone);
}

void Clock::resetForTesting() {
    overrides() = {};
}

}  // namespace common
