#pragma once
// A picture reduced to a few colours that carry alpha: an adaptive palette
// and, for every pixel, the index of its entry.
//
// Colours are compared premultiplied by their alpha, so that colour and
// alpha form one region together: a 30 % black shadow is near to nothing
// and far from opaque black, and a fully transparent pixel is the same
// whatever colour it stores.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "color/color.hpp"
#include "image/format/rgba_raster.hpp"
#include "interruption.hpp"

namespace glyph {

// The label of a pixel that is not painted at all.
inline constexpr std::uint8_t UNPAINTED = 255;
// The most entries a palette can have: labels are bytes, UNPAINTED aside.
inline constexpr std::size_t MOST_PALETTE_COLORS = 254;

// The most pixels a picture may have: regions number them in 32 bits.
inline constexpr std::uint64_t MOST_FIDELITY_PIXELS = std::uint64_t{1} << 32;

struct LabelledPicture {
    // Each entry's alpha-weighted mean colour and its mean alpha.
    std::vector<Color> palette;
    // Row-major: an index into `palette`, or UNPAINTED.
    std::vector<std::uint8_t> labels;
    std::size_t width = 0;
    std::size_t height = 0;
};

struct PaletteChoices {
    // At most this many entries (up to MOST_PALETTE_COLORS).
    std::size_t most_colors = 64;
    // A group of colours is split while its pixels' mean squared distance
    // from their mean (in the premultiplied, weighted space of
    // palette_distance) is above this.
    double split_above = 24.0;
    // Pixels of less alpha are left unpainted.
    std::uint8_t least_alpha = 5;
};

// A colour premultiplied by its alpha: red, green, blue and alpha, 0..255.
using PremultipliedColor = std::array<double, 4>;

PremultipliedColor premultiplied(Color c);

// The weighted squared distance of two premultiplied colours: green weighs
// most and blue least, as the eye tells them apart.
double palette_distance(const PremultipliedColor& a, const PremultipliedColor& b);

// The picture's palette and labels: a median cut of the colours present,
// refined by a few rounds of k-means. Deterministic: the same picture and
// choices give the same result. Stops at a memory limit beyond
// MOST_FIDELITY_PIXELS.
LabelledPicture quantise(const RgbaRaster& image, const PaletteChoices& choices, const Interruption& interruption = {});

// Every 4-connected region of one label with fewer than `least_area`
// pixels takes the label of the neighbouring region whose colour is
// nearest (unpainted counts as a colour of nothing), so that specks do
// not become shapes of their own. Regions are visited in row-major order
// of their first pixel.
void absorb_specks(LabelledPicture& picture, std::uint64_t least_area, const Interruption& interruption = {});

}  // namespace glyph
