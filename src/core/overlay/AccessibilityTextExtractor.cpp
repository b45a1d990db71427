/*
 * Tells prose from short fragments by one line's word count, then by punctuation counted over the
 * whole text.
 */
#include "overlay/AccessibilityTextExtractor.h"

#include "overlay/DocumentBody.h"

bool AccessibilityTextExtractor::looksLikeProse(const QString& text) {
    bool longLine = false;
    for (const QString& line : DocumentBody::splitLines(text)) {
        if (DocumentBody::words(line).size() > 7) {
            longLine = true;
            break;
        }
    }
    if (!longLine) return false;
    qsizetype sentenceEnds = 0;
    for (const QChar c : text) {
        // Marks count singly, so "Really?!" already gives two.
        if (c == u'.' || c == u'!' || c == u'?') ++sentenceEnds;
    }
    return sentenceEnds >= 2;
}
