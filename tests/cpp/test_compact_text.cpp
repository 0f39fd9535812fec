// Compact path text: relative commands between rounded points, letters only
// where they change, separators only where numbers would run together.
#include <gtest/gtest.h>

#include <string>

#include "path/compact_text.hpp"

using namespace glyph;

namespace {

// Starts from an empty string, so the text compared is everything written for one path and nothing
// else.
std::string text_of(CompoundPath path, std::uint32_t decimals) {
    std::string out;
    append_compact_path_data(out, path, decimals);
    return out;
}

}  // namespace

// Each case gives a path, a decimal count and the exact text expected, and its name states the
// rule it checks. For the first square, (1, 2) to (4, 2) changes only x, so the step is written
// h3, then v3 and h-3, and the final return to (1, 2) becomes z.
TEST(CompactText, WritesOutlinesInFewBytes) {
    struct Case {
        const char* name;
        CompoundPath path;
        std::uint32_t decimals;
        const char* text;
    };
    const Case cases[] = {
        {"square on pixel corners, closing point left to z",
         {{PixelPath{{{1, 2}, {4, 2}, {4, 5}, {1, 5}, {1, 2}}}}}, 0, "m1 2h3v3h-3z"},
        {"second outline moves from where the first closed",
         {{PixelPath{{{1, 2}, {4, 2}, {4, 5}, {1, 2}}}, PixelPath{{{6, 2}, {7, 2}, {7, 3}, {6, 2}}}}}, 0,
         "m1 2h3v3zm5 0h1v1z"},
        {"fractions drop their zero and need no separator after a fraction",
         {{FloatPath{{{0.5, 0.25}, {1.5, 0.25}, {0.75, 2.0}, {0.5, 0.25}}}}}, 2, "m.5.25h1l-.75 1.75z"},
        {"rounding is to the decimals asked, and steps are between rounded points",
         {{FloatPath{{{0.04, 0.0}, {1.06, 0.0}, {1.06, 1.04}, {0.04, 0.0}}}}}, 1, "m0 0h1.1v1z"},
        {"a flat cubic is its chord; a bent one stays a curve",
         {{Spline{{{0, 0}, {1, 0.05}, {2, -0.05}, {3, 0}, {3, 1}, {1, 3}, {0, 0}}}}}, 1, "m0 0h3c0 1-2 3-3 0z"},
        {"an outline without area is left out", {{PixelPath{{{1, 1}, {3, 1}, {1, 1}}}}}, 0, ""},
    };
    // The case name is streamed into the failure message, so a mismatch names the rule that broke.
    for (const Case& c : cases) EXPECT_EQ(text_of(c.path, c.decimals), c.text) << c.name;
}
