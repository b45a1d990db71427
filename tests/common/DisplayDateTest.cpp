#include "common/DisplayDate.h"

#include <gtest/gtest.h>

namespace {

using common::DisplayDate;

struct LocaleRow {
    const char* locale;
    const char* date;
    const char* dayMonth;
    const char* time;
    const char* monday;
};

class DisplayDates : public ::testing::TestWithParam<LocaleRow> {};

// One form for every page, in the reader's own order (that of the locale's long date, without
// its weekday) and clock; never seconds, never a digit for a weekday, whatever the locale (C
// included, as on a desktop without one set).
TEST_P(DisplayDates, FollowTheLocale) {
    const LocaleRow& row = GetParam();
    const QLocale locale(QString::fromLatin1(row.locale));
    const QDate day(2026, 12, 17);
    const QTime evening(17, 0, 42);
    EXPECT_EQ(DisplayDate::date(day, locale), QString::fromUtf8(row.date));
    EXPECT_EQ(DisplayDate::dayMonth(day, locale), QString::fromUtf8(row.dayMonth));
    EXPECT_EQ(DisplayDate::time(evening, locale), QString::fromUtf8(row.time));
    EXPECT_EQ(DisplayDate::weekdayInitial(1, locale), QString::fromUtf8(row.monday));
    EXPECT_EQ(DisplayDate::dateTime(QDateTime(day, evening), locale),
              QString::fromUtf8(row.date) + QStringLiteral(", ") + QString::fromUtf8(row.time));
    // An editor set to the display formats shows the same text.
    EXPECT_EQ(locale.toString(day, DisplayDate::dateFormat(locale)), QString::fromUtf8(row.date));
    EXPECT_EQ(locale.toString(evening, DisplayDate::timeFormat(locale)), QString::fromUtf8(row.time));
}

INSTANTIATE_TEST_SUITE_P(Locales, DisplayDates,
                         ::testing::Values(LocaleRow{"en_US", "Dec 17, 2026", "Dec 17", "5:00 PM", "M"},
                                           LocaleRow{"en_GB", "17 Dec 2026", "17 Dec", "17:00", "M"},
                                           LocaleRow{"de_DE", "17. Dez. 2026", "17. Dez.", "17:00", "M"},
                                           LocaleRow{"C", "17 Dec 2026", "17 Dec", "17:00", "M"},
                                           // Year first, as their long dates have it.
                                           LocaleRow{"zh_CN", "2026年12月17日", "12月17日", "17:00", "一"},
                                           LocaleRow{"ja_JP", "2026年12月17日", "12月17日", "17:00", "月"},
                                           LocaleRow{"ko_KR", "2026년 12월 17일", "12월 17일", "오후 5:00",
                                                     "월"},
                                           LocaleRow{"hu_HU", "2026. dec. 17.", "dec. 17.", "17:00", "H"},
                                           LocaleRow{"sv_SE", "17 dec. 2026", "17 dec.", "17:00", "M"}));

}  // namespace
