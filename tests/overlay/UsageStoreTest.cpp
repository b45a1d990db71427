/*
 * Follows the usage counters from recordSpend to the user defaults and back: requests, estimated
 * tokens, tips of this week and the last, and dollars spent per provider. Tests of the store begin
 * with emptied defaults and make it with a clock they control. Persistence is checked by letting
 * one store go and making another, or by reading the stored keys; loading is checked by writing
 * the keys before the store is made. The price rates and week keys at the end are tested as plain
 * functions, without a store.
 */
#include "common/UserDefaults.h"
#include "UsageStoreTestAccess.h"
#include "overlay/UsageStore.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QVariantMap>

#include <limits>
#include <memory>

namespace {

using common::UserDefaults;

// Contains neither "haiku" nor "opus", so it is priced at the default rates of 3 and 15.
const QString sonnet = QStringLiteral("claude-sonnet-4-6");

class UsageStoreTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::resetUserDefaults(); }

    std::unique_ptr<UsageStore> make() {
        // The clock reads today through the fixture each time it is called, so changing today
        // moves the time of a store that already exists. The store must not outlive the fixture
        // for the same reason.
        return UsageStoreTestAccess::make([this] { return QDateTime(today, QTime(12, 0)); });
    }
    static QString storedWeek() {
        return UserDefaults::string(QStringLiteral("usageWeekKey")).value_or(QString());
    }

    // A Wednesday, in the middle of a week; adding 7 days lands in the next week whichever day
    // weeks start on.
    QDate today{2026, 3, 11};
};

TEST_F(UsageStoreTest, FirstRunStartsAtZeroAndRemembersTheWeek) {
    const auto store = make();
    EXPECT_EQ(store->requestCount(), 0);
    EXPECT_EQ(store->approxTokenCount(), 0);
    EXPECT_EQ(store->thisWeekTips(), 0);
    EXPECT_EQ(store->lastWeekTips(), 0);
    EXPECT_EQ(store->balanceRevision(), 0);
    // The week key is written at start-up, before anything has been recorded.
    EXPECT_FALSE(storedWeek().isEmpty());
    EXPECT_EQ(storedWeek(), store->currentWeekKey());
}

TEST_F(UsageStoreTest, CountsPersistAndReloadOnTheNextStart) {
    {
        const auto store = make();
        store->recordSpend(100, 25, LLMProvider::hosted, sonnet);
        // 100 + 25 + 10 = 135: the -5 counts as 0 and is not subtracted, and the call still counts
        // as a request.
        store->recordSpend(-5, 10, LLMProvider::hosted, sonnet);
        EXPECT_EQ(store->approxTokenCount(), 135);  // the negative count adds nothing
    }
    const auto again = make();
    EXPECT_EQ(again->requestCount(), 2);
    EXPECT_EQ(again->approxTokenCount(), 135);
    EXPECT_EQ(again->thisWeekTips(), 2);
    EXPECT_EQ(again->balanceRevision(), 0);  // not kept between runs
    EXPECT_EQ(UserDefaults::string(QStringLiteral("usageRequestCount")), QStringLiteral("2"));
}

TEST_F(UsageStoreTest, UnreadableCountersReadAsZero) {
    UserDefaults::set(QStringLiteral("usageRequestCount"), QStringLiteral("many"));
    // Text that is no number gives 0, while a fraction is cut off, not rounded: "12.9" gives 12.
    UserDefaults::set(QStringLiteral("usageApproxTokenCount"), QStringLiteral("12.9"));
    const auto store = make();
    EXPECT_EQ(store->requestCount(), 0);
    EXPECT_EQ(store->approxTokenCount(), 12);
}

TEST_F(UsageStoreTest, TotalsStopAtTheLargestCountInsteadOfTurningNegative) {
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    UserDefaults::set(QStringLiteral("usageRequestCount"), QStringLiteral("5e55"));  // out of range: 0
    {
        const auto store = make();
        EXPECT_EQ(store->requestCount(), 0);
        // The two counts add up to 1.8e19, beyond the largest qint64 of about 9.22e18, so the sum
        // stops there. The next call adds to a total that is already full.
        store->recordSpend(9'000'000'000'000'000'000, 9'000'000'000'000'000'000, LLMProvider::hosted, sonnet);
        store->recordSpend(9'000'000'000'000'000'000, 1, LLMProvider::hosted, sonnet);
        EXPECT_EQ(store->approxTokenCount(), largest);
    }
    EXPECT_EQ(UserDefaults::string(QStringLiteral("usageApproxTokenCount")), QString::number(largest));
    // The token total is already stored at its largest value, so with the request count set to it
    // as well, one more call would overflow both.
    UserDefaults::set(QStringLiteral("usageRequestCount"), QString::number(largest));
    const auto again = make();
    again->recordSpend(1, 1, LLMProvider::hosted, sonnet);
    EXPECT_EQ(again->requestCount(), largest);
    EXPECT_EQ(again->approxTokenCount(), largest);
}

