#include "builder.hpp"

#include <algorithm>
#include <utility>

#include "memory/heap_pages.hpp"
#include "boundary_count.hpp"

namespace glyph {

namespace {

// Sort key of a merge candidate: difference first, then index, mixed into
// one number so that a large index can outrank a smaller difference.
std::int64_t candidate_key(const MergeCandidate& c) {
    return std::int64_t{c.difference} * 65535 + std::int64_t{c.index};
}

// Orders candidates by key, equal keys by index: the order a stable sort by
// key gives a list that comes in ascending index order. The two to four
// candidates of most clusters go through a sorting network whose exchanges
// compile to conditional moves, since their order is unpredictable.
void sort_candidates(std::vector<MergeCandidate>& candidates) {
    auto before = [](const MergeCandidate& a, const MergeCandidate& b) {
        const std::int64_t ka = candidate_key(a);
        const std::int64_t kb = candidate_key(b);
        return ka < kb || (ka == kb && a.index < b.index);
    };
    auto exchange = [&](MergeCandidate& a, MergeCandidate& b) {
        const bool swap = before(b, a);
        const MergeCandidate low = swap ? b : a;
        const MergeCandidate high = swap ? a : b;
        a = low;
        b = high;
    };
    MergeCandidate* c = candidates.data();
    switch (candidates.size()) {
        case 0:
        case 1: return;
        case 2: exchange(c[0], c[1]); return;
        case 3:
            exchange(c[0], c[1]);
            exchange(c[1], c[2]);
            exchange(c[0], c[1]);
            return;
        case 4:
            exchange(c[0], c[1]);
            exchange(c[2], c[3]);
            exchange(c[0], c[2]);
            exchange(c[1], c[3]);
            exchange(c[1], c[2]);
            return;
        default: std::sort(candidates.begin(), candidates.end(), before);
    }
}

// Ascending order of many cluster indices below `bound`: least significant
// digit first, 11 bits per pass, through `buffer`.
void radix_sort(std::vector<std::uint32_t>& values, std::uint32_t bound, std::vector<std::uint32_t>& buffer) {
    constexpr unsigned DIGIT_BITS = 11;
    constexpr std::uint32_t DIGITS = 1u << DIGIT_BITS;
    buffer.resize(values.size());
    std::vector<std::uint32_t> counts(DIGITS);
    for (unsigned shift = 0; shift < 32 && (bound - 1) >> shift != 0; shift += DIGIT_BITS) {
        std::fill(counts.begin(), counts.end(), 0);
        for (std::uint32_t v : values) ++counts[(v >> shift) & (DIGITS - 1)];
        std::uint32_t position = 0;
        for (std::uint32_t& count : counts) {
            const std::uint32_t here = count;
            count = position;
            position += here;
        }
        for (std::uint32_t v : values) buffer[counts[(v >> shift) & (DIGITS - 1)]++] = v;
        values.swap(buffer);
    }
}

}  // namespace

void ClusterBuilder::merge_step() {
    const std::uint64_t levels_this_step = std::max<std::uint64_t>(levels_visited_ / 16, 1);
    if (levels_.empty()) {
        stage_ = BuildStage::Finished;
        return;
    }
    for (std::uint64_t done = 0;;) {
        visit_level(levels_.take_next());
        ++levels_visited_;
        // What merging freed goes back while the layers' shapes pile up:
        // the records, and the heap pages of the first levels' lists.
        if (books_.records_mostly_free()) {
            books_.compact_records();
            return_free_heap_pages();
        }
        if (levels_.none_ahead()) {
            stage_ = BuildStage::Finished;
            return;
        }
        if (++done == levels_this_step) return;
    }
}

void ClusterBuilder::visit_level(std::uint64_t area) {
    // The clusters whose pixel count is this level's area are exactly those
    // that arrived here and have not moved on. None can arrive while the level
    // is visited: a cluster that absorbs one of this area grows beyond it.
    AreaLevels::Level& level = *levels_.find(area);
    std::vector<std::uint32_t> arrivals = std::move(level.arrivals);
    level.arrivals = {};
    if (level.count == 0) return;
    if (area == 1) {
        // Single pixels never arrive anywhere: the clusters of this level are
        // those that were single when the pixel pass ended, and are still,
        // found in index order from their slots rather than from a list as
        // long as the picture has single pixels.
        visit_clusters(area, books_.slot_count(), [](std::size_t i) { return static_cast<std::uint32_t>(i); });
        return;
    }
    if (!std::is_sorted(arrivals.begin(), arrivals.end())) {
        constexpr std::size_t FEW_ARRIVALS = 256;
        if (arrivals.size() <= FEW_ARRIVALS) {
            std::sort(arrivals.begin(), arrivals.end());
        } else {
            radix_sort(arrivals, books_.slot_count(), sort_buffer_);
            // Kept for the next sort unless large: the first levels of a
            // noisy picture list hundreds of thousands of clusters, once.
            constexpr std::size_t KEPT_SORT_BUFFER = std::size_t{1} << 16;
            if (sort_buffer_.capacity() > KEPT_SORT_BUFFER) std::vector<std::uint32_t>().swap(sort_buffer_);
        }
    }
    arrivals.erase(std::unique(arrivals.begin(), arrivals.end()), arrivals.end());
    visit_clusters(area, arrivals.size(), [&arrivals](std::size_t i) { return arrivals[i]; });
}

template <class ClusterAt>
void ClusterBuilder::visit_clusters(std::uint64_t area, std::size_t count, ClusterAt cluster_at) {
    // The records of the clusters ahead are fetched while earlier ones are
    // merged: the walk jumps through memory far larger than the caches.
    constexpr std::size_t RECORDS_AHEAD = 8;
    constexpr std::size_t PIXELS_AHEAD = 4;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + RECORDS_AHEAD < count) {
            const std::uint32_t ahead = cluster_at(i + RECORDS_AHEAD);
            books_.prefetch_slot(ahead);
            __builtin_prefetch(&averages_[ahead]);
        }
        if (i + PIXELS_AHEAD < count) {
            const std::uint32_t ahead = cluster_at(i + PIXELS_AHEAD);
            if (area == 1) {
                // Single pixels, most of a photograph's clusters: the rows
                // around the pixel, without making its record.
                if (const std::optional<std::uint32_t> pixel = books_.single_pixel(ahead)) {
                    prefetch_around_pixel(*pixel);
                }
            } else if (const ClusterNode node = books_.node(ahead); node.count == area) {
                prefetch_surroundings(node);
            }
        }
        const std::uint32_t k = cluster_at(i);
        if (books_.count_of(k) == area) {
            // A step can visit levels of millions of clusters or a few huge
            // ones: the interruption is asked after so much work, counted
            // in pixels scanned, not once per step.
            constexpr std::uint64_t WORK_BETWEEN_CHECKS = std::uint64_t{1} << 20;
            constexpr std::uint64_t WORK_PER_CLUSTER = 16;
            work_since_check_ += area + WORK_PER_CLUSTER;
            if (work_since_check_ >= WORK_BETWEEN_CHECKS) {
                work_since_check_ = 0;
                settings_.interruption.check();
            }
            merge_cluster(k, area);
        }
    }
}

