#include "settings.hpp"

#include "conversion.hpp"

namespace pixmorf {

static double degrees_to_radians(std::int32_t degrees) {
    // Divide first: the result must be bit-identical to this order.
    return static_cast<double>(degrees) / 180.0 * 3.141592653589793;
}

ConversionParams conversion_params(const Settings& settings) {
    ConversionParams params;
    params.speckle_area = settings.filter_speckle * settings.filter_speckle;  // wraps
    params.corner_threshold_rad = degrees_to_radians(settings.corner_threshold);
    params.splice_threshold_rad = degrees_to_radians(settings.splice_threshold);
    params.color_tolerance = static_cast<std::int32_t>(8u - static_cast<std::uint32_t>(settings.color_precision));
    return params;
}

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
