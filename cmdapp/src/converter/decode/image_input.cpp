/*
 * Settles the format of an encoded picture from a given name, its first bytes or a file name's
 * extension, reads whole regular files, and decodes through one dispatch. decode_as sends each
 * format to its decoder. decode_picture then converts the result to 8-bit RGBA, while
 * decode_dark_pixels tests each pixel's first channel directly. Both go through well_formed and
 * sample8, so the red that one writes is the value the other compares. Both pixel loops ask the
 * interruption once every PIXELS_BETWEEN_CHECKS pixels. The name and signature tables are searched
 * front to back, and the first match wins.
 */
#include "image_input.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "decoded_image.hpp"
#include "platform/files.hpp"

namespace pixmorf {

namespace {

// Up to four names per format; slots left unfilled are empty views, which every lookup below
// skips.
struct FormatEntry {
    InputFormat format;
    std::array<std::string_view, 4> names;
};

// A name listed under two formats would resolve to the earlier entry.
constexpr FormatEntry FORMAT_NAMES[] = {
    {InputFormat::Png, {"png"}},
    {InputFormat::Jpeg, {"jpg", "jpeg"}},
    {InputFormat::Gif, {"gif"}},
    {InputFormat::WebP, {"webp"}},
    {InputFormat::Pnm, {"pbm", "pam", "ppm", "pgm"}},
    {InputFormat::Tiff, {"tif", "tiff"}},
    {InputFormat::Tga, {"tga"}},
    {InputFormat::Dds, {"dds"}},
    {InputFormat::Bmp, {"bmp"}},
    {InputFormat::Ico, {"ico"}},
    {InputFormat::Hdr, {"hdr"}},
    {InputFormat::Farbfeld, {"ff", "farbfeld"}},
    {InputFormat::Avif, {"avif"}},
};

struct Signature {
    InputFormat format;
    std::string_view bytes;
};

using namespace std::string_view_literals;
// The sv literals keep their embedded zero bytes, such as those of the TIFF, ICO and AVIF
// signatures, which a plain C string would end at. None is longer than the 16 bytes
// format_from_signature compares. A file beginning "RIFF" is taken as WebP here, and decode_webp
// decides the rest.
constexpr Signature SIGNATURES[] = {
    {InputFormat::Png, "\x89PNG\r\n\x1a\n"sv},
    {InputFormat::Jpeg, "\xff\xd8\xff"sv},
    {InputFormat::Gif, "GIF89a"sv},
    {InputFormat::Gif, "GIF87a"sv},
    {InputFormat::WebP, "RIFF"sv},
    {InputFormat::Pnm, "P1"sv},
    {InputFormat::Pnm, "P2"sv},
    {InputFormat::Pnm, "P3"sv},
    {InputFormat::Pnm, "P4"sv},
    {InputFormat::Pnm, "P5"sv},
    {InputFormat::Pnm, "P6"sv},
    {InputFormat::Pnm, "P7"sv},
    {InputFormat::Tiff, "MM\x00\x2a"sv},
    {InputFormat::Tiff, "II\x2a\x00"sv},
    {InputFormat::Dds, "DDS "sv},
    {InputFormat::Bmp, "BM"sv},
    {InputFormat::Ico, "\x00\x00\x01\x00"sv},
    {InputFormat::Hdr, "#?RADIANCE"sv},
    {InputFormat::Farbfeld, "farbfeld"sv},
    {InputFormat::Avif, "\x00\x00\x00\x20" "ftypavif"sv},
};

// Only some decoders accept the interruption; the rest run to completion once called.
DecodeResult decode_as(InputFormat format, std::span<const std::uint8_t> data, const PixelLimit& limit,
                       const glyph::Interruption& interruption) {
    switch (format) {
        case InputFormat::Png: return decode_png(data, limit, interruption);
        case InputFormat::Jpeg: return decode_jpeg(data, limit, interruption);
        case InputFormat::Gif: return decode_gif(data, limit, interruption);
        case InputFormat::WebP: return decode_webp(data, limit);
        case InputFormat::Pnm: return decode_pnm(data, limit);
        case InputFormat::Tiff: return decode_tiff(data, limit, interruption);
        case InputFormat::Tga: return decode_tga(data, limit);
        case InputFormat::Dds: return decode_dds(data, limit);
        case InputFormat::Bmp: return decode_bmp(data, limit, interruption);
        case InputFormat::Ico: return decode_ico(data, limit);
        case InputFormat::Hdr: return decode_hdr(data, limit);
        case InputFormat::Farbfeld: return decode_farbfeld(data, limit);
        case InputFormat::Avif: return undecodable();  // recognised, not supported
    }
    // Reached only for a value outside the enumerators.
    return undecodable();
}

// Whether a decoder's result holds a picture of its declared size and depth.
bool well_formed(const DecodedImage& decoded) {
    // Refuses a decoder result whose declared size, depth and sample count disagree, before any
    // loop indexes the samples.
    if (decoded.bits_per_channel != 8 && decoded.bits_per_channel != 16) return false;
    // Tested first, so the product below is formed only for a size the widest limit admits.
    if (!WIDEST_PIXEL_LIMIT.admits(decoded.width, decoded.height)) return false;
    // For example, a 3 by 2 Rgb picture needs 3 * 2 * 3 = 18 samples in the vector its depth
    // selects.
    const std::size_t samples = decoded.width * decoded.height * channel_count(decoded.layout);
    return decoded.bits_per_channel == 16 ? decoded.samples16.size() == samples : decoded.samples8.size() == samples;
}

// Sample i as 8 bits: 16-bit samples keep their high byte.
std::uint8_t sample8(const DecodedImage& decoded, std::size_t i) {
    // The high byte is truncated, not rounded: 0xFFFF gives 255, 0x80FF gives 0x80, and 0x00FF
    // gives 0.
    return decoded.bits_per_channel == 16 ? static_cast<std::uint8_t>(decoded.samples16[i] >> 8) : decoded.samples8[i];
}

// Pixels converted between two looks at the interruption.
constexpr std::size_t PIXELS_BETWEEN_CHECKS = std::size_t{1} << 20;

// Any decoded layout to 8-bit RGBA.
Result<glyph::RgbaRaster> to_rgba(DecodedImage&& decoded, const glyph::Interruption& interruption) {
    if (!well_formed(decoded)) return undecodable();
    const std::size_t channels = channel_count(decoded.layout);
    const std::size_t pixel_count = decoded.width * decoded.height;
    const bool wide = decoded.bits_per_channel == 16;
    auto sample = [&](std::size_t i) -> std::uint8_t { return sample8(decoded, i); };
    glyph::RgbaRaster raster;
    raster.width = decoded.width;
    raster.height = decoded.height;
    // 8-bit RGBA already has the output layout, so its samples are moved over without a copy and
    // without an interruption check.
    if (!wide && decoded.layout == PixelLayout::Rgba) {
        raster.pixels = std::move(decoded.samples8);
        return raster;
    }
    raster.pixels.resize(pixel_count * 4);
    std::uint8_t* out = raster.pixels.data();
    for (std::size_t p = 0; p < pixel_count; ++p, out += 4) {
        if (p % PIXELS_BETWEEN_CHECKS == 0) interruption.check();
        const std::size_t in = p * channels;
        switch (decoded.layout) {
            case PixelLayout::Grey:
                // Grey is copied to all three colour channels, and a layout without alpha gets an
                // opaque 255.
                out[0] = out[1] = out[2] = sample(in);
                out[3] = 255;
                break;
            case PixelLayout::GreyAlpha:
                out[0] = out[1] = out[2] = sample(in);
                out[3] = sample(in + 1);
                break;
            case PixelLayout::Rgb:
                out[0] = sample(in);
                out[1] = sample(in + 1);
                out[2] = sample(in + 2);
                out[3] = 255;
                break;
            case PixelLayout::Rgba:
                out[0] = sample(in);
                out[1] = sample(in + 1);
                out[2] = sample(in + 2);
                out[3] = sample(in + 3);
                break;
        }
    }
    return raster;
}

}  // namespace

Result<glyph::BitRaster> decode_dark_pixels(InputFormat format, std::span<const std::uint8_t> data,
                                            std::uint8_t dark_below, const PixelLimit& limit,
                                            const glyph::Interruption& interruption) {
    // A raw PBM already holds one bit per pixel, black being dark.
    if (format == InputFormat::Pnm && is_raw_pbm(data)) return decode_raw_pbm_dark(data, limit);
    // Formats other than raw PBM go through the full decoder, but no RGBA picture is built from
    // the result.
    const DecodeResult decoded = decode_as(format, data, limit, interruption);
    if (!decoded) return decoded.failure();
    if (!well_formed(*decoded)) return undecodable();
    // The first channel is red, or the grey level that red would take.
    const std::size_t channels = channel_count(decoded->layout);
    const std::size_t pixel_count = decoded->width * decoded->height;
    glyph::BitRaster dark = glyph::BitRaster::create(decoded->width, decoded->height);
    for (std::size_t p = 0; p < pixel_count; ++p) {
        if (p % PIXELS_BETWEEN_CHECKS == 0) interruption.check();
        // Only the first channel is compared, after the same sample8 reduction to_rgba applies,
        // and alpha is ignored. With dark_below = 128, a 16-bit grey sample of 0x7FFF becomes 127
        // and is set dark.
        if (sample8(*decoded, p * channels) < dark_below) dark.set_bit(p, true);
    }
    return dark;
}

Result<glyph::RgbaRaster> decode_picture(InputFormat format, std::span<const std::uint8_t> data,
                                         const PixelLimit& limit, const glyph::Interruption& interruption) {
    DecodeResult decoded = decode_as(format, data, limit, interruption);
    if (!decoded) return std::move(decoded).failure();
    return to_rgba(std::move(*decoded), interruption);
}

// Case-insensitive for ASCII letters only, so "JPG" finds Jpeg while other bytes stay as given. An
// empty name matches nothing, because empty table slots are skipped.
std::optional<InputFormat> format_from_name(std::string_view name) {
    std::string lowered(name);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto& entry : FORMAT_NAMES) {
        for (std::string_view candidate : entry.names) {
            if (!candidate.empty() && candidate == lowered) return entry.format;
        }
    }
    return std::nullopt;
}

