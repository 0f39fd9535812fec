#pragma once
// A clustering's result painted whole, the picture FirstPainting builds up
// while the clustering goes on: the reference its tests compare against.
#include <cstdint>
#include <utility>

#include "color_clusters/container.hpp"
#include "color_clusters/first_painting.hpp"

namespace glyph {

// A raster of the set's picture size, all (0, 0, 0, 0), with each pixel in
// the colour of the first emitted cluster that lists it; the keyed pixels of
// cluster 0 in the key colour when the set keeps them.
inline RgbaRaster paint_image(const ClusterSet& set, const Interruption& interruption = {}) {
    FirstPainting painting(set.image.pixels, static_cast<std::uint32_t>(set.image.width),
                           static_cast<std::uint32_t>(set.image.height), set.keyed_cluster_color, interruption);
    for (const std::uint32_t index : set.output_order) painting.paint(index, set.cluster(index));
    return std::move(painting).take();
}

}  // namespace glyph
