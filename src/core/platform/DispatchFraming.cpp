#include "platform/DispatchFraming.h"

#include "common/Characters.h"
#include "common/Text.h"

#include <QJsonDocument>
#include <QJsonObject>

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
    QList<QByteArray> lines;
    if (m_spoilt) return lines;
    m_buffer.append(bytes);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n', start);
        if (end < 0) break;
        QByteArray line = m_buffer.mid(start, end - start);
        start = end + 1;
        if (line.endsWith('\r')) line.chop(1);
        if (line.size() > m_maxLineBytes) {
            m_spoilt = true;
            m_buffer.clear();
            return lines;
        }
        if (!line.trimmed().isEmpty()) lines.append(line);
    }
    m_buffer.remove(0, start);
    // The unfinished line may already be too long; room is left for the "\r" of a "\r\n".
    const qsizetype pending = m_buffer.size() - (m_buffer.endsWith('\r') ? 1 : 0);
    if (pending > m_maxLineBytes) {
        m_spoilt = true;
        m_buffer.clear();
    }
    return lines;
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
        name.append(c.category() == QChar::Other_Control ? QChar(u' ') : c);
    }
    name = common::characterPrefix(common::trimmed(name), maxNameCharacters);
    name = common::trimmed(name);
    return name.isEmpty() ? QStringLiteral("Phone") : name;
}

}  // namespace platform
