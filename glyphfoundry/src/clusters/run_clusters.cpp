/*
 * Finds the 4-connected components of a one-bit raster as run masks. label_runs gives each maximal
 * run a piece, checking the interruption every 32 rows; pieces are then resolved to their
 * union-find roots and ordered by slot, and each root becomes one RunCluster. Rects are grown from
 * run ends, and masks are filled from the runs, shifted to each rect's top-left corner.
 */
#include "run_clusters.hpp"

#include <algorithm>

#include "run_labels.hpp"
#include "set_bits.hpp"
#include "trace.hpp"

namespace glyph {

std::vector<RunCluster> find_run_clusters(const BitRaster& image, const Interruption& interruption) {
    std::vector<RunCluster> clusters;
    if (image.has_no_pixels()) return clusters;
    RunLabels labels;
    constexpr std::size_t ROWS_BETWEEN_CHECKS = 32;
    std::vector<LabelledRun> runs = label_runs(
        image.height,
        [&](std::size_t y, auto&& visit) {
            if (y % ROWS_BETWEEN_CHECKS == 0) interruption.check();
            const std::size_t row = y * image.width;
            for_each_set_run(image, row, row + image.width, [&](std::size_t begin, std::size_t end) {
                visit(static_cast<std::uint32_t>(begin - row), static_cast<std::uint32_t>(end - row));
            });
        },
        labels);

    // The surviving pieces, in slot order.
    constexpr std::uint32_t NONE = ~std::uint32_t{0};
    // Holds NONE for a root not seen yet; 0 marks a seen root until it is replaced by that root's
    // cluster position.
    std::vector<std::uint32_t> index(labels.piece_count(), NONE);
    std::vector<std::uint32_t> roots;
    for (LabelledRun& run : runs) {
        // Each run's piece is replaced by its root here, so the later loops can index by the root
        // directly.
        run.piece = labels.find(run.piece);
        if (index[run.piece] == NONE) {
            index[run.piece] = 0;
            roots.push_back(run.piece);
        }
    }
    // Slot order is find_clusters' order: roots with slots 2 and 0 become clusters 0 (slot 0) and
    // 1 (slot 2).
    std::sort(roots.begin(), roots.end(),
              [&](std::uint32_t a, std::uint32_t b) { return labels.slot(a) < labels.slot(b); });
    clusters.resize(roots.size());
    for (std::size_t c = 0; c < roots.size(); ++c) {
        index[roots[c]] = static_cast<std::uint32_t>(c);
        clusters[c].size = labels.size(roots[c]);
    }
    for (const LabelledRun& run : runs) {
        Rect& rect = clusters[index[run.piece]].rect;
        // A run lies in one row, so its first and last pixels are enough to cover it.
        rect.include_pixel(static_cast<std::int32_t>(run.begin), static_cast<std::int32_t>(run.row));
        rect.include_pixel(static_cast<std::int32_t>(run.end - 1), static_cast<std::int32_t>(run.row));
    }
    for (RunCluster& cluster : clusters) {
        cluster.mask.width = static_cast<std::size_t>(cluster.rect.width());
        cluster.mask.height = static_cast<std::size_t>(cluster.rect.height());
    }
    // Runs are in row-major order, so each mask is filled row by row.
    for (const LabelledRun& run : runs) {
        RunCluster& cluster = clusters[index[run.piece]];
        // Rows are passed as offsets from the rect's top, and columns are shifted by its left
        // edge, so mask coordinates start at 0.
        close_rows(cluster.mask, run.row - static_cast<std::uint32_t>(cluster.rect.top));
        const auto shift = static_cast<std::uint32_t>(cluster.rect.left);
        cluster.mask.runs.push_back({run.begin - shift, run.end - shift});
    }
    for (RunCluster& cluster : clusters) close_rows(cluster.mask, cluster.mask.height);
    return clusters;
}

CompoundPath RunCluster::to_shape_path(const TraceParams& params) const {
    return trace_mask(mask, {rect.left, rect.top}, params);
}

}  // namespace glyph
