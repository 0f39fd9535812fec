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
};

struct ConversionParams {
    std::uint64_t speckle_area = 0;
    double corner_threshold_rad = 0.0;
    double splice_threshold_rad = 0.0;
    std::int32_t color_tolerance = 0;
    // Threads for the parallel phases; 0 lets the size of the work decide.
    unsigned worker_threads = 0;
    // When set, receives the points that smoothing created in the last
    // tracing run that ended (to measure them; nothing reads it back).
    std::uint64_t* smoothed_points = nullptr;
};

ConversionParams conversion_params(const Settings& settings);

}  // namespace pixmorf