TEST_F(UsageStoreTest, ANewWeekMovesTheCountToLastWeek) {
    auto store = make();
    for (int i = 0; i < 5; ++i) store->recordSpend(1, 1, LLMProvider::hosted, sonnet);
    EXPECT_EQ(store->thisWeekTips(), 5);
    today = today.addDays(7);
    QSignalSpy lastWeek(store.get(), &UsageStore::lastWeekTipsChanged);
    // The store has been alive since the old week, so the roll has to happen inside recordSpend
    // and before the new tip is counted. The 5 moves to last week and the new tip starts this week
    // at 1, while the overall request count goes on to 6.
    store->recordSpend(1, 1, LLMProvider::hosted, sonnet);
    EXPECT_EQ(store->lastWeekTips(), 5);
    EXPECT_EQ(store->thisWeekTips(), 1);
    EXPECT_EQ(lastWeek.count(), 1);
    EXPECT_EQ(store->requestCount(), 6);
}

TEST_F(UsageStoreTest, QuietWeeksKeepTheLastActiveWeeksCount) {
    {
        auto store = make();
        for (int i = 0; i < 3; ++i) store->recordSpend(1, 1, LLMProvider::hosted, sonnet);
    }
    // Three weeks later, the weeks without tips must not replace the 3 with zero. The recordSpend
    // below falls in the week the store has already rolled to, so it must not roll a second time.
    today = today.addDays(21);
    const auto later = make();  // the roll at start-up
    EXPECT_EQ(later->lastWeekTips(), 3);
    EXPECT_EQ(later->thisWeekTips(), 0);
    later->recordSpend(1, 1, LLMProvider::hosted, sonnet);
    EXPECT_EQ(later->lastWeekTips(), 3);
    EXPECT_EQ(later->thisWeekTips(), 1);
    EXPECT_EQ(UserDefaults::string(QStringLiteral("usageLastWeekTips")), QStringLiteral("3"));
}

TEST_F(UsageStoreTest, SpendIsEstimatedOnlyWithAStartingBalance) {
    UserDefaults::set(QStringLiteral("usageStartingBalanceUSDByProvider"), QVariantMap{{"hosted", 10.0}});
    {
        const auto store = make();
        QSignalSpy revision(store.get(), &UsageStore::balanceRevisionChanged);
        // Rates are per million tokens: 1 million in at 3 plus 1 million out at 15 makes 18. The
        // haiku call adds 1 million in at 0.8, giving 18.8.
        store->recordSpend(1'000'000, 1'000'000, LLMProvider::hosted, sonnet);
        EXPECT_DOUBLE_EQ(store->spentByProvider().value("hosted"), 18.0);
        store->recordSpend(1'000'000, 0, LLMProvider::hosted, QStringLiteral("claude-haiku"));
        EXPECT_DOUBLE_EQ(store->spentByProvider().value("hosted"), 18.8);
        EXPECT_EQ(revision.count(), 2);
    }
    const auto again = make();
    EXPECT_DOUBLE_EQ(again->spentByProvider().value("hosted"), 18.8);
    EXPECT_DOUBLE_EQ(again->startingByProvider().value("hosted"), 10.0);
}

TEST_F(UsageStoreTest, NoOrZeroBalanceRecordsNoSpendButStillCounts) {
    for (const QVariant& balance : {QVariant(), QVariant(QVariantMap{{"hosted", 0.0}})}) {
        // SetUp runs once for the whole test, so the defaults are cleared again for the second
        // balance.
        testsupport::resetUserDefaults();
        if (balance.isValid())
            UserDefaults::set(QStringLiteral("usageStartingBalanceUSDByProvider"), balance);
        const auto store = make();
        store->recordSpend(1'000'000, 1'000'000, LLMProvider::hosted, sonnet);
        EXPECT_TRUE(store->spentByProvider().isEmpty());
        EXPECT_FALSE(UserDefaults::contains(QStringLiteral("usageSpentUSDByProvider")));
        EXPECT_EQ(store->requestCount(), 1);
        EXPECT_EQ(store->thisWeekTips(), 1);
        // The revision goes up even though no spend was recorded.
        EXPECT_EQ(store->balanceRevision(), 1);
    }
}

