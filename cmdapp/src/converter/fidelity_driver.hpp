#pragma once
// The colour conversion of the fidelity algorithm: the picture as layers of
// a palette of colour and alpha, written as a compact document.
#include <cstdint>

#include "converter/conversion.hpp"
#include "converter/result.hpp"
#include "converter/svg_document.hpp"
#include "image/format/rgba_raster.hpp"

namespace pixmorf {

// Path data decimals when the conversion names none, by the picture's
// longer side: two for icons, which are often shown enlarged, one for
// pictures up to a screen's width, none beyond (a pixel of a wallpaper
// is a fraction of one on the screen that shows it).
inline constexpr std::uint32_t decimals_for_side(std::uint64_t side) {
    if (side <= 256) return 2;
    return side <= 1024 ? 1 : 0;
}

Result<SvgDocument> convert_fidelity(glyph::RgbaRaster image, const Conversion& conversion);

}  // namespace pixmorf
