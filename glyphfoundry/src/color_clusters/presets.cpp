#include "presets.hpp"

#include <utility>

#include "merge_decisions.hpp"

namespace glyph {

namespace {

std::uint64_t area_of(const RgbaRaster& image) {
    return static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
}

}  // namespace

BuilderSettings layered_clustering(RgbaRaster image, const LayeringChoices& choices) {
    BuilderSettings run;
    // First: a shift of 8 or more stops here, before any work.
    run.same_color = make_same_color(choices.color_shift, 1);
    run.color_difference = make_color_difference();
    // A layer is smaller than the picture, larger than a speckle.
    run.emit_as_layer = make_emit_as_layer(choices.speckle_area, area_of(image), choices.layer_difference);
    // A layer with at most one neighbour is a hole in that neighbour.
    run.treat_as_hole = make_treat_as_hole(1);
    run.image = std::move(image);
    run.transparent_key = choices.transparent_key;
    run.merge_area_limit = NO_MERGE_AREA_LIMIT;
    run.pixels_per_step = 25600;
    // A layer difference of 0 asks for the finest layering; pixels that
    // touch only at a corner then join too.
    run.diagonal_joining = choices.layer_difference == 0;
    run.discard_keyed = choices.discard_keyed;
    return run;
}

BuilderSettings cutout_reclustering(RgbaRaster painted, Color transparent_key) {
    BuilderSettings run;
    run.same_color = make_same_color(0, 1);
    run.color_difference = make_color_difference();
    run.emit_as_layer = make_emit_as_layer(0, area_of(painted), 0);
    run.treat_as_hole = make_treat_as_hole(0);
    run.image = std::move(painted);
    run.transparent_key = transparent_key;
    run.merge_area_limit = 64;
    run.pixels_per_step = 25600;
    run.diagonal_joining = false;
    run.discard_keyed = true;
    return run;
}

}  // namespace glyph
