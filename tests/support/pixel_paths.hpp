#pragma once
// The outlines of one 4-connected component as walked along its pixel
// edges, before any curve fitting: the outer one (holes filled) clockwise,
// then one per hole. Tests feed them to the path steps that follow tracing.
#include <optional>
#include <utility>
#include <vector>

#include "clusters/trace_elements.hpp"
#include "image/format/bit_raster.hpp"
#include "path/walker.hpp"

namespace glyph {

inline std::vector<PixelPath> trace_pixel_paths(const BitRaster& image, PathMode mode) {
    std::vector<PixelPath> paths;
    if (image.has_no_pixels()) return paths;
    const RunMask component = RunMask::from_bits(image);
    const TraceElements elements = find_trace_elements(component);
    auto walk = [&](const RunMask& element, PointI offset, bool clockwise) {
        const std::optional<PointI> start = element.first_set_pixel();
        if (!start) return;
        PixelPath path = walk_outline(element, *start, clockwise, mode);
        path.offset(offset);
        paths.push_back(std::move(path));
    };
    walk(elements.filled ? *elements.filled : component, PointI{0, 0}, true);
    for (const HoleElement& hole : elements.holes) walk(hole.image, hole.offset, false);
    return paths;
}

}  // namespace glyph
