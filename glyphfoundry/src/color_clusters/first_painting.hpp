#pragma once
// The painting of a clustering's result, the first emitted cluster of each
// pixel showing, done while the clustering goes on.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "color/color.hpp"
#include "image/format/rgba_raster.hpp"
#include "interruption.hpp"
#include "color_cluster.hpp"
#include "container.hpp"
#include "emitted_layer.hpp"

namespace glyph {

// Paints emitted clusters taken in emission order, each into the pixels no
// earlier one painted: the picture of a clustering's result with each pixel
// in the colour of the first emitted cluster that lists it. Lets layers be
// painted as they are emitted, before the clustering ends.
class FirstPainting {
public:
    // For a picture of width x height whose RGBA bytes `image` stay in place
    // while painting. With `keyed_cluster_color`, cluster 0 holds the keyed
    // pixels (ClusterSet::keyed_cluster_color). `interruption` is asked after
    // every million or so pixels.
    FirstPainting(std::span<const std::uint8_t> image, std::uint32_t width, std::uint32_t height,
                  std::optional<Color> keyed_cluster_color, Interruption interruption);

    void paint(std::uint32_t index, const ColorCluster& cluster);
    // The sink that paints each layer as it is emitted, for the builder's
    // on_layer; the painting must outlive the builder.
    LayerSink sink();
    // Then the emitted clusters the result kept, the ones that were not
    // layers, in emission order: the picture is then that of the result
    // of the same clustering without the sink.
    void paint_kept(const ClusterSet& set);
    // Paints each pixel not painted yet whose owner k (in `owners`, one per
    // pixel) has a colour, colors[color_index[k]], NO_COLOR for none: the
    // clusters so painted must list exactly the pixels they own.
    static constexpr std::uint32_t NO_COLOR = 0xFFFFFFFFu;
    void paint_owned(std::span<const std::uint32_t> owners, std::span<const std::uint32_t> color_index,
                     std::span<const Color> colors);
    // The raster painted; all (0, 0, 0, 0) where nothing was.
    RgbaRaster take() &&;

private:
    std::span<const std::uint8_t> image_;
    RgbaRaster painted_;
    std::vector<std::uint64_t> done_;  // a bit a pixel: painted
    std::optional<Color> keyed_cluster_color_;
    Interruption interruption_;
    std::size_t pixels_since_check_ = 0;
};

}  // namespace glyph
