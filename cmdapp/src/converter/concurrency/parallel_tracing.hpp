#pragma once
// Tracing the shapes of a conversion, on several threads when the work is
// large enough, by the contract of threads.hpp.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "converter/concurrency/thread_plan.hpp"
#include "converter/concurrency/threads.hpp"
#include "converter/conversion.hpp"
#include "path/compound.hpp"

namespace pixmorf {

// The outlines trace_one(i, trace, check) for i in [0, count), in index
// order, of a picture of `area` pixels; `check` (a CallerCheck) is for
// tracing that asks the interruption inside a huge outline. All outlines of a run charge one budget, and on
// several threads they charge it in another order than one after the other,
// so after a parallel failure the run in order tells which failure is the
// conversion's. That run calls release_one(i) once outline i is traced.
template <class TraceOne, class ReleaseOne>
std::vector<glyph::CompoundPath> trace_shapes(std::size_t count, std::uint64_t area, const Conversion& conversion,
                                              const TraceOne& trace_one, const ReleaseOne& release_one) {
    const unsigned threads = ThreadPlan::of(conversion).tracing(count, area);
    auto in_parallel = [&]() -> std::optional<std::vector<glyph::CompoundPath>> {
        if (threads <= 1) return std::nullopt;
        const TracingRun run(conversion, area);
        const CallerCheck check(conversion.settings.interruption);
        return map_indices_in_order(count, threads, [&](std::size_t i) {
            check.check();
            return trace_one(i, run.params(), check);
        });
    };
    auto in_order = [&] {
        const TracingRun run(conversion, area);
        const CallerCheck check(conversion.settings.interruption);
        std::vector<glyph::CompoundPath> paths;
        paths.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            conversion.check();
            paths.push_back(trace_one(i, run.params(), check));
            release_one(i);
        }
        return paths;
    };
    return parallel_else_serial(in_parallel, in_order);
}

}  // namespace pixmorf
