// WebP through libwebp: lossy, lossless, with or without alpha. Of an
// animation, the first frame as shown on its canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "decoded_image.hpp"
#include "without_throwing.hpp"

namespace pixmorf {

namespace {

// Frees the animation decoder through libwebp on every return path of decode_first_frame,
// including the early failures.
struct AnimDecoderDelete {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
using AnimDecoder = std::unique_ptr<WebPAnimDecoder, AnimDecoderDelete>;

// The buffer is tightly packed 8-bit RGBA, zero-filled by resize: for example, a 3x2 image gets
// 3*2*4 = 24 bytes.
DecodedImage rgba_image(std::size_t width, std::size_t height) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.layout = PixelLayout::Rgba;
    image.bits_per_channel = 8;
    image.samples8.resize(width * height * 4);
    return image;
}

// The library composites the first frame onto a transparent canvas.
DecodeResult decode_first_frame(std::span<const std::uint8_t> data, const PixelLimit& limit) {
    WebPAnimDecoderOptions options;
    // A false return from the options initialiser fails the decode instead of using unset options.
    if (!WebPAnimDecoderOptionsInit(&options)) return undecodable();
    options.color_mode = MODE_RGBA;  // straight, not premultiplied, alpha
    options.use_threads = 0;
    const WebPData webp_data{data.data(), data.size()};
    AnimDecoder decoder(WebPAnimDecoderNew(&webp_data, &options));
    if (!decoder) return undecodable();
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) return undecodable();
    // The decoder's own canvas size is checked again before rgba_image allocates a buffer of that
    // size.
    if (!limit.admits(info.canvas_width, info.canvas_height)) {
        return over_pixel_limit(info.canvas_width, info.canvas_height, limit);
    }
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    // A file with no frames fails instead of yielding an empty canvas.
    if (!WebPAnimDecoderHasMoreFrames(decoder.get())) return undecodable();
    // The canvas belongs to the decoder and is only valid until the next call or until the decoder
    // is deleted, so it is copied before returning.
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || canvas == nullptr) return undecodable();
    DecodedImage image = rgba_image(info.canvas_width, info.canvas_height);
    if (!image.samples8.empty()) std::memcpy(image.samples8.data(), canvas, image.samples8.size());
    return image;
}

DecodeResult decode_webp_unchecked(std::span<const std::uint8_t> data, const PixelLimit& limit) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK) return undecodable();
    // Zero or negative sizes are refused, so the casts below never wrap.
    if (features.width <= 0 || features.height <= 0) return undecodable();
    // For an animation this is the canvas: checked before the decoder allocates it.
    const auto width = static_cast<std::uint64_t>(features.width);
    const auto height = static_cast<std::uint64_t>(features.height);
    if (!limit.admits(width, height)) return over_pixel_limit(width, height, limit);
    if (features.has_animation) return decode_first_frame(data, limit);

    DecodedImage image = rgba_image(static_cast<std::size_t>(features.width),
                                    static_cast<std::size_t>(features.height));
    // Rows lie back to back, matching rgba_image's buffer: a width of 100 gives a stride of 400
    // bytes.
    const int stride = features.width * 4;
    // A null result covers any decoding failure, including a buffer smaller than the decoded
    // image.
    if (WebPDecodeRGBAInto(data.data(), data.size(), image.samples8.data(), image.samples8.size(), stride) ==
        nullptr) {
        return undecodable();
    }
    return image;
}

}  // namespace

DecodeResult decode_webp(std::span<const std::uint8_t> data, const PixelLimit& limit) {
    return decode_support::without_throwing([&] { return decode_webp_unchecked(data, limit); });
}

}  // namespace pixmorf
