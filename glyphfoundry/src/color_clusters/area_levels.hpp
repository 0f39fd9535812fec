#pragma once
// The area levels of the merge pass: per pixel count, how many clusters
// reached it and which clusters arrived there, visited from the smallest
// area up.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

namespace glyph {

// How many clusters reached a given pixel count.
struct AreaLevel {
    std::uint64_t area = 0;
    std::uint64_t count = 0;
    bool operator==(const AreaLevel&) const = default;
};

// Levels are only ever added ahead of the one being visited, so the levels
// still to visit are a queue by area; looking a level up by area is a table
// lookup: a flat table for the small areas most clusters have, a hash map for
// the others.
class AreaLevels {
public:
    // The count only decides whether the level is visited; the arrivals are
    // the clusters that reached the area, to be visited in index order.
    struct Level {
        std::uint64_t count = 0;
        std::vector<std::uint32_t> arrivals;
        bool present = false;
    };

    // Areas below `limit` go to the flat table.
    void set_small_limit(std::uint64_t limit) { small_.resize(static_cast<std::size_t>(limit)); }

    Level* find(std::uint64_t area) {
        if (area < small_.size()) return small_[area].present ? &small_[area] : nullptr;
        const auto it = large_.find(area);
        return it == large_.end() ? nullptr : &it->second;
    }

    // The level of `area`, added and queued for a visit if it is new.
    Level& add(std::uint64_t area) {
        Level* level = nullptr;
        if (area < small_.size()) {
            level = &small_[area];
        } else {
            level = &large_[area];
        }
        if (!level->present) {
            level->present = true;
            ++size_;
            ahead_.push(area);
        }
        return *level;
    }

    bool empty() const { return size_ == 0; }
    // Whether every level added has been taken for its visit.
    bool none_ahead() const { return ahead_.empty(); }
    // The smallest area not yet taken; there must be one.
    std::uint64_t take_next() {
        const std::uint64_t area = ahead_.top();
        ahead_.pop();
        return area;
    }

    // Every level, ascending by area.
    std::vector<AreaLevel> listing() const;

private:
    std::vector<Level> small_;
    std::unordered_map<std::uint64_t, Level> large_;
    std::size_t size_ = 0;
    std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> ahead_;
};

}  // namespace glyph
