/*
 * Turns raw profile values into display text. Subject keys pass through a chain of lookups that
 * ends in a readable form of the key itself, while dates, whether they come as text or as an
 * instant, end in the one QDate overload that sets their format.
 */
#include "profile/ProfileText.h"

#include "common/Clock.h"
#include "common/DisplayDate.h"
#include "common/ProfileDate.h"
#include "common/Text.h"
#include "profile/SubjectCatalog.h"

#include <QLocale>

QString capitalizedWords(const QString& text) {
    QString result;
    result.reserve(text.size());
    // Only white space starts a new word, so "o'neil-smith" becomes "O'neil-smith".
    bool startOfWord = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (common::isWhitespaceOrNewline(c)) {
            startOfWord = true;
            result.append(c);
            continue;
        }
        // Surrogate pairs and letters whose case mapping grows stay intact through QString.
        const QString piece = text.mid(i, (c.isHighSurrogate() && i + 1 < text.size()) ? 2 : 1);
        if (piece.size() == 2) ++i;
        result.append(startOfWord ? piece.toUpper() : piece.toLower());
        startOfWord = false;
    }
    return result;
}

QString humanizedSubjectId(const QString& id) {
    QString spaced = id;
    // Underscores go first, because capitalizedWords splits on white space alone.
    spaced.replace(u'_', u' ');
    return capitalizedWords(spaced);
}

QString profileSubjectLabel(const QString& key) {
    // The catalog compares case exactly; the keys below are compared in lower case, so "TOK" and
    // "tok" give the same label.
    if (auto label = subjectCatalogLabel(key)) return *label;
    const QString lower = key.toLower();
    if (lower == QLatin1String("tok")) return QStringLiteral("Theory of Knowledge");
    if (lower == QLatin1String("ee")) return QStringLiteral("Extended Essay");
    if (lower == QLatin1String("cas")) return QStringLiteral("CAS");
    return humanizedSubjectId(key);
}

QString mediumDateText(QDate date) {
    return common::DisplayDate::date(date);
}

QString mediumDateText(const QDateTime& instant) {
    // The zone is applied before the day is taken: 23:30 UTC is already the next day at UTC+1.
    return mediumDateText(instant.toTimeZone(common::Clock::timeZone()).date());
}

QString profileDate(const QString& text) {
    const auto date = common::parseProfileDate(text);
    if (!date) return text;
    return mediumDateText(*date);
}
