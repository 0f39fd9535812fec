#include "presets.hpp"

#include <utility>

namespace glyph {

RunSettings layered_clustering(RgbaRaster image, const LayeringChoices& choices) {
    RunSettings run;
    run.max_layer_area = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
    run.image = std::move(image);
    run.min_layer_area = choices.speckle_area;
    // A layer with at most one neighbour is a hole in that neighbour.
    run.max_hollow_neighbours = 1;
    run.merge_area_limit = NO_MERGE_AREA_LIMIT;
    run.pixels_per_step = 25600;
    run.is_same_color_a = choices.color_shift;
    run.same_color_tolerance = 1;
    run.min_layer_difference = choices.layer_difference;
    run.transparent_key = choices.transparent_key;
    // A layer difference of 0 asks for the finest layering; pixels that
    // touch only at a corner then join too.
    run.diagonal_joining = choices.layer_difference == 0;
    run.discard_keyed = choices.discard_keyed;
    return run;
}

RunSettings cutout_reclustering(RgbaRaster painted, Color transparent_key) {
    RunSettings run;
    run.max_layer_area = static_cast<std::uint64_t>(painted.width) * static_cast<std::uint64_t>(painted.height);
    run.image = std::move(painted);
    run.min_layer_area = 0;
    run.max_hollow_neighbours = 0;
    run.merge_area_limit = 64;
    run.pixels_per_step = 25600;
    run.is_same_color_a = 0;
    run.same_color_tolerance = 1;
    run.min_layer_difference = 0;
    run.transparent_key = transparent_key;
    run.diagonal_joining = false;
    run.discard_keyed = true;
    return run;
}

}  // namespace glyph
