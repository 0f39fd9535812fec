#pragma once
// Tracing the shapes of a conversion, on several threads when the work is
// large enough, by the contract of threads.hpp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "converter/concurrency/threads.hpp"
#include "converter/conversion.hpp"
#include "path/compound.hpp"

namespace pixmorf {

// Below these sizes the shapes are traced on the calling thread alone:
// starting threads would cost more than they save.
inline constexpr std::uint64_t MIN_AREA_FOR_THREADS = 256 * 256;
inline constexpr std::size_t MIN_SHAPES_PER_THREAD = 16;

// Threads for tracing `shapes` shapes of a picture of `area` pixels.
inline unsigned tracing_threads(const ConversionParams& params, std::size_t shapes, std::uint64_t area) {
    if (params.worker_threads != 0) return params.worker_threads;
    if (area < MIN_AREA_FOR_THREADS) return 1;
    return static_cast<unsigned>(std::clamp<std::size_t>(shapes / MIN_SHAPES_PER_THREAD, 1, available_threads()));
}

// The outlines trace_one(i, trace) for i in [0, count), in index order, of a
// picture of `area` pixels. All outlines of a run charge one budget, and on
// several threads they charge it in another order than one after the other,
// so after a parallel failure the run in order tells which failure is the
// conversion's. That run calls release_one(i) once outline i is traced.
template <class TraceOne, class ReleaseOne>
std::vector<glyph::CompoundPath> trace_shapes(std::size_t count, std::uint64_t area, const Conversion& conversion,
                                              const TraceOne& trace_one, const ReleaseOne& release_one) {
    const unsigned threads = tracing_threads(conversion.params, count, area);
    auto in_parallel = [&]() -> std::optional<std::vector<glyph::CompoundPath>> {
        if (threads <= 1) return std::nullopt;
        const TracingRun run(conversion, area);
        // Only the calling thread asks whether to stop; when it stops, the
        // others finish the outline they trace and start no other.
        const std::thread::id caller = std::this_thread::get_id();
        return map_indices_in_order(count, threads, [&](std::size_t i) {
            if (std::this_thread::get_id() == caller) conversion.check();
            return trace_one(i, run.params());
        });
    };
    auto in_order = [&] {
        const TracingRun run(conversion, area);
        std::vector<glyph::CompoundPath> paths;
        paths.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            conversion.check();
            paths.push_back(trace_one(i, run.params()));
            release_one(i);
        }
        return paths;
    };
    return parallel_else_serial(in_parallel, in_order);
}

}  // namespace pixmorf
