/*
 * Flattens the area levels into one list for reading, without touching the queue of levels still
 * to visit.
 */
#include "area_levels.hpp"

#include <algorithm>

namespace glyph {

std::vector<AreaLevel> AreaLevels::listing() const {
    std::vector<AreaLevel> out;
    out.reserve(size_);
    for (std::size_t area = 0; area < small_.size(); ++area) {
        if (small_[area].present) out.push_back({std::uint64_t{area}, small_[area].count});
    }
    for (const auto& [area, level] : large_) out.push_back({area, level.count});
    // The flat table yields ascending areas, but the hash map does not, so the whole list is
    // sorted.
    std::sort(out.begin(), out.end(), [](const AreaLevel& a, const AreaLevel& b) { return a.area < b.area; });
    return out;
}

}  // namespace glyph
