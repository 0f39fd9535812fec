// PNG through libspng: every colour type and bit depth, palettes with tRNS,
// Adam7 interlacing. 16-bit files stay 16 bits; everything else becomes 8-bit RGBA.
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "decoded_image.hpp"
#include "row_streams.hpp"
#include "without_throwing.hpp"

namespace pixmorf {

namespace {

struct SpngContextFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngContextFree>;

// Ancillary chunks (text, ICC profiles, EXIF...) are kept in memory by the
// library while reading; pictures never need large ones.
constexpr std::size_t MAX_CHUNK_BYTES = 16u << 20;
constexpr std::size_t MAX_CHUNK_CACHE_BYTES = 64u << 20;

// A context reading `data`, or nothing.
SpngContext open_png(std::span<const std::uint8_t> data) {
    SpngContext ctx(spng_ctx_new(0));
    if (!ctx) return ctx;
    if (spng_set_chunk_limits(ctx.get(), MAX_CHUNK_BYTES, MAX_CHUNK_CACHE_BYTES) != 0) return nullptr;
    if (spng_set_png_buffer(ctx.get(), data.data(), data.size()) != 0) return nullptr;
    return ctx;
}

// Whether the image data chunks of the PNG `data` can hold the pixels of the
// header's picture: deflate expands at most 1032 times, so short data is
// found before the picture is allocated.
bool image_data_can_cover(std::span<const std::uint8_t> data, const spng_ihdr& ihdr) {
    // Keeps the product below small; a larger picture is refused anyway.
    if (!WIDEST_PIXEL_LIMIT.admits(ihdr.width, ihdr.height)) return false;
    constexpr std::uint64_t MAX_DEFLATE_EXPANSION = 1032;
    constexpr std::size_t SIGNATURE_BYTES = 8;
    std::uint64_t compressed = 0;
    std::size_t position = SIGNATURE_BYTES;
    while (position <= data.size() && data.size() - position >= 8) {  // chunk length and type
        const std::uint8_t* chunk = data.data() + position;
        const std::uint64_t length =
            std::uint64_t{chunk[0]} << 24 | std::uint64_t{chunk[1]} << 16 | std::uint64_t{chunk[2]} << 8 | chunk[3];
        const std::uint64_t available = data.size() - position - 8;
        if (chunk[4] == 'I' && chunk[5] == 'D' && chunk[6] == 'A' && chunk[7] == 'T') {
            compressed += std::min(length, available);
        }
        if (length + 4 > available) break;  // the last chunk, cut short
        position += static_cast<std::size_t>(8 + length + 4);
    }
    std::uint64_t channels = 1;  // grey, palette
    if (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR) channels = 3;
    if (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) channels = 4;
    if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA) channels = 2;
    // The pixel bits alone, without the filter bytes: a lower bound for every kind of file.
    const std::uint64_t pixel_bytes = std::uint64_t{ihdr.width} * ihdr.height * channels * ihdr.bit_depth / 8;
    return pixel_bytes <= compressed * MAX_DEFLATE_EXPANSION;
}

// The size of the PNG `ctx` reads when its rows can be streamed.
std::optional<StreamSize> streamable_size(spng_ctx* ctx) {
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx, &ihdr) != 0) return std::nullopt;
    if (ihdr.color_type != SPNG_COLOR_TYPE_TRUECOLOR || ihdr.bit_depth != 8 || ihdr.interlace_method != 0) {
        return std::nullopt;
    }
    if (!WIDEST_PIXEL_LIMIT.admits(ihdr.width, ihdr.height)) return std::nullopt;
    spng_trns trns{};
    if (spng_get_trns(ctx, &trns) != SPNG_ECHUNKAVAIL) return std::nullopt;
    std::size_t byte_count = 0;
    if (spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &byte_count) != 0) return std::nullopt;
    if (byte_count != std::size_t{ihdr.width} * ihdr.height * 4) return std::nullopt;
    return StreamSize{ihdr.width, ihdr.height};
}

// Decodes a picture without interlacing a row at a time, asking
// `interruption` between rows: the same pixels as one whole decode.
bool decode_rows_interruptibly(spng_ctx* ctx, void* out, std::size_t byte_count, int format, std::size_t height,
                               const glyph::Interruption& interruption) {
    if (spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0) return false;
    constexpr std::size_t ROWS_BETWEEN_CHECKS = 16;
    const std::size_t row_bytes = byte_count / height;
    auto* rows = static_cast<unsigned char*>(out);
    for (std::size_t y = 0; y < height; ++y) {
        if (y % ROWS_BETWEEN_CHECKS == 0) interruption.check();
        const int status = spng_decode_row(ctx, rows + y * row_bytes, row_bytes);
        if (status != (y + 1 == height ? static_cast<int>(SPNG_EOI) : 0)) return false;
    }
    return true;
}

