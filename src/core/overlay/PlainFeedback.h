#pragma once

#include <QString>

// Tidies model text for display and speech: one line, no dashes as breaks, no markdown
// emphasis, at most `max` characters as the user counts them.
namespace PlainFeedback {

[[nodiscard]] QString clean(const QString& text, qsizetype max);

}  // namespace PlainFeedback
