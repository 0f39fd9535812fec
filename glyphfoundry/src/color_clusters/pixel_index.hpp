#pragma once
// Pixel indices (y * width + x) of colour clusters, turned back into
// coordinates.
#include <cstdint>

#include "point/rect.hpp"

namespace glyph {

struct PixelXY {
    std::int64_t x;
    std::int64_t y;
};

inline PixelXY coordinates(std::uint32_t index, std::uint32_t width) {
    const std::uint32_t y = index / width;
    return {static_cast<std::int64_t>(index - y * width), static_cast<std::int64_t>(y)};
}

inline bool inside(const Rect& rect, PixelXY p) {
    return p.x >= rect.left && p.x < rect.right && p.y >= rect.top && p.y < rect.bottom;
}

}  // namespace glyph
