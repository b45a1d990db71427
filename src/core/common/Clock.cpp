#include "common/Clock.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>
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

const QByteArray zoneFolder = QByteArrayLiteral("/usr/share/zoneinfo/");

// An IANA id both read from the same zoneinfo file.
bool isZoneFileId(const QByteArray& id) {
    if (id.isEmpty() || id.startsWith('/') || id.contains("..") || id.startsWith("posix/") || id.startsWith("right/")) {
        return false;
    }
    return QFileInfo(QString::fromLatin1(zoneFolder + id)).isFile() && QTimeZone(id).isValid();
}

// The name with its "." and ".." parts resolved and duplicate slashes dropped, by the name alone:
// "./Europe/Zurich" and "Europe//Zurich" are Europe/Zurich to the C library. A ".." above the
// start of a relative name stays, for the judges to refuse.
QByteArray normalisedName(const QByteArray& name) {
    const bool absolute = name.startsWith('/');
    QList<QByteArray> parts;
    for (const QByteArray& part : name.split('/')) {
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") {
            if (!parts.isEmpty() && parts.last() != "..") {
                parts.removeLast();
            } else if (!absolute) {
                parts.append(part);
            }
            continue;
        }
        parts.append(part);
    }
    const QByteArray joined = parts.join('/');
    if (absolute) return '/' + joined;
    return joined.isEmpty() ? QByteArrayLiteral(".") : joined;
}

// A normalised setting that is no path.
std::optional<QByteArray> settledName(const QByteArray& value) {
    // A POSIX zone without summer time: a name, then the hours WEST of UTC. Etc/GMT+N counts the
    // same way; Qt reads "UTC+3" as east.
    static const QRegularExpression posixOffset(QStringLiteral(R"(^(?:[A-Za-z]{3,}|<[A-Za-z0-9+-]{3,}>)([+-]?)(\d{1,2})$)"));
    const QRegularExpressionMatch offset = posixOffset.match(QString::fromLatin1(value));
    if (offset.hasMatch()) {
        const int hours = offset.captured(2).toInt() * (offset.captured(1) == QStringLiteral("-") ? -1 : 1);
        if (hours == 0) return QByteArrayLiteral("UTC");
        // Etc/GMT-14 to Etc/GMT+12 exist.
        if (hours < -14 || hours > 12) return std::nullopt;
        return QByteArrayLiteral("Etc/GMT") + (hours > 0 ? "+" : "-") + QByteArray::number(std::abs(hours));
    }
    if (isZoneFileId(value)) return value;
    return std::nullopt;
}

// The zone of a zoneinfo file named by its path, the path itself or where its links lead,
// settled as its name would be: the path form and the name settle alike (posix/GMT0 and GMT0).
std::optional<QByteArray> idOfZonePath(const QByteArray& path) {
    if (!QFileInfo(QString::fromLocal8Bit(path)).isFile()) return std::nullopt;
    const QByteArray resolved = QFileInfo(QString::fromLocal8Bit(path)).canonicalFilePath().toLocal8Bit();
    for (const QByteArray& candidate : {path, resolved}) {
        if (!candidate.startsWith(zoneFolder)) continue;
        QByteArray id = candidate.mid(zoneFolder.size());
        // The posix/ copies are the same zones; right/ counts leap seconds, which Qt does not.
        if (id.startsWith("posix/")) id = id.mid(6);
        if (const std::optional<QByteArray> settled = settledName(id)) return settled;
    }
    return std::nullopt;
}

}  // namespace

std::optional<QByteArray> Clock::settledTimeZoneSetting(const std::optional<QByteArray>& tz) {
    if (!tz) return std::nullopt;
    QByteArray value = *tz;
    // glibc reads "" and ":" as UTC, Qt as "no setting".
    if (value.startsWith(':')) value = value.mid(1);
    if (value.isEmpty()) return QByteArrayLiteral("UTC");
    // Judged by the name it stands for, so that a settled value settles to itself.
    value = normalisedName(value);
    // The system's own zone file: both read it when TZ is unset.
    if (value == "/etc/localtime") return std::nullopt;
    if (value.startsWith('/')) return idOfZonePath(value);
    return settledName(value);
}

void Clock::settleTimeZoneSetting() {
    const std::optional<QByteArray> current =
        qEnvironmentVariableIsSet("TZ") ? std::optional<QByteArray>(qgetenv("TZ")) : std::nullopt;
    const std::optional<QByteArray> settled = settledTimeZoneSetting(current);
    if (settled == current) return;
    if (settled) {
        qputenv("TZ", *settled);
    } else {
        qunsetenv("TZ");
    }
    tzset();
}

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
    const QTimeZone system = QTimeZone::systemTimeZone();
    // An empty date on every page is worse than UTC.
    return system.isValid() ? system : QTimeZone::utc();
}

QString Clock::timeZoneId() {
    const QByteArray id = timeZone().id();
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
