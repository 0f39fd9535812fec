#include "conversion.hpp"

namespace pixmorf {

TracingRun::TracingRun(const Conversion& conversion, std::uint64_t picture_pixels)
    : allowed_(glyph::smoothed_points_allowed(picture_pixels)),
      budget_{allowed_},
      spent_counter_(conversion.params.smoothed_points) {
    const Settings& settings = conversion.settings;
    params_.mode = settings.path_mode;
    params_.max_iterations = settings.max_iterations;
    params_.corner_threshold = conversion.params.corner_threshold_rad;
    params_.length_threshold = settings.length_threshold;
    params_.splice_threshold = conversion.params.splice_threshold_rad;
    params_.smoothing_budget = &budget_;
}

TracingRun::~TracingRun() {
    if (spent_counter_ != nullptr) *spent_counter_ = points_spent();
}

}  // namespace pixmorf
