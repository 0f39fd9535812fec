#pragma once
// The most pixels a picture may have before its pixels are allocated.
#include <cstdint>

namespace pixmorf {

// The limit unless the caller sets another: 512 MiB of 8-bit RGBA.
inline constexpr std::uint64_t DEFAULT_PIXEL_LIMIT = 134217728;

// No limit the caller sets goes beyond this. 2^40 pixels are 4 TiB of RGBA,
// more than any memory holds, and every size the decoders compute from a
// picture this large (pixels x 4 channels x 2 bytes x 8 bits = 2^46) stays
// far inside 64 bits, whatever sides the file declares.
inline constexpr std::uint64_t LARGEST_PIXEL_LIMIT = std::uint64_t{1} << 40;

struct PixelLimit {
    std::uint64_t max_pixels = DEFAULT_PIXEL_LIMIT;

    // True when a picture of width x height pixels is within the limit
    // (a picture with no pixels always is).
    constexpr bool admits(std::uint64_t width, std::uint64_t height) const {
        if (width == 0 || height == 0) return true;
        const std::uint64_t most = max_pixels < LARGEST_PIXEL_LIMIT ? max_pixels : LARGEST_PIXEL_LIMIT;
        return width <= most / height;
    }
};

// The widest limit, for code that only needs its sizes to stay small.
inline constexpr PixelLimit WIDEST_PIXEL_LIMIT{LARGEST_PIXEL_LIMIT};

}  // namespace pixmorf