void ClusterBuilder::prefetch_around_pixel(std::uint32_t pixel) const {
    __builtin_prefetch(&pixel_owner_[pixel]);
    if (pixel >= width_) __builtin_prefetch(&pixel_owner_[pixel - width_]);
    if (std::size_t{pixel} + width_ < pixel_owner_.size()) __builtin_prefetch(&pixel_owner_[pixel + width_]);
}

void ClusterBuilder::prefetch_surroundings(const ClusterNode& node) const {
    // The owners of the rows around a small cluster's rectangle: its scan
    // reads them all, and the clusters of one level lie far apart.
    constexpr std::int32_t MAX_ROWS = 8;
    const Rect& rect = node.rect;
    if (rect.height() <= MAX_ROWS && rect.width() <= 16) {
        const std::int32_t top = std::max(rect.top - 1, 0);
        const std::int32_t bottom = std::min(rect.bottom + 1, static_cast<std::int32_t>(height_));
        const std::int32_t left = std::max(rect.left - 1, 0);
        const std::int32_t right = std::min(rect.right, static_cast<std::int32_t>(width_) - 1);
        for (std::int32_t y = top; y < bottom; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * width_;
            __builtin_prefetch(&pixel_owner_[row + static_cast<std::size_t>(left)]);
            __builtin_prefetch(&pixel_owner_[row + static_cast<std::size_t>(right)]);
        }
    } else {
        const std::uint32_t first = node.first_pixel;
        __builtin_prefetch(&pixel_owner_[first]);
        if (first >= width_) __builtin_prefetch(&pixel_owner_[first - width_]);
        if (std::size_t{first} + width_ < pixel_owner_.size()) __builtin_prefetch(&pixel_owner_[first + width_]);
    }
    __builtin_prefetch(&books_.next_pixel[node.first_pixel]);
}

