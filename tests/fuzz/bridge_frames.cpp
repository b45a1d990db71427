// The native-messaging framing of OrvantaSchoolBridge: whatever the browser sends, in whatever
// pieces it arrives, the same whole messages come out, none longer than the limit, and every
// answer is framed with its own length.
#include "FuzzInput.h"
#include "bridge/NativeMessagingFrames.h"

#include <cstring>
#include <vector>

namespace {

std::vector<QByteArray> messages(bridge::FrameReader& reader) {
    std::vector<QByteArray> out;
    while (std::optional<QByteArray> message = reader.next()) out.push_back(std::move(*message));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte sets the size of the pieces the rest arrives in.
    const size_t piece = 1 + data[0] % 61;
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    bridge::FrameReader whole;
    whole.feed(stream, length);
    const std::vector<QByteArray> expected = messages(whole);

    bridge::FrameReader pieces;
    std::vector<QByteArray> got;
    for (size_t at = 0; at < length; at += piece) {
        pieces.feed(stream + at, std::min(piece, length - at));
        for (QByteArray& message : messages(pieces)) got.push_back(std::move(message));
    }
    if (got != expected || pieces.error() != whole.error()) __builtin_trap();
    size_t used = 0;
    for (const QByteArray& message : got) {
        if (static_cast<std::uint32_t>(message.size()) > bridge::maxMessage) __builtin_trap();
        used += 4 + static_cast<size_t>(message.size());
        const QByteArray framed = bridge::frame(bridge::answer(message, QStringLiteral("1.0")));
        std::uint32_t announced = 0;
        std::memcpy(&announced, framed.constData(), sizeof announced);
        if (announced != static_cast<std::uint32_t>(framed.size() - 4)) __builtin_trap();
    }
    if (used > length) __builtin_trap();
    if (whole.error() == bridge::FrameReader::Error::none && whole.midMessage() != (used < length))
        __builtin_trap();
    return 0;
}
