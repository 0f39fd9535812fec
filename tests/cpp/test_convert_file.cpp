/*
 * Tests writing an SVG document to a file and converting an image file into one. The fixture makes
 * a fresh temporary directory per test with mkdtemp and removes it afterwards, and existing_file
 * plants a file holding OLD_CONTENT so a test can check whether a failure left the output
 * untouched. The cases cover rendering stops that must come before the file is opened, output
 * paths that cannot be created, a device that refuses every write, file permissions under a fixed
 * umask, unreadable input, and pictures that have a zero side.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "converter/convert.hpp"
#include "converter/convert_file.hpp"
#include "failure.hpp"
#include "render_text.hpp"

using namespace pixmorf;
using glyph::PointF;
using glyph::PointI;

namespace {

// Marker text: finding it unchanged after a failed write shows the file was neither truncated nor
// rewritten.
const std::string OLD_CONTENT = "existing content\n";

class ConvertFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a mutable string,
        // and it becomes the directory only after the call succeeds. A failed ASSERT here ends the
        // test before the body runs.
        std::string pattern = (std::filesystem::temp_directory_path() / "pixmorf-convert-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory = pattern;
    }
    // remove_all takes away everything a test left behind, including the device node made by the
    // write-failure test.
    void TearDown() override { std::filesystem::remove_all(directory); }

    // Each call rewrites existing.svg with OLD_CONTENT, so a loop can plant a fresh file for every
    // case at the same path.
    std::string existing_file() const {
        const std::string path = (directory / "existing.svg").string();
        std::ofstream(path, std::ios::binary) << OLD_CONTENT;
        return path;
    }

    std::filesystem::path directory;
};

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, because the
// iterator over a failed stream is at its end at once.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a 4 by 3 document with one shape of colour {1, 2, 3, 255}, whose last sub-path is the one
// under test, rendered at the given precision.
SvgDocument document_with(glyph::SubPath path, std::optional<std::uint32_t> precision) {
    SvgDocument document(4, 3, {precision});
    glyph::CompoundPath compound;
    // A shape's first sub-path gives its origin, so an empty one goes second.
    const bool empty = std::visit([](const auto& p) { return p.points.empty(); }, path);
    // The placeholder is a pixel path, and the pixel-path case shows such a path brings no stop of
    // its own, even at too high a precision.
    if (empty) compound.append(glyph::PixelPath{{{1, 2}, {1, 2}}});
    compound.append(std::move(path));
    document.add_path(std::move(compound), glyph::Color{1, 2, 3, 255});
    return document;
}

// Points step by 0.5 in x at y 1.25, so their coordinates have fractions, and count alone decides
// the spline's length.
glyph::Spline spline_of(std::size_t count) {
    glyph::Spline spline;
    for (std::size_t i = 0; i < count; ++i) spline.points.push_back({0.5 * static_cast<double>(i), 1.25});
    return spline;
}

// The failure's text, or nothing on success.
std::string failure_text(const Status& status) { return status ? "" : status.failure().text; }

// Returns the message of an InternalFailure thrown while writing, or an empty string when the call
// returns. A failure returned in the Status is not looked at here.
std::string stop_message(const SvgDocument& document, const std::string& path) {
    try {
        (void)write_svg_file(document, path);
    } catch (const glyph::InternalFailure& failure) {
        return failure.message;
    }
    return "";
}

}  // namespace

// Documents that rendering would stop on stop before the existing file is
// truncated; documents it can write are not stopped.
TEST_F(ConvertFileTest, RenderingStopsComeBeforeTheFileIsTouched) {
    // One above the highest precision allowed, used to make formatting a point stop.
    constexpr std::uint32_t TOO_PRECISE = glyph::MAX_PATH_PRECISION + 1;
    struct Case {
        const char* name;
        glyph::SubPath path;
        std::optional<std::uint32_t> precision;
        std::string stop;
    };
    const Case cases[] = {
        {"spline of 4 points", spline_of(4), TOO_PRECISE, "Formatting argument out of range"},
        {"float path with points", glyph::FloatPath{{{1.0, 2.0}}}, TOO_PRECISE, "Formatting argument out of range"},
        {"spline of 5 points", spline_of(5), std::nullopt, "Invalid spline! Length must be 1+3n."},
        {"spline of 5 points, precision", spline_of(5), TOO_PRECISE, "Invalid spline! Length must be 1+3n."},
        {"spline of 3 points", spline_of(3), TOO_PRECISE, ""},
        {"empty float path", glyph::FloatPath{}, TOO_PRECISE, ""},
        {"pixel path", glyph::PixelPath{{{1, 2}, {3, 2}, {1, 2}}}, TOO_PRECISE, ""},
        {"spline at the highest precision", spline_of(4), glyph::MAX_PATH_PRECISION, ""},
    };
    // Each case plants a fresh file. When a stop is expected the file must still hold OLD_CONTENT.
    // Otherwise it must hold exactly the text render_svg_to_string gives for an equal document,
    // which shows nothing else was written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = existing_file();
        EXPECT_EQ(stop_message(document_with(c.path, c.precision), path), c.stop);
        if (!c.stop.empty()) {
            EXPECT_EQ(read_file(path), OLD_CONTENT);
        } else {
            EXPECT_EQ(read_file(path), render_svg_to_string(document_with(c.path, c.precision)));
        }
    }
}

// Three paths that cannot be opened: one inside a missing directory, one with an embedded NUL
// byte, and the empty string. Each must give the same failure text, and the directory must stay
// empty, so no partial file is left behind.
TEST_F(ConvertFileTest, OutputThatCannotBeCreated) {
    const SvgDocument document(1, 1, {});
    for (const std::string& path : {(directory / "missing" / "out.svg").string(),
                                    (directory / "out.svg").string() + std::string(1, '\0') + "x", std::string()}) {
        EXPECT_EQ(failure_text(write_svg_file(document, path)), "Cannot create output file.");
    }
    EXPECT_TRUE(std::filesystem::is_empty(directory));
}

TEST_F(ConvertFileTest, WriteFailureIsAnInternalFailureWithTheSystemError) {
    // A device of its own that refuses every write, as /dev/full does.
    const std::string full = (directory / "full").string();
    // Making a character device needs privileges, so without them the test is skipped rather than
    // failed.
    if (::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) GTEST_SKIP() << "making a device node needs root";
    try {
        (void)write_svg_file(SvgDocument(1, 1, {}), full);
        FAIL() << "the write did not fail";
    } catch (const WriteFailed& failure) {
        // rfind starting at position 0 checks only that the message begins with this prefix. The
        // rest is system-provided text.
        EXPECT_EQ(failure.message.rfind("failed to write file.: ", 0), 0u) << failure.message;
        // system_error carries the errno value of the failed write. ENOSPC is what this device
        // reports.
        EXPECT_EQ(failure.system_error, ENOSPC);
    }
    struct stat status {};
    ASSERT_EQ(::stat(full.c_str(), &status), 0);
    // The path is still a character device after the failure, so the writer wrote into the
    // existing node rather than replacing it with a new file.
    EXPECT_TRUE(S_ISCHR(status.st_mode));  // written, not replaced
}

// Writing over an existing file must replace OLD_CONTENT completely, with no old bytes left after
// the new text.
TEST_F(ConvertFileTest, DocumentReplacesOldContentWithCreationMode) {
    const std::string path = existing_file();
    const SvgDocument document(3, 2, {});
    EXPECT_TRUE(write_svg_file(document, path));
    EXPECT_EQ(read_file(path), render_svg_to_string(document));

    // A fixed umask makes the permissions of the new file predictable. The old mask is restored
    // before the check, so later tests see the process mask they started with.
    const mode_t old_mask = ::umask(022);
    const std::string fresh = (directory / "fresh.svg").string();
    EXPECT_TRUE(write_svg_file(document, fresh));
    ::umask(old_mask);
    EXPECT_EQ(std::filesystem::status(fresh).permissions(), std::filesystem::perms(0644));
}

// A missing file, a file that starts with the PNG signature and then holds junk, and a name with
// an embedded NUL all give the same failure text. The output keeps OLD_CONTENT, because conversion
// fails before the output is opened.
TEST_F(ConvertFileTest, UnreadableInputLeavesTheOutputUntouched) {
    const std::string output = existing_file();
    const std::string garbage = (directory / "garbage.png").string();
    std::ofstream(garbage, std::ios::binary) << "\x89PNG\r\n\x1a\n broken";
    for (const std::string& input :
         {(directory / "missing.png").string(), garbage, garbage + std::string(1, '\0') + ".png"}) {
        EXPECT_EQ(failure_text(convert_file(input, output, Conversion(Settings{}))),
                  "No image file found at specified input path");
    }
    EXPECT_EQ(read_file(output), OLD_CONTENT);
}

// A zero side with a huge other side: no pixels, nothing to iterate.
TEST(ConvertPicture, PictureWithoutPixelsIsAnEmptyDocument) {
    // path_precision 7 checks that the settings still reach the document when there is nothing to
    // trace.
    for (const auto& [width, height] : {std::pair<std::size_t, std::size_t>{0, SIZE_MAX}, {SIZE_MAX, 0}, {0, 0}}) {
        glyph::RgbaRaster image;
        image.width = width;
        image.height = height;
        Settings settings;
        settings.path_precision = 7;
        const Result<SvgDocument> outcome = convert(std::move(image), Conversion(settings));
        ASSERT_TRUE(outcome);
        const SvgDocument& document = *outcome;
        EXPECT_EQ(document.width, width);
        EXPECT_EQ(document.height, height);
        EXPECT_EQ(document.path_text.precision, 7u);
        EXPECT_TRUE(document.paths.empty());
    }
}
