#include "overlapped_tracing.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace pixmorf {

OverlappedTracing::OverlappedTracing(const Conversion& conversion, std::uint64_t width, std::uint64_t height)
    : run_(conversion, width * height),
      // The layers waiting to be traced hold their pixel lists, four bytes a
      // pixel: at most half a byte per pixel of the picture, or 1 MB. The
      // tracer also formats each layer's path data as it traces the layer
      // and holds it packed, far smaller than the points, until the end.
      tracer_(run_.params(), static_cast<std::uint32_t>(std::min<std::uint64_t>(width, UINT32_MAX)),
              std::max<std::uint64_t>(std::uint64_t{1} << 18, width * height / 8), conversion.settings.interruption,
              conversion.path_text()) {}

std::optional<TracedLayers> OverlappedTracing::collect(glyph::ClusterSet& rest,
                                                       const glyph::Interruption& interruption) {
    // The emitted clusters that never became layers are few (the last
    // background, clusters without neighbours) and are traced here
    // meanwhile; the result holds them, and not the layers handed over.
    std::vector<std::uint32_t> order(rest.output_order.rbegin(), rest.output_order.rend());
    std::vector<glyph::CompoundPath> others;
    for (std::uint32_t index : order) {
        if (const glyph::ColorCluster* cluster = rest.find(index)) {
            interruption.check();
            others.push_back(cluster->to_shape_path(rest.width, false, run_.params(), interruption));
        }
    }
    // From here on only the records' colours are read: the owners and pixel
    // lists go before the layers still queued are traced.
    std::vector<std::uint32_t>().swap(rest.pixel_owner);
    for (glyph::ColorCluster& cluster : rest.kept_clusters) {
        std::vector<std::uint32_t>().swap(cluster.pixels);
        std::vector<std::uint32_t>().swap(cluster.holes);
    }
    interruption.check();
    std::optional<TracedLayers> handed_over = tracer_.drain(interruption);
    if (!handed_over) return std::nullopt;

    // Every layer is emitted once, so its path can be moved.
    TracedLayers layers;
    layers.reserve(order.size());
    std::size_t next_other = 0;
    for (std::uint32_t index : order) {
        if (const glyph::ColorCluster* cluster = rest.find(index)) {
            // Built in place: moving a whole temporary in trips GCC's
            // uninitialised-use warning inside the variant at -O2.
            TracedShape& layer = layers.emplace_back();
            layer.index = index;
            layer.color = cluster->remainder_color();
            layer.shape = std::move(others[next_other++]);
            continue;
        }
        const auto layer = std::lower_bound(handed_over->begin(), handed_over->end(), index,
                                            [](const TracedShape& shape, std::uint32_t k) { return shape.index < k; });
        // Not a layer and no pixels: left to the conversion in order.
        if (layer == handed_over->end() || layer->index != index) return std::nullopt;
        layers.push_back(std::move(*layer));
    }
    return layers;
}

}  // namespace pixmorf
