#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace platform {

// Cuts one connection's byte stream into lines: each ends with "\n", a "\r" before it is
// dropped, and blank lines are skipped. A line may hold at most `maxLineBytes` bytes without its
// ending; once one is longer, whether or not its newline has come, the stream is spoilt.
class DispatchLineReader {
public:
    explicit DispatchLineReader(qsizetype maxLineBytes) : m_maxLineBytes(maxLineBytes) {}

    // The lines these bytes complete, in order. After a line over the limit, nothing more.
    [[nodiscard]] QList<QByteArray> feed(const QByteArray& bytes);
    [[nodiscard]] bool isSpoilt() const { return m_spoilt; }

private:
    qsizetype m_maxLineBytes;
    QByteArray m_buffer;
    bool m_spoilt = false;
};

// The name a hello line offers: nothing when the line is no hello; an empty text when the
// hello names nobody (or names with something that is no text).
[[nodiscard]] std::optional<QString> helloName(const QByteArray& line);

// "Phone" when the hello named nobody; otherwise the name without control characters (made
// spaces) and bidirectional controls (dropped), trimmed, cut to 63 characters.
[[nodiscard]] QString phoneDisplayName(const QString& offered);

}  // namespace platform
