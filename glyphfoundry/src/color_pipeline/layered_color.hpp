#pragma once
// Colour mode's list of stages for layered segmentation: key, cluster,
// recluster for cutout, trace, assemble. The order, and which clustering
// runs with which preset, is the algorithm's and lives here; how each stage
// runs (threads, pixels that are still arriving, the document it writes)
// is the caller's, who supplies the stages.
#include <utility>

#include "color/color.hpp"
#include "color_clusters/presets.hpp"
#include "image/format/rgba_raster.hpp"

namespace glyph {

// Runs the stages of `stages` on `image`, in order:
//
//   key(RgbaRaster&) -> Color          transparent pixels take the key colour
//   cluster_painted(BuilderSettings)   cutout only: the first clustering,
//     -> RgbaRaster                    painted with its shapes
//   cluster(BuilderSettings)           the first clustering (stacked) or the
//     -> ClusterSet                    second one, of the painted picture (cutout)
//   trace(ClusterSet) -> Traced        the emitted clusters' outlines
//   assemble(Traced) -> Document       the document of the traced outlines
//
// The first clustering is layered_clustering() of `choices` with the key
// the key stage picked, keyed pixels discarded unless cut out; the second
// is cutout_reclustering(). A stage that may fail answers its output or
// the failure in its place (a value with explicit operator bool, operator*
// and failure() &&); the first failure is the answer, an Outcome, which
// the document converts to as well.
template <class Stages>
typename Stages::Outcome run_layered_color(RgbaRaster image, LayeringChoices choices, bool cutout, Stages& stages) {
    // Key: the transparent pixels take a colour of their own.
    auto key = stages.key(image);
    if (!key) return std::move(key).failure();
    choices.transparent_key = *key;
    choices.discard_keyed = !cutout;
    BuilderSettings first = layered_clustering(std::move(image), choices);

    // Cluster: regions of nearly one colour, merged into layers. Cutout
    // paints that result, then reclusters it into shapes that do not overlap.
    auto clusters = [&]() -> decltype(stages.cluster(std::move(first))) {
        if (!cutout) return stages.cluster(std::move(first));
        auto painted = stages.cluster_painted(std::move(first));
        if (!painted) return std::move(painted).failure();
        return stages.cluster(cutout_reclustering(std::move(*painted), *key));
    }();
    if (!clusters) return std::move(clusters).failure();

    // Trace, then assemble.
    return stages.assemble(stages.trace(std::move(*clusters)));
}

}  // namespace glyph
