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

    // Lines longer than `bytes` (and not over the limit above) are skipped as they come, without
    // being held: what a peer may send that is worth reading is then all the reader keeps. A
    // negative value keeps every line.
    void keepLinesUpTo(qsizetype bytes) { m_keepBytes = bytes; }

    // The lines these bytes complete, in order. After a line over the limit, nothing more.
    [[nodiscard]] QList<QByteArray> feed(const QByteArray& bytes);
    // The same, a line at a time: bytes go in, and each call takes the next complete line out.
    void append(const QByteArray& bytes);
    [[nodiscard]] std::optional<QByteArray> nextLine();
    [[nodiscard]] bool isSpoilt() const { return m_spoilt; }

private:
    void spoil();

    qsizetype m_maxLineBytes;
    qsizetype m_keepBytes = -1;
    QByteArray m_buffer;
    qsizetype m_start = 0;  // what comes before was taken
    // The start of a line too long to keep went by unkept: its length so far, and whether its
    // last byte was a "\r" (which does not count when the newline follows).
    bool m_skipping = false;
    qsizetype m_skipped = 0;
    bool m_skippedCarriageReturn = false;
    bool m_spoilt = false;
};

// The name a hello line offers: nothing when the line is no hello; an empty text when the
// hello names nobody (or names with something that is no text).
[[nodiscard]] std::optional<QString> helloName(const QByteArray& line);

// "Phone" when the hello named nobody, or with nothing one can see; otherwise the name without
// control characters and line or paragraph separators (made spaces) and bidirectional controls
// (dropped), trimmed, cut to 63 characters.
[[nodiscard]] QString phoneDisplayName(const QString& offered);

// Whether some character of `text` shows: neither white space, a separator, a control, a
// zero-width format character, a filler or blank pattern, nor a mark without its base.
[[nodiscard]] bool hasVisibleCharacter(const QString& text);

}  // namespace platform
