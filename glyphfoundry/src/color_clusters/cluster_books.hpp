#pragma once
// The cluster builder's books: where each cluster's record is (one or two
// pixels need none), the chains that list each cluster's pixels, and what
// only some clusters have.
#include <cstdint>
#include <cstddef>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "color/color_total.hpp"
#include "point/rect.hpp"
#include "color_cluster.hpp"

namespace glyph {

// Colour sums of 32 bits hold every cluster of at most this many pixels
// (255 x 2^24 < 2^32). The few larger clusters a picture can have, at most
// one per 2^24 of its pixels, keep 64-bit sums among their extras instead.
inline constexpr std::uint32_t NARROW_SUM_LIMIT = std::uint32_t{1} << 24;

// The working state of one cluster, in 48 bytes: the merge pass reads and
// updates all of it for both clusters of every merge, and a photograph has
// about a million clusters, a noisy picture one per pixel.
struct alignas(16) ClusterNode {
    // Colour sums of the listed pixels, layers included, while `count` is at
    // most NARROW_SUM_LIMIT; beyond it they are the extra's `wide_sum` and
    // these stay 0. Read them through ClusterBooks::sum_of.
    std::uint32_t r = 0, g = 0, b = 0, a = 0;
    Rect rect;  // bounding box of the pixels added
    // The listed pixels are a chain through the next-pixel links from
    // first_pixel to last_pixel, `count` long: joining two clusters links the
    // chains in O(1) instead of copying a list. A layer keeps its count and
    // first pixel: its chain lives on as a stretch of its parent's.
    std::uint32_t first_pixel = 0;
    std::uint32_t last_pixel = 0;
    std::uint32_t count = 0;
    std::uint32_t extra = 0;  // 1 + position in the extras, or 0 for none
};
static_assert(sizeof(ClusterNode) == 48);

// What only some clusters have: the colour total of the layers among
// their pixels (their remainder is the sum less this), the pixels of the
// hollow ones, and whether it was emitted without being a layer (it can
// still be merged away afterwards). What fewer still have is kept beside,
// by extra (ClusterBooks): a photograph has tens of thousands of extras.
struct ClusterExtra {
    ColorTotal layered;
    std::vector<std::uint32_t> holes;
    bool emitted = false;
};

// Where the record of every cluster is. Most clusters of a photograph, and
// nearly all of a noisy picture, are single pixels when the pixel pass ends:
// their record follows from the pixel (its colour, its place), so they take
// four bytes for their slot instead of a record. The first merges of a noisy
// picture make about as many clusters of two pixels, whose record follows
// just as well from their first pixel and its link to the second. A cluster
// gets a record of its own once it grows past two pixels or needs extras,
// from a pool that reuses the records of clusters merged away.
class ClusterBooks {
public:
    std::vector<ClusterExtra> extras;       // as numbered by ClusterNode::extra
    std::vector<std::uint32_t> next_pixel;  // by pixel: the next pixel of its chain

    // Books for a picture of `width` pixels a row whose RGBA bytes are
    // `pixels` (which must outlive the books); cluster 0 exists, empty.
    // `reserved_records` records get room ahead.
    void start(const std::uint8_t* pixels, std::uint32_t width, std::size_t reserved_records);

    std::uint32_t slot_count() const { return static_cast<std::uint32_t>(slots_.size()); }
    // The record pool: its reserved room and the bytes of it in use.
    std::span<const ClusterNode> pool_room() const { return {pool_.data(), pool_.capacity()}; }
    std::size_t pool_bytes() const { return pool_.size() * sizeof(ClusterNode); }

    // Whether most records of the pool are free, and enough of them for
    // compact_records(), which walks every slot, to pay: at least one per
    // sixteen slots, so that each compaction follows that many merges.
    bool records_mostly_free() const {
        const std::size_t free = free_records_.size();
        return free * 2 > pool_.size() && free * 16 >= slots_.size();
    }
    // Moves the records in use to the front of the pool, in the order they
    // are in, and hands the pages of the rest back to the system. Merging
    // leaves a noisy picture with a seventh of the records it once needed,
    // and a photograph with a tenth.
    void compact_records();

