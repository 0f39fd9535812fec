#include "neighbour_scan.hpp"

namespace glyph {

std::uint32_t boundary_count_with_holes(const OwnerGrid& grid, std::span<const std::uint32_t> pixels,
                                        std::span<const std::uint32_t> holes, std::uint32_t own,
                                        std::vector<std::uint64_t>& hole_marks) {
    // A pixel is in the mask when it is owned by `own` and not marked as a hole.
    std::vector<std::uint64_t>& marks = hole_marks;
    auto bit = [](std::uint32_t p) { return std::uint64_t{1} << (p & 63); };
    for (std::uint32_t h : holes) marks[h >> 6] |= bit(h);
    auto in_mask = [&](std::uint32_t q) { return grid.owners[q] == own && (marks[q >> 6] & bit(q)) == 0; };
    const std::uint32_t width = grid.width;
    const std::uint32_t height = grid.height;
    std::uint32_t count = 0;
    for (std::uint32_t p : pixels) {
        if ((marks[p >> 6] & bit(p)) != 0) continue;
        const std::uint32_t y = p / width;
        const std::uint32_t x = p - y * width;
        const bool interior = y > 0 && y + 1 < height && x > 0 && x + 1 < width && in_mask(p - width) &&
                              in_mask(p + width) && in_mask(p - 1) && in_mask(p + 1);
        if (!interior) ++count;
    }
    for (std::uint32_t h : holes) marks[h >> 6] &= ~bit(h);
    return count;
}

}  // namespace glyph
