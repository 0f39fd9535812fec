/*
 * Counts a colour cluster's boundary pixels in one of two ways, chosen by how much of its
 * rectangle it fills. One way uses a padded byte mask of the rectangle; the other uses binary
 * searches over the sorted, deduplicated pixel indices with holes removed. Both count each
 * distinct pixel once and treat a neighbour outside the rectangle as not in the cluster.
 */
#include "boundary_count.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "pixel_index.hpp"

namespace glyph {

namespace {

// Mask cells of the dense count: outside the set, in the set, in the set and
// already counted (so that a repeated index is counted once, like a mask bit).
enum Cell : std::uint8_t { Unset = 0, Set = 1, Counted = 2 };

}  // namespace

std::uint32_t edge_pixel_count(const ColorCluster& cluster, std::uint32_t image_width) {
    if (cluster.pixels.empty() || image_width == 0) return 0;
    const auto area = static_cast<std::uint64_t>(cluster.rect.width()) * static_cast<std::uint64_t>(cluster.rect.height());
    // Dense when the rectangle has at most 8 cells per pixel plus 4096: for 100 pixels the limit
    // is 4896, so a 60 by 60 rectangle (3600) is dense and a 100 by 100 one (10000) is sparse.
    if (area <= 8 * static_cast<std::uint64_t>(cluster.pixels.size()) + 4096) {
        return dense_boundary_count(cluster, image_width);
    }
    return sparse_boundary_count(cluster, image_width);
}

std::uint32_t boundary_count_by_mask(const ColorCluster& cluster, std::uint32_t image_width) {
    return static_cast<std::uint32_t>(cluster.to_mask(image_width, true).edge_pixels().size());
}

std::uint32_t dense_boundary_count(const ColorCluster& cluster, std::uint32_t width) {
    const Rect& rect = cluster.rect;
    const std::int64_t mask_width = rect.width();
    const std::int64_t mask_height = rect.height();
    // One extra unset cell on every side, so that neighbours need no bounds test.
    const std::int64_t stride = mask_width + 2;
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(stride * (mask_height + 2)), Unset);
    // Returns -1 for a pixel outside the rectangle; otherwise the border shifts it by one, so with
    // left 10, top 5 and width 3 (stride 5), pixel (10, 5) maps to cell 6.
    auto cell_of = [&](std::uint32_t index) -> std::int64_t {
        const PixelXY p = coordinates(index, width);
        if (!inside(rect, p)) return -1;
        return (p.y - rect.top + 1) * stride + (p.x - rect.left + 1);
    };
    std::vector<std::int64_t> pixel_cells;
    pixel_cells.reserve(cluster.pixels.size());
    for (std::uint32_t index : cluster.pixels) {
        const std::int64_t cell = cell_of(index);
        pixel_cells.push_back(cell);
        if (cell >= 0) cells[static_cast<std::size_t>(cell)] = Set;
    }
    // Holes are cleared after every pixel is set, so an index listed both as a pixel and as a hole
    // ends up outside the set.
    for (std::uint32_t index : cluster.holes) {
        const std::int64_t cell = cell_of(index);
        if (cell >= 0) cells[static_cast<std::size_t>(cell)] = Unset;
    }
    const std::uint8_t* base = cells.data();
    std::uint32_t count = 0;
    for (std::int64_t cell : pixel_cells) {
        if (cell < 0 || cells[static_cast<std::size_t>(cell)] != Set) continue;
        cells[static_cast<std::size_t>(cell)] = Counted;
        const std::uint8_t* c = base + cell;
        // Counted stays different from Unset, so a neighbour that was already counted still makes
        // this pixel interior.
        const bool interior = c[-1] != Unset && c[1] != Unset && c[-stride] != Unset && c[stride] != Unset;
        if (!interior) ++count;
    }
    return count;
}

std::uint32_t sparse_boundary_count(const ColorCluster& cluster, std::uint32_t width) {
    const Rect& rect = cluster.rect;
    std::vector<std::uint32_t> pixels = cluster.pixels;
    std::sort(pixels.begin(), pixels.end());
    // Duplicates are dropped so each index counts once, and set_difference needs both lists
    // sorted.
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
    std::vector<std::uint32_t> holes = cluster.holes;
    std::sort(holes.begin(), holes.end());
    std::vector<std::uint32_t> set;
    set.reserve(pixels.size());
    std::set_difference(pixels.begin(), pixels.end(), holes.begin(), holes.end(), std::back_inserter(set));

    auto contains = [&](std::int64_t x, std::int64_t y) {
        // The rectangle test comes first, so a neighbour beyond the rectangle, such as x - 1 at
        // its left side, is never looked up, even though its index would belong to another row.
        if (!inside(rect, {x, y})) return false;
        const auto index = static_cast<std::uint32_t>(y * width + x);
        return std::binary_search(set.begin(), set.end(), index);
    };
    std::uint32_t count = 0;
    for (std::uint32_t index : set) {
        const PixelXY p = coordinates(index, width);
        if (!inside(rect, p)) continue;
        const bool interior = contains(p.x - 1, p.y) && contains(p.x + 1, p.y) && contains(p.x, p.y - 1) &&
                              contains(p.x, p.y + 1);
        if (!interior) ++count;
    }
    return count;
}

}  // namespace glyph
