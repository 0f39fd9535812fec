#pragma once
// One way to trace a stacked colour conversion: its layers on a thread of
// their own while the clustering goes on (layer_tracer.hpp), the rest once
// it ends, all put back in painting order for the one assembly of traced
// layers.
#include <cstdint>
#include <optional>
#include <vector>

#include "color_clusters/container.hpp"
#include "color_clusters/emitted_layer.hpp"
#include "converter/concurrency/layer_tracer.hpp"
#include "converter/conversion.hpp"
#include "interruption.hpp"

namespace pixmorf {

// The traced outlines of a conversion's emitted clusters, in painting order
// (backgrounds first), each with its colour.
using TracedLayers = std::vector<TracedShape>;

// The tracer and the tracing run it charges, started before the clustering.
class OverlappedTracing {
public:
    // For a picture of width x height.
    OverlappedTracing(const Conversion& conversion, std::uint64_t width, std::uint64_t height);

    // The sink to give the builder: every layer is traced as it is emitted.
    glyph::LayerSink sink() { return tracer_.sink(); }

    // The emitted clusters of a clustering that fed sink(), `rest` being its
    // result, traced in painting order with the layers handed over. Nothing
    // when a shape failed to trace (or throws its failure): the conversion
    // is then to be redone in order, and of `rest` only its image is left.
    std::optional<TracedLayers> collect(glyph::ClusterSet& rest, const glyph::Interruption& interruption);

private:
    TracingRun run_;
    LayerTracer tracer_;
};

}  // namespace pixmorf
