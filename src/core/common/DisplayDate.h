#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

namespace common {

// Dates and times as the student reads them, in one form on every page and in their locale
// (QLocale()). Dates exchanged with the service keep their own fixed formats elsewhere.
class DisplayDate {
public:
    // The abbreviated date, in the order and words of the locale's long date without its
    // weekday: "Dec 17, 2026", "17 Dec 2026", "17. Dez. 2026", "2026年12月17日", "2026. dec. 17.".
    [[nodiscard]] static QString date(QDate date, const QLocale& locale = QLocale());
    // Day and month, the same without the year: "Dec 17", "17 Dec", "17. Dez.", "12月17日".
    [[nodiscard]] static QString dayMonth(QDate date, const QLocale& locale = QLocale());
    // The time to the minute, 12- or 24-hour as the locale has it: "5:00 PM", "17:00".
    [[nodiscard]] static QString time(QTime time, const QLocale& locale = QLocale());
    // "Dec 17, 2026, 5:00 PM": the date and the time of a local date-time.
    [[nodiscard]] static QString dateTime(const QDateTime& local, const QLocale& locale = QLocale());
    // "Dec 17, 5:00 PM": day, month and time, for recent moments.
    [[nodiscard]] static QString dayMonthTime(const QDateTime& local, const QLocale& locale = QLocale());
    // The one-letter weekday of a week strip ("M", "T" …), ISO day 1 (Monday) to 7.
    [[nodiscard]] static QString weekdayInitial(int dayOfWeek, const QLocale& locale = QLocale());
    // The formats date and time editors show, matching `date` and `time`.
    [[nodiscard]] static QString dateFormat(const QLocale& locale = QLocale());
    [[nodiscard]] static QString timeFormat(const QLocale& locale = QLocale());
    [[nodiscard]] static QString dayMonthFormat(const QLocale& locale = QLocale());
};

}  // namespace common
