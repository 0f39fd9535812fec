// A conversion asked to stop unwinds with Interrupted from any of its checks,
// on one thread or several, and a check that never fires changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "color_clusters/merge_decisions.hpp"
#include "converter/binary_driver.hpp"
#include "converter/color_driver.hpp"
#include "converter/convert.hpp"
#include "converter/settings.hpp"
#include "interruption.hpp"
#include "render_text.hpp"

using namespace pixmorf;
using glyph::Color;
using glyph::RgbaRaster;

namespace {

// Blocks of four colours with a transparent band: layers of every size,
// keying, and dark regions for binary mode.
RgbaRaster blocks() {
    static constexpr Color PALETTE[] = {
        {230, 30, 30, 255}, {30, 200, 40, 255}, {10, 10, 10, 255}, {250, 250, 250, 255}};
    RgbaRaster image = RgbaRaster::create(400, 300);
    for (std::size_t y = 0; y < 300; ++y) {
        for (std::size_t x = 0; x < 400; ++x) {
            const std::uint64_t block = ((x / 5) * 1000 + y / 5) * 0x9E3779B97F4A7C15u;
            image.set_pixel(x, y, y >= 100 && y < 104 ? Color{0, 0, 0, 0} : PALETTE[(block >> 32) % 4]);
        }
    }
    return image;
}

struct Case {
    const char* name;
    ColorMode color_mode;
    Hierarchy hierarchy;
    unsigned threads;
};

class Interrupting : public ::testing::TestWithParam<Case> {
protected:
    // The document text, asking `check` at every point the conversion and
    // its rendering stop at.
    static std::string convert(const Case& c, const std::function<bool()>& check) {
        Settings settings;
        settings.color_mode = c.color_mode;
        settings.hierarchy = c.hierarchy;
        settings.interruption = glyph::Interruption(check);
        Conversion conversion(settings);
        conversion.settings.threads = c.threads;
        return render_svg_to_string(*pixmorf::convert(blocks(), conversion), c.threads, {}, settings.interruption);
    }
};

TEST_P(Interrupting, StopsAtEveryCheckAndOtherwiseChangesNothing) {
    const Case& c = GetParam();
    int checks = 0;
    const std::string document = convert(c, [&] {
        ++checks;
        return false;
    });
    Settings plain;
    plain.color_mode = c.color_mode;
    plain.hierarchy = c.hierarchy;
    Conversion conversion(plain);
    conversion.settings.threads = c.threads;
    const std::string expected = render_svg_to_string(*pixmorf::convert(blocks(), conversion), c.threads);
    EXPECT_EQ(document, expected);
    ASSERT_GT(checks, 10);

    // Stopping at the first, a middle and the last check: the helper threads
    // are stopped and joined on the way out (the sanitizers see to the rest).
    // With threads, the calling thread's share of the tracing, and so the
    // count of its checks, varies from run to run: a run with fewer checks
    // than the stop ends with the same document instead.
    for (const int stop_at : {1, checks / 4, checks / 2, checks}) {
        int seen = 0;
        try {
            const std::string unstopped = convert(c, [&] { return ++seen >= stop_at; });
            EXPECT_TRUE(c.threads > 1 && seen < stop_at) << stop_at;
            EXPECT_EQ(unstopped, expected);
        } catch (const glyph::Interrupted&) {
            EXPECT_EQ(seen, stop_at);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Interrupting,
                         ::testing::Values(Case{"stacked", ColorMode::Color, Hierarchy::Stacked, 1},
                                           Case{"stacked_threads", ColorMode::Color, Hierarchy::Stacked, 2},
                                           Case{"cutout_threads", ColorMode::Color, Hierarchy::Cutout, 2},
                                           Case{"binary", ColorMode::Binary, Hierarchy::Stacked, 1},
                                           Case{"binary_threads", ColorMode::Binary, Hierarchy::Stacked, 2}),
                         [](const auto& test) { return std::string(test.param.name); });

// The clustering of a picture of a million pixels asks the interruption
// inside its long stretches of work, not only between steps: while it is
// made, within steps of the merge pass and in finish(), and stopping there
// unwinds out of the builder.
TEST(ClusterBuilderInterruption, AsksInsideLongStretchesOfWork) {
    RgbaRaster image = RgbaRaster::create(1024, 1024);
    for (std::size_t y = 0; y < 1024; ++y) {
        for (std::size_t x = 0; x < 1024; ++x) {
            const std::uint64_t block = ((x / 2) * 1000 + y / 2) * 0x9E3779B97F4A7C15u;
            image.set_pixel(x, y, Color{static_cast<std::uint8_t>((block >> 40) % 4 * 60), 90, 90, 255});
        }
    }
    int checks = 0;
    bool stop = false;
    glyph::BuilderSettings run;
    run.image = image;
    run.same_color = glyph::make_same_color(0, 1);
    run.emit_as_layer = glyph::make_emit_as_layer(0, 1024 * 1024, 0);
    run.treat_as_hole = glyph::make_treat_as_hole(0);
    run.interruption = glyph::Interruption([&] {
        ++checks;
        return stop;
    });
    glyph::ClusterBuilder builder(run);
    EXPECT_GT(checks, 0);
    int merge_checks = 0;
    for (;;) {
        const bool merging = builder.stage() == glyph::BuildStage::MergePass;
        const int before = checks;
        if (builder.step()) break;
        if (merging) merge_checks += checks - before;
    }
    EXPECT_GT(merge_checks, 0);
    const int before_finish = checks;
    const glyph::ClusterSet unstopped = std::move(builder).finish();
    EXPECT_GT(checks, before_finish);
    EXPECT_FALSE(unstopped.output_order.empty());

    glyph::ClusterBuilder stopped(run);
    while (stopped.stage() != glyph::BuildStage::MergePass) stopped.step();
    stop = true;
    EXPECT_THROW(
        {
            while (!stopped.step()) {
            }
        },
        glyph::Interrupted);
}

}  // namespace