    // Cluster c as a record: an empty one for an empty slot. A copy, since
    // one or two pixels have no record in memory.
    ClusterNode node(std::uint32_t c) const {
        const std::uint32_t slot = slots_[c];
        if (slot < PIXEL_PAIR) return pool_[slot];
        if (slot == NO_RECORD) return {};
        if ((slot & SINGLE_PIXEL) != 0) return single_pixel_node(slot & ~FORM_BITS);
        return pixel_pair_node(slot & ~FORM_BITS);
    }
    std::uint32_t count_of(std::uint32_t c) const {
        const std::uint32_t slot = slots_[c];
        if (slot < PIXEL_PAIR) return pool_[slot].count;
        if (slot == NO_RECORD) return 0;
        return (slot & SINGLE_PIXEL) != 0 ? 1 : 2;
    }
    // The pixel of cluster c when it is one pixel, which keeps no record.
    std::optional<std::uint32_t> single_pixel(std::uint32_t c) const {
        const std::uint32_t slot = slots_[c];
        if ((slot & FORM_BITS) != SINGLE_PIXEL) return std::nullopt;
        return slot & ~FORM_BITS;
    }
    // Fetches what reading cluster c touches first.
    void prefetch(std::uint32_t c) const {
        const std::uint32_t slot = slots_[c];
        if (slot < PIXEL_PAIR) __builtin_prefetch(&pool_[slot]);
        else if ((slot & FORM_BITS) == PIXEL_PAIR) __builtin_prefetch(&next_pixel[slot & ~FORM_BITS]);
    }
    void prefetch_slot(std::uint32_t c) const { __builtin_prefetch(&slots_[c]); }
    // The slots by cluster index, for fetching ahead (prefetch_slot()).
    const std::uint32_t* slot_table() const { return slots_.data(); }

    // A new cluster in slot c (the next slot, or an emptied one) with pixel i.
    void start_cluster(std::uint32_t c, std::uint32_t i) {
        if (c == slots_.size()) slots_.push_back(NO_RECORD);
        release(c);
        slots_[c] = SINGLE_PIXEL | i;
    }
    // Empties slot c, giving its record back to the pool.
    void release(std::uint32_t c) {
        const std::uint32_t slot = slots_[c];
        if (slot < PIXEL_PAIR) free_records_.push_back(slot);
        slots_[c] = NO_RECORD;
    }
    // Empties cluster c but keeps its extras (`extra` as numbered in a record).
    void empty_keeping_extra(std::uint32_t c, std::uint32_t extra) {
        ClusterNode& record = writable(c);
        record = ClusterNode{};
        record.extra = extra;
    }

    // The extras of cluster c, added if it has none yet.
    ClusterExtra& extra_of(std::uint32_t c);
    // Empties extra number `extra` (as numbered in a record) for reuse; no
    // record may number it any more.
    void release_extra(std::uint32_t extra);
    // The remainder of an emitted cluster when it was merged away, if it was.
    const ColorTotal* remainder_when_emptied(std::uint32_t extra) const {
        const auto found = remainders_when_emptied_.find(extra);
        return found == remainders_when_emptied_.end() ? nullptr : &found->second;
    }
    void set_remainder_when_emptied(std::uint32_t extra, const ColorTotal& remainder) {
        remainders_when_emptied_[extra] = remainder;
    }
    // The pixels of cluster c in list order, into `out` (replacing its content).
    void list_pixels(std::uint32_t c, std::vector<std::uint32_t>& out) const;
    // Cluster c in the form of the result, with or without its pixel list.
    ColorCluster record_of(std::uint32_t c, bool with_pixels) const;

    // The colour total of the pixels of cluster c, layers included.
    ColorTotal sum_of(std::uint32_t c) const { return sum_of(node(c)); }
    ColorTotal sum_of(const ClusterNode& node) const {
        if (node.count <= NARROW_SUM_LIMIT) return {node.r, node.g, node.b, node.a, node.count};
        const ColorTotal& wide = wide_sums_.at(node.extra);
        return {wide.r, wide.g, wide.b, wide.a, node.count};
    }

    // Its colour total less the layers among its pixels.
    ColorTotal remainder_of(std::uint32_t c) const { return remainder_of(node(c)); }
    ColorTotal remainder_of(const ClusterNode& node) const {
        ColorTotal remainder = sum_of(node);
        if (node.extra != 0) {
            if (node.count == 0) {
                if (const ColorTotal* emptied = remainder_when_emptied(node.extra)) return *emptied;
            }
            const ColorTotal& layered = extras[node.extra - 1].layered;
            remainder.r -= layered.r;
            remainder.g -= layered.g;
            remainder.b -= layered.b;
            remainder.a -= layered.a;
            remainder.count -= layered.count;
        }
        return remainder;
    }

