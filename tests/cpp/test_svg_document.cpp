#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "converter/packed_text.hpp"
#include "converter/svg_document.hpp"
#include "failure.hpp"
#include "render_text.hpp"

using namespace pixmorf;
using glyph::Color;
using glyph::CompoundPath;
using glyph::PixelPath;
using glyph::Spline;

namespace {

const std::string HEADER =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- Generator: glyphfoundry Pixmorf 0.6.12 -->\n";
const std::string FOOTER = "</svg>\n";

std::string root(const char* width, const char* height) {
    return std::string("<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"") + width +
           "\" height=\"" + height + "\">\n";
}

CompoundPath compound(glyph::SubPath path) {
    CompoundPath shape;
    shape.append(std::move(path));
    return shape;
}

const PixelPath RECTANGLE{{{10, 20}, {13, 20}, {13, 22}, {10, 22}, {10, 20}}};

}  // namespace

TEST(RenderSvg, EmptyDocument) {
    EXPECT_EQ(render_svg_to_string(SvgDocument(0, 0, {})), HEADER + root("0", "0") + FOOTER);
    EXPECT_EQ(render_svg_to_string(SvgDocument(3, 2, {5u})), HEADER + root("3", "2") + FOOTER);
    EXPECT_EQ(render_svg_to_string(SvgDocument(UINT64_MAX, 1, {})),
              HEADER + root("18446744073709551615", "1") + FOOTER);
}

TEST(RenderSvg, ShapeLines) {
    SvgDocument document(40, 30, {0u});
    document.add_path(compound(RECTANGLE), Color{255, 0, 128, 7});
    document.add_path(compound(Spline{{{2.5, 0.1}, {3.5, 0.1}, {4.5, 1.1}, {2.5, 0.1}}}), Color{0, 0, 0, 255});
    document.add_path(CompoundPath{}, Color{10, 11, 12, 0});
    EXPECT_EQ(render_svg_to_string(document),
              HEADER + root("40", "30") +
                  "\t<path d=\"M0,0 L3,0 L3,2 L0,2 Z \" fill=\"#FF0080\" transform=\"translate(10,20)\"/>\n"
                  "\t<path d=\"M0 0 C1 0 2 1 0 0 Z \" fill=\"#000000\" transform=\"translate(2.5,0.1)\"/>\n"
                  "\t<path d=\"\" fill=\"#0A0B0C\" transform=\"translate(0,0)\"/>\n" +
                  FOOTER);
}

TEST(RenderSvg, StreamsPiecesAndStopsOnBadPrecision) {
    // Pixel outlines ignore the precision, so an out-of-range one is harmless.
    SvgDocument pixels(20, 30, {65536u});
    pixels.add_path(compound(RECTANGLE), Color{});
    std::vector<std::string> pieces;
    render_svg(pixels, [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
    std::string joined;
    for (const auto& piece : pieces) joined += piece;
    EXPECT_GT(pieces.size(), 4u);
    EXPECT_EQ(joined, render_svg_to_string(pixels));
    EXPECT_EQ(pieces.back(), FOOTER);

    SvgDocument splines(20, 30, {65536u});
    splines.add_path(compound(Spline{{{0, 0}, {1, 0}, {2, 1}, {2, 2}}}), Color{});
    try {
        render_svg_to_string(splines);
        ADD_FAILURE() << "no stop";
    } catch (const glyph::InternalFailure& failure) {
        EXPECT_EQ(failure.message, "Formatting argument out of range");
    }
}

TEST(RenderSvg, ViewBoxAndOpacityWhenAsked) {
    SvgDocument document(40, 30, {0u});
    document.add_path(compound(RECTANGLE), Color{255, 0, 128, 128});
    document.add_path(compound(RECTANGLE), Color{1, 2, 3, 255});
    const std::string translucent = "\t<path d=\"M0,0 L3,0 L3,2 L0,2 Z \" fill=\"#FF0080\"";
    const std::string opaque = "\t<path d=\"M0,0 L3,0 L3,2 L0,2 Z \" fill=\"#010203\"";
    const std::string tail = " transform=\"translate(10,20)\"/>\n";
    EXPECT_EQ(render_svg_to_string(document, 0, {.view_box = true, .opacity = true}),
              HEADER +
                  "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\" "
                  "viewBox=\"0 0 40 30\">\n" +
                  translucent + " fill-opacity=\"0.5\"" + tail + opaque + tail + FOOTER);
    EXPECT_EQ(render_svg_to_string(document, 0, {}), render_svg_to_string(document));
}

TEST(RenderSvg, OpacityTextIsShortAndReadsBack) {
    EXPECT_EQ(opacity_text(0), "0");
    EXPECT_EQ(opacity_text(255), "1");
    EXPECT_EQ(opacity_text(128), "0.5");
    EXPECT_EQ(opacity_text(51), "0.2");
    EXPECT_EQ(opacity_text(1), "0.004");
    EXPECT_EQ(opacity_text(254), "0.996");
    for (int alpha = 0; alpha <= 255; ++alpha) {
        const std::string text = opacity_text(static_cast<std::uint8_t>(alpha));
        EXPECT_LE(text.size(), 5u) << alpha;
        EXPECT_EQ(std::lround(std::stod(text) * 255.0), alpha) << text;
    }
}

TEST(ChunkedText, KeepsTextAcrossBlocksAndReleasesIt) {
    // Pieces of a length that does not divide the block size, so that
    // pieces are split across blocks.
    const std::size_t piece_length = 1000;
    std::string expected;
    ChunkedText text;
    for (int i = 0; expected.size() < 2 * ChunkedText::CHUNK_BYTES + 1; ++i) {
        const std::string piece(piece_length, static_cast<char>('a' + i % 26));
        text.append(piece);
        expected += piece;
    }
    text.append("");
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text.is_ascii());
    std::string drained;
    std::size_t blocks = 0;
    text.drain([&](std::string_view block) {
        EXPECT_LE(block.size(), ChunkedText::CHUNK_BYTES);
        drained.append(block);
        ++blocks;
    });
    EXPECT_EQ(blocks, 3u);
    EXPECT_TRUE(drained == expected);
    EXPECT_EQ(text.size(), 0u);
    text.drain([](std::string_view) { ADD_FAILURE() << "a drained text has no blocks"; });

    ChunkedText accented;
    accented.append("caf\xc3\xa9");
    EXPECT_FALSE(accented.is_ascii());
}

// Texts of every kind come back as they were: empty, short, long and
// repetitive (which packs), long and random (which does not), and texts
// larger than a block; read while their block is open, after the packer is
// sealed, after it is gone, and in the reverse of their order, as a document
// reads them.
TEST(PackedText, GivesBackTheText) {
    std::string repetitive;
    for (int i = 0; repetitive.size() < 100000; ++i) repetitive += std::to_string(i % 977) + ".25 ";
    std::string random(5000, '\0');
    unsigned state = 12345;
    for (char& c : random) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 23);
    std::vector<std::string> texts;
    for (int i = 0; i < 400; ++i) {
        texts.push_back(std::to_string(i));
        texts.back().append(" 0 C1 0 2 1 0 0 Z ");
        if (i % 50 == 0) texts.push_back(std::string());
        if (i % 60 == 0) texts.push_back(random);
        if (i % 90 == 0) texts.push_back(repetitive.substr(0, 20000 + 1000 * i));
    }
    texts.push_back(repetitive + repetitive + repetitive);

    // Two packers taking turns, as the tracing threads do.
    std::vector<PackedText> packed;
    TextUnpacker unpacker;
    {
        TextPacker packers[2];
        for (const std::string& text : texts) {
            packed.push_back(packers[packed.size() % 2].pack(text));
            EXPECT_EQ(unpacker.unpack(packed.back()), text) << "open " << packed.size();
        }
        packers[0].seal();
        packers[1].seal();
        for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(unpacker.unpack(packed[i]), texts[i]) << i;
        EXPECT_EQ(packed.back().size(), texts.back().size());
        packed.push_back(packers[0].pack(random));  // in a block sealed as the packer goes
        texts.push_back(random);
    }
    for (std::size_t i = texts.size(); i-- > 0;) {
        EXPECT_EQ(unpacker.unpack(packed[i]), texts[i]) << i;
        packed[i] = PackedText{};
    }
}

// A document whose path data was partly formatted ahead and held packed
// renders the text of the same document built from paths, on one thread or
// several, and when it is given up as it renders.
TEST(RenderSvg, ShapesFormattedAheadGiveTheSameText) {
    std::vector<CompoundPath> shapes;
    for (int k = 0; k < 300; ++k) {
        std::vector<glyph::PointF> points;
        for (int i = 0; i < 1 + 3 * (k % 40); ++i) points.push_back({k + i * 0.375, (k * i) % 17 + 0.1 * i});
        shapes.push_back(compound(Spline{points}));
        shapes.push_back(compound(RECTANGLE));
    }
    auto build = [&](bool ahead) {
        SvgDocument document(400, 300, {});
        TextPacker packer;
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            const Color color{static_cast<std::uint8_t>(i), 7, 9, 255};
            if (ahead && i % 3 != 0) {
                const PathData data = document.path_text.format(shapes[i]);
                document.add_formatted({packer.pack(data.first), data.second}, color);
            } else {
                document.add_path(shapes[i], color);
            }
        }
        return document;
    };
    const std::string expected = render_svg_to_string(build(false), 1);
    for (const unsigned threads : {1u, 2u}) {
        EXPECT_EQ(render_svg_to_string(build(true), threads), expected) << threads;
        std::string drained;
        render_svg_to_chunks(build(true), threads).drain([&](std::string_view piece) { drained += piece; });
        EXPECT_EQ(drained, expected) << threads;
    }
    // Written in parts on two threads, a document stops at the calling
    // thread's first check; should the other thread have taken every part,
    // nothing is asked and the text is whole.
    int checks = 0;
    const glyph::Interruption stop_at_once([&checks] { return ++checks >= 1; });
    try {
        std::string drained;
        render_svg_to_chunks(build(true), 2, {}, stop_at_once).drain([&](std::string_view piece) { drained += piece; });
        EXPECT_EQ(checks, 0);
        EXPECT_EQ(drained, expected);
    } catch (const glyph::Interrupted&) {
        EXPECT_EQ(checks, 1);
    }
}