// Names come out in table order, for example "png", "jpg", "jpeg", "gif". AVIF is left out because
// decode_as refuses it.
std::vector<std::string_view> decodable_format_names() {
    std::vector<std::string_view> names;
    for (const auto& entry : FORMAT_NAMES) {
        if (entry.format == InputFormat::Avif) continue;  // recognised, but not decoded
        for (std::string_view name : entry.names) {
            if (!name.empty()) names.push_back(name);
        }
    }
    return names;
}

std::optional<InputFormat> format_from_signature(std::span<const std::uint8_t> data) {
    // Data shorter than a signature cannot start with it, so a truncated file yields nothing
    // rather than a partial match.
    const std::size_t available = data.size() < 16 ? data.size() : 16;
    const std::string_view head(reinterpret_cast<const char*>(data.data()), available);
    for (const auto& signature : SIGNATURES) {
        if (head.starts_with(signature.bytes)) return signature.format;
    }
    return std::nullopt;
}

// A name that is given but unknown does not fail here; the signature is tried instead.
std::optional<InputFormat> choose_format(std::span<const std::uint8_t> data,
                                         std::optional<std::string_view> format_name) {
    std::optional<InputFormat> format;
    if (format_name) format = format_from_name(*format_name);
    if (!format) format = format_from_signature(data);
    return format;
}

