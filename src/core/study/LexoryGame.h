#pragma once

#include "study/LexoryAPI.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace lexory {

// The largest board the page draws, whatever the service sends.
constexpr qint64 maxLetters = 32;
constexpr qint64 maxRows = 12;

// Upper-cases `text` without regard to the locale, keeps only its letters (a character whose
// first code point is Alphabetic, with its accents) and keeps at most `length` of them.
[[nodiscard]] QString cleanInput(const QString& text, qint64 length);

// The tiles a row has and the rows a board has, held to what a page can show.
[[nodiscard]] qint64 columns(const LexoryAttempt& attempt);
[[nodiscard]] qint64 rows(const LexoryAttempt& attempt);

// The colour of a tile with the service's mark.
[[nodiscard]] QColor tileColor(const std::optional<QString>& mark);

// "Orvanta Lexory #12 · 3/6 · hint" and one line of squares per guess.
[[nodiscard]] QString shareText(const LexoryAttempt& attempt);

// Time left until the next local midnight, "hh:mm:ss".
[[nodiscard]] QString rollover(const QDateTime& now, const QTimeZone& zone);

}  // namespace lexory
