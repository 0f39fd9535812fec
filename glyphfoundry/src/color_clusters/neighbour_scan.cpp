#include "neighbour_scan.hpp"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glyph {

namespace {

// Ascending order; insertion sort for the short lists most clusters have.
void sort_small_first(std::vector<std::uint32_t>& values) {
    if (values.size() > 16) {
        std::sort(values.begin(), values.end());
        return;
    }
    for (std::size_t i = 1; i < values.size(); ++i) {
        const std::uint32_t moving = values[i];
        std::size_t j = i;
        for (; j > 0 && moving < values[j - 1]; --j) values[j] = values[j - 1];
        values[j] = moving;
    }
}

}  // namespace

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

std::uint32_t NeighbourScan::scan_one_pixel(const OwnerGrid& grid, std::uint32_t p, std::uint32_t x, std::uint32_t y,
                                            std::uint32_t own, const NeighbourTables& tables) {
    // Up to four neighbours, kept distinct and ascending as they come; a
    // pixel no neighbour of which it owns is on the boundary.
    const std::uint32_t* const owners = grid.owners.data();
    std::uint32_t distinct[4] = {};
    std::size_t count = 0;
    auto consider = [&](std::uint32_t q) {
        const std::uint32_t o = owners[q];
        if (o == own || o == 0) return;
        std::size_t at = 0;
        while (at < count && distinct[at] < o) ++at;
        if (at < count && distinct[at] == o) return;
        for (std::size_t i = count; i > at; --i) distinct[i] = distinct[i - 1];
        distinct[at] = o;
        ++count;
        tables.fetch(o);
    };
    if (y > 0) consider(p - grid.width);
    if (y + 1 < grid.height) consider(p + grid.width);
    if (x > 0) consider(p - 1);
    if (x + 1 < grid.width) consider(p + 1);
    pixels_.assign(1, p);
    neighbours_.assign(distinct, distinct + count);
    return 1;
}

