/*
 * Converts an RGBA picture to an SVG document by colour layers. convert_fidelity returns an empty
 * document for a picture without pixels. Otherwise it derives the fidelity choices from the pixel
 * count and speckle area, then hands the picture, the interruption and a FidelityStages to
 * run_fidelity_color. The trace stage turns each planned layer into one compound path; assemble
 * writes the non-empty ones, with their layer colours, into the document.
 */
#include "fidelity_driver.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "clusters/run_clusters.hpp"
#include "color_pipeline/fidelity_color.hpp"
#include "converter/concurrency/parallel_tracing.hpp"

namespace pixmorf {

namespace {

// Traces each planned layer, every outline of one layer in one path, on
// the threads the conversion plans for tracing; assembles them in painting
// order.
struct FidelityStages {
    const Conversion& conversion;
    std::uint64_t width;
    std::uint64_t height;

    // Layer i's mask is split into run clusters, and every outline of every cluster is appended to
    // one path, so a layer becomes one compound path however many pieces it has.
    std::vector<glyph::CompoundPath> trace(const glyph::LabelledPicture& picture, const glyph::LayerPlan& plan) const {
        return trace_shapes(
            plan.layers.size(), width * height, conversion,
            [&](std::size_t i, const glyph::TraceParams& params, const CallerCheck& check) {
                // Each worker thread gets its own view of the caller's check.
                const std::vector<glyph::RunCluster> clusters =
                    glyph::find_run_clusters(glyph::layer_mask(picture, plan, i), check.for_this_thread());
                glyph::CompoundPath layer;
                for (const glyph::RunCluster& cluster : clusters) {
                    for (glyph::SubPath& outline : cluster.to_shape_path(params).paths) layer.append(std::move(outline));
                }
                return layer;
            },
            [](std::size_t) {});
    }

    SvgDocument assemble(std::vector<glyph::CompoundPath> layers, const glyph::LayerPlan& plan) const {
        PathTextFormat format = conversion.path_text();
        // When the conversion leaves precision unset, the longer side decides. 200 by 100 gives 2
        // decimals, 800 by 1000 gives 1, and 1200 by 800 gives 0.
        if (!format.precision) format.precision = decimals_for_side(std::max(width, height));
        SvgDocument document(width, height, format);
        for (std::size_t i = 0; i < layers.size(); ++i) {
            // Empty layers add no path, but the index still selects that layer's colour from the
            // plan.
            if (!layers[i].paths.empty()) document.add_path(std::move(layers[i]), plan.layers[i].color);
        }
        return document;
    }
};

}  // namespace

Result<SvgDocument> convert_fidelity(glyph::RgbaRaster image, const Conversion& conversion) {
    const std::uint64_t width = image.width;
    const std::uint64_t height = image.height;
    // No pixels: no shapes, without a stage going over the rows of a long side.
    if (image.has_no_pixels()) return SvgDocument(width, height, conversion.path_text());
    const glyph::FidelityChoices choices =
        glyph::fidelity_choices(width * height, conversion.params.speckle_area);
    FidelityStages stages{conversion, width, height};
    return glyph::run_fidelity_color(std::move(image), choices, conversion.settings.interruption, stages);
}

}  // namespace pixmorf
