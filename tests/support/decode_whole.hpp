#pragma once
// Decoding a whole picture in one call, for tests, tools and fuzz targets
// (the conversion decodes through convert()).
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "converter/decode/image_input.hpp"

namespace pixmorf {

// The picture `data` holds in the format choose_format() gives, or its failure.
inline Result<glyph::RgbaRaster> decode_image_bytes(std::span<const std::uint8_t> data,
                                                    std::optional<std::string_view> format_name) {
    const std::optional<InputFormat> format = choose_format(data, format_name);
    if (!format) return Failure{FailureKind::Undecodable, DECODE_FAILED};
    return decode_picture(*format, data);
}

// The picture in the file at `path`, or its failure.
inline Result<glyph::RgbaRaster> decode_image_file(const std::string& path) {
    const Result<EncodedFile> file = read_image_file(path);
    if (!file) return file.failure();
    return decode_picture(file->format, file->bytes);
}

}  // namespace pixmorf