// Why the count scan() returns is the boundary count (boundary_count.hpp)
// of a cluster k other than 0 without holes:
//  - by the definition, a pixel of the cluster's mask (its listed pixels,
//    holes left out) is interior when its left, right, upper and lower
//    neighbours lie in the picture and are set in the mask;
//  - outside cluster 0 the pixels owned by k are exactly its list, so "set
//    in the mask" is "owned by k", read from the owner grid without a mask;
//  - so a listed pixel is a boundary pixel exactly when one of its four
//    sides is outside the picture or owned by another cluster, which is what
//    look_around() answers and the reading of the rectangle tests; each
//    listed pixel is looked at once, so each boundary pixel counts once.
// A hole's pixels are owned by k but not in the mask, so beside a hole the
// owner test would take a boundary pixel for an interior one: the builder
// counts a cluster with holes by boundary_count_with_holes() instead. Cluster
// 0 may own keyed pixels it does not list, and is counted from its list.
std::uint32_t NeighbourScan::scan(const OwnerGrid& grid, const std::uint32_t* next_pixel, std::uint32_t k,
                                  const PixelChain& chain, const NeighbourTables& tables,
                                  const Interruption& interruption) {
    std::vector<std::uint32_t>& found = neighbours_;
    std::vector<std::uint32_t>& pixels = pixels_;
    found.clear();
    pixels.clear();
    const std::uint32_t count = chain.count;
    if (count == 0) return 0;
    const std::uint32_t* const owners = grid.owners.data();
    const std::uint32_t width = grid.width;
    const std::uint32_t height = grid.height;
    const std::uint32_t own = owners[chain.first];
    if (count == 1 && k != 0) {
        // Half the clusters of a photograph. Its place is its rectangle's
        // corner, without a division.
        return scan_one_pixel(grid, chain.first, static_cast<std::uint32_t>(chain.rect.left),
                              static_cast<std::uint32_t>(chain.rect.top), own, tables);
    }
    // A small cluster has few neighbours: a look through the short list beats
    // a mark far away in memory.
    constexpr std::uint32_t FEW_PIXELS = 16;
    const bool few_pixels = count <= FEW_PIXELS;
    std::uint64_t* const seen = seen_in_scan_.data();
    // Boundary pixels mostly meet the neighbour they met just before.
    std::uint32_t last_noted = own;
    auto note = [&](std::uint32_t o) {
        if (o == last_noted) return;
        last_noted = o;
        if (few_pixels) {
            if (std::find(found.begin(), found.end(), o) != found.end()) return;
        } else {
            const std::uint64_t bit = std::uint64_t{1} << (o % 64);
            if ((seen[o / 64] & bit) != 0) return;
            seen[o / 64] |= bit;
        }
        tables.fetch(o);
        found.push_back(o);
    };
    std::uint32_t boundary = 0;
    // A cluster can cover most of the picture: its scan asks the interruption
    // after about this many pixels (small clusters never reach it).
    constexpr std::uint32_t PIXELS_BETWEEN_CHECKS = std::uint32_t{1} << 20;
    // Outside cluster 0 (which keyed pixels it does not list are owned by),
    // the pixels owned by k are exactly its list, so a compact cluster is
    // found faster by reading its rectangle row by row.
    auto compact = [&] {
        constexpr std::uint32_t MIN_SCANNED_AREA = 4;
        if (k == 0 || own != k || count < MIN_SCANNED_AREA) return false;
        const Rect& rect = chain.rect;
        const std::uint64_t rect_area =
            static_cast<std::uint64_t>(rect.width()) * static_cast<std::uint64_t>(rect.height());
        return rect_area <= 8 * std::uint64_t{count};
    };
    if (compact()) {
        const Rect& rect = chain.rect;
        pixels.resize(count);
        std::uint32_t* out = pixels.data();
        const std::uint32_t w = width;
        const auto left = static_cast<std::uint32_t>(rect.left);
        const auto right = static_cast<std::uint32_t>(rect.right);
        // Columns whose left and right neighbours lie in the picture.
        const std::uint32_t inner_left = std::max(left, 1u);
        const std::uint32_t inner_right = std::min(right, w - 1);
        std::uint32_t listed = 0;
        std::uint32_t listed_at_check = 0;
        for (auto y = static_cast<std::uint32_t>(rect.top); y < static_cast<std::uint32_t>(rect.bottom); ++y) {
            if (listed - listed_at_check >= PIXELS_BETWEEN_CHECKS) {
                listed_at_check = listed;
                interruption.check();
            }
            const std::uint32_t row_start = y * w;
            const std::uint32_t* row = owners + row_start;
            // Most pixels of a large cluster are interior: for rows with a row
            // above and below, those are recognised by four comparisons.
            const bool inner_row = y > 0 && y + 1 < height;
            const std::uint32_t* up = inner_row ? row - w : row;
            const std::uint32_t* down = inner_row ? row + w : row;
            // The row after next is the next row's lower neighbour: fetch it
            // while this one is scanned.
            if (y + 2 < height) {
                const std::uint32_t* ahead = row + 2 * std::size_t{w};
                for (std::uint32_t x = left; x < right; x += 16) __builtin_prefetch(ahead + x);
                __builtin_prefetch(ahead + right - 1);
            }
            auto visit = [&](std::uint32_t x) {
                if (row[x] != own) return;
                const std::uint32_t p = row_start + x;
                out[listed++] = p;
                if (inner_row && x >= inner_left && x < inner_right &&
                    ((up[x] == own) & (down[x] == own) & (row[x - 1] == own) & (row[x + 1] == own))) {
                    return;
                }
                if (grid.look_around(p, x, y, own, note)) ++boundary;
            };
            std::uint32_t x = left;
#if defined(__SSE2__)
            if (inner_row) {
                for (; x < inner_left; ++x) visit(x);
                // Four columns at a time, all with both side neighbours in
                // the picture: which are the cluster's and which of those are
                // interior, as four-bit masks. Outside its shape, and inside
                // it, a block is settled without a branch per pixel.
                const __m128i owned = _mm_set1_epi32(static_cast<int>(own));
                auto owned_at = [&](const std::uint32_t* at) {
                    return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), owned);
                };
                for (; x + 4 <= inner_right; x += 4) {
                    const __m128i mine = owned_at(row + x);
                    const auto own_bits = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(mine)));
                    if (own_bits == 0) continue;
                    const __m128i interior =
                        _mm_and_si128(_mm_and_si128(mine, owned_at(up + x)),
                                      _mm_and_si128(_mm_and_si128(owned_at(down + x), owned_at(row + x - 1)),
                                                    owned_at(row + x + 1)));
                    const auto interior_bits = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(interior)));
                    const std::uint32_t p = row_start + x;
                    if (own_bits == 0xF) {
                        const __m128i indices =
                            _mm_add_epi32(_mm_set1_epi32(static_cast<int>(p)), _mm_setr_epi32(0, 1, 2, 3));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + listed), indices);
                        listed += 4;
                    } else {
                        for (unsigned bits = own_bits; bits != 0; bits &= bits - 1) {
                            out[listed++] = p + static_cast<std::uint32_t>(std::countr_zero(bits));
                        }
                    }
                    for (unsigned bits = own_bits & ~interior_bits; bits != 0; bits &= bits - 1) {
                        const auto j = static_cast<std::uint32_t>(std::countr_zero(bits));
                        if (grid.look_around(p + j, x + j, y, own, note)) ++boundary;
                    }
                }
            }
#endif
            for (; x < right; ++x) visit(x);
        }
        // The rectangle holds exactly the listed pixels; anything else would
        // be a broken invariant, and the list is cut to what was found.
        pixels.resize(listed);
    } else {
        pixels.resize(count);
        std::uint32_t p = chain.first;
        for (std::uint32_t n = 0; n < count; ++n) {
            if (n % PIXELS_BETWEEN_CHECKS == PIXELS_BETWEEN_CHECKS - 1) interruption.check();
            pixels[n] = p;
            const std::uint32_t y = p / width;
            if (grid.look_around(p, p - y * width, y, own, note)) ++boundary;
            p = next_pixel[p];
        }
    }
    if (!few_pixels) {
        for (std::uint32_t o : found) seen[o / 64] &= ~(std::uint64_t{1} << (o % 64));
    }
    sort_small_first(found);
    return boundary;
}

}  // namespace glyph
