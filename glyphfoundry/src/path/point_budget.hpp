#pragma once
// Bounds the points that smoothing may create over one whole conversion, so
// that extreme settings fail with MemoryError instead of exhausting memory.
// Outlines may be traced on several threads at once, so the count is atomic.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

#include "failure.hpp"

namespace glyph {

// Every conversion may create this many points, however small its picture.
inline constexpr std::uint64_t MIN_SMOOTHED_POINTS = std::uint64_t{1} << 26;

// Larger pictures may create this many points per pixel. Default settings
// meet the most outline per pixel on uniform random RGB noise, where they
// create at most 2.57 points per pixel stacked and 0.99 cutout (1920x1080 and
// 4000x3000, traced in parallel and in order; bench/bench_smoothing_points.py),
// rising only slightly with the size. Three times the most, rounded up, leaves
// a clear margin, so that default settings never reach the bound on a picture
// the decoders accept, while smoothing that never converges still stops after
// a few passes over the picture's outlines.
inline constexpr std::uint64_t SMOOTHED_POINTS_PER_PIXEL = 8;

// The points smoothing may create in one conversion of a picture of `pixels`
// pixels: the larger of the floor and the share per pixel, saturating instead
// of wrapping on sizes no picture reaches.
constexpr std::uint64_t smoothed_points_allowed(std::uint64_t pixels) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    if (pixels > most / SMOOTHED_POINTS_PER_PIXEL) return most;
    return std::max(MIN_SMOOTHED_POINTS, pixels * SMOOTHED_POINTS_PER_PIXEL);
}

struct PointBudget {
    std::atomic<std::uint64_t> remaining = MIN_SMOOTHED_POINTS;

    // Stops at a memory limit when `count` more points would exceed the
    // bound; a refused charge takes nothing.
    void spend(std::uint64_t count) {
        std::uint64_t left = remaining.load(std::memory_order_relaxed);
        do {
            if (count > left) {
                stop_at_limit(
                    "smoothing would create too many points; a larger length_threshold or a smaller "
                    "max_iterations avoids it");
            }
        } while (!remaining.compare_exchange_weak(left, left - count, std::memory_order_relaxed));
    }
};

}  // namespace glyph
