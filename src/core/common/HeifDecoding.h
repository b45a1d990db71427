#pragma once

// Plain C++ with no Qt: the HEIC decoder helper (OrvantaImageDecoder) runs this under its
// address-space and time limits, so no file can abort or exhaust the app itself.

#include <cstddef>
#include <cstdint>
#include <memory>

struct heif_image;

namespace common {

struct HeifDecoded {
    enum class Outcome { decoded, tooLarge, undecodable };
    Outcome outcome = Outcome::undecodable;
    // When decoded: RGBA, 8 bits a channel, rows `stride` bytes apart, owned by `image`.
    int width = 0;
    int height = 0;
    int stride = 0;
    const std::uint8_t* pixels = nullptr;
    std::shared_ptr<heif_image> image;
};

// The primary picture of a HEIF file, its rotation and mirroring applied. The boxes are checked
// first (heifLargestImage), and the decoded size again before anyone copies a pixel: the coded
// stream may be larger than the file says.
[[nodiscard]] HeifDecoded decodeHeif(const std::uint8_t* data, std::size_t size);

}  // namespace common
