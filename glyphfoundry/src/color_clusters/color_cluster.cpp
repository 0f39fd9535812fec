#include "color_cluster.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

#include "clusters/run_clusters.hpp"
#include "clusters/run_mask.hpp"
#include "clusters/trace.hpp"
#include "pixel_index.hpp"

namespace glyph {

namespace {

std::uint32_t root_of(std::vector<std::uint32_t>& parent, std::uint32_t run) {
    while (parent[run] != run) {
        parent[run] = parent[parent[run]];
        run = parent[run];
    }
    return run;
}

// Whether the set pixels form one 4-connected piece whose bounds are the
// whole mask, so that splitting the mask into pieces would give it back
// unchanged. Runs of neighbouring rows that share a column are joined.
bool is_single_piece(const RunMask& mask) {
    if (mask.has_no_pixels() || mask.row(0).empty() || mask.row(mask.height - 1).empty()) return false;
    std::uint32_t leftmost = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t rightmost = 0;
    for (const PixelRun& run : mask.runs) {
        leftmost = std::min(leftmost, run.begin);
        rightmost = std::max(rightmost, run.end);
    }
    if (leftmost != 0 || rightmost != mask.width) return false;
    std::vector<std::uint32_t> parent(mask.runs.size());
    for (std::uint32_t i = 0; i < parent.size(); ++i) parent[i] = i;
    std::size_t pieces = mask.runs.size();
    for (std::size_t y = 1; y < mask.height; ++y) {
        std::size_t above = mask.row_start[y - 1];
        const std::size_t above_end = mask.row_start[y];
        std::size_t here = mask.row_start[y];
        const std::size_t here_end = mask.row_start[y + 1];
        while (above < above_end && here < here_end) {
            const PixelRun& a = mask.runs[above];
            const PixelRun& b = mask.runs[here];
            if (a.begin < b.end && b.begin < a.end) {
                const std::uint32_t ra = root_of(parent, static_cast<std::uint32_t>(above));
                const std::uint32_t rb = root_of(parent, static_cast<std::uint32_t>(here));
                if (ra != rb) {
                    parent[ra] = rb;
                    --pieces;
                }
            }
            // Step past the run that ends first; the other may overlap more.
            if (a.end < b.end) ++above;
            else ++here;
        }
    }
    return pieces == 1;
}

}  // namespace

BitRaster ColorCluster::to_mask(std::uint32_t image_width, bool leave_out_holes,
                                const Interruption& interruption) const {
    BitRaster mask = BitRaster::create(static_cast<std::size_t>(rect.width()), static_cast<std::size_t>(rect.height()));
    if (mask.has_no_pixels()) return mask;
    auto place = [&](std::uint32_t index, bool value) {
        const PixelXY p = coordinates(index, image_width);
        if (!inside(rect, p)) return;
        mask.set_pixel(static_cast<std::size_t>(p.x - rect.left), static_cast<std::size_t>(p.y - rect.top), value);
    };
    constexpr std::size_t PIXELS_BETWEEN_CHECKS = std::size_t{1} << 20;
    auto place_all = [&](const std::vector<std::uint32_t>& indices, bool value) {
        for (std::size_t i = 0; i < indices.size(); ++i) {
            if (i % PIXELS_BETWEEN_CHECKS == PIXELS_BETWEEN_CHECKS - 1) interruption.check();
            place(indices[i], value);
        }
    };
    place_all(pixels, true);
    if (leave_out_holes) place_all(holes, false);
    return mask;
}

CompoundPath ColorCluster::to_shape_path(std::uint32_t image_width, bool leave_out_holes, const TraceParams& params,
                                         const Interruption& interruption) const {
    return shape_path_of_mask(to_mask(image_width, leave_out_holes, interruption), rect, params, interruption);
}

CompoundPath shape_path_of_mask(const BitRaster& mask, const Rect& rect, const TraceParams& params,
                                const Interruption& interruption) {
    CompoundPath shape;
    if (mask.has_no_pixels()) return shape;
    // Most clusters are one piece: traced as they are, without the split.
    const RunMask runs = RunMask::from_bits(mask);
    if (is_single_piece(runs)) return trace_mask(runs, mask, {rect.left, rect.top}, params);
    interruption.check();
    // The pieces are found from the mask's runs: no list of their pixels, so
    // a layer spread over the picture costs little beside its mask.
    for (const RunCluster& piece : find_run_clusters(mask, interruption)) {
        const PointI offset = wrapping_add({piece.rect.left, piece.rect.top}, {rect.left, rect.top});
        CompoundPath traced = trace_mask(piece.mask, offset, params);
        for (SubPath& path : traced.paths) shape.append(std::move(path));
    }
    return shape;
}

}  // namespace glyph
