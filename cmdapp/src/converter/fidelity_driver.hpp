#pragma once
// The colour conversion of the fidelity algorithm: the picture as layers of
// a palette of colour and alpha, written as a compact document.
#include "converter/conversion.hpp"
#include "converter/result.hpp"
#include "converter/svg_document.hpp"
#include "image/format/rgba_raster.hpp"

namespace pixmorf {

// Path data decimals when the conversion names none: two for pictures up
// to this side, which are often shown enlarged, else one.
inline constexpr std::uint64_t SMALL_PICTURE_SIDE = 256;

Result<SvgDocument> convert_fidelity(glyph::RgbaRaster image, const Conversion& conversion);

}  // namespace pixmorf
