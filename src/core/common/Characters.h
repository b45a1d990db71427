#pragma once

#include <QString>
#include <QStringList>

namespace common {

// Counts and prefixes in user-perceived characters (grapheme clusters), so an emoji or a
// letter with its accent counts once and is never cut in half.
[[nodiscard]] qsizetype characterCount(const QString& text);
[[nodiscard]] QString characterPrefix(const QString& text, qsizetype count);
// The text split into its user-perceived characters, in order.
[[nodiscard]] QStringList characters(const QString& text);

}  // namespace common
