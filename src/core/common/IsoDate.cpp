/*
 * Parses dates and date-times by fixed positions and writes them by fixed patterns. Both parsers
 * share dateAt for the first ten characters; parseIsoDateTime then reads the time at set places
 * and moves an index through the optional fraction and the required offset. Any deviation gives an
 * empty result, and the index has to land exactly on the end of the text.
 */
#include "common/IsoDate.h"

#include <QTimeZone>

namespace common {

namespace {

// Reads exactly `count` ASCII digits at `pos`.
std::optional<int> digits(const QString& text, qsizetype pos, int count) {
    if (pos + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text.at(pos + i);
        // Compared by hand because QChar::isDigit also accepts the digits of other scripts.
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// Looks at the first ten characters only; what may follow is for the caller to check.
std::optional<QDate> dateAt(const QString& text) {
    if (text.size() < 10 || text.at(4) != u'-' || text.at(7) != u'-') {
        return std::nullopt;
    }
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    if (!year || !month || !day) {
        return std::nullopt;
    }
    const QDate date(*year, *month, *day);
    // Refuses days the calendar lacks, such as 30 February.
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

}  // namespace

std::optional<QDate> parseIsoDate(const QString& text) {
    if (text.size() != 10) {
        return std::nullopt;
    }
    return dateAt(text);
}

std::optional<QDateTime> parseIsoDateTime(const QString& text) {
    const auto date = dateAt(text);
    // The shortest form, with a plain "Z", has 20 characters, so the fixed positions below are in
    // range.
    if (!date || text.size() < 20 || (text.at(10) != u'T' && text.at(10) != u't')) {
        return std::nullopt;
    }
    if (text.at(13) != u':' || text.at(16) != u':') {
        return std::nullopt;
    }
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    qsizetype pos = 19;
    int milliseconds = 0;
    if (pos < text.size() && text.at(pos) == u'.') {
        ++pos;
        const qsizetype start = pos;
        while (pos < text.size() && text.at(pos) >= u'0' && text.at(pos) <= u'9') {
            // Further digits are read but dropped, not rounded: ".1239" gives 123.
            if (pos - start < 3) {
                milliseconds = milliseconds * 10 + (text.at(pos).unicode() - u'0');
            }
            ++pos;
        }
        const qsizetype count = pos - start;
        if (count == 0) {
            return std::nullopt;
        }
        // Scales short fractions up to milliseconds: ".5" goes 5, 50, 500.
        for (qsizetype i = count; i < 3; ++i) {
            milliseconds *= 10;
        }
    }
    if (pos >= text.size()) {
        return std::nullopt;
    }
    int offsetSeconds = 0;
    const QChar zone = text.at(pos);
    if (zone == u'Z' || zone == u'z') {
        ++pos;
    } else if (zone == u'+' || zone == u'-') {
        // The offset must fill the text to its end, which also keeps pos + 3 in range.
        if (pos + 6 != text.size() || text.at(pos + 3) != u':') {
            return std::nullopt;
        }
        const auto offsetHours = digits(text, pos + 1, 2);
        const auto offsetMinutes = digits(text, pos + 4, 2);
        if (!offsetHours || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) {
            return std::nullopt;
        }
        // "-01:30" gives -(3600 + 1800) = -5400.
        offsetSeconds = (*offsetHours * 3600 + *offsetMinutes * 60) * (zone == u'-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    // The time is local to its offset: 09:30 at +01:00 becomes 08:30 in UTC.
    const QDateTime local(*date, QTime(*hour, *minute, *second, milliseconds), QTimeZone(offsetSeconds));
    return local.toUTC();
}

// The final "Z" is a fixed part of the pattern, so the conversion to UTC must come first.
QString formatIsoDateTime(const QDateTime& instant, bool withMilliseconds) {
    return instant.toUTC().toString(withMilliseconds ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")
                                                     : QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QString formatIsoDate(QDate date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

}  // namespace common