    // `color` and (x, y) must be those of pixel i in the picture: a single
    // pixel grown to two keeps no record, the pair's sums and rectangle are
    // read back from the picture.
    void add_pixel(std::uint32_t c, std::uint32_t i, Color color, std::int32_t x, std::int32_t y) {
        const std::uint32_t slot = slots_[c];
        if ((slot & FORM_BITS) == SINGLE_PIXEL) {
            const std::uint32_t first = slot & ~FORM_BITS;
            next_pixel[first] = i;
            slots_[c] = PIXEL_PAIR | first;
            return;
        }
        ClusterNode& node = writable(c);
        if (node.count == 0) node.first_pixel = i;
        else next_pixel[node.last_pixel] = i;
        node.last_pixel = i;
        ++node.count;
        if (node.count <= NARROW_SUM_LIMIT) {
            node.r += color.r;
            node.g += color.g;
            node.b += color.b;
            node.a += color.a;
        } else {
            add_wide(c, node.count - 1, {color.r, color.g, color.b, color.a, 1});
        }
        node.rect.include_pixel(x, y);
    }

    // add_pixel() for the `count` pixels first, first + 1, ... of row y,
    // starting at column x, all of colour `color`: the same books, with the
    // sums and the rectangle grown once.
    void add_run(std::uint32_t c, std::uint32_t first, std::uint32_t count, Color color, std::int32_t x,
                 std::int32_t y) {
        // One or two pixels keep no record; the pixels that make the record
        // go one at a time, as do those past the narrow sums.
        while (count > 0 && (slots_[c] >= PIXEL_PAIR || pool_[slots_[c]].count + count > NARROW_SUM_LIMIT)) {
            add_pixel(c, first++, color, x++, y);
            --count;
        }
        if (count == 0) return;
        ClusterNode& node = pool_[slots_[c]];
        const std::uint32_t last = first + count - 1;
        if (node.count == 0) node.first_pixel = first;
        else next_pixel[node.last_pixel] = first;
        for (std::uint32_t i = first; i < last; ++i) next_pixel[i] = i + 1;
        node.last_pixel = last;
        node.count += count;
        // At most NARROW_SUM_LIMIT pixels: no sum overflows.
        node.r += count * color.r;
        node.g += count * color.g;
        node.b += count * color.b;
        node.a += count * color.a;
        node.rect.include_pixel(x, y);
        node.rect.include_pixel(x + static_cast<std::int32_t>(count) - 1, y);
    }

