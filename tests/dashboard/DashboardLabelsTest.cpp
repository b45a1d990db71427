/*
 * Checks the dashboard's text and number helpers by calling each with fixed input and comparing
 * the result, with no page or service involved. Tables of named cases feed the parameterised
 * tests, while single tests cover signs, date keys, progress and percentages. The date helpers
 * read their time zone from common::Clock, which is shared state, so the tests that set a zone
 * reset it before they end.
 */
#include "common/Clock.h"
#include "dashboard/DashboardLabels.h"

#include "CaseName.h"

#include <gtest/gtest.h>

namespace {

struct SubjectCase {
    const char* name;
    QString subject;
    // Absent and empty are separate inputs, yet both must leave out the dot and the level.
    std::optional<QString> level;
    QString label;
};

class SubjectLabel : public ::testing::TestWithParam<SubjectCase> {};

TEST_P(SubjectLabel, CapitalisesLongPiecesAndUpperCasesShortOnes) {
    EXPECT_EQ(dashboardSubjectLabel(GetParam().subject, GetParam().level), GetParam().label);
}

// Pieces are split at underscores and empty ones dropped, so "__math__aa_" leaves "math" and "aa".
// Two letters become capitals ("EE"), while three only gain a first capital ("Lit"), and the rest
// of a piece keeps its case. An empty subject with a level still shows the separator.
INSTANTIATE_TEST_SUITE_P(
    Dashboard, SubjectLabel,
    ::testing::Values(SubjectCase{"LongKey", "english_a_lang_lit", std::nullopt, "English A Lang Lit"},
                      SubjectCase{"WithLevel", "english_a_lang_lit", "HL", "English A Lang Lit \u00B7 HL"},
                      SubjectCase{"EmptyLevel", "biology", "", "Biology"},
                      SubjectCase{"TwoLetterPiece", "tok_ee", std::nullopt, "Tok EE"},
                      SubjectCase{"StrayUnderscores", "__math__aa_", std::nullopt, "Math AA"},
                      SubjectCase{"RestUnchanged", "iTunes_xYz", std::nullopt, "ITunes XYz"},
                      SubjectCase{"Empty", "", "SL", " \u00B7 SL"},
                      SubjectCase{"EmptyNoLevel", "", std::nullopt, ""}),
    testsupport::CaseName());

// The smallest qint64 has no positive counterpart in the type, so a helper that negated it before
// printing would overflow. Zero takes no sign, and a missing value is a dash, not 0.
TEST(DashboardLabels, ChangeLabelSignsWithTheRealMinus) {
    EXPECT_EQ(dashboardChangeLabel(std::nullopt), QStringLiteral("\u2014"));
    EXPECT_EQ(dashboardChangeLabel(0), QStringLiteral("0"));
    EXPECT_EQ(dashboardChangeLabel(3), QStringLiteral("+3"));
    EXPECT_EQ(dashboardChangeLabel(-2), QStringLiteral("\u22122"));
    EXPECT_EQ(dashboardChangeLabel(std::numeric_limits<qint64>::min()),
              QStringLiteral("\u22129223372036854775808"));
}

// Dates in a fixed zone and two locales.
struct PointCase {
    const char* name;
    QString date;
    QString english;
    QString german;
};

class PointLabel : public ::testing::TestWithParam<PointCase> {
protected:
    // With the zone pinned, the expected days do not depend on the machine that runs the test.
    void SetUp() override { common::Clock::setTimeZoneForTesting(QTimeZone("America/New_York")); }
    void TearDown() override { common::Clock::resetForTesting(); }
};

TEST_P(PointLabel, ShowsTheLocalCalendarDayInTheUsersLocale) {
    EXPECT_EQ(dashboardPointLabel(GetParam().date, QLocale(QLocale::English, QLocale::UnitedStates)),
              GetParam().english);
    EXPECT_EQ(dashboardPointLabel(GetParam().date, QLocale(QLocale::German, QLocale::Germany)),
              GetParam().german);
}

// The offset case is already 04:30 UTC on the 6th but still 23:30 on the 5th in New York. Text
// that yields no date is cut to ten characters and upper-cased, so "soon-ish later" ends at its
// first "l". 30 February takes that path too, and comes out unchanged.
INSTANTIATE_TEST_SUITE_P(
    Dashboard, PointLabel,
    ::testing::Values(PointCase{"DateOnly", "2025-03-05", "MAR 5", "5. MÄRZ"},
                      // 02:00 UTC is still the 4th in New York.
                      PointCase{"DateTimeInTheLocalZone", "2025-03-05T02:00:00Z", "MAR 4", "4. MÄRZ"},
                      PointCase{"OffsetDateTime", "2025-03-05T23:30:00-05:00", "MAR 5", "5. MÄRZ"},
                      // A fraction fails the strict date-time; its first ten characters are the day.
                      PointCase{"FractionalSecondsFallToTheDay", "2025-03-05T02:00:00.250Z", "MAR 5",
                                "5. MÄRZ"},
                      PointCase{"NoDate", "soon-ish later", "SOON-ISH L", "SOON-ISH L"},
                      PointCase{"Short", "tbd", "TBD", "TBD"},
                      PointCase{"ImpossibleDay", "2025-02-30", "2025-02-30", "2025-02-30"}),
    testsupport::CaseName());

TEST(DashboardLabels, LocalDateKeyFollowsTheClocksZone) {
    common::Clock::setTimeZoneForTesting(QTimeZone("Pacific/Auckland"));
    // 20:00 UTC is 09:00 on the 10th in Auckland (UTC+13) and 13:00 on the 9th in Los Angeles
    // (UTC-7), so one instant gives two keys.
    const QDateTime instant = QDateTime(QDate(2025, 3, 9), QTime(20, 0), QTimeZone::utc());
    EXPECT_EQ(dashboardLocalDateKey(instant), QStringLiteral("2025-03-10"));
    common::Clock::setTimeZoneForTesting(QTimeZone("America/Los_Angeles"));
    EXPECT_EQ(dashboardLocalDateKey(instant), QStringLiteral("2025-03-09"));
    common::Clock::resetForTesting();
}

struct SparkCase {
    const char* name;
    QList<qint64> values;
    QList<QPointF> points;  // on 200 × 50
};

class SparklinePoints : public ::testing::TestWithParam<SparkCase> {};

TEST_P(SparklinePoints, SpreadEvenlyAndClampToTheDrawing) {
    EXPECT_EQ(dashboardSparklinePoints(GetParam().values, 200, 50), GetParam().points);
}

// Height runs downwards from the top: 40 of 100 lands at 50 - 20 = 30. Three values sit 200 / 2 =
// 100 apart; a single value has no gap to divide by and stays at x = 0.
INSTANTIATE_TEST_SUITE_P(
    Dashboard, SparklinePoints,
    ::testing::Values(SparkCase{"None", {}, {}}, SparkCase{"OneAtTheLeadingEdge", {40}, {QPointF(0, 30)}},
                      SparkCase{"BottomLeftToTopRight", {0, 100}, {QPointF(0, 50), QPointF(200, 0)}},
                      SparkCase{
                          "Clamped", {120, -5, 50}, {QPointF(0, 0), QPointF(100, 50), QPointF(200, 25)}}),
    testsupport::CaseName());

TEST(DashboardLabels, ProgressBarFillsTheClampedShareButSpeaksTheGivenValue) {
    // No value gives no fraction at all, which keeps it distinct from a real 0.
    EXPECT_FALSE(dashboardProgressFraction(std::nullopt));
    EXPECT_EQ(dashboardProgressAccessibleText(std::nullopt), QStringLiteral("No progress value"));
    EXPECT_EQ(dashboardProgressFraction(-5), 0.0);
    EXPECT_EQ(dashboardProgressFraction(40), 0.4);
    EXPECT_EQ(dashboardProgressFraction(150), 1.0);
    EXPECT_EQ(dashboardProgressAccessibleText(150), QStringLiteral("150 percent"));
}

TEST(DashboardLabels, PlanPercentRoundsHalvesAwayFromZero) {
    struct Row {
        qint64 done, total;
        std::optional<qint64> percent;
    };
    // 1 of 8 is 12.5 and becomes 13, and -12.5 becomes -13. Shares above 100 are kept, and a total
    // of zero or less has no percentage.
    for (const Row& row : {Row{1, 3, 33}, Row{2, 3, 67}, Row{1, 8, 13}, Row{3, 8, 38}, Row{-1, 8, -13},
                           Row{5, 4, 125}, Row{0, 0, std::nullopt}, Row{2, -1, std::nullopt}}) {
        EXPECT_EQ(dashboardRoundedPercent(row.done, row.total), row.percent) << row.done << "/" << row.total;
    }
}

}  // namespace
