// Decodes one HEIF picture for the app in a process of its own, so that no file can abort the
// app (libheif stops on assertions) or exhaust its memory (libheif has no allocation limits).
// It limits its own address space and processor time before it reads a byte of input.
//
// Standard input: the file. Standard output, only when decoded: "ORVP", the width and the height
// (32 bits each, big-endian), then the rows, width × 4 bytes of RGBA each.
// Exit status: 0 decoded, 3 too large, 4 undecodable.

#include "common/HeifBoxes.h"
#include "common/HeifDecoding.h"
#include "common/HelperMain.h"

#include <new>
#include <vector>

namespace {

enum Status { decoded = 0, tooLarge = 3, undecodable = 4 };

// Room for the largest picture allowed: the canvas in YCbCr, its RGBA copy, an alpha plane and
// the codec's frames. A grid of 8192 × 8192 pixels (the limit) peaks at 470 MB above the mapped
// libraries, a 12-megapixel photo at 96 MB.
constexpr std::uint64_t addressSpaceBudgetMegabytes = 640;
// A 64-megapixel grid takes about 12 s here.
constexpr unsigned processorSeconds = 60;

void putBigEndian(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(value >> (24 - 8 * i));
}

int run() {
    std::vector<std::uint8_t> input;
    if (!common::helper::readInput(input, std::size_t(common::imageAllocationLimitMegabytes) * 1024 * 1024))
        return undecodable;
    const common::HeifDecoded picture = common::decodeHeif(input.data(), input.size());
    switch (picture.outcome) {
        case common::HeifDecoded::Outcome::tooLarge: return tooLarge;
        case common::HeifDecoded::Outcome::undecodable: return undecodable;
        case common::HeifDecoded::Outcome::decoded: break;
    }
    std::uint8_t header[12] = {'O', 'R', 'V', 'P'};
    putBigEndian(header + 4, std::uint32_t(picture.width));
    putBigEndian(header + 8, std::uint32_t(picture.height));
    if (!common::helper::writeAll(header, sizeof header)) return undecodable;
    const std::size_t row = std::size_t(picture.width) * 4;
    for (int y = 0; y < picture.height; ++y) {
        if (!common::helper::writeAll(picture.pixels + std::size_t(y) * std::size_t(picture.stride), row))
            return undecodable;
    }
    return decoded;
}

}  // namespace

int main() {
    if (!common::helper::limitSelf(addressSpaceBudgetMegabytes * 1024 * 1024, processorSeconds))
        return undecodable;
    try {
        return run();
    } catch (const std::bad_alloc&) {
        // The picture needs more memory than any picture within the limit does.
        return tooLarge;
    }
}
