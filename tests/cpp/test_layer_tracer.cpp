// The layer tracer of the stacked conversion: whichever thread traces a
// layer, the worker or (past the queue limit) the building thread, the
// traced shapes are those of tracing each layer alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "converter/concurrency/layer_tracer.hpp"
#include "converter/conversion.hpp"
#include "converter/settings.hpp"
#include "failure.hpp"

using namespace pixmorf;

namespace {

constexpr std::uint32_t WIDTH = 96;
constexpr std::uint32_t LAYERS = 60;

// Layer k: a rectangle of its own in a 12 x 5 grid of 8 x 8 cells, of a
// size and colour that vary with k.
glyph::EmittedLayer layer(std::uint32_t k) {
    glyph::EmittedLayer emitted;
    emitted.index = 3 * k + 1;
    glyph::ColorCluster& cluster = emitted.cluster;
    const std::int32_t left = static_cast<std::int32_t>(k % 12 * 8);
    const std::int32_t top = static_cast<std::int32_t>(k / 12 * 8);
    const std::int32_t width = 1 + static_cast<std::int32_t>(k % 7);
    const std::int32_t height = 1 + static_cast<std::int32_t>(k % 5);
    const glyph::Color color{static_cast<std::uint8_t>(4 * k), 100, static_cast<std::uint8_t>(255 - k), 255};
    for (std::int32_t y = top; y < top + height; ++y) {
        for (std::int32_t x = left; x < left + width; ++x) {
            cluster.add_pixel(static_cast<std::uint32_t>(y) * WIDTH + static_cast<std::uint32_t>(x), color, x, y);
        }
    }
    cluster.remainder = cluster.sum;
    return emitted;
}

}  // namespace

TEST(LayerTracer, SameShapesWhicheverThreadTraces) {
    Settings settings;
    const Conversion conversion(settings);
    const TracingRun run(conversion, WIDTH * 40);
    // 0: every layer past the first is traced on the building thread as it
    // arrives; a huge limit: the worker and drain() trace them all.
    for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{1} << 40}) {
        LayerTracer tracer(run.params(), WIDTH, limit, {});
        const glyph::LayerSink sink = tracer.sink();
        for (std::uint32_t k = 0; k < LAYERS; ++k) sink(layer(k));
        const std::optional<std::vector<TracedShape>> traced = tracer.drain();
        ASSERT_TRUE(traced.has_value()) << limit;
        ASSERT_EQ(traced->size(), LAYERS) << limit;
        for (std::uint32_t k = 0; k < LAYERS; ++k) {
            const glyph::EmittedLayer alone = layer(k);
            const TracedShape& shape = (*traced)[k];
            EXPECT_EQ(shape.index, alone.index) << limit;
            EXPECT_EQ(shape.color, alone.cluster.remainder_color()) << limit;
            EXPECT_EQ(std::get<glyph::CompoundPath>(shape.shape).to_path_data(true, {0, 0}, std::nullopt),
                      alone.cluster.to_shape_path(WIDTH, false, run.params()).to_path_data(true, {0, 0}, std::nullopt))
                << limit << " layer " << k;
        }
    }
}

TEST(LayerTracer, BuildingThreadTracingAsksTheInterruption) {
    Settings settings;
    const Conversion conversion(settings);
    const TracingRun run(conversion, WIDTH * 40);
    const glyph::Interruption stop([] { return true; });
    LayerTracer tracer(run.params(), WIDTH, 0, stop);
    const glyph::LayerSink sink = tracer.sink();
    // The first layer is over the limit of 0 pixels at once: the building
    // thread takes it (unless the worker was quicker) or the next one.
    EXPECT_THROW(
        {
            for (std::uint32_t k = 0; k < LAYERS; ++k) sink(layer(k));
        },
        glyph::Interrupted);
}

// Asked to format, the tracer hands over each layer's path data packed, the
// text that formatting the traced path gives; a path that does not format
// (here: a precision out of range) stays a path, for the rendering to stop at.
TEST(LayerTracer, FormatsAndPacksThePathData) {
    for (const std::optional<std::uint32_t> precision : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{3u},
                                                         std::optional<std::uint32_t>{65536u}}) {
        Settings settings;
        const Conversion conversion(settings);
        const TracingRun run(conversion, WIDTH * 40);
        LayerTracer tracer(run.params(), WIDTH, 0, {}, PathTextFormat{precision});
        const glyph::LayerSink sink = tracer.sink();
        for (std::uint32_t k = 0; k < LAYERS; ++k) sink(layer(k));
        const std::optional<std::vector<TracedShape>> traced = tracer.drain();
        ASSERT_TRUE(traced.has_value());
        ASSERT_EQ(traced->size(), LAYERS);
        TextUnpacker unpacker;
        std::uint32_t unformatted = 0;
        for (std::uint32_t k = 0; k < LAYERS; ++k) {
            const glyph::CompoundPath alone = layer(k).cluster.to_shape_path(WIDTH, false, run.params());
            const TracedShape& shape = (*traced)[k];
            std::optional<PathData> expected;
            try {
                expected = PathTextFormat{precision}.format(alone);
            } catch (const glyph::InternalFailure&) {
            }
            if (!expected) {
                ++unformatted;
                ASSERT_TRUE(std::holds_alternative<glyph::CompoundPath>(shape.shape)) << k;
                EXPECT_EQ(std::get<glyph::CompoundPath>(shape.shape).to_path_data(true, {0, 0}, std::nullopt),
                          alone.to_path_data(true, {0, 0}, std::nullopt))
                    << k;
                continue;
            }
            const auto* formatted = std::get_if<PackedPathData>(&shape.shape);
            ASSERT_NE(formatted, nullptr) << k;
            EXPECT_EQ(unpacker.unpack(formatted->data), expected->first) << k;
            EXPECT_EQ(formatted->translation, expected->second) << k;
        }
        EXPECT_EQ(unformatted > 0, precision == 65536u);
    }
}