namespace {

// The whole content of the regular file at `path`, or an Unreadable failure
// with the system's error number. Whatever else the name leads to fails at
// once: a FIFO would block open() and read() (with the interpreter lock
// held), a device such as /dev/zero never ends, a directory cannot be read.
Result<std::vector<std::uint8_t>> read_regular_file(const std::string& path) {
    const auto failed = [](int error, std::string text) {
        return Failure{FailureKind::Unreadable, std::move(text), error};
    };
    // A name with a NUL byte would silently open a shorter name.
    if (path.find('\0') != std::string::npos) return failed(EINVAL, "embedded null byte");
    // Opened before the kind is known; the kind is then read from the open file itself, not looked
    // up again by name.
    const glyph::platform::Opened opened = glyph::platform::open_for_reading(path);
    if (!opened.file) return failed(opened.error, std::strerror(opened.error));
    glyph::platform::FileStatus status;
    // status_of answers zero on success and otherwise the error number that is passed on.
    if (const int error = glyph::platform::status_of(opened.file, status)) return failed(error, std::strerror(error));
    if (status.kind == glyph::platform::FileKind::Directory) return failed(EISDIR, std::strerror(EISDIR));
    if (status.kind != glyph::platform::FileKind::Regular) return failed(EINVAL, NOT_A_REGULAR_FILE);
    // The buffer is sized once from the status. A file that grows afterwards is read only up to
    // that size, and an empty file yields an empty vector without any read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.size));
    std::size_t done = 0;
    // read_some may deliver fewer bytes than asked for, so the loop continues until the buffer is
    // full.
    while (done < bytes.size()) {
        const glyph::platform::Transfer read =
            glyph::platform::read_some(opened.file, bytes.data() + done, bytes.size() - done);
        if (read.error != 0) return failed(read.error, std::strerror(read.error));
        // A zero count before the buffer is full means the file ended early.
        if (read.count == 0) return failed(EIO, "the file shrank while it was read");
        done += read.count;
    }
    return bytes;
}

}  // namespace

