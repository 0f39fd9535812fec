#pragma once
// The decision callables of the clustering, built from the tuning values
// they capture: which pixels join one cluster, how different two clusters
// are, and which merged clusters become layers or holes.
#include <cstdint>

#include "builder.hpp"

namespace glyph {

// Stops with "assertion failed: is_same_color_a < 8" when the shift is 8 or
// more; negative shifts act through their low three bits.
SameColor make_same_color(std::int32_t is_same_color_a, std::int32_t tolerance);
ColorDifference make_color_difference();
MergeDecision make_emit_as_layer(std::uint64_t min_layer_area, std::uint64_t max_layer_area,
                                 std::int32_t min_layer_difference);
MergeDecision make_treat_as_hole(std::uint64_t max_hollow_neighbours);

}  // namespace glyph
