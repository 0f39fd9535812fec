#pragma once
// Choosing the format of an encoded picture and decoding it to 8-bit RGBA.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/format/bit_raster.hpp"
#include "image/format/rgba_raster.hpp"
#include "converter/decode/decode_failure.hpp"
#include "converter/pixel_limit.hpp"
#include "converter/result.hpp"
#include "interruption.hpp"

namespace pixmorf {

enum class InputFormat : std::uint8_t { Png, Jpeg, Gif, WebP, Pnm, Tiff, Tga, Dds, Bmp, Ico, Hdr, Farbfeld, Avif };

std::optional<InputFormat> format_from_name(std::string_view name);
std::optional<InputFormat> format_from_signature(std::span<const std::uint8_t> data);
// Every name format_from_name() knows of a format that decodes (they are
// also the file name extensions of those formats), lower case.
std::vector<std::string_view> decodable_format_names();

inline constexpr const char* NO_INPUT_FILE = "No image file found at specified input path";

// The format `format_name` names, or else the one the data's first bytes
// show; nothing when neither is known.
std::optional<InputFormat> choose_format(std::span<const std::uint8_t> data,
                                         std::optional<std::string_view> format_name);

// The picture `data` holds in that format, or the failure: undecodable()
// (an Undecodable failure with DECODE_FAILED), over_pixel_limit() for a
// picture beyond `limit`, found before its pixels are allocated, or
// out_of_memory(). `interruption` is asked now and then while a large
// picture is decoded.
Result<glyph::RgbaRaster> decode_picture(InputFormat format, std::span<const std::uint8_t> data,
                                         const PixelLimit& limit = {}, const glyph::Interruption& interruption = {});

// The pixels with red below `dark_below` of the picture `data` holds in that
// format, exactly those of decode_picture()'s result, without making the
// RGBA picture; or decode_picture()'s failure.
Result<glyph::BitRaster> decode_dark_pixels(InputFormat format, std::span<const std::uint8_t> data,
                                            std::uint8_t dark_below, const PixelLimit& limit = {},
                                            const glyph::Interruption& interruption = {});

struct EncodedFile {
    std::vector<std::uint8_t> bytes;
    InputFormat format;  // from the file name's extension
};
// The bytes of the file at `path`, or an Undecodable failure with
// NO_INPUT_FILE when it cannot be read or its name has no known extension.
Result<EncodedFile> read_image_file(const std::string& path);

inline constexpr const char* NOT_A_REGULAR_FILE = "not a regular file";

// The bytes of the regular file at `path`, or an Unreadable failure that
// carries the system's error number (EINVAL with NOT_A_REGULAR_FILE for a
// FIFO, a device or a socket, which are refused before they are read).
Result<std::vector<std::uint8_t>> read_picture_file(const std::string& path);

// The format of a picture read from the file at `path`: the one its first
// bytes show, else the one `format_name` names, else the one the file name's
// extension names (formats such as TGA have no signature).
std::optional<InputFormat> format_of_file(std::span<const std::uint8_t> data,
                                          std::optional<std::string_view> format_name, std::string_view path);

}  // namespace pixmorf
