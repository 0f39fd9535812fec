#pragma once
// Colour mode's list of stages for the fidelity algorithm: quantise to a
// palette of colour and alpha, absorb specks, plan the layers, trace,
// assemble. A palette keeps a slow gradient in bands where merging
// neighbours that each differ a little would chain it into one colour, and
// colour and alpha quantised together keep a soft shadow translucent.
// Tracing and assembling are the caller's, as for layered_color.hpp.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "fidelity/layers.hpp"
#include "fidelity/palette.hpp"
#include "image/format/rgba_raster.hpp"
#include "interruption.hpp"

namespace glyph {

struct FidelityChoices {
    PaletteChoices palette;
    // Regions of fewer pixels join a neighbour.
    std::uint64_t speck_area = 1;
};

// The choices for a picture of `pixels` pixels. Specks grow with the
// picture, up to `largest_speck_area`: in an icon a pixel or two is a
// detail, in a photo it is noise that costs a shape.
inline FidelityChoices fidelity_choices(std::uint64_t pixels, std::uint64_t largest_speck_area) {
    FidelityChoices choices;
    choices.speck_area = std::clamp<std::uint64_t>(pixels / 16384, 1, std::max<std::uint64_t>(largest_speck_area, 1));
    return choices;
}

// Runs the stages on `image`:
//
//   trace(const LabelledPicture&, const LayerPlan&) -> Traced
//                                       the outlines of every planned layer
//   assemble(Traced, const LayerPlan&) -> Document
template <class Stages>
auto run_fidelity_color(RgbaRaster image, const FidelityChoices& choices, const Interruption& interruption,
                        Stages& stages) {
    LabelledPicture picture = quantise(image, choices.palette, interruption);
    image = {};
    absorb_specks(picture, choices.speck_area, interruption);
    const LayerPlan plan = plan_layers(picture);
    return stages.assemble(stages.trace(picture, plan), plan);
}

}  // namespace glyph
