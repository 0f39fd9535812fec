/*
 * Tests the converter's image input. It checks how format names and leading bytes map to an
 * InputFormat, then how bytes and files decode into an RGBA raster, and how a picture decodes
 * straight into a bit raster of dark pixels. Tables of hits and near misses test format_from_name
 * and format_from_signature. decode_image_bytes must trust a recognised name, and fall back to the
 * signature only when the name matches nothing. decode_image_file takes its name from the file
 * extension. The dark-pixel tests compare decode_dark_pixels with decode_picture followed by
 * make_binary, on whole and shortened files, so the two paths must agree on success and on every
 * bit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/decode/image_input.hpp"
#include "decode_whole.hpp"
#include "encode_for_tests.hpp"

using pixmorf::InputFormat;

namespace {

// Copies each char of the view into a byte, so embedded NUL bytes survive as long as the view's
// length includes them.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A 2 x 2 PNG, every pixel (255, 0, 0, 128).
const std::vector<std::uint8_t> TINY_PNG = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d,
    0x24, 0x00, 0x00, 0x00, 0x14, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xfc, 0xcf, 0xc0, 0xd0,
    0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc4, 0x00, 0x05, 0x00, 0x18, 0x25, 0x01, 0x83, 0x46, 0x88, 0x95,
    0x27, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

}  // namespace

// Several spellings share one format, such as "ff" and "farbfeld", and case is folded only for
// ASCII letters.
TEST(FormatFromName, EveryNameInAnyAsciiCase) {
    const struct {
        std::string_view name;
        InputFormat format;
    } cases[] = {
        {"png", InputFormat::Png},        {"PNG", InputFormat::Png},       {"Png", InputFormat::Png},
        {"jpg", InputFormat::Jpeg},       {"jpeg", InputFormat::Jpeg},     {"JPEG", InputFormat::Jpeg},
        {"gif", InputFormat::Gif},        {"webp", InputFormat::WebP},     {"WebP", InputFormat::WebP},
        {"pbm", InputFormat::Pnm},        {"pam", InputFormat::Pnm},       {"ppm", InputFormat::Pnm},
        {"pgm", InputFormat::Pnm},        {"tif", InputFormat::Tiff},      {"tiff", InputFormat::Tiff},
        {"tga", InputFormat::Tga},        {"dds", InputFormat::Dds},       {"bmp", InputFormat::Bmp},
        {"ico", InputFormat::Ico},        {"hdr", InputFormat::Hdr},       {"ff", InputFormat::Farbfeld},
        {"farbfeld", InputFormat::Farbfeld}, {"FF", InputFormat::Farbfeld}, {"avif", InputFormat::Avif},
    };
    for (const auto& c : cases) {
        // Streaming the name labels whichever case fails.
        EXPECT_EQ(pixmorf::format_from_name(c.name), c.format) << c.name;
    }
}

// Prefixes, suffixes, spaces, path-like text and embedded NULs all fail, so a name must equal a
// known one exactly after ASCII case folding; the sv literals keep the NUL bytes that a plain C
// string would cut off.
TEST(FormatFromName, NearMissesMatchNothing) {
    using namespace std::string_view_literals;
    const std::string_view misses[] = {
        ""sv, ".png"sv, "png "sv, " png"sv, "pngg"sv, "jp"sv, "svg"sv, "tiff2"sv, "image/png"sv,
        "p\0ng"sv, "png\0"sv,
        "\xc3\xa9png"sv,  // non-ASCII letters are not folded
        "\xffpng"sv,      // not valid UTF-8
        "P\xc4\xb0NG"sv,  // dotted capital I is no ASCII letter
    };
    for (std::string_view name : misses) {
        EXPECT_EQ(pixmorf::format_from_name(name), std::nullopt) << name;
    }
}

// A signature must be present in full, and bytes after it are ignored; "GIF88a", a little-endian
// TIFF head with its bytes swapped, and an ftyp box of another size or brand all yield nullopt.
TEST(FormatFromSignature, LeadingBytesChooseTheFormat) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view head;
        std::optional<InputFormat> format;
    } cases[] = {
        {"\x89PNG\r\n\x1a\n rest"sv, InputFormat::Png},
        {"\x89PNG\r\n\x1a"sv, std::nullopt},  // one byte short of the signature
        {"\xff\xd8\xff\xe0"sv, InputFormat::Jpeg},
        {"\xff\xd8"sv, std::nullopt},
        {"GIF89a"sv, InputFormat::Gif},
        {"GIF87a\x01\x00"sv, InputFormat::Gif},
        {"GIF88a"sv, std::nullopt},
        {"RIFF"sv, InputFormat::WebP},
        {"RIFF\x24\x00\x00\x00WAVEfmt "sv, InputFormat::WebP},  // only the four bytes count
        {"P1"sv, InputFormat::Pnm},
        {"P4\n1 1\n"sv, InputFormat::Pnm},
        {"P7"sv, InputFormat::Pnm},
        {"P8"sv, std::nullopt},
        {"P"sv, std::nullopt},
        {"MM\x00\x2a"sv, InputFormat::Tiff},
        {"II\x2a\x00\x08"sv, InputFormat::Tiff},
        {"II\x00\x2a"sv, std::nullopt},
        {"DDS |"sv, InputFormat::Dds},
        {"DDS"sv, std::nullopt},
        {"BM"sv, InputFormat::Bmp},
        {"B"sv, std::nullopt},
        {"\x00\x00\x01\x00\x01\x00"sv, InputFormat::Ico},
        {"#?RADIANCE\n"sv, InputFormat::Hdr},
        {"#?RGBE\n"sv, std::nullopt},
        {"farbfeld\x00\x00"sv, InputFormat::Farbfeld},
        {"\x00\x00\x00\x20" "ftypavif"sv, InputFormat::Avif},
        {"\x00\x00\x00\x20" "ftypheic"sv, std::nullopt},
        {"\x00\x00\x00\x1c" "ftypavif"sv, std::nullopt},
        {""sv, std::nullopt},
        {"\x00\x00\x01"sv, std::nullopt},
        {"<svg"sv, std::nullopt},
    };
    for (const auto& c : cases) {
        // PrintToString escapes the head, so unprintable bytes stay readable in a failure message.
        EXPECT_EQ(pixmorf::format_from_signature(bytes_of(c.head)), c.format) << testing::PrintToString(c.head);
    }
}

// The lambda returns false only when decoding fails; on success it also checks the size and every
// pixel.
TEST(DecodeImageBytes, NameFirstThenSignature) {
    const auto decoded_ok = [](std::optional<std::string_view> name) {
        auto result = pixmorf::decode_image_bytes(TINY_PNG, name);
        if (!result) return false;
        const glyph::RgbaRaster* raster = &*result;
        EXPECT_EQ(raster->width, 2u);
        EXPECT_EQ(raster->height, 2u);
        // Row-major RGBA, four bytes per pixel: 2 x 2 pixels give 16 bytes, and the stored colour
        // comes back with its alpha as is.
        EXPECT_EQ(raster->pixels, (std::vector<std::uint8_t>{255, 0, 0, 128, 255, 0, 0, 128, 255, 0, 0, 128,
                                                               255, 0, 0, 128}));
        return true;
    };
    EXPECT_TRUE(decoded_ok(std::nullopt));
    EXPECT_TRUE(decoded_ok("PNG"));
    EXPECT_TRUE(decoded_ok(".png"));  // matches no name: the signature decides
    EXPECT_TRUE(decoded_ok("svg"));
    EXPECT_FALSE(decoded_ok("jpg"));  // a matching name is trusted, content not inspected
    // "avif" is a recognised name too, so the PNG bytes go to that decoder and fail.
    EXPECT_FALSE(decoded_ok("avif"));

    // Maps a result to "decoded" or to its failure text, so the checks below compare messages.
    const auto failure_text = [](std::span<const std::uint8_t> data, std::optional<std::string_view> name) {
        auto result = pixmorf::decode_image_bytes(data, name);
        return result ? std::string("decoded") : result.failure().text;
    };
    // Each malformed input here gives the same DECODE_FAILED text: no bytes, a one-byte prefix, an
    // AVIF header with no body, and a PNG cut at 50 bytes even when named png.
    const std::string failed(pixmorf::DECODE_FAILED);
    EXPECT_EQ(failure_text({}, std::nullopt), failed);
    EXPECT_EQ(failure_text(std::span(TINY_PNG).first(1), std::nullopt), failed);
    // The explicit length of 16 is needed because the text starts with a NUL, and a view built
    // from the bare literal would be empty.
    EXPECT_EQ(failure_text(bytes_of(std::string_view("\x00\x00\x00\x20" "ftypavif\x00\x00\x00\x00", 16)),
                           std::nullopt),
              failed);
    EXPECT_EQ(failure_text(std::span(TINY_PNG).first(50), "png"), failed);
}

// The extension is the text after the last '.', and it counts only when that dot is not the first
// character of the file name and at least one character follows it.
TEST(DecodeImageFile, FormatComesFromTheExtension) {
    const auto dir = std::filesystem::path(testing::TempDir()) / "pixmorf_image_input";
    // Clearing the directory first keeps files left from a previous run from changing the results.
    std::filesystem::remove_all(dir);
    // A directory named folder.png gives "folder.png/picture" a parent with a png extension, while
    // the file itself has none.
    std::filesystem::create_directories(dir / "folder.png");
    const auto write = [&](const std::string& name) {
        // The temporary stream is flushed and closed at the end of this statement, before the path
        // is returned and read.
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(TINY_PNG.data()), static_cast<std::streamsize>(TINY_PNG.size()));
        return (dir / name).string();
    };
    EXPECT_TRUE(pixmorf::decode_image_file(write("picture.png")).has_value());
    EXPECT_TRUE(pixmorf::decode_image_file(write("picture.PNG")).has_value());
    EXPECT_TRUE(pixmorf::decode_image_file(write("..png")).has_value());  // last '.' is not the first character
    EXPECT_FALSE(pixmorf::decode_image_file(write("picture")).has_value());
    EXPECT_FALSE(pixmorf::decode_image_file(write(".png")).has_value());
    EXPECT_FALSE(pixmorf::decode_image_file(write("picture.")).has_value());
    EXPECT_FALSE(pixmorf::decode_image_file(write("picture.jpg")).has_value());  // content not inspected
    EXPECT_FALSE(pixmorf::decode_image_file(write("picture.avif")).has_value());
    EXPECT_FALSE(pixmorf::decode_image_file(write("folder.png/picture")).has_value());
    // A missing file gives an empty result, not a decoded picture.
    EXPECT_FALSE(pixmorf::decode_image_file((dir / "missing.png").string()).has_value());
    std::filesystem::remove_all(dir);
}

// For each layout, decode_dark_pixels with a threshold of 128 must give the same bits as the RGBA
// decode with each pixel marked dark when its red is below 128.
TEST(DecodeDarkPixels, AreThoseOfTheRgbaPictureInEveryLayout) {
    // The fixed seed gives the same samples on every run.
    std::mt19937 random(5);
    auto samples = [&](std::size_t count) {
        std::vector<std::uint8_t> out(count);
        for (std::uint8_t& s : out) s = static_cast<std::uint8_t>(random());
        return out;
    };
    const std::uint32_t w = 9;
    const std::uint32_t h = 7;
    std::string pbm = "P4\n9 7\n";
    // Nine 1-bit pixels pack into two bytes per row, so 2 * h = 14 bytes of raster follow the
    // header.
    for (std::uint8_t byte : samples(2 * h)) pbm.push_back(static_cast<char>(byte));
    std::string pgm = "P5\n9 7\n255\n";
    // With a maximum of 255, each grey pixel takes one byte: 9 * 7 = 63 bytes.
    for (std::uint8_t byte : samples(w * h)) pgm.push_back(static_cast<char>(byte));
    using test_pictures::encode_jpeg;
    using test_pictures::encode_png;
    const struct {
        InputFormat format;
        std::vector<std::uint8_t> file;
    } cases[] = {
        {InputFormat::Png, encode_png(w, h, SPNG_COLOR_TYPE_GRAYSCALE, 0, samples(w * h))},
        {InputFormat::Png, encode_png(w, h, SPNG_COLOR_TYPE_GRAYSCALE, 0, samples(2 * h), false, 1)},
        {InputFormat::Png, encode_png(w, h, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 0, samples(2 * w * h))},
        {InputFormat::Png, encode_png(w, h, SPNG_COLOR_TYPE_TRUECOLOR, 0, samples(3 * w * h))},
        {InputFormat::Png, encode_png(w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, samples(4 * w * h))},
        {InputFormat::Png, encode_png(w, h, SPNG_COLOR_TYPE_TRUECOLOR, 0, samples(6 * w * h), false, 16)},
        {InputFormat::Pnm, bytes_of(pbm)},
        {InputFormat::Pnm, bytes_of(pgm)},
        {InputFormat::Jpeg, encode_jpeg(w, h, 1, samples(w * h))},
        {InputFormat::Jpeg, encode_jpeg(w, h, 3, samples(3 * w * h))},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& [format, file] = cases[i];
        // The whole file, and cut short (where both must fail alike).
        for (std::size_t size : {file.size(), file.size() - 1, file.size() / 2}) {
            const std::span<const std::uint8_t> data(file.data(), size);
            const auto picture = pixmorf::decode_picture(format, data);
            const auto dark = pixmorf::decode_dark_pixels(format, data, 128);
            // Asserting here stops the case before dark is dereferenced while it is empty.
            ASSERT_EQ(dark.has_value(), picture.has_value()) << "case " << i << " size " << size;
            if (size == file.size()) {
                // Only the whole file is required to decode.
                ASSERT_TRUE(picture) << "case " << i;
            }
            if (!picture) continue;
            const glyph::BitRaster expected = picture->make_binary([](glyph::Color c) { return c.r < 128; });
            EXPECT_EQ(dark->width, expected.width) << "case " << i;
            EXPECT_EQ(dark->height, expected.height) << "case " << i;
            EXPECT_EQ(dark->words, expected.words) << "case " << i;
        }
    }
}

// Raw PBM rows are read straight into the bit raster: every width around
// byte and word boundaries, padding bits holding noise, rows that start
// anywhere in a word, large solid areas, headers with comments, files cut
// short and sizes past the decode limit.
TEST(DecodeDarkPixels, RawPbmReadStraightIntoBits) {
    std::mt19937 random(31);
    // Beyond the random files, these cover zero width, zero height, a header on one line, a space
    // before the data, a size too large, a tab before the data, and headers that end before or
    // inside the sizes.
    std::vector<std::string> files = {"P4\n0 5\n", "P4\n5 0\n", "P4 1 1\n", "P4\n1 1 \x80", "P4#c\n 3 #d\n2\n\xff\xff",
                                      "P4\n70000 70000\n\xff", "P4\n8 1\t\xa5", "P4", "P4\n8"};
    for (int round = 0; round < 300; ++round) {
        // Widths 1 to 130 and heights 1 to 9; for example a width of 65 needs 9 bytes per row.
        const std::size_t w = 1 + random() % 130;
        const std::size_t h = 1 + random() % 9;
        const unsigned fill = random() % 3;  // noise, all black, all white
        std::string file = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
        // (w + 7) / 8 bytes per row rounds up to whole bytes: w = 9 gives 2, w = 130 gives 17.
        for (std::size_t i = 0; i < (w + 7) / 8 * h; ++i) {
            file.push_back(static_cast<char>(fill == 0 ? random() : fill == 1 ? 0xff : 0x00));
        }
        files.push_back(file);
    }
    for (const std::string& file : files) {
        // The whole file and one byte short: for "P4" the shortened input is just "P".
        for (std::size_t size : {file.size(), file.size() - 1}) {
            // The string's characters are viewed as bytes in place, without a copy.
            const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(file.data()), size);
            const auto picture = pixmorf::decode_picture(InputFormat::Pnm, data);
            const auto dark = pixmorf::decode_dark_pixels(InputFormat::Pnm, data, 128);
            // Printing the first 12 characters names the file by its header.
            ASSERT_EQ(dark.has_value(), picture.has_value()) << file.substr(0, 12) << " size " << size;
            if (!picture) continue;
            const glyph::BitRaster expected = picture->make_binary([](glyph::Color c) { return c.r < 128; });
            ASSERT_EQ(dark->width, expected.width);
            ASSERT_EQ(dark->height, expected.height);
            ASSERT_EQ(dark->words, expected.words) << file.substr(0, 12);
        }
    }
}