// Why merging one cluster at a time, in this order, gives the clustering's
// result, which is defined cluster by cluster from the smallest up:
//  - levels are visited by ascending area and, within one, by ascending
//    index; a cluster that absorbs another grows past the level being
//    visited and arrives at a higher one, so every cluster is decided at the
//    area it has when its turn comes, and never twice at one area;
//  - the cluster goes into the neighbour of the least candidate_key(): its
//    scan lists every cluster that owns a pixel next to one of its pixels
//    (owner 0, the keyed pixels, left out), and sort_candidates() puts them
//    in the order of a stable sort by key of that ascending list, so equal
//    keys go to the lower index as the definition has it;
//  - the decision callables are pure: asking emit_as_layer only where layers
//    can exist (no merge area limit) and treat_as_hole only for a layer
//    leaves every answer as asking both always would, and the subject they
//    see is the cluster with its pixels and holes as the result lists them;
//  - a cluster above the merge area limit, or with no neighbour to go into,
//    is not merged; the latter is emitted only where it would otherwise be
//    lost (the last level, keyed pixels discarded around it, or the keyed
//    cluster kept as a shape of its own).
void ClusterBuilder::merge_cluster(std::uint32_t k, std::uint64_t area) {
    if (area > settings_.merge_area_limit) {
        emit(k);
        return;
    }
    const Color color = averages_[k];
    // The neighbour chosen is absorbed into right after the decision.
    const NeighbourTables fetched{books_.slot_table(), averages_.data()};
    const ClusterNode scanned = books_.node(k);
    // A cluster of every pixel owns them all and has no neighbours: its scan,
    // a list as long as the picture at the end of the pass, is left out.
    const bool whole_picture = scanned.count == pixel_count_;
    if (!whole_picture) {
        const PixelChain chain{scanned.first_pixel, scanned.count, scanned.rect};
        subject_.scanned_boundary =
            scan_.scan(owner_grid(), books_.next_pixel.data(), k, chain, fetched, settings_.interruption);
    }
    const std::vector<std::uint32_t>& neighbour_list = scan_.neighbours();
    if (whole_picture || neighbour_list.empty()) {
        const bool last_level = levels_.none_ahead();
        if (last_level || (settings_.discard_keyed && keying_) || keeps_keyed_cluster(k)) emit(k);
        return;
    }
    std::vector<MergeCandidate>& candidates = candidate_scratch_;
    candidates.clear();
    for (std::uint32_t n : neighbour_list) candidates.push_back({n, settings_.color_difference(color, averages_[n])});
    sort_candidates(candidates);
    const std::uint32_t best = candidates.front().index;
    // Fetch what absorbing into `best` touches while the callables decide.
    books_.prefetch(best);

    // The callables see the cluster with its pixel list filled in.
    const ClusterNode& node = scanned;
    ColorCluster& cluster = subject_.cluster;
    cluster.pixels.swap(scan_.pixels());
    cluster.rect = node.rect;
    cluster.sum = books_.sum_of(node);
    cluster.remainder = books_.remainder_of(node);
    std::vector<std::uint32_t>* holes = node.extra != 0 ? &books_.extras[node.extra - 1].holes : nullptr;
    if (holes != nullptr) cluster.holes.swap(*holes);
    // Cluster 0's count is taken from its mask: discarded keyed pixels are
    // owned by 0 without belonging to it.
    subject_.has_scan = k != 0;
    subject_.owner = k;
    bool as_layer =
        settings_.merge_area_limit == NO_MERGE_AREA_LIMIT && settings_.emit_as_layer(*this, cluster, candidates);
    if (keeps_keyed_cluster(k)) as_layer = true;
    // Only a layer can be a hole; the callable is pure, so for the rest it
    // need not be asked.
    const bool hollow = as_layer && settings_.treat_as_hole(*this, cluster, candidates);
    subject_.has_scan = false;
    cluster.pixels.swap(scan_.pixels());
    if (holes != nullptr) cluster.holes.swap(*holes);
    cluster.holes.clear();
    if (as_layer) output_order_.push_back(k);

    if (AreaLevels::Level* old_level = levels_.find(books_.count_of(best))) --old_level->count;
    const ColorTotal grown_sum = absorb(k, scanned, best, as_layer, hollow);
    averages_[best] = grown_sum.average();
    if (as_layer && settings_.on_layer) {
        // Nothing is ever added to a layer: its pixels (as scanned), and its
        // holes can be handed over.
        sunk_layers_.push_back(k);
        EmittedLayer layer;
        layer.index = k;
        const ClusterNode emitted = books_.node(k);
        layer.cluster.pixels = std::move(scan_.pixels());
        layer.cluster.rect = emitted.rect;
        layer.cluster.sum = books_.sum_of(emitted);
        layer.cluster.remainder = books_.remainder_of(k);
        if (emitted.extra != 0) layer.cluster.holes = std::move(books_.extras[emitted.extra - 1].holes);
        scan_.pixels() = settings_.on_layer(std::move(layer));
        scan_.pixels().clear();
    }
    AreaLevels::Level& grown = levels_.add(grown_sum.count);
    ++grown.count;
    grown.arrivals.push_back(best);
}

