#include "builder.hpp"

#include <algorithm>
#include <utility>

#include "first_painting.hpp"

namespace glyph {

ClusterSet ClusterBuilder::finish() && {
    ClusterSet result;
    result.width = width_;
    result.height = height_;
    result.image = std::move(settings_.image);
    const std::uint32_t cluster_count = books_.slot_count();
    result.slot_count = cluster_count;
    std::sort(sunk_layers_.begin(), sunk_layers_.end());
    // A kept cluster that owns exactly the pixels it lists (all but layers,
    // whose pixels their parents own, and cluster 0, which owns the keyed
    // pixels it discarded) gets its list from one pass over the owners,
    // instead of from a chain that jumps all over the picture.
    constexpr std::uint32_t NOT_GATHERED = 0xFFFFFFFFu;
    scan_.release();
    // The kept clusters whose lists are gathered: (cluster, place in the
    // result, pixel count). Few: the last backgrounds and clusters without
    // neighbours.
    struct Gathered {
        std::uint32_t cluster;
        std::uint32_t at;
        std::uint32_t count;
    };
    std::vector<Gathered> gathered;
    auto sunk = sunk_layers_.begin();
    // Both walks below can each take a noticeable time on a large picture.
    constexpr std::uint32_t STEPS_BETWEEN_CHECKS = std::uint32_t{1} << 20;
    for (std::uint32_t k = 0; k < cluster_count; ++k) {
        if (k % STEPS_BETWEEN_CHECKS == 0) settings_.interruption.check();
        const ClusterNode node = books_.node(k);
        if (node.count == 0) {
            // Emitted, then merged away: drawn without pixels.
            if (node.extra != 0 && books_.remainder_when_emptied(node.extra) != nullptr) {
                result.keep(k, books_.record_of(k, false));
            }
            continue;
        }
        if (sunk != sunk_layers_.end() && *sunk == k) {
            ++sunk;
            continue;
        }
        const bool owns_its_pixels = k != 0 && pixel_owner_[node.first_pixel] == k;
        if (owns_its_pixels) {
            gathered.push_back({k, static_cast<std::uint32_t>(result.kept_clusters.size()), node.count});
        }
        result.keep(k, books_.record_of(k, !owns_its_pixels));
    }
    std::vector<std::uint32_t>().swap(sunk_layers_);
    // The gathering below reads only the owners: the rest of the working
    // state goes first, since the conversion of a large picture peaks here
    // (the last background alone lists most of the picture).
    books_ = ClusterBooks{};
    std::vector<Color>().swap(averages_);
    levels_ = AreaLevels{};
    scan_ = NeighbourScan{};
    subject_.cluster = ColorCluster{};
    std::vector<std::uint32_t>().swap(sort_buffer_);
    std::vector<MergeCandidate>().swap(candidate_scratch_);
    std::vector<std::uint64_t>().swap(hole_marks_);
    if (!gathered.empty()) {
        std::vector<std::uint32_t> gathered_at;
        assign_interruptibly(gathered_at, cluster_count, NOT_GATHERED, settings_.interruption);
        for (const Gathered& g : gathered) {
            gathered_at[g.cluster] = g.at;
            result.kept_clusters[g.at].pixels.reserve(g.count);
        }
        for (std::uint32_t start = 0; start < pixel_count_;) {
            settings_.interruption.check();
            const std::uint32_t end = start + std::min(pixel_count_ - start, STEPS_BETWEEN_CHECKS);
            for (std::uint32_t p = start; p < end; ++p) {
                const std::uint32_t at = gathered_at[pixel_owner_[p]];
                if (at != NOT_GATHERED) result.kept_clusters[at].pixels.push_back(p);
            }
            start = end;
        }
    }
    result.pixel_owner = std::move(pixel_owner_);
    result.output_order = std::move(output_order_);
    if (keying_ && !settings_.discard_keyed) result.keyed_cluster_color = settings_.transparent_key;
    return result;
}

void ClusterBuilder::paint_kept(FirstPainting& painting) && {
    std::sort(sunk_layers_.begin(), sunk_layers_.end());
    scan_.release();
    // By cluster: where its colour is in `colors`, for the emitted clusters
    // that own exactly the pixels they list (finish() says which).
    std::vector<std::uint32_t> color_index;
    assign_interruptibly(color_index, books_.slot_count(), FirstPainting::NO_COLOR, settings_.interruption);
    std::vector<Color> colors;
    for (const std::uint32_t k : output_order_) {
        // Layers were painted as they came; an emitted cluster merged away
        // later has no pixels.
        if (std::binary_search(sunk_layers_.begin(), sunk_layers_.end(), k)) continue;
        const ClusterNode node = books_.node(k);
        if (node.count == 0 || color_index[k] != FirstPainting::NO_COLOR) continue;
        if (k != 0 && pixel_owner_[node.first_pixel] == k) {
            color_index[k] = static_cast<std::uint32_t>(colors.size());
            colors.push_back(books_.remainder_of(k).average());
        } else {
            // Cluster 0, whose keyed pixels keep the key colour, or one that
            // does not own what it lists: painted from its list. The clusters
            // painted in the pass below own their pixels alone, so no pixel
            // is listed by two painted clusters and the order does not matter.
            painting.paint(k, books_.record_of(k, true));
        }
    }
    painting.paint_owned(pixel_owner_, color_index, colors);
}

}  // namespace glyph
