/*
 * Turns dashboard values into labels, date keys and sparkline points. The functions keep no data
 * between calls apart from one compiled pattern. Those that take an instant move it to the Clock's
 * time zone before taking the date, so a time near midnight lands on the local day. A missing
 * value has its own result, such as a dash or nothing, and is not shown as zero.
 */
#include "dashboard/DashboardLabels.h"

#include "common/Clock.h"
#include "common/DisplayDate.h"
#include "common/IsoDate.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

QString dashboardSubjectLabel(const QString& subject, const std::optional<QString>& level) {
    QStringList words;
    // Pieces of one or two letters are taken as abbreviations: "ap_world_history" becomes "AP
    // World History". Doubled underscores add no empty word.
    for (const QString& piece : subject.split(u'_', Qt::SkipEmptyParts)) {
        if (piece.size() > 2) {
            words << piece.left(1).toUpper() + piece.mid(1);
        } else {
            words << piece.toUpper();
        }
    }
    QString label = words.join(u' ');
    if (level && !level->isEmpty()) label += QStringLiteral(" \u00B7 ") + *level;
    return label;
}

QString dashboardChangeLabel(std::optional<qint64> change) {
    if (!change) return QStringLiteral("\u2014");
    if (*change == 0) return QStringLiteral("0");
    if (*change > 0) return u'+' + QString::number(*change);
    // The magnitude of the most negative number has no qint64; its digits are the same.
    return QStringLiteral("\u2212") + QString::number(*change).mid(1);
}

QString dashboardMonthDay(QDate date, const QLocale& locale) {
    return locale.toUpper(common::DisplayDate::dayMonth(date, locale));
}

QString dashboardPointLabel(const QString& date, const QLocale& locale) {
    // A full internet date-time with seconds and a zone, and no fraction.
    static const QRegularExpression internetDateTime(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (internetDateTime.match(date).hasMatch()) {
        if (const auto instant = common::parseIsoDateTime(date))
            return dashboardMonthDay(instant->toTimeZone(common::Clock::timeZone()).date(), locale);
    }
    // Reached by plain dates and by date-times the pattern does not accept, such as those with a
    // fraction. Their written date is used without a change of zone.
    const QString head = date.left(10);
    if (const auto day = common::parseIsoDate(head)) return dashboardMonthDay(*day, locale);
    // Text that is no date is still shown, cut to ten characters.
    return head.toUpper();
}

QString dashboardLocalDateKey(const QDateTime& instant) {
    return common::formatIsoDate(instant.toTimeZone(common::Clock::timeZone()).date());
}

std::optional<QDate> dashboardDateFromKey(const QString& key) {
    return common::parseIsoDate(key);
}

QList<QPointF> dashboardSparklinePoints(const QList<qint64>& values, qreal width, qreal height) {
    QList<QPointF> points;
    const qsizetype count = values.size();
    for (qsizetype i = 0; i < count; ++i) {
        // Three values over a width of 100 lie at 0, 50 and 100. A single value is placed at 0, as
        // count - 1 would make the division 0 by 0.
        const qreal x = count == 1 ? 0 : width * static_cast<qreal>(i) / static_cast<qreal>(count - 1);
        const qreal value = static_cast<qreal>(std::clamp<qint64>(values[i], 0, 100));
        // y grows downwards, so 100 lies at the top edge, 0 at the full height and 25 at three
        // quarters of it.
        points << QPointF(x, (1 - value / 100) * height);
    }
    return points;
}

std::optional<qreal> dashboardProgressFraction(std::optional<qint64> value) {
    if (!value) return std::nullopt;
    return static_cast<qreal>(std::clamp<qint64>(*value, 0, 100)) / 100;
}

QString dashboardProgressAccessibleText(std::optional<qint64> value) {
    if (!value) return QStringLiteral("No progress value");
    return QString::number(*value) + QStringLiteral(" percent");
}

std::optional<qint64> dashboardRoundedPercent(qint64 done, qint64 total) {
    // Nothing, rather than 0, sets "no goals at all" apart from "none done", and keeps the
    // division below from a zero divisor.
    if (total <= 0) return std::nullopt;
    // Halves round away from zero: 1 of 8 is 12.5 and gives 13. The result is not limited to 100,
    // so 5 of 4 gives 125.
    return std::llround(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

QString dashboardCounted(qint64 count, const QString& singular, const QString& plural) {
    // No space is put in, so both words have to bring their own. Zero takes the plural.
    return QString::number(count) + (count == 1 ? singular : plural);
}
