/*
 * Holds the game's rules for text and drawing, apart from widgets and requests: cleaning typed
 * input, limiting the board, colouring tiles, composing the share text and counting down to the
 * next day. The functions keep no state; the page and its model pass in the attempt, the typed
 * text or the time and use the result as it is.
 */
#include "study/LexoryGame.h"

#include "brand/BrandTheme.h"
#include "common/Characters.h"
#include "common/DayStart.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <algorithm>

namespace lexory {

QString cleanInput(const QString& text, qint64 length) {
    // Upper-casing comes before counting because it can lengthen the text: "ß" becomes "SS", which
    // fills two tiles.
    const QString upper = text.toUpper();
    QString letters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, upper);
    qsizetype start = 0;
    // Walks whole grapheme clusters, so a letter keeps its combining accents. With length 2,
    // "a1-bc" leaves "ABC" here and "AB" after the cut below.
    for (qsizetype end = finder.toNextBoundary(); end >= 0; end = finder.toNextBoundary()) {
        const QString cluster = upper.mid(start, end - start);
        start = end;
        if (cluster.isEmpty()) continue;
        const char32_t first = cluster.at(0).isHighSurrogate() && cluster.size() > 1
                                   ? QChar::surrogateToUcs4(cluster.at(0), cluster.at(1))
                                   : cluster.at(0).unicode();
        if (u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_ALPHABETIC)) letters += cluster;
    }
    // A negative length counts as 0 and gives empty text.
    const qint64 limit = std::max<qint64>(0, length);
    if (common::characterCount(letters) <= limit) return letters;
    return common::characterPrefix(letters, limit);
}

qint64 columns(const LexoryAttempt& attempt) {
    return std::clamp<qint64>(attempt.length, 0, maxLetters);
}

qint64 rows(const LexoryAttempt& attempt) {
    return std::clamp<qint64>(attempt.maxGuesses, 0, maxRows);
}

// A tile without a mark equals none of the three names and so falls to the ground colour, as does
// a mark not listed here.
QColor tileColor(const std::optional<QString>& mark) {
    if (mark == QLatin1String("correct")) return Brand::success;
    if (mark == QLatin1String("present")) return Brand::warning;
    if (mark == QLatin1String("absent")) return Brand::raised;
    return Brand::ground;
}

QString shareText(const LexoryAttempt& attempt) {
    // A win on the third of six guesses reads "3/6"; a game not won reads "X/6", however many
    // guesses were made.
    const QString score = attempt.isWon()
                              ? QStringLiteral("%1/%2").arg(attempt.guesses.size()).arg(attempt.maxGuesses)
                              : QStringLiteral("X/%1").arg(attempt.maxGuesses);
    QStringList lines{QStringLiteral("Orvanta Lexory #%1 · %2").arg(attempt.puzzleNumber).arg(score) +
                      (attempt.usedHint ? QStringLiteral(" · hint") : QString())};
    for (const LexoryGuess& guess : attempt.guesses) {
        QString line;
        for (const QString& mark : guess.marks) {
            if (mark == QLatin1String("correct")) {
                line += QStringLiteral("🟩");
            } else if (mark == QLatin1String("present")) {
                line += QStringLiteral("🟨");
            } else {
                line += QStringLiteral("⬛");
            }
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

QString rollover(const QDateTime& now, const QTimeZone& zone) {
    const QDateTime local = now.toTimeZone(zone);
    // Where the clocks skip midnight, the next day starts when the jump ends.
    QDateTime next = common::startOfDay(local.date().addDays(1), zone);
    // Without a valid start for the next day the difference is zero and the text reads "00:00:00".
    if (!next.isValid()) next = local;
    // secsTo() counts elapsed time, not clock-face time, so a day on which the clocks change
    // starts from 23 or 25 hours. As an example, 3661 seconds read "01:01:01".
    const qint64 seconds = std::max<qint64>(0, local.secsTo(next));
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

}  // namespace lexory
