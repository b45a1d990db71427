// The completion stream's reading: lines cut anywhere across chunks, the events and the usage
// merge. The first byte picks the chunk size.
#include "FuzzInput.h"
#include "overlay/CompletionStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t chunk = 1 + data[0] % 64;
    const QByteArray body = fuzz::bytes(data + 1, size - 1);
    completion::LineReader reader;
    completion::StreamState state;
    qsizetype previousLength = 0;
    try {
        for (qsizetype at = 0;; at += qsizetype(chunk)) {
            const bool atEnd = at >= body.size();
            if (!atEnd) reader.append(body.mid(at, qsizetype(chunk)));
            while (const auto line = reader.next(atEnd)) {
                state.take(*line, [&](const QString& answer) {
                    // Deltas only ever grow the answer.
                    if (answer.size() < previousLength) __builtin_trap();
                    previousLength = answer.size();
                });
                if (state.done) break;
            }
            if (atEnd || state.done) break;
        }
    } catch (const completion::LineTooLong&) {
    }
    if (state.merged.promptTokens < 0 || state.merged.completionTokens < 0) __builtin_trap();
    return 0;
}
