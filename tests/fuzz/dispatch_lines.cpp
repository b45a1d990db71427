// What a phone sends over the Dispatch link: the byte stream cut into lines (the same lines
// however the network cuts it, and the same less the long ones when only short ones are kept),
// the hello and the name a panel shows, and every message.
#include "FuzzInput.h"
#include "common/Characters.h"
#include "dispatch/DispatchFraming.h"
#include "dispatch/DispatchModeService.h"

#include <QJsonDocument>

namespace {

// Small, so short inputs reach the limit as easily as long ones.
constexpr qsizetype lineLimit = 300;

bool isBidiControl(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

void checkLine(const QByteArray& line) {
    if (line.size() > lineLimit || line.contains('\n') || line.trimmed().isEmpty()) __builtin_trap();

    if (const std::optional<QString> offered = platform::helloName(line)) {
        const QString name = platform::phoneDisplayName(*offered);
        if (name.isEmpty() || common::characterCount(name) > 63) __builtin_trap();
        bool seen = false;
        for (const QChar c : name) {
            if (c.category() == QChar::Other_Control || isBidiControl(c)) __builtin_trap();
            if (c == QChar(0x2028) || c == QChar(0x2029)) __builtin_trap();  // would split the row
            seen = seen || (!c.isSpace() && c.category() != QChar::Other_Format);
        }
        if (!seen) __builtin_trap();  // a name one cannot see
    }

    // A message that decodes says the same once encoded and decoded again.
    if (const auto message = DispatchModeService::Message::decode(line)) {
        const QByteArray again = QJsonDocument(message->toJson()).toJson(QJsonDocument::Compact);
        const auto decoded = DispatchModeService::Message::decode(again);
        if (!decoded || decoded->toJson() != message->toJson()) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks where the stream is cut; the rest is the stream.
    const qsizetype step = 1 + data[0] % 97;
    const QByteArray stream = fuzz::bytes(data + 1, size - 1);

    platform::DispatchLineReader whole(lineLimit);
    const QList<QByteArray> lines = whole.feed(stream);
    platform::DispatchLineReader pieces(lineLimit);
    QList<QByteArray> cut;
    for (qsizetype at = 0; at < stream.size(); at += step) cut += pieces.feed(stream.mid(at, step));
    if (cut != lines || pieces.isSpoilt() != whole.isSpoilt()) __builtin_trap();

    // Keeping only short lines (as for a peer that has not paired) gives the same lines less the
    // long ones, and spoils alike.
    platform::DispatchLineReader keeping(lineLimit);
    keeping.keepLinesUpTo(step);
    QList<QByteArray> kept;
    for (qsizetype at = 0; at < stream.size(); at += step) kept += keeping.feed(stream.mid(at, step));
    QList<QByteArray> shortLines;
    for (const QByteArray& line : lines) {
        if (line.size() <= step) shortLines.append(line);
    }
    if (kept != shortLines || keeping.isSpoilt() != whole.isSpoilt()) __builtin_trap();

    for (const QByteArray& line : lines) checkLine(line);
    return 0;
}
