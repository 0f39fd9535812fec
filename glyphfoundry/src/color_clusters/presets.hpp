#pragma once
// The tunings colour mode runs the clustering with: the first clustering of
// a picture into layers, and the second one that cuts a flattened result
// into pieces that do not overlap. Each gives the builder's settings
// whole; the caller adds the interruption and any sinks.
#include <cstdint>

#include "color/color.hpp"
#include "image/format/rgba_raster.hpp"
#include "builder.hpp"

namespace glyph {

// What a caller chooses of the first clustering.
struct LayeringChoices {
    std::uint64_t speckle_area = 0;          // layers need more pixels than this
    std::int32_t color_shift = 0;            // low bits of each channel ignored when comparing pixels; below 8
    std::int32_t layer_difference = 0;       // a layer must differ from its parent by more than this
    Color transparent_key;                   // (0, 0, 0, 0): nothing keyed
    bool discard_keyed = false;
};

// The first clustering: regions of nearly one colour, small ones merged into
// their most similar neighbour, and layers emitted where a region differs
// enough from the one it merges into. Stops with "assertion failed:
// is_same_color_a < 8" for a colour shift of 8 or more, before any work.
BuilderSettings layered_clustering(RgbaRaster image, const LayeringChoices& choices);

// The second clustering of cutout mode, of the painted first result: regions
// of more than 64 pixels are emitted as they are, smaller ones merged into
// their most similar neighbour, and none becomes a layer, so that every
// shape owns its pixels alone.
BuilderSettings cutout_reclustering(RgbaRaster painted, Color transparent_key);

}  // namespace glyph