DecodeResult decode_png_unchecked(std::span<const std::uint8_t> data, const PixelLimit& limit,
                                  const glyph::Interruption& interruption) {
    const SpngContext ctx = open_png(data);
    if (!ctx) return undecodable();

    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return undecodable();
    if (!limit.admits(ihdr.width, ihdr.height)) return over_pixel_limit(ihdr.width, ihdr.height, limit);
    if (!image_data_can_cover(data, ihdr)) return undecodable();

    // 16-bit files are read as 16-bit RGBA, everything else as 8-bit RGBA,
    // except plain grey (1 to 8 bits, no transparent key), read as 8-bit
    // grey: a quarter of the memory, and much faster for bilevel scans.
    // tRNS (palette alpha or a transparent grey/RGB key) becomes real alpha.
    // Gamma is left as stored.
    const bool wide = ihdr.bit_depth == 16;
    spng_trns trns{};
    const bool plain_grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && !wide &&
                            spng_get_trns(ctx.get(), &trns) == SPNG_ECHUNKAVAIL;
    const int format = plain_grey ? SPNG_FMT_G8 : wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    const std::size_t channels = plain_grey ? 1 : 4;
    const std::size_t sample_count = std::size_t{ihdr.width} * ihdr.height * channels;
    std::size_t byte_count = 0;
    if (spng_decoded_image_size(ctx.get(), format, &byte_count) != 0) return undecodable();
    if (byte_count != sample_count * (wide ? 2 : 1)) return undecodable();

    DecodedImage image;
    image.width = ihdr.width;
    image.height = ihdr.height;
    image.layout = plain_grey ? PixelLayout::Grey : PixelLayout::Rgba;
    image.bits_per_channel = wide ? 16 : 8;
    void* out = nullptr;
    if (wide) {
        image.samples16.resize(sample_count);
        out = image.samples16.data();
    } else {
        image.samples8.resize(sample_count);
        out = image.samples8.data();
    }
    if (ihdr.interlace_method == 0 && ihdr.height > 0) {
        if (!decode_rows_interruptibly(ctx.get(), out, byte_count, format, ihdr.height, interruption)) {
            return undecodable();
        }
        return image;
    }
    const int status = spng_decode_image(ctx.get(), out, byte_count, format, SPNG_DECODE_TRNS);
    if (status != 0) return undecodable();
    return image;
}

}  // namespace

DecodeResult decode_png(std::span<const std::uint8_t> data, const PixelLimit& limit,
                        const glyph::Interruption& interruption) {
    return decode_support::without_throwing([&] { return decode_png_unchecked(data, limit, interruption); });
}

std::optional<StreamSize> png_stream_size(std::span<const std::uint8_t> data) {
    const SpngContext ctx = open_png(data);
    if (!ctx) return std::nullopt;
    spng_ihdr ihdr{};
    // Data too short for the picture is left to the whole-picture decoder,
    // which fails before it allocates.
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0 || !image_data_can_cover(data, ihdr)) return std::nullopt;
    return streamable_size(ctx.get());
}

bool decode_png_rows(std::span<const std::uint8_t> data, const RowTarget& target) {
    const SpngContext ctx = open_png(data);
    if (!ctx) return false;
    const std::optional<StreamSize> size = streamable_size(ctx.get());
    if (!size || size->width == 0 || size->width != target.size.width || size->height != target.size.height) {
        return false;
    }
    // The same decoding as the whole picture's, a row at a time.
    if (spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0) {
        return false;
    }
    const std::size_t row_bytes = size->width * 4;
    for (std::size_t y = 0; y < size->height; ++y) {
        // The last row answers "end of image"; any other answer than success
        // before it is a failure.
        std::uint8_t* const row = target.room(y);
        if (row == nullptr) return false;
        const int status = spng_decode_row(ctx.get(), row, row_bytes);
        const bool last = y + 1 == size->height;
        if (status != (last ? static_cast<int>(SPNG_EOI) : 0)) return false;
        if (!target.progress(y + 1)) return false;
    }
    return true;
}

}  // namespace pixmorf
