/*
 * Turns the bytes of a streamed completion into lines, the lines into JSON events, and the events
 * into a growing answer with token counts. Bytes go into LineReader::append, and next() is then
 * called until it returns nothing; each line goes to StreamState::take, which asks textOf and
 * usageOf what the event adds. Input that is not a usable event is skipped without an error,
 * whereas an overlong line throws.
 */
#include "overlay/CompletionStream.h"

#include "common/Numbers.h"
#include "common/StandardJson.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>

namespace completion {

namespace {

// A line of exactly 1,048,576 bytes still passes; one byte more throws.
void checkLength(qsizetype length) {
    if (length > LineReader::lineLimit) throw LineTooLong();
}

// The range is checked before any conversion: a count of 5e55 is no count at all.
qint64 integerOrZero(const QJsonValue& value) {
    if (!value.isDouble()) return 0;
    const QVariant exact = value.toVariant();
    // Integers are taken without a detour through double, which can't hold each whole number above
    // 2^53.
    if (exact.typeId() == QMetaType::LongLong) return exact.toLongLong();
    return common::wholeNumber(value.toDouble()).value_or(0);
}

}  // namespace

void LineReader::append(const QByteArray& bytes) {
    // Drop what was read once it is at least half the buffer: linear overall.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        // Both offsets move by the same amount, which keeps m_start <= m_scan and the bytes
        // already scanned out of the next search.
        m_scan -= m_start;
        m_start = 0;
    }
    m_buffer.append(bytes);
}

std::optional<QString> LineReader::next(bool atEnd) {
    const qsizetype size = m_buffer.size();
    while (m_scan < size) {
        const char c = m_buffer.at(m_scan);
        if (c != '\n' && c != '\r') {
            ++m_scan;
            continue;
        }
        qsizetype end = m_scan + 1;
        if (c == '\r') {
            // Leaves m_scan on the CR, so the next call looks at it again. With "a\r" and then
            // "\n" arriving apart, this gives one line "a" and not an extra empty one.
            if (end == size && !atEnd) break;  // an LF may follow
            if (end < size && m_buffer.at(end) == '\n') ++end;
        }
        checkLength(m_scan - m_start);
        const QString line = QString::fromUtf8(m_buffer.constData() + m_start, m_scan - m_start);
        m_start = m_scan = end;
        return line;
    }
    // Checks the unfinished line too, so an endless line throws before its ending arrives.
    checkLength(m_scan - m_start);
    // A body that stops right after a line ending has nothing left here, so it yields no empty
    // last line.
    if (atEnd && m_start < size) {
        const QString line = QString::fromUtf8(m_buffer.constData() + m_start, size - m_start);
        m_start = m_scan = size;
        return line;
    }
    return std::nullopt;
}

std::optional<QString> textOf(const QJsonObject& event) {
    if (event.value(QLatin1String("type")).toString() != QLatin1String("content_block_delta"))
        return std::nullopt;
    const QJsonValue delta = event.value(QLatin1String("delta"));
    if (!delta.isObject()) return std::nullopt;
    const QJsonValue text = delta.toObject().value(QLatin1String("text"));
    if (!text.isString()) return std::nullopt;
    return text.toString();
}

std::optional<LLMTokenUsage> usageOf(const QJsonObject& event) {
    const QJsonValue type = event.value(QLatin1String("type"));
    if (type == QLatin1String("message_start")) {
        const QJsonObject usage =
            event.value(QLatin1String("message")).toObject().value(QLatin1String("usage")).toObject();
        const qint64 input = integerOrZero(usage.value(QLatin1String("input_tokens")));
        const qint64 output = integerOrZero(usage.value(QLatin1String("output_tokens")));
        if (input > 0 || output > 0) return LLMTokenUsage{input, output};
        return std::nullopt;
    }
    if (type == QLatin1String("message_delta")) {
        const qint64 output = integerOrZero(
            event.value(QLatin1String("usage")).toObject().value(QLatin1String("output_tokens")));
        // The prompt count stays 0 here, which take() reads as not reported.
        if (output > 0) return LLMTokenUsage{0, output};
    }
    return std::nullopt;
}

void StreamState::take(const QString& line, const std::function<void(const QString&)>& onDelta) {
    static const QString prefix = QStringLiteral("data: ");
    if (!line.startsWith(prefix)) return;
    const QString payload = line.mid(prefix.size());
    if (payload == QLatin1String("[DONE]")) {
        done = true;
        return;
    }
    const std::optional<QJsonDocument> document = common::parseStandardJson(payload.toUtf8());
    if (!document || !document->isObject()) return;
    const QJsonObject event = document->object();
    if (const auto text = textOf(event)) {
        answer += *text;
        if (onDelta) onDelta(answer);
    }
    if (const auto usage = usageOf(event)) {
        sawUsage = true;
        // Counts replace earlier ones and are not added up, and a 0 leaves the earlier count
        // alone: {25, 1} followed by {0, 40} merges to {25, 40}.
        if (usage->promptTokens >= 1) merged.promptTokens = usage->promptTokens;
        if (usage->completionTokens >= 1) merged.completionTokens = usage->completionTokens;
    }
}

}  // namespace completion
