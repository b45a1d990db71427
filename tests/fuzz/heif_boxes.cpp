// The box check of HEIF files alone (heifLargestImage), which the app runs before the decoder
// helper starts and the helper runs again: whatever the file, it answers within the helper's
// memory budget (run with -malloc_limit_mb and -rss_limit_mb at it) and on a small stack.
#include "common/HeifBoxes.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto largest = common::heifLargestImage(data, size);
    // Sizes come from 32-bit fields.
    if (largest && (largest->width > 0xffffffffULL || largest->height > 0xffffffffULL)) __builtin_trap();
    return 0;
}
