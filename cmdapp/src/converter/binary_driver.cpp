#include "binary_driver.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "clusters/run_clusters.hpp"
#include "converter/concurrency/parallel_tracing.hpp"

namespace pixmorf {

namespace {

constexpr glyph::Color SHAPE_COLOR{0, 0, 0, 255};

bool is_dark(glyph::Color c) { return c.r < DARK_BELOW; }

}  // namespace

SvgDocument convert_binary(glyph::RgbaRaster image, const Conversion& conversion) {
    glyph::BitRaster dark = image.make_binary(is_dark);
    image = {};  // the colour picture is not needed any more
    return convert_binary(std::move(dark), conversion);
}

SvgDocument convert_binary(glyph::BitRaster dark, const Conversion& conversion) {
    SvgDocument document(dark.width, dark.height, conversion.path_text());
    const std::uint64_t area = static_cast<std::uint64_t>(dark.width) * static_cast<std::uint64_t>(dark.height);
    conversion.check();
    std::vector<glyph::RunCluster> clusters = glyph::find_run_clusters(dark, conversion.settings.interruption);
    dark = {};
    conversion.check();
    // Only clusters of speckle_area pixels or more become shapes.
    std::erase_if(clusters,
                  [&](const glyph::RunCluster& cluster) { return cluster.size < conversion.params.speckle_area; });

    std::vector<glyph::CompoundPath> paths = trace_shapes(
        clusters.size(), area, conversion,
        [&](std::size_t i, const glyph::TraceParams& trace, const CallerCheck&) { return clusters[i].to_shape_path(trace); },
        // Traced in order, a cluster's runs go as soon as it is traced.
        [&](std::size_t i) { clusters[i] = {}; });
    clusters = {};
    for (glyph::CompoundPath& path : paths) document.add_path(std::move(path), SHAPE_COLOR);
    return document;
}

}  // namespace pixmorf
