/*
 * Checks how profile text becomes an instant, and where a local day starts when the zone's clock
 * jumps at midnight or drops a whole day. Bare days are read in the app's current zone, so a test
 * puts that zone in place before it parses, while startOfDay can also be given a zone directly.
 * The zone in common::Clock is shared state, so a test that sets it by hand resets it afterwards.
 * Expected starts are compared in UTC, because a local time can name two instants or none.
 */
#include "DstTable.h"
#include "common/Clock.h"
#include "common/DayStart.h"
#include "common/ProfileDate.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

TEST(ProfileDate, InstantsWithOrWithoutFractionThenBareDaysAtLocalMidnight) {
    // Only the bare day below depends on this zone; the rows with Z or an offset name their own
    // instant.
    common::Clock::setTimeZoneForTesting(QTimeZone(QByteArrayLiteral("Asia/Tokyo")));
    const auto utc = [](int h, int m, int s, int ms = 0) {
        return QDateTime(QDate(2025, 3, 14), QTime(h, m, s, ms), QTimeZone::utc());
    };
    // nullopt marks text that is refused: another format, no text, a time without Z or offset, a
    // day February lacks, and a leading space, which is not trimmed away.
    const std::pair<const char*, std::optional<QDateTime>> rows[] = {
        {"2025-03-14T09:30:00.250Z", utc(9, 30, 0, 250)},
        {"2025-03-14T09:30:00Z", utc(9, 30, 0)},
        {"2025-03-14T10:30:00+01:00", utc(9, 30, 0)},
        // Midnight in Tokyo is 15:00 UTC the day before.
        {"2025-03-14", QDateTime(QDate(2025, 3, 13), QTime(15, 0), QTimeZone::utc())},
        {"14/03/2025", std::nullopt},
        {"", std::nullopt},
        {"2025-03-14T09:30:00", std::nullopt},
        {"2025-02-30", std::nullopt},
        {" 2025-03-14", std::nullopt},
    };
    for (const auto& [text, expected] : rows) {
        const auto parsed = common::parseProfileDate(QString::fromLatin1(text));
        // Stops at a mismatch, so that expected holds a value wherever it is dereferenced below.
        ASSERT_EQ(parsed.has_value(), expected.has_value()) << text;
        if (parsed) {
            EXPECT_EQ(parsed->toUTC(), *expected) << text;
        }
    }
    common::Clock::resetForTesting();
}

TEST(ProfileDate, ADayWhoseMidnightIsSkippedStartsAtItsFirstValidTime) {
    for (const auto& row : testsupport::dstTable) {
        // parseProfileDate and the one-argument startOfDay take no zone, so the row's zone has to
        // be the local one while they run.
        const testsupport::ScopedLocalZone local(row.zone);
        const QTimeZone zone(row.zone);
        const QString where = QString::fromLatin1(row.zone) + u' ' + row.day.toString(Qt::ISODate);
        const QDateTime expected(row.day, row.firstTime, zone);
        ASSERT_TRUE(expected.isValid()) << where.toStdString();

        const auto parsed = common::parseProfileDate(row.day.toString(Qt::ISODate));
        ASSERT_TRUE(parsed) << where.toStdString();
        EXPECT_EQ(parsed->toUTC(), expected.toUTC()) << where.toStdString();
        EXPECT_EQ(common::startOfDay(row.day).toUTC(), expected.toUTC()) << where.toStdString();
        // A minute earlier is still the day before.
        EXPECT_EQ(parsed->addSecs(-60).toTimeZone(zone).date(), row.day.addDays(-1)) << where.toStdString();
    }
}

// The clock goes back from 01:00 to 00:00: the day starts at the first midnight.
TEST(ProfileDate, ADayWhoseMidnightHappensTwiceStartsAtTheFirst) {
    const struct {
        const char* zone;
        QDate day;
        // Kept in UTC because local 00:00 names two instants here. Havana's first midnight is
        // still on summer time, UTC-4, so it is 04:00 UTC; the second, at UTC-5, is 05:00 UTC.
        QDateTime firstMidnight;
    } rows[] = {
        {"America/Havana", QDate(2026, 11, 1), QDateTime(QDate(2026, 11, 1), QTime(4, 0), QTimeZone::utc())},
        {"America/Havana", QDate(2025, 11, 2), QDateTime(QDate(2025, 11, 2), QTime(4, 0), QTimeZone::utc())},
        {"Atlantic/Azores", QDate(2026, 10, 25), QDateTime(QDate(2026, 10, 25), QTime(0, 0), QTimeZone::utc())},
    };
    for (const auto& row : rows) {
        const QTimeZone zone(row.zone);
        const QString where = QString::fromLatin1(row.zone) + u' ' + row.day.toString(Qt::ISODate);
        const QDateTime start = common::startOfDay(row.day, zone);
        EXPECT_EQ(start.toUTC(), row.firstMidnight) << where.toStdString();
        EXPECT_EQ(start.toTimeZone(zone).time(), QTime(0, 0)) << where.toStdString();
        // Tells the two midnights apart, which the time of day cannot: a second before the second
        // one is 00:59:59 of the same day.
        EXPECT_EQ(start.addSecs(-1).toTimeZone(zone).date(), row.day.addDays(-1)) << where.toStdString();
        // The same through the app's zone and the profile's bare dates.
        common::Clock::setTimeZoneForTesting(zone);
        EXPECT_EQ(common::parseProfileDate(row.day.toString(Qt::ISODate))->toUTC(), row.firstMidnight)
            << where.toStdString();
        common::Clock::resetForTesting();
    }
}

// A day with no time at all in the zone gives an invalid QDateTime, not the nearest valid one, and
// the day after it starts at 00:00 as usual.
TEST(ProfileDate, ADayTheZoneLeavesOutHasNoStart) {
    // Samoa moved across the date line and skipped 30 December 2011.
    EXPECT_FALSE(common::startOfDay(QDate(2011, 12, 30), QTimeZone("Pacific/Apia")).isValid());
    EXPECT_EQ(common::startOfDay(QDate(2011, 12, 31), QTimeZone("Pacific/Apia")).time(), QTime(0, 0));
}

}  // namespace
