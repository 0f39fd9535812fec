#pragma once
// The boundary count of a colour cluster: how many of its pixels, holes left
// out, are not interior. A pixel is interior when its left, right, upper and
// lower neighbours are pixels of the cluster as well (holes left out), so a
// pixel at the edge of the cluster's rectangle or of the picture always counts.
//
// boundary_count_by_mask is that definition, read off the cluster's mask. The
// other counts, here and in the merge pass's neighbour scan, give the same
// number faster in the situation each is made for.
#include <cstdint>

#include "color_cluster.hpp"

namespace glyph {

std::uint32_t boundary_count_by_mask(const ColorCluster& cluster, std::uint32_t image_width);

// The same number, by whichever count below suits the cluster's shape.
std::uint32_t edge_pixel_count(const ColorCluster& cluster, std::uint32_t image_width);

// With a byte mask of the rectangle: for clusters that fill a fair share of it.
std::uint32_t dense_boundary_count(const ColorCluster& cluster, std::uint32_t image_width);

// From the sorted pixel indices: for clusters spread thinly over a large
// rectangle, where a mask would cost far more than the pixels.
std::uint32_t sparse_boundary_count(const ColorCluster& cluster, std::uint32_t image_width);

}  // namespace glyph
