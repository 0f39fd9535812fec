#pragma once
// The neighbour scan of the merge pass: one walk over the pixels of the
// cluster about to be merged that lists its pixels and the clusters next to
// it, and counts its boundary pixels on the way.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "color/color.hpp"
#include "interruption.hpp"
#include "point/rect.hpp"

namespace glyph {

// The owner (cluster index) of every pixel of a picture, row by row.
struct OwnerGrid {
    std::span<const std::uint32_t> owners;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // Looks at the four neighbours of the pixel p = (x, y) of a cluster whose
    // pixels are owned by `own`: reports every other owner except 0 to
    // `found`, and returns whether p lies on the boundary (a neighbour
    // outside the picture or owned by someone else).
    template <class Found>
    bool look_around(std::uint32_t p, std::uint32_t x, std::uint32_t y, std::uint32_t own, Found&& found) const {
        bool open = false;
        auto consider = [&](std::uint32_t q) {
            const std::uint32_t o = owners[q];
            if (o == own) return;
            open = true;
            if (o != 0) found(o);
        };
        if (y > 0) consider(p - width);
        else open = true;
        if (y + 1 < height) consider(p + width);
        else open = true;
        if (x > 0) consider(p - 1);
        else open = true;
        if (x + 1 < width) consider(p + 1);
        else open = true;
        return open;
    }
};

// Where the pixels of a cluster are listed: `count` pixels chained through
// the next-pixel links from `first`, all inside `rect`.
struct PixelChain {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    Rect rect;
};

// Tables by cluster index that the caller reads for each neighbour a scan
// finds (where its record is, its colour): a neighbour's entries are fetched
// into the cache as soon as it is found, while the scan goes on, since the
// clusters next to one another lie far apart in them. Either may be null.
struct NeighbourTables {
    const std::uint32_t* slots = nullptr;
    const Color* colors = nullptr;

    void fetch(std::uint32_t o) const {
        if (slots != nullptr) __builtin_prefetch(slots + o);
        if (colors != nullptr) __builtin_prefetch(colors + o);
    }
};

class NeighbourScan {
public:
    // Makes room to mark up to `cluster_count` clusters as seen.
    void prepare(std::uint32_t cluster_count) { seen_in_scan_.assign((std::size_t{cluster_count} + 63) / 64, 0); }
    void release() { std::vector<std::uint64_t>().swap(seen_in_scan_); }

    // Scans cluster k, whose pixels are `chain` linked through `next_pixel`
    // and owned by the owner of its first pixel: afterwards pixels() lists
    // them (in chain order, or in raster order when reading the rectangle is
    // cheaper) and neighbours() the other owners next to them except 0,
    // ascending. Returns the number of its pixels on the boundary (with a
    // neighbour outside the picture or owned by someone else).
    // The entries of `tables` at each neighbour are fetched when it is first
    // found. `interruption` is asked now and then while a huge cluster is
    // scanned.
    std::uint32_t scan(const OwnerGrid& grid, const std::uint32_t* next_pixel, std::uint32_t k, const PixelChain& chain,
                       const NeighbourTables& tables = {}, const Interruption& interruption = {});

    std::vector<std::uint32_t>& neighbours() { return neighbours_; }
    std::vector<std::uint32_t>& pixels() { return pixels_; }

private:
    // scan() of a cluster of the one pixel p = (x, y), owned by `own`.
    std::uint32_t scan_one_pixel(const OwnerGrid& grid, std::uint32_t p, std::uint32_t x, std::uint32_t y,
                                 std::uint32_t own, const NeighbourTables& tables);

    std::vector<std::uint32_t> neighbours_;
    std::vector<std::uint32_t> pixels_;
    // One bit per cluster, set for the neighbours found in the current scan
    // and cleared again through the list of them at its end: a bit, not a
    // counter, per cluster, since a noisy picture has one cluster per pixel.
    std::vector<std::uint64_t> seen_in_scan_;
};

// The boundary count of the pixels `pixels` owned by `own`, holes left out,
// where the pixels owned by `own` are exactly `pixels`, holes included.
// `hole_marks` has one bit per pixel of the picture, all clear, and is left so.
std::uint32_t boundary_count_with_holes(const OwnerGrid& grid, std::span<const std::uint32_t> pixels,
                                        std::span<const std::uint32_t> holes, std::uint32_t own,
                                        std::vector<std::uint64_t>& hole_marks);

}  // namespace glyph
