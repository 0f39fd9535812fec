#pragma once
// The layers of a labelled picture and the pixels each one covers.
//
// Opaque entries are painted first, the largest first. In a picture that
// is painted all over, the first covers every pixel. Each other covers its own
// pixels, the holes in them that only opaque layers painted later fill, and
// a one-pixel rim under the opaque layers painted later beside it: no
// background shows through the seam where two shapes meet, and a layer
// whose holes hold later layers is drawn without those holes, in fewer
// bytes. Translucent entries come last and cover only their own pixels:
// whatever lay under them would show through.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "color/color.hpp"
#include "fidelity/palette.hpp"
#include "image/format/bit_raster.hpp"

namespace glyph {

// Entries of at least this alpha are painted as opaque.
inline constexpr std::uint8_t OPAQUE_FROM = 248;

struct PaintedLayer {
    Color color;  // with alpha 255 when opaque
    std::uint8_t label = 0;
};

// A rectangle of pixels, [x0, x1) x [y0, y1).
struct PixelBox {
    std::size_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::size_t width() const { return x1 - x0; }
    std::size_t height() const { return y1 - y0; }
};

// Pixels [x0, x1) of row y.
struct RowRun {
    std::uint32_t y = 0, x0 = 0, x1 = 0;
};

struct LayerPlan {
    // In painting order.
    std::vector<PaintedLayer> layers;
    // The box of each layer's own pixels, and their runs, row by row.
    std::vector<PixelBox> boxes;
    std::vector<std::vector<RowRun>> runs;
    // Layers [0, opaque_count) are opaque.
    std::size_t opaque_count = 0;
    // The first layer is a plate under every pixel.
    bool plate = false;
};

// A picture painted all over gets a plate: wherever a later outline falls
// short of its pixels (a sliver between two bands of a gradient, narrowed
// by smoothing), a colour of the picture shows instead of the background.
// On transparency a plate would paint the whole silhouette in one colour
// wherever a detail is narrowed away, where the background is nearer.
LayerPlan plan_layers(const LabelledPicture& picture);

// The pixels layer `index` of `plan` paints. Costs in proportion to the
// layer's runs and its box's area in words, not its box's pixels.
BitRaster layer_mask(const LabelledPicture& picture, const LayerPlan& plan, std::size_t index);

}  // namespace glyph
