#pragma once
// How many threads each parallel phase of one conversion uses: tracing the
// shapes, tracing layers while clustering goes on, and writing the document.
// Made once from the conversion, so that a caller's thread count reaches
// every phase; the thresholds below which a phase stays on the calling
// thread are here alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "converter/concurrency/threads.hpp"
#include "converter/conversion.hpp"

namespace pixmorf {

// Below these sizes the shapes are traced on the calling thread alone:
// starting threads would cost more than they save.
inline constexpr std::uint64_t MIN_AREA_FOR_THREADS = 256 * 256;
inline constexpr std::size_t MIN_SHAPES_PER_THREAD = 16;
// Smaller documents are written on the calling thread alone.
inline constexpr std::size_t MIN_SHAPES_FOR_THREADS = 1024;

class ThreadPlan {
public:
    // `requested` threads for every phase; 0 lets the size of each phase's
    // work and available_threads() decide. Implicit, so that a count can be
    // passed where a plan is asked for.
    constexpr ThreadPlan(unsigned requested = 0) : requested_(requested) {}  // NOLINT: implicit by design

    static ThreadPlan of(const Conversion& conversion) { return {conversion.settings.threads}; }

    // Threads for tracing `shapes` shapes of a picture of `area` pixels.
    unsigned tracing(std::size_t shapes, std::uint64_t area) const {
        if (requested_ != 0) return requested_;
        if (area < MIN_AREA_FOR_THREADS) return 1;
        return static_cast<unsigned>(std::clamp<std::size_t>(shapes / MIN_SHAPES_PER_THREAD, 1, available_threads()));
    }

    // Whether the layers of a stacked conversion of a picture of `area`
    // pixels are traced on a thread of their own while clustering goes on.
    bool overlaps_tracing(std::uint64_t area) const {
        if (requested_ != 0) return requested_ > 1;
        return area >= MIN_AREA_FOR_THREADS && available_threads() > 1;
    }

    // Threads for writing a document of `shapes` shapes.
    unsigned writing(std::size_t shapes) const {
        if (requested_ != 0) return requested_;
        return shapes < MIN_SHAPES_FOR_THREADS ? 1 : available_threads();
    }

private:
    unsigned requested_;
};

}  // namespace pixmorf
