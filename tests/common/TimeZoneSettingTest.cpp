#include "common/Clock.h"


#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <ctime>
#include <optional>
#include <ostream>

namespace {

// Every form of TZ a user or a session may set, and what the app settles it to before any
// thread runs: a value Qt and the C library read the same way.
struct ZoneRow {
    const char* name;
    std::optional<QByteArray> tz;
    std::optional<QByteArray> settled;  // nothing: TZ unset, /etc/localtime for both
    std::optional<int> julyOffsetSeconds;
};

void PrintTo(const ZoneRow& row, std::ostream* out) {
    *out << row.name;
}

const QDateTime instant(QDate(2026, 7, 1), QTime(12, 0), QTimeZone::utc());

int libcOffset() {
    const time_t seconds = time_t(instant.toSecsSinceEpoch());
    tm local{};
    localtime_r(&seconds, &local);
    return int(local.tm_gmtoff);
}

class TimeZoneSetting : public ::testing::TestWithParam<ZoneRow> {
protected:
    void SetUp() override {
        common::Clock::resetForTesting();
        if (qEnvironmentVariableIsSet("TZ")) m_saved = qgetenv("TZ");
    }
    void TearDown() override {
        if (m_saved) {
            qputenv("TZ", *m_saved);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    std::optional<QByteArray> m_saved;
};

TEST_P(TimeZoneSetting, QtAndTheCLibraryReadTheSameValidZone) {
    const ZoneRow& row = GetParam();
    if (row.tz) {
        qputenv("TZ", *row.tz);
    } else {
        qunsetenv("TZ");
    }
    tzset();
    EXPECT_EQ(common::Clock::settledTimeZoneSetting(row.tz), row.settled);
    common::Clock::settleTimeZoneSetting();
    const std::optional<QByteArray> now =
        qEnvironmentVariableIsSet("TZ") ? std::optional<QByteArray>(qgetenv("TZ")) : std::nullopt;
    EXPECT_EQ(now, row.settled);

    const QTimeZone zone = common::Clock::timeZone();
    ASSERT_TRUE(zone.isValid());
    EXPECT_FALSE(common::Clock::timeZoneId().isEmpty());
    // The id the service is sent is the settled IANA id.
    if (row.settled) {
        EXPECT_EQ(common::Clock::timeZoneId(), QString::fromLatin1(*row.settled));
    }
    // The app's zone, Qt's local time and the C library's agree on one instant's offset.
    EXPECT_EQ(zone.offsetFromUtc(instant), libcOffset());
    EXPECT_EQ(instant.toLocalTime().offsetFromUtc(), libcOffset());
    if (row.julyOffsetSeconds) {
        EXPECT_EQ(zone.offsetFromUtc(instant), *row.julyOffsetSeconds);
    }
}

// Every form of TZ a user or a session may set.
const ZoneRow zoneForms[] = {
    ZoneRow{"id", "Europe/Zurich", "Europe/Zurich", 7200},
    ZoneRow{"colonId", ":Europe/Zurich", "Europe/Zurich", 7200},
    ZoneRow{"path", "/usr/share/zoneinfo/Europe/Zurich", "Europe/Zurich", 7200},
    ZoneRow{"colonPath", ":/usr/share/zoneinfo/America/Havana", "America/Havana", -4 * 3600},
    ZoneRow{"posixCopyPath", "/usr/share/zoneinfo/posix/Asia/Tokyo", "Asia/Tokyo", 9 * 3600},
    ZoneRow{"dotId", "./Europe/Zurich", "Europe/Zurich", 7200},
    ZoneRow{"colonDotId", ":./America/Havana", "America/Havana", -4 * 3600},
    ZoneRow{"doubleSlashes", "//usr/share//zoneinfo///Europe/Zurich", "Europe/Zurich", 7200},
    ZoneRow{"doubleSlashId", "Asia//Tokyo", "Asia/Tokyo", 9 * 3600},
    ZoneRow{"dotDotPath", "/usr/share/zoneinfo/Asia/../Europe/./Zurich", "Europe/Zurich", 7200},
    ZoneRow{"dotDotId", "Asia/../America/Havana", "America/Havana", -4 * 3600},
    ZoneRow{"dotDotPosixPath", ":/usr/share/zoneinfo/right/../posix/Asia/Tokyo", "Asia/Tokyo", 9 * 3600},
    // right/ counts leap seconds, which Qt does not: both read /etc/localtime instead.
    ZoneRow{"rightPath", "/usr/share/zoneinfo/right/Mexico/General", std::nullopt, std::nullopt},
    ZoneRow{"dotRightPath", "/usr/share/zoneinfo/./right/Mexico/General", std::nullopt, std::nullopt},
    ZoneRow{"dotRightId", "./right/Mexico/General", std::nullopt, std::nullopt},
    // The posix/ copy of a zone settles as the zone's own name does.
    ZoneRow{"posixGmtZeroPath", ":/usr/share/zoneinfo/posix/GMT0", "UTC", 0},
    ZoneRow{"gmtZero", "GMT0", "UTC", 0},
    ZoneRow{"localtimePath", "/etc/localtime", std::nullopt, std::nullopt},
    ZoneRow{"gmtPlusTwo", "GMT+2", "Etc/GMT+2", -7200},
    ZoneRow{"utcPlusThree", "UTC+3", "Etc/GMT+3", -3 * 3600},
    ZoneRow{"utcMinusThree", "UTC-3", "Etc/GMT-3", 3 * 3600},
    ZoneRow{"quotedName", "<+04>-4", "Etc/GMT-4", 4 * 3600},
    ZoneRow{"utcZero", "UTC0", "UTC", 0},
    ZoneRow{"empty", "", "UTC", 0},
    ZoneRow{"colonOnly", ":", "UTC", 0},
    ZoneRow{"halfHour", "IST-5:30", std::nullopt, std::nullopt},
    ZoneRow{"posixRule", "CET-1CEST,M3.5.0,M10.5.0/3", std::nullopt, std::nullopt},
    ZoneRow{"unknownId", "Mars/Olympus_Mons", std::nullopt, std::nullopt},
    ZoneRow{"missingPath", "/nowhere/Europe/Zurich", std::nullopt, std::nullopt},
    ZoneRow{"climbsOut", "../../../etc/passwd", std::nullopt, std::nullopt},
    ZoneRow{"unset", std::nullopt, std::nullopt, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Forms, TimeZoneSetting, ::testing::ValuesIn(zoneForms),
                         [](const ::testing::TestParamInfo<ZoneRow>& row) { return std::string(row.param.name); });

// A settled value settles to itself: settling at every start changes nothing after the first.
TEST(TimeZoneSettingSettled, SettlingASettledValueChangesNothing) {
    for (const ZoneRow& row : zoneForms) {
        SCOPED_TRACE(row.name);
        const std::optional<QByteArray> once = common::Clock::settledTimeZoneSetting(row.tz);
        EXPECT_EQ(common::Clock::settledTimeZoneSetting(once), once);
    }
}

}  // namespace
