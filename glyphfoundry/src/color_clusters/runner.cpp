/*
 * Turns the tuning values of RunSettings into the builder's settings and drives the builder to its
 * finished clusters. The make_ functions build the decision callables, each capturing its tuning
 * values by copy. prepare() moves everything into BuilderSettings and constructs a ClusterBuilder.
 * run() steps that builder until it reports done, then finishes it.
 */
#include "runner.hpp"

#include <utility>

#include "failure.hpp"

namespace glyph {

SameColor make_same_color(std::int32_t is_same_color_a, std::int32_t tolerance) {
    // Only the low three bits of the shift are kept, so a shift of -1 acts as 7.
    return {static_cast<std::uint32_t>(is_same_color_a) & 7u, tolerance};
}

ColorDifference make_color_difference() { return {}; }

MergeDecision make_emit_as_layer(std::uint64_t min_layer_area, std::uint64_t max_layer_area,
                                 std::int32_t min_layer_difference) {
    return [=](const ClusterBuilder& builder, const ColorCluster& cluster, std::span<const MergeCandidate> candidates) {
        const std::uint64_t area = cluster.size();
        // A layer needs min < area < max: with min 4 and max 100, an area of 4 or 100 is refused,
        // and 5 or 99 passes on to the difference test.
        if (min_layer_area >= area) return false;
        if (area >= max_layer_area) return false;
        if (candidates.front().difference <= min_layer_difference) return false;
        // Clusters that are all boundary (thin lines) never become layers.
        // Asked last: counting can take a pass over the cluster's rectangle.
        return min_layer_area == 0 || builder.edge_pixel_count(cluster) < area;
    };
}

MergeDecision make_treat_as_hole(std::uint64_t max_hollow_neighbours) {
    return [max_hollow_neighbours](const ClusterBuilder&, const ColorCluster&, std::span<const MergeCandidate> candidates) {
        // With a limit of 1, a cluster with zero or one candidate counts as a hole.
        return candidates.size() <= max_hollow_neighbours;
    };
}

ClusterSet ClusterRunner::run(RunSettings settings) {
    // Copied before prepare() moves the settings, since prepare() moves the interruption out of
    // them.
    const Interruption interruption = settings.interruption;
    ClusterBuilder builder = prepare(std::move(settings));
    // The check comes before every step, the first included; step() returns true once the work is
    // done.
    do {
        interruption.check();
    } while (!builder.step());
    return std::move(builder).finish();
}

ClusterBuilder ClusterRunner::prepare(RunSettings settings) {
    // Checked before anything is moved, so a stop leaves the image with the caller's settings.
    if (settings.is_same_color_a >= 8) stop("assertion failed: is_same_color_a < 8");
    BuilderSettings builder_settings;
    builder_settings.image = std::move(settings.image);
    builder_settings.transparent_key = settings.transparent_key;
    builder_settings.merge_area_limit = settings.merge_area_limit;
    builder_settings.pixels_per_step = settings.pixels_per_step;
    builder_settings.diagonal_joining = settings.diagonal_joining;
    builder_settings.discard_keyed = settings.discard_keyed;
    builder_settings.same_color = make_same_color(settings.is_same_color_a, settings.same_color_tolerance);
    builder_settings.color_difference = make_color_difference();
    builder_settings.emit_as_layer =
        make_emit_as_layer(settings.min_layer_area, settings.max_layer_area, settings.min_layer_difference);
    builder_settings.treat_as_hole = make_treat_as_hole(settings.max_hollow_neighbours);
    builder_settings.on_layer = std::move(settings.on_layer);
    builder_settings.on_record_progress = std::move(settings.on_record_progress);
    builder_settings.interruption = std::move(settings.interruption);
    return ClusterBuilder(std::move(builder_settings));
}

}  // namespace glyph
