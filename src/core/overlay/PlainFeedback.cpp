/*
 * Turns dashes into sentence breaks, strips asterisks and backticks, then collapses whitespace and
 * cuts to length.
 */
#include "overlay/PlainFeedback.h"

#include "common/Characters.h"
#include "common/Text.h"

namespace PlainFeedback {

QString clean(const QString& text, qsizetype max) {
    QString result = text;
    result.replace(QStringLiteral(" \u2014 "), QStringLiteral(". "));
    result.replace(QStringLiteral(" \u2013 "), QStringLiteral(". "));
    result.replace(QStringLiteral("\u2014"), QStringLiteral(". "));
    result.replace(QStringLiteral("\u2013"), QStringLiteral(". "));
    result.remove(QLatin1Char('*'));
    result.remove(QLatin1Char('`'));
    // Removes the space left by half-spaced dashes: "one —two" becomes "one . two", then "one.
    // two". Cutting last makes `max` count cleaned characters.
    result.replace(QStringLiteral(" ."), QStringLiteral("."));
    result = common::trimmed(common::whitespaceSeparatedWords(result).join(QLatin1Char(' ')));
    return common::characterPrefix(result, max);
}

}  // namespace PlainFeedback