TEST_F(UsageStoreTest, DollarMapsDropEntriesThatAreNoNumbers) {
    // The text "10" is dropped although it could be read as a number, while the whole number 4 is
    // kept as 4.0. A value that is not a map reads as an empty one.
    UserDefaults::set(QStringLiteral("usageStartingBalanceUSDByProvider"),
                      QVariantMap{{"hosted", QStringLiteral("10")}, {"other", 2.5}, {"whole", 4}});
    UserDefaults::set(QStringLiteral("usageSpentUSDByProvider"), QStringLiteral("not a map"));
    const auto store = make();
    EXPECT_EQ(store->startingByProvider(), (QMap<QString, double>{{"other", 2.5}, {"whole", 4.0}}));
    EXPECT_TRUE(store->spentByProvider().isEmpty());
}

// Haiku is looked for before opus, so a name with both gets the haiku rates. Letter case does not
// matter, and an empty or unmatched name gets the default.
TEST(ModelPricingTest, HaikuThenOpusThenDefault) {
    using ModelPricing::Rates;
    EXPECT_EQ(ModelPricing::rates(LLMProvider::hosted, "claude-sonnet-4-6"), (Rates{3, 15}));
    EXPECT_EQ(ModelPricing::rates(LLMProvider::hosted, "claude-3-5-haiku"), (Rates{0.8, 4}));
    EXPECT_EQ(ModelPricing::rates(LLMProvider::hosted, "opus-haiku-blend"), (Rates{0.8, 4}));
    EXPECT_EQ(ModelPricing::rates(LLMProvider::hosted, "CLAUDE-OPUS-4"), (Rates{15, 75}));
    EXPECT_EQ(ModelPricing::rates(LLMProvider::hosted, ""), (Rates{3, 15}));
}

TEST(UsageWeekKey, MondayWithFourDaysIsTheIsoWeek) {
    for (QDate date(2019, 12, 1); date < QDate(2028, 1, 15); date = date.addDays(1)) {
        int isoYear = 0;
        // weekNumber also gives the year the ISO week belongs to, which differs from the calendar
        // year around New Year. The key must use that year: Sunday 3 January 2021 still belongs to
        // 2020-W53.
        const int isoWeek = date.weekNumber(&isoYear);
        ASSERT_EQ(UsageStore::weekKeyFor(date, Qt::Monday, 4), QStringLiteral("%1-W%2")
                                                                   .arg(isoYear, 4, 10, QLatin1Char('0'))
                                                                   .arg(isoWeek, 2, 10, QLatin1Char('0')))
            << date.toString(Qt::ISODate).toStdString();
    }
    EXPECT_EQ(UsageStore::weekKeyFor(QDate(2021, 1, 3), Qt::Monday, 4), QStringLiteral("2020-W53"));
}

TEST(UsageWeekKey, SundayWithOneDayCountsTheWeekOfFirstJanuary) {
    EXPECT_EQ(UsageStore::weekKeyFor(QDate(2026, 1, 1), Qt::Sunday, 1), QStringLiteral("2026-W01"));
    // This Sunday starts the week that contains 1 January 2026, so it is already 2026-W01, and the
    // Saturday before it closes 2025-W52. Counting from there, the week of 8 March begins 70 days
    // later and is W11.
    EXPECT_EQ(UsageStore::weekKeyFor(QDate(2025, 12, 28), Qt::Sunday, 1), QStringLiteral("2026-W01"));
    EXPECT_EQ(UsageStore::weekKeyFor(QDate(2025, 12, 27), Qt::Sunday, 1), QStringLiteral("2025-W52"));
    EXPECT_EQ(UsageStore::weekKeyFor(QDate(2026, 12, 26), Qt::Sunday, 1), QStringLiteral("2026-W52"));
    EXPECT_EQ(UsageStore::weekKeyFor(QDate(2026, 12, 27), Qt::Sunday, 1), QStringLiteral("2027-W01"));
    EXPECT_EQ(UsageStore::weekKeyFor(QDate(2026, 3, 11), Qt::Sunday, 1), QStringLiteral("2026-W11"));
}

}  // namespace
