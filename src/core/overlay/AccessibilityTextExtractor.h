#pragma once

#include <QString>

// The prose test of a feedback check. No text is read through the accessibility interface.
class AccessibilityTextExtractor {
public:
    AccessibilityTextExtractor() = delete;

    // Some line has eight or more words, and the text holds at least two sentence ends.
    [[nodiscard]] static bool looksLikeProse(const QString& text);
};
