#include "convert.hpp"

#include <optional>
#include <utility>

#include "converter/binary_driver.hpp"
#include "converter/color_driver.hpp"
#include "converter/fidelity_driver.hpp"
#include "converter/concurrency/row_decoder.hpp"
#include "converter/decode/without_throwing.hpp"

namespace pixmorf {

namespace {

// A picture with no pixels: no shapes.
Result<SvgDocument> convert_empty(std::uint64_t width, std::uint64_t height, const Conversion& conversion) {
    // Colour clustering refuses an invalid colour shift before it looks at
    // any pixel; an empty picture keeps that failure.
    if (conversion.settings.color_mode == ColorMode::Color && conversion.params.color_tolerance >= 8) {
        glyph::stop("assertion failed: is_same_color_a < 8");
    }
    return SvgDocument(width, height, conversion.path_text());
}

Result<SvgDocument> convert_pixels(glyph::RgbaRaster image, const Conversion& conversion) {
    if (image.has_no_pixels()) return convert_empty(image.width, image.height, conversion);
    if (conversion.settings.color_mode == ColorMode::Binary) return convert_binary(std::move(image), conversion);
    if (conversion.settings.algorithm == Algorithm::Fidelity) return convert_fidelity(std::move(image), conversion);
    return convert_color(std::move(image), conversion);
}

// A colour conversion that starts on the first rows of `encoded` while the
// others are decoded.
Result<SvgDocument> convert_while_decoding(std::vector<std::uint8_t> encoded, InputFormat format, StreamSize size,
                                           const Conversion& conversion) {
    RowDecoder rows(format, std::move(encoded), size);
    // A picture there is no memory for fails as the decoders report it.
    Result<glyph::RgbaRaster> image = decode_support::without_throwing(
        [&rows] { return Result(glyph::RgbaRaster::create(rows.width(), rows.height())); });
    if (!image) return std::move(image).failure();
    const ArrivingPixels arriving{[&rows](std::span<std::uint8_t> raster_bytes, std::uint64_t count) {
        return rows.copy_pixels(raster_bytes, count);
    }};
    std::optional<Result<SvgDocument>> outcome;
    std::exception_ptr failure;
    try {
        outcome.emplace(convert_color(std::move(*image), conversion, &arriving));
    } catch (const glyph::Interrupted&) {
        throw;  // the decoding thread is stopped on the way out
    } catch (...) {
        failure = std::current_exception();
    }
    // A picture that does not decode fails as such, whatever its conversion
    // met on the rows before.
    if (!rows.succeeded()) return undecodable();
    if (failure) std::rethrow_exception(failure);
    return std::move(*outcome);
}

Result<SvgDocument> convert_encoded(std::vector<std::uint8_t> encoded, InputFormat format,
                                    const Conversion& conversion) {
    const Settings& settings = conversion.settings;
    if (settings.color_mode == ColorMode::Binary) {
        // Binary mode looks only at which pixels are dark: found from the
        // decoded samples, without the RGBA picture (four bytes a pixel).
        Result<glyph::BitRaster> dark = decode_dark_pixels(format, encoded, DARK_BELOW, settings.pixel_limit,
                                                           settings.interruption);
        std::vector<std::uint8_t>().swap(encoded);
        if (!dark) return std::move(dark).failure();
        conversion.check();
        if (dark->has_no_pixels()) return convert_empty(dark->width, dark->height, conversion);
        return convert_binary(std::move(*dark), conversion);
    }
    if (const auto size = RowDecoder::streamable_size(format, encoded)) {
        // A picture beyond the limit is left to decode_picture(), which refuses it.
        if (settings.algorithm == Algorithm::Exact && settings.pixel_limit.admits(size->width, size->height) &&
            converts_while_arriving(conversion, size->width, size->height)) {
            return convert_while_decoding(std::move(encoded), format, *size, conversion);
        }
    }
    Result<glyph::RgbaRaster> image = decode_picture(format, encoded, settings.pixel_limit, settings.interruption);
    std::vector<std::uint8_t>().swap(encoded);
    if (!image) return std::move(image).failure();
    conversion.check();
    return convert_pixels(std::move(*image), conversion);
}

}  // namespace

Result<SvgDocument> convert(ConversionInput input, const Conversion& conversion) {
    if (auto* file = std::get_if<ImageFile>(&input)) {
        Result<EncodedFile> read = read_image_file(file->path);
        if (!read) return std::move(read).failure();
        Result<SvgDocument> document = convert_encoded(std::move(read->bytes), read->format, conversion);
        // However the file fails to decode, it reads as no image file.
        if (!document && is_decode_failure(document.failure().kind)) {
            return Failure{FailureKind::Undecodable, NO_INPUT_FILE};
        }
        return document;
    }
    if (auto* encoded = std::get_if<EncodedPicture>(&input)) {
        if (!encoded->format) return undecodable();
        return convert_encoded(std::move(encoded->bytes), *encoded->format, conversion);
    }
    return convert_pixels(std::get<glyph::RgbaRaster>(std::move(input)), conversion);
}

}  // namespace pixmorf
