#pragma once
#include "converter/conversion.hpp"
#include "converter/svg_document.hpp"
#include "image/format/bit_raster.hpp"
#include "image/format/rgba_raster.hpp"

namespace pixmorf {

// Red values below this count as dark in binary mode.
inline constexpr std::uint8_t DARK_BELOW = 128;

// Every 4-connected region of dark pixels, at least speckle_area pixels
// large, as one black shape, in cluster order.
SvgDocument convert_binary(glyph::BitRaster dark, const Conversion& conversion);

// The same for the picture's pixels with red below DARK_BELOW.
SvgDocument convert_binary(glyph::RgbaRaster image, const Conversion& conversion);

}  // namespace pixmorf
