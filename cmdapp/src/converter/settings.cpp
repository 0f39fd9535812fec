/*
 * Derives a conversion's parameters from its settings: the speckle area, both angle thresholds in
 * radians, and the colour tolerance.
 */
#include "settings.hpp"

namespace pixmorf {

static double degrees_to_radians(std::int32_t degrees) {
    // Divide first: the result must be bit-identical to this order.
    return static_cast<double>(degrees) / 180.0 * 3.141592653589793;
}

ConversionParams conversion_params(const Settings& settings) {
    ConversionParams params;
    // The default filter_speckle of 4 gives an area of 16.
    params.speckle_area = settings.filter_speckle * settings.filter_speckle;  // wraps
    params.corner_threshold_rad = degrees_to_radians(settings.corner_threshold);
    params.splice_threshold_rad = degrees_to_radians(settings.splice_threshold);
    // The default color_precision of 6 gives a tolerance of 8 - 6 = 2.
    params.color_tolerance = static_cast<std::int32_t>(8u - static_cast<std::uint32_t>(settings.color_precision));
    return params;
}

}  // namespace pixmorf
