#pragma once
// The settings of one conversion and the parameters derived from them.
#include <cstdint>
#include <optional>

#include "clusters/trace.hpp"
#include "converter/pixel_limit.hpp"
#include "interruption.hpp"
#include "path/paths.hpp"

namespace pixmorf {

using glyph::PathMode;

enum class ColorMode : std::uint8_t { Color, Binary };
enum class Hierarchy : std::uint8_t { Stacked, Cutout };
// How colour mode segments the picture: the layered clustering, exact to
// its definition, or the palette of colour and alpha that draws the
// picture more faithfully in fewer bytes (color_pipeline/fidelity_color.hpp).
enum class Algorithm : std::uint8_t { Exact, Fidelity };

// Additions to the document text for viewers; both off give the plain text.
struct RenderOptions {
    // viewBox="0 0 W H" on the root element, so that viewers can scale the drawing.
    bool view_box = false;
    // fill-opacity on every shape whose colour is not opaque.
    bool opacity = false;
};

struct Settings {
    ColorMode color_mode = ColorMode::Color;
    Hierarchy hierarchy = Hierarchy::Stacked;
    Algorithm algorithm = Algorithm::Exact;
    PathMode path_mode = PathMode::Spline;
    std::uint64_t filter_speckle = 4;
    std::int32_t color_precision = 6;
    std::int32_t layer_difference = 16;
    std::int32_t corner_threshold = 60;  // degrees
    double length_threshold = 4.0;
    std::uint64_t max_iterations = 10;
    std::int32_t splice_threshold = 45;  // degrees
    std::optional<std::uint32_t> path_precision;
    RenderOptions render;
    // Encoded pictures of more pixels are refused before they are decoded.
    PixelLimit pixel_limit;
    // Asked between the steps of the work, on the calling thread only.
    glyph::Interruption interruption;
    // Threads for every parallel phase; 0 lets the size of each phase's work
    // decide (see concurrency/thread_plan.hpp).
    unsigned threads = 0;
};

struct ConversionParams {
    std::uint64_t speckle_area = 0;
    double corner_threshold_rad = 0.0;
    double splice_threshold_rad = 0.0;
    std::int32_t color_tolerance = 0;
};

ConversionParams conversion_params(const Settings& settings);

}  // namespace pixmorf