std::uint32_t ClusterBuilder::edge_pixel_count(const ColorCluster& cluster) const {
    // Cluster 0 is left out: discarded keyed pixels are owned by 0 without
    // belonging to it.
    if (subject_.has_scan && &cluster == &subject_.cluster) {
        if (cluster.holes.empty()) return subject_.scanned_boundary;
        // The subject owns exactly its pixels, holes included.
        if (hole_marks_.empty()) hole_marks_.assign((std::size_t{pixel_count_} + 63) / 64, 0);
        return boundary_count_with_holes(owner_grid(), cluster.pixels, cluster.holes, subject_.owner, hole_marks_);
    }
    return glyph::edge_pixel_count(cluster, width_);
}

void ClusterBuilder::emit(std::uint32_t k) {
    output_order_.push_back(k);
    books_.extra_of(k).emitted = true;
}

ColorTotal ClusterBuilder::absorb(std::uint32_t from, const ClusterNode& source, std::uint32_t to, bool as_layer,
                                  bool hollow) {
    const std::vector<std::uint32_t>& pixels = scan_.pixels();
    for (std::uint32_t p : pixels) pixel_owner_[p] = to;
    const ColorTotal joined = books_.join(from, source, to);
    // The remainder (sum less layers) of `to` grows by that of `from`; a
    // layer's pixels count as layers of `to`.
    const std::uint32_t from_extra = source.extra;
    const ColorTotal layered = as_layer          ? books_.sum_of(source)
                               : from_extra != 0 ? books_.extras[from_extra - 1].layered
                                                 : ColorTotal{};
    if (layered.count != 0) books_.extra_of(to).layered.add(layered);
    if (!as_layer) {
        if (from_extra != 0 && books_.extras[from_extra - 1].emitted) {
            // Emitted before (with no neighbours then, or above the merge
            // area limit) and merged away now: it is still drawn, without
            // pixels, in the colour of the remainder it has now, and keeps
            // its holes.
            books_.set_remainder_when_emptied(from_extra, books_.remainder_of(source));
            books_.empty_keeping_extra(from, from_extra);
            return joined;
        }
        books_.release(from);
        if (from_extra != 0) books_.release_extra(from_extra);
        return joined;
    }
    // A layer hands its pixels to `to` but keeps its own list, colour and
    // rectangle for drawing; `to` does not take on its colour. Its chain is
    // now a stretch of `to`'s chain; splicing only ever relinks the ends of
    // chains, so the stretch stays intact and still lists the layer's pixels.
    if (!hollow) return joined;
    std::vector<std::uint32_t>& holes = books_.extra_of(to).holes;
    holes.insert(holes.end(), pixels.begin(), pixels.end());
    return joined;
}

}  // namespace glyph
