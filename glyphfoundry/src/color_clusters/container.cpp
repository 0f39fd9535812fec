/*
 * Finds kept clusters by binary search in kept_indices, which keep() holds in ascending order by
 * appending only larger indices; a slot not kept reads as a shared empty cluster or as null.
 */
#include "container.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace glyph {

namespace {

const ColorCluster EMPTY_CLUSTER;

}  // namespace

const ColorCluster* ClusterSet::find(std::uint32_t index) const {
    const auto at = std::lower_bound(kept_indices.begin(), kept_indices.end(), index);
    if (at == kept_indices.end() || *at != index) return nullptr;
    return &kept_clusters[static_cast<std::size_t>(at - kept_indices.begin())];
}

const ColorCluster& ClusterSet::cluster(std::uint32_t index) const {
    const ColorCluster* kept = find(index);
    return kept != nullptr ? *kept : EMPTY_CLUSTER;
}

void ClusterSet::keep(std::uint32_t index, ColorCluster kept) {
    assert(kept_indices.empty() || kept_indices.back() < index);
    kept_indices.push_back(index);
    kept_clusters.push_back(std::move(kept));
    // Keeping index 9 while slot_count is 5 makes it 10; a smaller index leaves it as it is.
    if (index >= slot_count) slot_count = index + 1;
}

}  // namespace glyph
