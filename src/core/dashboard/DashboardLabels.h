#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QPointF>
#include <QString>

#include <optional>

// How every dashboard page writes subjects, score changes and dates, and the geometry of
// its progress bar and sparkline. Pure functions: dates go through common::Clock's zone
// and the given (or default) locale.

// The colour role of a change: unchanged or unknown in one of the grey steps, up, down.
enum class DashboardTone { secondary, muted, success, danger };

// "english_a_lang_lit", "HL" → "English A Lang Lit · HL".
[[nodiscard]] QString dashboardSubjectLabel(const QString& subject, const std::optional<QString>& level);

// "—" when absent, "0", "+3", "−2" (U+2212).
[[nodiscard]] QString dashboardChangeLabel(std::optional<qint64> change);

// A short upper-case day ("MAR 5") of a service date or date-time; the first ten characters
// upper-cased when it is neither.
[[nodiscard]] QString dashboardPointLabel(const QString& date, const QLocale& locale = QLocale());

// The abbreviated month and the day of the month in the locale's order, upper-cased.
[[nodiscard]] QString dashboardMonthDay(QDate date, const QLocale& locale = QLocale());

// "yyyy-MM-dd" of the instant in the local zone.
[[nodiscard]] QString dashboardLocalDateKey(const QDateTime& instant);
// A "yyyy-MM-dd" key read as a date; nothing for any other text.
[[nodiscard]] std::optional<QDate> dashboardDateFromKey(const QString& key);

// The points of a sparkline of percentages over a drawing of `width` × `height`: values
// clamped to 0…100, 100 on the top edge, 0 on the bottom, spread evenly from left to right.
[[nodiscard]] QList<QPointF> dashboardSparklinePoints(const QList<qint64>& values, qreal width, qreal height);

// The filled share (0…1) of a progress bar for a percentage; nothing when absent.
[[nodiscard]] std::optional<qreal> dashboardProgressFraction(std::optional<qint64> value);
// "No progress value" or "<value> percent" with the value as given.
[[nodiscard]] QString dashboardProgressAccessibleText(std::optional<qint64> value);

// done ÷ total in percent, rounded half away from zero; nothing when total is 0 or less.
[[nodiscard]] std::optional<qint64> dashboardRoundedPercent(qint64 done, qint64 total);

// "<n><singular>" or "<n><plural>": exactly 1 is singular.
[[nodiscard]] QString dashboardCounted(qint64 count, const QString& singular, const QString& plural);
