#pragma once
// What a format decoder delivers before the common conversion to 8-bit RGBA.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "converter/decode/decode_failure.hpp"
#include "converter/pixel_limit.hpp"
#include "converter/result.hpp"
#include "image/format/bit_raster.hpp"
#include "interruption.hpp"

namespace pixmorf {

enum class PixelLayout : std::uint8_t { Grey, GreyAlpha, Rgb, Rgba };

inline constexpr std::size_t channel_count(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Grey: return 1;
        case PixelLayout::GreyAlpha: return 2;
        case PixelLayout::Rgb: return 3;
        case PixelLayout::Rgba: return 4;
    }
    return 4;
}

// Samples row-major, top row first, channels interleaved in layout order.
// Exactly one of samples8 / samples16 is used, by bits_per_channel (8 or 16).
struct DecodedImage {
    std::size_t width = 0;
    std::size_t height = 0;
    PixelLayout layout = PixelLayout::Rgba;
    int bits_per_channel = 8;
    std::vector<std::uint8_t> samples8;
    std::vector<std::uint16_t> samples16;
};

// A decoder: the whole encoded file in, a picture or the failure out
// (undecodable(), over_pixel_limit() for a declared size beyond `limit`,
// checked before any pixel memory is allocated, or out_of_memory()).
// Decoders never throw for bad input and never read outside `data`. The
// decoders that take `interruption` ask it every few rows of a large picture.
using DecodeResult = Result<DecodedImage>;

DecodeResult decode_png(std::span<const std::uint8_t> data, const PixelLimit& limit,
                        const glyph::Interruption& interruption);
DecodeResult decode_jpeg(std::span<const std::uint8_t> data, const PixelLimit& limit,
                         const glyph::Interruption& interruption);
DecodeResult decode_gif(std::span<const std::uint8_t> data, const PixelLimit& limit,
                        const glyph::Interruption& interruption);
DecodeResult decode_webp(std::span<const std::uint8_t> data, const PixelLimit& limit);
DecodeResult decode_tiff(std::span<const std::uint8_t> data, const PixelLimit& limit,
                         const glyph::Interruption& interruption);
DecodeResult decode_pnm(std::span<const std::uint8_t> data, const PixelLimit& limit);
DecodeResult decode_tga(std::span<const std::uint8_t> data, const PixelLimit& limit);
DecodeResult decode_dds(std::span<const std::uint8_t> data, const PixelLimit& limit);
DecodeResult decode_bmp(std::span<const std::uint8_t> data, const PixelLimit& limit,
                        const glyph::Interruption& interruption);
DecodeResult decode_ico(std::span<const std::uint8_t> data, const PixelLimit& limit);
DecodeResult decode_hdr(std::span<const std::uint8_t> data, const PixelLimit& limit);
DecodeResult decode_farbfeld(std::span<const std::uint8_t> data, const PixelLimit& limit);

// True when `data` starts like a raw PBM (P4) file.
bool is_raw_pbm(std::span<const std::uint8_t> data);
// The black pixels of a raw PBM straight from its packed rows: set exactly
// where decode_pnm's picture is black, and nothing where decode_pnm fails.
Result<glyph::BitRaster> decode_raw_pbm_dark(std::span<const std::uint8_t> data, const PixelLimit& limit);

}  // namespace pixmorf