Result<EncodedFile> read_image_file(const std::string& path) {
    // Every failure below, including one from reading, is reported as this single Undecodable
    // failure, and the system's error number is dropped.
    const Failure no_file{FailureKind::Undecodable, NO_INPUT_FILE};
    if (path.find('\0') != std::string::npos) return no_file;  // the OS would read a shorter name
    // The extension: after the last '.' of the last component, unless that '.' starts it.
    const std::size_t slash = path.find_last_of(glyph::platform::PATH_SEPARATORS);
    const std::string_view component =
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = component.find_last_of('.');
    // For example, "dir.d/photo.JPG" gives component "photo.JPG" and extension "JPG". ".png" (dot
    // at 0) and "archive" have no extension, and "photo." has an empty one that names no format.
    if (dot == std::string_view::npos || dot == 0) return no_file;
    const auto format = format_from_name(component.substr(dot + 1));
    if (!format) return no_file;
    // The extension is settled first, so a file whose name shows no known format is never opened.
    Result<std::vector<std::uint8_t>> bytes = read_regular_file(path);
    if (!bytes) return no_file;
    return EncodedFile{std::move(*bytes), *format};
}

// Unlike read_image_file, this keeps the Unreadable kind and the system's error number.
Result<std::vector<std::uint8_t>> read_picture_file(const std::string& path) { return read_regular_file(path); }

std::optional<InputFormat> format_of_file(std::span<const std::uint8_t> data,
                                          std::optional<std::string_view> format_name, std::string_view path) {
    // The order differs from choose_format: the bytes outrank a given name here.
    if (auto shown = format_from_signature(data)) return shown;
    // A given name that names nothing returns nothing; the extension is then not consulted.
    if (format_name) return format_from_name(*format_name);
    const std::size_t slash = path.find_last_of(glyph::platform::PATH_SEPARATORS);
    const std::string_view component = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    const std::size_t dot = component.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return format_from_name(component.substr(dot + 1));
}

}  // namespace pixmorf
