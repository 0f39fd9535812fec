#pragma once
// How the builder hands over each layer as it is emitted, for whoever uses
// layers before the clustering ends (painting them, tracing them).
#include <cstdint>
#include <functional>
#include <vector>

#include "color_cluster.hpp"

namespace glyph {

// A cluster just emitted as a layer, as the result would hold it, except that
// its pixels come in no particular order.
struct EmittedLayer {
    std::uint32_t index = 0;
    ColorCluster cluster;
};

// Told every cluster emitted as a layer, on the building thread, right after
// the layer is absorbed by its parent. May give back a vector it no longer
// needs (its content is dropped), whose storage the builder reuses for the
// pixels of the clusters it merges next instead of taking fresh memory.
using LayerSink = std::function<std::vector<std::uint32_t>(EmittedLayer)>;

}  // namespace glyph
