#pragma once
// One conversion: its settings, the parameters derived from them, and the
// point budget of its tracing runs; the interruption check travels in the
// settings.
#include <utility>

#include "converter/settings.hpp"
#include "path/point_budget.hpp"

namespace pixmorf {

struct Conversion {
    Settings settings;
    ConversionParams params;

    explicit Conversion(Settings settings_) : settings(std::move(settings_)), params(conversion_params(settings)) {}

    // Throws glyph::Interrupted when the caller asked the work to stop.
    void check() const { settings.interruption.check(); }
};

// One tracing run of a conversion: the tracing parameters and the budget that
// every outline traced in the run charges its smoothed points to. A run made
// again in order after a parallel one failed starts with a budget of its own.
class TracingRun {
public:
    explicit TracingRun(const Conversion& conversion);
    TracingRun(const TracingRun&) = delete;
    TracingRun& operator=(const TracingRun&) = delete;

    const glyph::TraceParams& params() const { return params_; }

private:
    glyph::PointBudget budget_;
    glyph::TraceParams params_;
};

}  // namespace pixmorf
