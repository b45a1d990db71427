#include "dispatch/DispatchFraming.h"

#include "common/Characters.h"
#include "common/Text.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <unicode/uchar.h>

#include <algorithm>

namespace platform {

namespace {

constexpr qsizetype maxNameCharacters = 63;

// Marks that reorder the text around them: a name could show as another one. The joiners
// (U+200C, U+200D) stay, since emoji and some scripts need them.
bool isBidiControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QList<QByteArray> DispatchLineReader::feed(const QByteArray& bytes) {
    append(bytes);
    QList<QByteArray> lines;
    while (std::optional<QByteArray> line = nextLine()) lines.append(std::move(*line));
    return lines;
}

void DispatchLineReader::append(const QByteArray& bytes) {
    if (m_spoilt) return;
    // What was taken goes before more comes, so the buffer holds at most one line and a read.
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    m_buffer.append(bytes);
}

std::optional<QByteArray> DispatchLineReader::nextLine() {
    while (!m_spoilt) {
        const qsizetype end = m_buffer.indexOf('\n', m_start);
        if (end < 0) {
            // The unfinished line may already be too long; room is left for the "\r" of a "\r\n".
            const qsizetype pending = m_buffer.size() - m_start;
            const qsizetype counted = pending - (m_buffer.endsWith('\r') ? 1 : 0);
            if (m_skipping || (m_keepBytes >= 0 && counted > m_keepBytes)) {
                // Not worth keeping: only its length is remembered.
                if (pending > 0) {
                    m_skipped += pending;
                    m_skippedCarriageReturn = m_buffer.endsWith('\r');
                }
                m_skipping = true;
                m_buffer.clear();
                m_start = 0;
                if (m_skipped - (m_skippedCarriageReturn ? 1 : 0) > m_maxLineBytes) spoil();
                return std::nullopt;
            }
            if (counted > m_maxLineBytes) spoil();
            return std::nullopt;
        }
        QByteArray line = m_buffer.mid(m_start, end - m_start);
        m_start = end + 1;
        if (m_skipping) {
            const bool carriageReturn = line.isEmpty() ? m_skippedCarriageReturn : line.endsWith('\r');
            const qsizetype length = m_skipped + line.size() - (carriageReturn ? 1 : 0);
            m_skipping = false;
            m_skipped = 0;
            if (length > m_maxLineBytes) spoil();
            continue;
        }
        if (line.endsWith('\r')) line.chop(1);
        if (line.size() > m_maxLineBytes) {
            spoil();
            return std::nullopt;
        }
        if (m_keepBytes >= 0 && line.size() > m_keepBytes) continue;
        if (!line.trimmed().isEmpty()) return line;
    }
    return std::nullopt;
}

void DispatchLineReader::spoil() {
    m_spoilt = true;
    m_buffer.clear();
    m_start = 0;
    m_skipping = false;
    m_skipped = 0;
}

std::optional<QString> helloName(const QByteArray& line) {
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject()) return std::nullopt;
    const QJsonObject hello = document.object();
    if (hello.value(QStringLiteral("type")) != QLatin1String("hello")) return std::nullopt;
    const QJsonValue name = hello.value(QStringLiteral("name"));
    return name.isString() ? name.toString() : QString();
}

QString phoneDisplayName(const QString& offered) {
    QString name;
    name.reserve(offered.size());
    for (const QChar c : offered) {
        if (isBidiControl(c.unicode())) continue;
        // Controls and line or paragraph separators would break the row the name shows in.
        const QChar::Category category = c.category();
        const bool breaks = category == QChar::Other_Control || category == QChar::Separator_Line ||
                            category == QChar::Separator_Paragraph;
        name.append(breaks ? QChar(u' ') : c);
    }
    name = common::characterPrefix(common::trimmed(name), maxNameCharacters);
    name = common::trimmed(name);
    // Zero-width and format characters alone show as nothing at all.
    return hasVisibleCharacter(name) ? name : QStringLiteral("Phone");
}

bool hasVisibleCharacter(const QString& text) {
    const QList<uint> codePoints = text.toUcs4();
    return std::any_of(codePoints.begin(), codePoints.end(), [](uint c) {
        // Fillers and the blank Braille pattern are letters or symbols that draw nothing; the
        // default-ignorable ones (fillers, variation selectors, tags) draw nothing either.
        if (c == 0x2800 || u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return false;
        switch (QChar::category(char32_t(c))) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        // A mark shows only on a base character: alone it is a missing-glyph box at best.
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing: return false;
        default: return true;
        }
    });
}

}  // namespace platform
