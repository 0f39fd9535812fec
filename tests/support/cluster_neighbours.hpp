#pragma once
// The clusters next to a cluster of a builder, read from its owner grid.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "color_clusters/builder.hpp"
#include "color_clusters/neighbour_scan.hpp"

namespace glyph {

// Owners of the pixels next to cluster c, other than 0 and c, ascending and
// distinct. The pixels of c are those it owns: c must not be cluster 0,
// which owns keyed pixels it may not list.
inline std::vector<std::uint32_t> cluster_neighbours(const ClusterBuilder& builder, std::uint32_t c) {
    const OwnerGrid grid{builder.pixel_owner(), builder.width(), builder.height()};
    std::vector<std::uint32_t> found;
    for (std::uint32_t p = 0; p < grid.owners.size(); ++p) {
        if (grid.owners[p] != c) continue;
        const std::uint32_t y = p / grid.width;
        grid.look_around(p, p - y * grid.width, y, c, [&](std::uint32_t o) { found.push_back(o); });
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

}  // namespace glyph
