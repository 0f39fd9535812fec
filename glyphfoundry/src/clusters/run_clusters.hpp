#pragma once
// 4-connected components of a one-bit raster kept as runs: the clusters of
// find_clusters, in the same order, without a list of their pixels. Their
// cost grows with the runs of the picture, not with its pixels, so large
// solid regions are cheap.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/format/bit_raster.hpp"
#include "interruption.hpp"
#include "path/compound.hpp"
#include "point/point.hpp"
#include "point/rect.hpp"
#include "run_mask.hpp"
#include "trace.hpp"

namespace glyph {

struct RunCluster {
    RunMask mask;        // the cluster cut out to its rect
    Rect rect;           // covers exactly its pixels
    std::uint64_t size = 0;  // its pixel count

    // Outline and holes in the coordinates of the clustered image, as
    // Cluster::to_shape_path gives them.
    CompoundPath to_shape_path(const TraceParams& params) const;
};

// Components in slot order; stops with "overflow" where find_clusters does.
// `interruption` is asked every few rows.
std::vector<RunCluster> find_run_clusters(const BitRaster& image, const Interruption& interruption = {});

}  // namespace glyph
