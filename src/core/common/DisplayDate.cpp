#include "common/DisplayDate.h"

#include <QRegularExpression>

namespace common {

namespace {

// A date format as fields (runs of one pattern letter: "d", "MMMM", "yyyy") and the text
// between them, kept as written (quotes included) so the pieces join into a format again.
struct Piece {
    QChar field;  // the pattern letter; null for text
    QString text;
};

bool isPatternLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

QList<Piece> pieces(const QString& format) {
    QList<Piece> out;
    const auto appendText = [&out](QStringView text) {
        if (out.isEmpty() || !out.constLast().field.isNull()) out.append(Piece{QChar(), QString()});
        out.last().text += text;
    };
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        qsizetype end = i + 1;
        if (c == u'\'') {
            // Quoted text runs to the next lone quote; two quotes are one quote character.
            while (end < format.size()) {
                if (format.at(end) == u'\'') {
                    if (end + 1 < format.size() && format.at(end + 1) == u'\'') {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
            appendText(QStringView(format).mid(i, end - i));
        } else if (isPatternLetter(c)) {
            while (end < format.size() && format.at(end) == c) ++end;
            out.append(Piece{c, format.mid(i, end - i)});
        } else {
            appendText(QStringView(format).mid(i, 1));
        }
        i = end;
    }
    return out;
}

QString joined(const QList<Piece>& list) {
    QString format;
    for (const Piece& piece : list) format += piece.text;
    return format;
}

bool isSeparator(QChar c) {
    return c.isSpace() || c == u',' || c == u'\u060c' || c == u'\u3001' || c == u'\uff0c';
}

QString withoutTrailingSeparators(const QString& text) {
    qsizetype to = text.size();
    while (to > 0 && isSeparator(text.at(to - 1))) --to;
    return text.left(to);
}

bool isLastField(const QList<Piece>& list, qsizetype index) {
    for (qsizetype i = index + 1; i < list.size(); ++i) {
        if (!list.at(i).field.isNull()) return false;
    }
    return true;
}

// Removes the field at `index` with the words that belong to it: the text after it up to the
// next field ("dddd, ", "yyyy年", "yyyy 'г'."); when it is the last field, also what parts it
// from the field before, either whole (`withTextBefore`: ", yyyy", " 'de' yyyy") or only its
// commas and spaces (", dddd" after "d.", whose dot is the day's).
void removeField(QList<Piece>& list, qsizetype index, bool withTextBefore) {
    const bool last = isLastField(list, index);
    if (index + 1 < list.size() && list.at(index + 1).field.isNull()) list.removeAt(index + 1);
    list.removeAt(index);
    // A text at index - 1 with a field before it: the one that parted the two.
    if (last && index > 1 && list.at(index - 1).field.isNull()) {
        if (withTextBefore) {
            list.removeAt(index - 1);
        } else {
            list[index - 1].text = withoutTrailingSeparators(list.at(index - 1).text);
        }
    }
    list.removeIf([](const Piece& piece) { return piece.field.isNull() && piece.text.isEmpty(); });
}

bool hasDayAndMonth(const QList<Piece>& list) {
    bool day = false;
    bool month = false;
    for (const Piece& piece : list) {
        day = day || piece.field == u'd';
        month = month || piece.field == u'M';
    }
    return day && month;
}

// The locale's long date, in its own order and words, without the weekday and with the
// month's name abbreviated: "MMM d, yyyy", "d. MMM yyyy", "yyyy年M月d日".
QList<Piece> abbreviatedDate(const QLocale& locale) {
    QList<Piece> list = pieces(locale.dateFormat(QLocale::LongFormat));
    for (qsizetype i = 0; i < list.size();) {
        if (list.at(i).field == u'd' && list.at(i).text.size() >= 3) {
            removeField(list, i, false);
            i = 0;
            continue;
        }
        if (list.at(i).field == u'M' && list.at(i).text.size() > 3) list[i].text = QStringLiteral("MMM");
        ++i;
    }
    return hasDayAndMonth(list) ? list : pieces(QStringLiteral("MMM d, yyyy"));
}

}  // namespace

QString DisplayDate::dayMonthFormat(const QLocale& locale) {
    QList<Piece> list = abbreviatedDate(locale);
    for (qsizetype i = 0; i < list.size();) {
        if (list.at(i).field == u'y') {
            removeField(list, i, true);
            i = 0;
            continue;
        }
        ++i;
    }
    return joined(list);
}

QString DisplayDate::dateFormat(const QLocale& locale) {
    return joined(abbreviatedDate(locale));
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
