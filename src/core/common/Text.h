#pragma once

#include <QString>
#include <QStringList>

namespace common {

// White space and line breaks in the Unicode sense: the space separators, tab, the line
// and paragraph separators, U+000A–U+000D and U+0085 (NEL).
[[nodiscard]] bool isWhitespaceOrNewline(QChar c);

// Trims white space and line breaks from both ends.
[[nodiscard]] QString trimmed(const QString& text);

// A key of the service's JSON or of the settings, spelled in ASCII in the code.
[[nodiscard]] inline QString key(const char* name) {
    return QString::fromLatin1(name);
}

// Splits at every white-space or line-break character and drops the empty pieces.
[[nodiscard]] QStringList whitespaceSeparatedWords(const QString& text);

}  // namespace common
