/*
 * Checks strict ISO date parsing and formatting, the replaceable clock, and the owner-only
 * temporary folder. The table of instants runs through one parameterized test, and the remaining
 * tests stand alone, several of them built on the shared instant `base`. The clock test swaps
 * static state and has to reset it before it ends, while the folder test creates real entries on
 * disk.
 */
#include "common/Clock.h"
#include "common/IsoDate.h"
#include "common/TemporaryFolder.h"

#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

struct InstantCase {
    QString text;
    // Milliseconds since the epoch; nothing when the text must be refused.
    std::optional<qint64> epochMilliseconds;
};

class IsoInstants : public ::testing::TestWithParam<InstantCase> {};

TEST_P(IsoInstants, ParseStrictly) {
    const auto parsed = common::parseIsoDateTime(GetParam().text);
    // Presence is compared first, and ASSERT leaves the test on a mismatch, so the expectation is
    // only dereferenced below when it holds a value.
    ASSERT_EQ(parsed.has_value(), GetParam().epochMilliseconds.has_value()) << GetParam().text.toStdString();
    if (parsed) {
        EXPECT_EQ(parsed->toMSecsSinceEpoch(), *GetParam().epochMilliseconds);
        EXPECT_EQ(parsed->timeSpec(), Qt::UTC);
    }
}

constexpr qint64 base = 1765704600000;  // 2025-12-14T09:30:00Z
// Qt's "user" bits repeat whichever class applies to us; leave them out.
constexpr QFile::Permissions ownerGroupOther = QFile::Permissions(0x7077);

// An offset is subtracted to reach UTC: 10:30 at +01:00 and 04:00 at -05:30 both give 09:30Z,
// hence `base`. Nine fraction digits come down to whole milliseconds, so .123456789 adds 123. The
// week date names the same Sunday and is still refused, as is the full-width digit, which a
// Unicode-aware digit test would accept.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsoInstants,
    ::testing::Values(
        InstantCase{"2025-12-14T09:30:00Z", base}, InstantCase{"2025-12-14t09:30:00z", base},
        InstantCase{"2025-12-14T10:30:00+01:00", base}, InstantCase{"2025-12-14T04:00:00-05:30", base},
        InstantCase{"2025-12-14T09:30:00.5Z", base + 500},
        InstantCase{"2025-12-14T09:30:00.123456789Z", base + 123},
        InstantCase{"2025-12-14T09:30:00", std::nullopt},  // no offset
        InstantCase{"2025-12-14T09:30Z", std::nullopt}, InstantCase{"2025-12-14 09:30:00Z", std::nullopt},
        InstantCase{"2025-12-14T24:00:00Z", std::nullopt}, InstantCase{"2025-02-30T09:30:00Z", std::nullopt},
        InstantCase{"2025-12-14T09:30:00.Z", std::nullopt},
        InstantCase{"2025-12-14T09:30:00Zjunk", std::nullopt},
        InstantCase{"2025-12-14T09:30:00+0100", std::nullopt},
        InstantCase{"2025-W50-7T09:30:00Z", std::nullopt}, InstantCase{"", std::nullopt},
        InstantCase{QString::fromUtf8("２025-12-14T09:30:00Z"), std::nullopt}));

TEST(IsoDates, ParseOnlyPlainCalendarDates) {
    EXPECT_EQ(common::parseIsoDate("2024-02-29"), QDate(2024, 2, 29));
    for (const char* bad : {"2023-02-29", "2024-2-29", "2024-02-29T00:00:00Z", "20240229", " 2024-02-29"}) {
        EXPECT_FALSE(common::parseIsoDate(bad).has_value()) << bad;
    }
}

TEST(IsoDates, FormatRoundTripsThroughTheParser) {
    // At +01:00 this instant reads 10:30:00.042, so the expected 09:30 shows that the formatter
    // converts to UTC.
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(base + 42, QTimeZone(3600));
    EXPECT_EQ(common::formatIsoDateTime(instant), "2025-12-14T09:30:00Z");
    EXPECT_EQ(common::formatIsoDateTime(instant, true), "2025-12-14T09:30:00.042Z");
    EXPECT_EQ(common::parseIsoDateTime(common::formatIsoDateTime(instant, true))->toMSecsSinceEpoch(),
              base + 42);
    EXPECT_EQ(common::formatIsoDate(QDate(2026, 1, 5)), "2026-01-05");
}

TEST(ClockSeam, TestsReplaceAndRestoreEachClock) {
    // The replacement answers at +02:00, so the UTC check below shows that now() converts what it
    // gets.
    common::Clock::setNowForTesting([] { return QDateTime::fromMSecsSinceEpoch(base, QTimeZone(7200)); });
    common::Clock::setMonotonicForTesting([] { return 5000; });
    common::Clock::setTimeZoneForTesting(QTimeZone("America/New_York"));
    EXPECT_EQ(common::Clock::now().toMSecsSinceEpoch(), base);
    EXPECT_EQ(common::Clock::now().timeSpec(), Qt::UTC);
    EXPECT_EQ(common::Clock::monotonicMilliseconds(), 5000);
    EXPECT_EQ(common::Clock::timeZoneId(), "America/New_York");
    // Without this, later tests in the process would still see the replacements. The checks above
    // use EXPECT, so a failed one still lets the test get here.
    common::Clock::resetForTesting();
    EXPECT_LT(std::abs(common::Clock::now().msecsTo(QDateTime::currentDateTimeUtc())), 5000);
    EXPECT_FALSE(common::Clock::timeZoneId().isEmpty());
}

TEST(PrivateTemporaryFolder, IsOwnerOnlyAndNeverReusesANamedFile) {
    const QString folder = common::TemporaryFolder::path();
    ASSERT_FALSE(folder.isEmpty());
    // Equality also demands that the group and other bits are zero. The execute bit is what lets
    // the owner enter the folder.
    EXPECT_EQ(QFileInfo(folder).permissions() & ownerGroupOther,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto first = common::TemporaryFolder::createFile("export", ".ics");
    const auto second = common::TemporaryFolder::createFile("export", ".ics");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(first->startsWith(folder + "/export-"));
    EXPECT_TRUE(first->endsWith(".ics"));
    EXPECT_EQ(QFileInfo(*first).permissions() & ownerGroupOther, QFile::ReadOwner | QFile::WriteOwner);
    const auto created = common::TemporaryFolder::createFolder("convert");
    ASSERT_TRUE(created);
    EXPECT_TRUE(QFileInfo(*created).isDir());
}

}  // namespace
