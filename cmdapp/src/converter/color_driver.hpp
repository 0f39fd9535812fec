#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "converter/conversion.hpp"
#include "converter/result.hpp"
#include "converter/svg_document.hpp"
#include "image/format/rgba_raster.hpp"

namespace pixmorf {

// The pixels of a picture that are still arriving (being decoded) while it
// is converted, all of them opaque: `fill` puts the first `count` pixels in
// place in the raster's bytes, waiting for them, and answers false when they
// cannot be had.
struct ArrivingPixels {
    std::function<bool(std::span<std::uint8_t> raster_bytes, std::uint64_t count)> fill;
};

// Whether a conversion of an opaque picture of this size starts before all
// its pixels are in (otherwise it waits for them first).
bool converts_while_arriving(const Conversion& conversion, std::uint64_t width, std::uint64_t height);

// Colour segmentation, stacked or cutout, with transparency keying. With
// `arriving`, `image` has the picture's size and its pixels arrive through
// it; when they cannot be had, the result is an Undecodable failure.
Result<SvgDocument> convert_color(glyph::RgbaRaster image, const Conversion& conversion,
                                  const ArrivingPixels* arriving = nullptr);

}  // namespace pixmorf
