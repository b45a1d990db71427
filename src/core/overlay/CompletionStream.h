#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

// The token counts that a completion stream reported.
struct LLMTokenUsage {
    qint64 promptTokens = 0;
    qint64 completionTokens = 0;
    bool operator==(const LLMTokenUsage&) const = default;
};

// Reading the completion endpoint's server-sent events, apart from the network: plain
// functions of the bytes that arrive.
namespace completion {

// A line longer than LineReader::lineLimit.
class LineTooLong : public std::runtime_error {
public:
    LineTooLong() : std::runtime_error("line too long") {}
};

// Splits the body into lines as it arrives. Lines end at LF, CR or CR LF. Every byte is
// looked at once, and one line may hold at most `lineLimit` bytes: past it next() throws
// LineTooLong instead of buffering without end.
class LineReader {
public:
    static constexpr qsizetype lineLimit = qsizetype(1) << 20;  // 1 MiB

    void append(const QByteArray& bytes);
    // The next complete line without its ending; at the end of the body also the rest.
    std::optional<QString> next(bool atEnd);

private:
    QByteArray m_buffer;
    qsizetype m_start = 0;  // where the next line begins
    qsizetype m_scan = 0;   // bytes before this hold no line ending
};

// The text an event adds: "content_block_delta" with a string "delta.text".
[[nodiscard]] std::optional<QString> textOf(const QJsonObject& event);
// The usage an event reports ("message_start", "message_delta"); counts that are not whole
// numbers in the 64-bit range read as 0.
[[nodiscard]] std::optional<LLMTokenUsage> usageOf(const QJsonObject& event);

// The running state of one attempt's stream.
struct StreamState {
    QString answer;
    LLMTokenUsage merged;
    bool sawUsage = false;
    bool done = false;  // "[DONE]" arrived

    // One line of the stream; `onDelta` hears the whole answer each time text is added.
    void take(const QString& line, const std::function<void(const QString&)>& onDelta);
};

}  // namespace completion
