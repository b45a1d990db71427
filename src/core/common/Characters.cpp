/*
 * Walks the text from its start with a grapheme boundary finder, where each boundary reached ends
 * one character and -1 means none is left.
 */
#include "common/Characters.h"

#include <QTextBoundaryFinder>

namespace common {

qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    return count;
}

QString characterPrefix(const QString& text, qsizetype count) {
    if (count <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        position = finder.toNextBoundary();
        // The text ran out before `count`: "abc" with 5 gets -1 on the fourth step and comes back
        // whole.
        if (position < 0) return text;
        ++seen;
    }
    return text.left(position);
}

QStringList characters(const QString& text) {
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end >= 0; end = finder.toNextBoundary()) {
        // Positions are UTF-16 units: an emoji stored as a surrogate pair, then "x", gives ends 2
        // and 3.
        if (end > start) result << text.mid(start, end - start);
        start = end;
    }
    return result;
}

}  // namespace common