    // Hands the pixels of `from`, whose record is `source` (node(from)),
    // over to `to`: its chain, count, colour sums and rectangle. `from`
    // itself is left as it was. Returns the colour total of `to` now, from
    // the values just written: reading the record back at once would wait for
    // those writes to land.
    ColorTotal join(std::uint32_t from, const ClusterNode& source, std::uint32_t to) {
        const std::uint32_t source_slot = slots_[from];
        const std::uint32_t target_slot = slots_[to];
        if ((source_slot & FORM_BITS) == SINGLE_PIXEL && (target_slot & FORM_BITS) == SINGLE_PIXEL) {
            // Two single pixels make a pair that keeps no record, linked in
            // the same order as below.
            const std::uint32_t first = source_slot & ~FORM_BITS;
            next_pixel[first] = target_slot & ~FORM_BITS;
            slots_[to] = PIXEL_PAIR | first;
            return sum_of(pixel_pair_node(first));
        }
        const ColorTotal added = sum_of(source);
        ClusterNode& target = writable(to);
        const std::uint32_t count_before = target.count;
        // The chain of `from` goes in front of that of `to`: the link written
        // is the one at the end of `from`'s chain, whose pixels were just
        // visited, rather than one at the end of `to`'s, anywhere in the picture.
        if (source.count != 0) {
            if (target.count == 0) {
                target.first_pixel = source.first_pixel;
                target.last_pixel = source.last_pixel;
            } else {
                next_pixel[source.last_pixel] = target.first_pixel;
                target.first_pixel = source.first_pixel;
            }
            target.count += source.count;
        }
        target.rect.union_with(source.rect);
        if (target.count <= NARROW_SUM_LIMIT) {
            // Both totals are of at most NARROW_SUM_LIMIT pixels together.
            target.r += static_cast<std::uint32_t>(added.r);
            target.g += static_cast<std::uint32_t>(added.g);
            target.b += static_cast<std::uint32_t>(added.b);
            target.a += static_cast<std::uint32_t>(added.a);
            return {target.r, target.g, target.b, target.a, target.count};
        }
        add_wide(to, count_before, added);
        return sum_of(to);
    }

private:
    // A slot holds NO_RECORD, SINGLE_PIXEL | the pixel, PIXEL_PAIR | the
    // first pixel of two, or a pool index. Pixels and records number below
    // 2^30 (the builder stops beyond), so only NO_RECORD has both form bits.
    //
    // A pair's second pixel is next_pixel[first], a link that stays as it is
    // while the pair lasts: links are only ever written at the last pixel of
    // a chain (add_pixel appends there, join puts the source chain in front
    // and links from the source's last pixel), and once a pixel has a
    // successor no cluster that still grows or joins another ends at it; a
    // pair that became a layer keeps its stretch inside its parent's chain.
    static constexpr std::uint32_t NO_RECORD = 0xFFFFFFFFu;
    static constexpr std::uint32_t SINGLE_PIXEL = 0x80000000u;
    static constexpr std::uint32_t PIXEL_PAIR = 0x40000000u;
    static constexpr std::uint32_t FORM_BITS = SINGLE_PIXEL | PIXEL_PAIR;

    ClusterNode single_pixel_node(std::uint32_t i) const {
        const std::uint8_t* p = pixels_ + std::size_t{4} * i;
        const std::uint32_t y = i / width_;
        const auto x = static_cast<std::int32_t>(i - y * width_);
        const auto top = static_cast<std::int32_t>(y);
        ClusterNode node;
        node.r = p[0];
        node.g = p[1];
        node.b = p[2];
        node.a = p[3];
        node.rect = {x, top, x + 1, top + 1};
        node.first_pixel = i;
        node.last_pixel = i;
        node.count = 1;
        return node;
    }

    ClusterNode pixel_pair_node(std::uint32_t first) const {
        ClusterNode node = single_pixel_node(first);
        const ClusterNode second = single_pixel_node(next_pixel[first]);
        node.r += second.r;
        node.g += second.g;
        node.b += second.b;
        node.a += second.a;
        node.rect.union_with(second.rect);
        node.last_pixel = second.first_pixel;
        node.count = 2;
        return node;
    }

    // The record of cluster c in the pool, made there first if c has none.
    ClusterNode& writable(std::uint32_t c) {
        const std::uint32_t slot = slots_[c];
        if (slot < PIXEL_PAIR) return pool_[slot];
        const ClusterNode made = node(c);
        std::uint32_t record = 0;
        if (!free_records_.empty()) {
            record = free_records_.back();
            free_records_.pop_back();
            pool_[record] = made;
        } else {
            record = static_cast<std::uint32_t>(pool_.size());
            pool_.push_back(made);
        }
        slots_[c] = record;
        return pool_[record];
    }

    // Adds `added` to the sums of cluster c, whose count has just grown past
    // NARROW_SUM_LIMIT from `count_before`: they move into its extra first if
    // they were still narrow.
    void add_wide(std::uint32_t c, std::uint32_t count_before, const ColorTotal& added);

    const std::uint8_t* pixels_ = nullptr;
    std::uint32_t width_ = 1;
    std::vector<std::uint32_t> slots_;  // by cluster index
    std::vector<ClusterNode> pool_;
    std::vector<std::uint32_t> free_records_;
    std::vector<std::uint32_t> free_extras_;  // extra numbers released for reuse
    // By extra number: the colour sums of the clusters of more than
    // NARROW_SUM_LIMIT pixels (at most one per 2^24 pixels of the picture),
    // and the remainders of emitted clusters merged away.
    std::unordered_map<std::uint32_t, ColorTotal> wide_sums_;
    std::unordered_map<std::uint32_t, ColorTotal> remainders_when_emptied_;
};

}  // namespace glyph
