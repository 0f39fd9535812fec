/*
 * Out-of-line parts of ClusterBooks: setting up the books, packing the record pool once merges
 * have freed most of it, handing out and recycling extras, moving sums to 64 bits, and turning a
 * cluster into its result form. Records, extras and wide sums are reached only through slots and
 * extra numbers, so the pool and extras can be reused or moved.
 */
#include "cluster_books.hpp"

#include "memory/heap_pages.hpp"

namespace glyph {

// A width of 0 becomes 1, so single_pixel_node never divides by zero.
void ClusterBooks::start(const std::uint8_t* pixels, std::uint32_t width, std::size_t reserved_records) {
    pixels_ = pixels;
    width_ = width == 0 ? 1 : width;
    pool_.reserve(reserved_records);
    // Slot 0 holds NO_RECORD, so cluster 0 reads as an empty record.
    slots_.assign(1, NO_RECORD);
}

void ClusterBooks::compact_records() {
    // Slots are the only references to records: each record in use moves to
    // its rank among the records in use, which is never above where it is,
    // so that the moves can go in place from the front.
    constexpr std::uint32_t UNUSED = 0xFFFFFFFFu;
    // Records in use are first marked 0, then given their rank. Example: records 0, 2 and 3 in use
    // out of 4 map to 0, 1 and 2.
    std::vector<std::uint32_t> moved_to(pool_.size(), UNUSED);
    for (const std::uint32_t slot : slots_) {
        if (slot < PIXEL_PAIR) moved_to[slot] = 0;
    }
    std::uint32_t kept = 0;
    for (std::uint32_t record = 0; record < moved_to.size(); ++record) {
        if (moved_to[record] == UNUSED) continue;
        moved_to[record] = kept;
        pool_[kept++] = pool_[record];
    }
    for (std::uint32_t& slot : slots_) {
        if (slot < PIXEL_PAIR) slot = moved_to[slot];
    }
    pool_.resize(kept);
    // After resize no free record is left in the pool, so the free list is dropped.
    std::vector<std::uint32_t>().swap(free_records_);
    return_unused_pages(pool_.data() + kept, (pool_.capacity() - kept) * sizeof(ClusterNode));
}

ClusterExtra& ClusterBooks::extra_of(std::uint32_t c) {
    ClusterNode& node = writable(c);
    // Numbers are 1 + position, so a new extra's number is the size after emplace_back.
    if (node.extra == 0) {
        if (free_extras_.empty()) {
            extras.emplace_back();
            node.extra = static_cast<std::uint32_t>(extras.size());
        } else {
            node.extra = free_extras_.back();
            free_extras_.pop_back();
        }
    }
    return extras[node.extra - 1];
}

void ClusterBooks::release_extra(std::uint32_t extra) {
    // Reset, so that a reused number starts with no layers, holes or emitted flag.
    extras[extra - 1] = ClusterExtra{};
    wide_sums_.erase(extra);
    remainders_when_emptied_.erase(extra);
    free_extras_.push_back(extra);
}

void ClusterBooks::add_wide(std::uint32_t c, std::uint32_t count_before, const ColorTotal& added) {
    extra_of(c);  // the sums are kept by extra number
    ClusterNode& node = writable(c);
    ColorTotal& wide = wide_sums_[node.extra];
    // Sums that are still narrow are copied into the wide total and then zeroed, as ClusterNode
    // requires.
    if (count_before <= NARROW_SUM_LIMIT) {
        wide = {node.r, node.g, node.b, node.a, 0};
        node.r = node.g = node.b = node.a = 0;
    }
    wide.r += added.r;
    wide.g += added.g;
    wide.b += added.b;
    wide.a += added.a;
}

void ClusterBooks::list_pixels(std::uint32_t c, std::vector<std::uint32_t>& out) const {
    const ClusterNode node = this->node(c);
    const std::uint32_t count = node.count;
    out.resize(count);
    if (count == 0) return;
    std::uint32_t p = node.first_pixel;
    out[0] = p;
    // Follows exactly count - 1 links, so links past the last pixel are never read.
    for (std::uint32_t n = 1; n < count; ++n) {
        p = next_pixel[p];
        out[n] = p;
    }
}

ColorCluster ClusterBooks::record_of(std::uint32_t c, bool with_pixels) const {
    const ClusterNode node = this->node(c);
    ColorCluster cluster;
    if (with_pixels) list_pixels(c, cluster.pixels);
    cluster.rect = node.rect;
    cluster.sum = sum_of(node);
    cluster.remainder = remainder_of(c);
    if (node.extra != 0) cluster.holes = extras[node.extra - 1].holes;
    return cluster;
}

}  // namespace glyph
