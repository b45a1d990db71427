#include "common/DisplayDate.h"

#include <QRegularExpression>

namespace common {

namespace {

// Whether the locale writes the day before the month ("5. März", "5 mars") or after it
// ("Mar 5"), and whether it marks the day with a dot.
struct DayOrder {
    bool dayFirst = false;
    bool dotted = false;
};

DayOrder dayOrder(const QLocale& locale) {
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype day = shortFormat.indexOf(u'd');
    const qsizetype month = shortFormat.indexOf(u'M');
    DayOrder order;
    if (day >= 0 && month >= 0 && day < month) {
        order.dayFirst = true;
        order.dotted = shortFormat.mid(day).contains(QRegularExpression(QStringLiteral("^d+\\.")));
    }
    return order;
}

}  // namespace

QString DisplayDate::dayMonthFormat(const QLocale& locale) {
    const DayOrder order = dayOrder(locale);
    if (!order.dayFirst) return QStringLiteral("MMM d");
    return order.dotted ? QStringLiteral("d. MMM") : QStringLiteral("d MMM");
}

QString DisplayDate::dateFormat(const QLocale& locale) {
    return dayOrder(locale).dayFirst ? dayMonthFormat(locale) + QStringLiteral(" yyyy")
                                     : QStringLiteral("MMM d, yyyy");
}

QString DisplayDate::timeFormat(const QLocale& locale) {
    // The locale's short time, to the minute: some locales (C among them) put seconds in it.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(QRegularExpression(QStringLiteral("[:.]?s+")));
    format.remove(QRegularExpression(QStringLiteral("\\s*t+")));  // no zone name
    format = format.trimmed();
    return format.isEmpty() ? QStringLiteral("HH:mm") : format;
}

QString DisplayDate::date(QDate value, const QLocale& locale) {
    return locale.toString(value, dateFormat(locale));
}

QString DisplayDate::dayMonth(QDate value, const QLocale& locale) {
    return locale.toString(value, dayMonthFormat(locale));
}

QString DisplayDate::time(QTime value, const QLocale& locale) {
    return locale.toString(value, timeFormat(locale));
}

QString DisplayDate::dateTime(const QDateTime& local, const QLocale& locale) {
    return date(local.date(), locale) + QStringLiteral(", ") + time(local.time(), locale);
}

QString DisplayDate::dayMonthTime(const QDateTime& local, const QLocale& locale) {
    return dayMonth(local.date(), locale) + QStringLiteral(", ") + time(local.time(), locale);
}

QString DisplayDate::weekdayInitial(int dayOfWeek, const QLocale& locale) {
    const QString narrow = locale.dayName(dayOfWeek, QLocale::NarrowFormat);
    // Locales without narrow names (C) give the day's number instead.
    if (!narrow.isEmpty() && !narrow.at(0).isDigit()) return narrow;
    const QString shortName = locale.dayName(dayOfWeek, QLocale::ShortFormat);
    if (!shortName.isEmpty() && !shortName.at(0).isDigit()) return shortName.left(1);
    return QLocale(QLocale::English).dayName(dayOfWeek, QLocale::NarrowFormat);
}

}  // namespace common
