#pragma once
// From the one-bit image of one 4-connected component to the sub-paths of
// its outline and holes.
#include <cstdint>
#include <vector>

#include "image/format/bit_raster.hpp"
#include "path/compound.hpp"
#include "path/paths.hpp"
#include "path/spline.hpp"
#include "point/point.hpp"
#include "run_mask.hpp"

namespace glyph {

// The path mode and the spline parameters, passed through unchanged.
struct TraceParams {
    PathMode mode = PathMode::Spline;
    std::uint64_t max_iterations = 10;
    double corner_threshold = 0.0;  // radians
    double length_threshold = 4.0;  // pixels
    double splice_threshold = 0.0;  // radians
    // Shared by every outline of one conversion; not owned; may be null.
    PointBudget* smoothing_budget = nullptr;
};

CompoundPath trace_image(const BitRaster& image, PointI offset, const TraceParams& params);

// trace_image on a picture kept as runs.
CompoundPath trace_mask(const RunMask& image, PointI offset, const TraceParams& params);
// The same when the bits the runs were made from are at hand: the outline
// walk reads them directly instead of searching the runs.
CompoundPath trace_mask(const RunMask& image, const BitRaster& bits, PointI offset, const TraceParams& params);

}  // namespace glyph
