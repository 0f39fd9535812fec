/*
 * Builds the trace parameters of one run from the conversion's settings and derived params. Their
 * smoothing budget points at the run's own budget, sized from the picture's pixel count. The
 * destructor records the points spent in the conversion's statistics.
 */
#include "conversion.hpp"

namespace pixmorf {

TracingRun::TracingRun(const Conversion& conversion, std::uint64_t picture_pixels)
    : allowed_(glyph::smoothed_points_allowed(picture_pixels)),
      budget_{allowed_},
      statistics_(conversion.statistics) {
    const Settings& settings = conversion.settings;
    params_.mode = settings.path_mode;
    params_.max_iterations = settings.max_iterations;
    params_.corner_threshold = conversion.params.corner_threshold_rad;
    params_.length_threshold = settings.length_threshold;
    params_.splice_threshold = conversion.params.splice_threshold_rad;
    params_.smoothing_budget = &budget_;
}

TracingRun::~TracingRun() {
    statistics_.smoothed_points = points_spent();
}

}  // namespace pixmorf
