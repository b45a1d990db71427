// The HEIF decoding that the decoder helper (OrvantaImageDecoder) runs: whatever the file, it
// ends with a picture inside the pixel limit or a refusal. Run with -malloc_limit_mb equal to
// the helper's own address-space budget.
#include "common/HeifBoxes.h"
#include "common/HeifDecoding.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const common::HeifDecoded decoded = common::decodeHeif(data, size);
    if (decoded.outcome == common::HeifDecoded::Outcome::decoded) {
        if (!decoded.pixels || decoded.width <= 0 || decoded.height <= 0 ||
            common::exceedsImageAllocationLimit(std::uint64_t(decoded.width), std::uint64_t(decoded.height)))
            __builtin_trap();
        // Every byte the helper writes out is readable.
        volatile std::uint8_t sum = 0;
        for (int y = 0; y < decoded.height; y += 97) {
            const std::uint8_t* row = decoded.pixels + std::size_t(y) * std::size_t(decoded.stride);
            sum = std::uint8_t(sum + row[0] + row[std::size_t(decoded.width) * 4 - 1]);
        }
    }
    (void)common::heifLargestImage(data, size);
    return 0;
}
