#pragma once
// One conversion: its settings, the parameters derived from them, the
// format of its path text and the point budget of its tracing runs; the
// interruption check and the render options travel in the settings.
#include <atomic>
#include <cstdint>
#include <utility>

#include "converter/path_text.hpp"
#include "converter/settings.hpp"
#include "path/point_budget.hpp"

namespace pixmorf {

// What a conversion measured of its own work, for whoever benchmarks it.
struct ConversionStatistics {
    // The points smoothing created in the last tracing run that ended.
    std::uint64_t smoothed_points = 0;
};

struct Conversion {
    Settings settings;
    ConversionParams params;
    // Written by the work on the calling thread, read once it ended.
    mutable ConversionStatistics statistics;

    explicit Conversion(Settings settings_) : settings(std::move(settings_)), params(conversion_params(settings)) {}

    // The one format of the conversion's path data, for whatever formats it:
    // compact for the fidelity algorithm, whose driver picks the decimals.
    PathTextFormat path_text() const {
        const bool compact = settings.color_mode == ColorMode::Color && settings.algorithm == Algorithm::Fidelity;
        return {settings.path_precision, compact};
    }

    // Throws glyph::Interrupted when the caller asked the work to stop.
    void check() const { settings.interruption.check(); }
};

// One tracing run of a conversion: the tracing parameters and the budget that
// every outline traced in the run charges its smoothed points to, which grows
// with the picture. A run made again in order after a parallel one failed
// starts with a budget of its own.
class TracingRun {
public:
    TracingRun(const Conversion& conversion, std::uint64_t picture_pixels);
    // Reports the points spent to the conversion's statistics.
    ~TracingRun();
    TracingRun(const TracingRun&) = delete;
    TracingRun& operator=(const TracingRun&) = delete;

    const glyph::TraceParams& params() const { return params_; }
    std::uint64_t points_allowed() const { return allowed_; }
    std::uint64_t points_spent() const { return allowed_ - budget_.remaining.load(std::memory_order_relaxed); }

private:
    std::uint64_t allowed_;
    glyph::PointBudget budget_;
    glyph::TraceParams params_;
    ConversionStatistics& statistics_;
};

}  // namespace pixmorf
