/*
 * Tests single characters for white space, and trims and splits text by that same test, so both
 * cut at the same places.
 */
#include "common/Text.h"

namespace common {

bool isWhitespaceOrNewline(QChar c) {
    const char16_t u = c.unicode();
    // These are control characters by category, so the switch below would not catch them.
    if (u == u'\t' || (u >= 0x0A && u <= 0x0D) || u == 0x85) return true;
    switch (c.category()) {
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
    }
}

QString trimmed(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhitespaceOrNewline(text.at(begin))) ++begin;
    while (end > begin && isWhitespaceOrNewline(text.at(end - 1))) --end;
    if (begin == 0 && end == text.size()) return text;
    return text.mid(begin, end - begin);
}

QStringList whitespaceSeparatedWords(const QString& text) {
    QStringList words;
    // The start of the open word, or -1 between words. For "a  b" it goes 0, -1, -1, 3, and the
    // last word is added after the loop.
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isWhitespaceOrNewline(text.at(i))) {
            if (start >= 0) words.append(text.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    if (start >= 0) words.append(text.mid(start));
    return words;
}

}  // namespace common
