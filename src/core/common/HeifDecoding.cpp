/*
 * Decodes the primary picture of a HEIF file to RGBA, testing its size against one pixel limit
 * three times: as the boxes declare it, as the image handle reports it and as the decoder produced
 * it. Each step runs only when those before it passed, so libheif's context is given no data the
 * box check refused. A failure at any step returns an outcome without pixels.
 */
#include "common/HeifDecoding.h"

#include "common/HeifBoxes.h"

#include <libheif/heif.h>

#include <algorithm>

namespace common {

namespace {

using Outcome = HeifDecoded::Outcome;

HeifDecoded outcome(Outcome value) {
    HeifDecoded decoded;
    decoded.outcome = value;
    return decoded;
}

// The longest side libheif accepts: a strip 2048 pixels high at the pixel limit.
constexpr int longestSide = int(std::uint64_t(imageAllocationLimitMegabytes) * 1024 * 1024 / 4 / 2048);

}  // namespace

HeifDecoded decodeHeif(const std::uint8_t* data, std::size_t size) {
    // Only a plain no from the file type check stops here. At most 64 bytes are passed, so the
    // cast to int cannot overflow.
    if (!data || size < 12 || heif_check_filetype(data, int(std::min<std::size_t>(size, 64))) == heif_filetype_no) {
        return outcome(Outcome::undecodable);
    }
    const auto declared = heifLargestImage(data, size);
    if (!declared) return outcome(Outcome::undecodable);
    if (exceedsImageAllocationLimit(declared->width, declared->height)) return outcome(Outcome::tooLarge);

    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), &heif_context_free);
    if (!context) return outcome(Outcome::undecodable);
    // Tiles decode on this thread: no thread stacks or allocator arenas count against the limit.
    heif_context_set_max_decoding_threads(context.get(), 0);
    // 256 MB at 4 bytes a pixel is 67,108,864 pixels; divided by 2048 rows, that gives a longest
    // side of 32,768.
    heif_context_set_maximum_image_size_limit(context.get(), longestSide);
    // The context reads the caller's bytes in place, so they must stay valid until it is freed on
    // return.
    if (heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr).code != heif_error_Ok) {
        return outcome(Outcome::undecodable);
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) {
        return outcome(Outcome::undecodable);
    }
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                    &heif_image_handle_release);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0) return outcome(Outcome::undecodable);
    if (exceedsImageAllocationLimit(std::uint64_t(width), std::uint64_t(height))) return outcome(Outcome::tooLarge);
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok) {
        return outcome(Outcome::undecodable);
    }
    HeifDecoded decoded;
    // Ownership is taken before the checks below, so an early return also frees the image. The
    // pixel pointer is valid only while a copy of this shared pointer lives.
    decoded.image = std::shared_ptr<heif_image>(rawImage, &heif_image_release);
    decoded.pixels = heif_image_get_plane_readonly(rawImage, heif_channel_interleaved, &decoded.stride);
    decoded.width = heif_image_get_width(rawImage, heif_channel_interleaved);
    decoded.height = heif_image_get_height(rawImage, heif_channel_interleaved);
    // The row length is compared in 64 bits because width times 4 could overflow an int.
    if (!decoded.pixels || decoded.width <= 0 || decoded.height <= 0 ||
        std::int64_t(decoded.stride) < std::int64_t(decoded.width) * 4) {
        return outcome(Outcome::undecodable);
    }
    // The coded stream decides the decoded size, not the boxes.
    if (exceedsImageAllocationLimit(std::uint64_t(decoded.width), std::uint64_t(decoded.height))) {
        return outcome(Outcome::tooLarge);
    }
    decoded.outcome = Outcome::decoded;
    return decoded;
}

}  // namespace common
