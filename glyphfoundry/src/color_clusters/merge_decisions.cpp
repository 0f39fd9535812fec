/*
 * Builds the clustering's decision callables, each capturing its tuning values by copy.
 */
#include "merge_decisions.hpp"

#include "failure.hpp"

namespace glyph {

SameColor make_same_color(std::int32_t is_same_color_a, std::int32_t tolerance) {
    // Past the stop, the mask keeps the low three bits, so -1 gives 7.
    if (is_same_color_a >= 8) stop("assertion failed: is_same_color_a < 8");
    return {static_cast<std::uint32_t>(is_same_color_a) & 7u, tolerance};
}

ColorDifference make_color_difference() { return {}; }

MergeDecision make_emit_as_layer(std::uint64_t min_layer_area, std::uint64_t max_layer_area,
                                 std::int32_t min_layer_difference) {
    return [=](const ClusterBuilder& builder, const ColorCluster& cluster, std::span<const MergeCandidate> candidates) {
        const std::uint64_t area = cluster.size();
        // Both bounds are exclusive: with min 10 and max 100, only areas 11 to 99 pass.
        if (min_layer_area >= area) return false;
        if (area >= max_layer_area) return false;
        // The first candidate is the least different one once sorted.
        if (candidates.front().difference <= min_layer_difference) return false;
        // Clusters that are all boundary (thin lines) never become layers.
        // Asked last: counting can take a pass over the cluster's rectangle.
        return min_layer_area == 0 || builder.edge_pixel_count(cluster) < area;
    };
}

MergeDecision make_treat_as_hole(std::uint64_t max_hollow_neighbours) {
    return [max_hollow_neighbours](const ClusterBuilder&, const ColorCluster&, std::span<const MergeCandidate> candidates) {
        // With a limit of 2, a cluster with two neighbours is a hole.
        return candidates.size() <= max_hollow_neighbours;
    };
}

}  // namespace glyph
