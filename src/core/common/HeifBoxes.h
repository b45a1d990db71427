#pragma once

// Plain C++ with no Qt: the HEIC decoder helper (OrvantaImageDecoder) links this alone.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace common {

// Decoded pixels of one picture, at most this many megabytes in 32 bits (a 48-megapixel photo
// is 192).
inline constexpr int imageAllocationLimitMegabytes = 256;

// width × height × 4 bytes would pass the limit; never overflows.
[[nodiscard]] bool exceedsImageAllocationLimit(std::uint64_t width, std::uint64_t height);

struct HeifImageSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// The largest picture decoding a HEIF file may allocate, read from its boxes without decoding
// anything: every image size property and the canvas of every grid and overlay item, whatever
// role the item plays (primary, alpha plane, another grid's tile). Nothing when the boxes cannot
// be read or could be read two ways: more than one meta, pitm, iinf, iloc, idat, iref or iprp box,
// two entries for one item, or a derived image, alpha plane or thumbnail that refers to an item
// that is no image. Nothing either for a picture that needs itself or more than 16 levels of
// derived images and alpha planes or depth maps (each decoded with its picture) deep, or for more entries than a photo has: what the check keeps
// stays within a few megabytes, whatever the file.
[[nodiscard]] std::optional<HeifImageSize> heifLargestImage(const std::uint8_t* data, std::size_t size);

}  // namespace common
