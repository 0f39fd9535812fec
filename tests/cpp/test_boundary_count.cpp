/*
 * Checks that the boundary-pixel counts of a cluster agree with boundary_count_by_mask, the count
 * made from the cluster's rectangle mask, on seeded random input so that any failure repeats. The
 * first test builds clusters of scattered or clumped pixels and compares the dense, sparse and
 * edge-pixel counts with it, with holes and with a pixel listed twice. The second paints random
 * owner pictures and, for each owner, compares NeighbourScan's walk over a shuffled pixel chain
 * with a count, neighbour owners and a pixel list worked out directly, and also checks
 * boundary_count_with_holes. It ends by demanding that every shape of cluster was met often.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "color_clusters/boundary_count.hpp"
#include "color_clusters/color_cluster.hpp"
#include "color_clusters/neighbour_scan.hpp"

using namespace glyph;

namespace {

// Places each pixel index at x = p % width, y = p / width, with a default colour since only
// positions matter to the counts; for width 40, pixel 85 lands at (5, 2).
ColorCluster cluster_of(const std::vector<std::uint32_t>& pixels, std::uint32_t width) {
    ColorCluster cluster;
    for (std::uint32_t p : pixels) {
        cluster.add_pixel(p, Color{}, static_cast<std::int32_t>(p % width), static_cast<std::int32_t>(p / width));
    }
    return cluster;
}

// A picture of `width` x `height` pixels divided among owners 0 .. 9:
// rectangles of one owner over noise, so that there are single pixels,
// compact blobs and ragged clusters spread over their rectangles.
std::vector<std::uint32_t> random_owners(std::mt19937& rng, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint32_t> owners(std::size_t{width} * height);
    for (auto& o : owners) o = rng() % 10;
    // Zero to five rectangles are painted over the noise.
    const int rects = static_cast<int>(rng() % 6);
    for (int r = 0; r < rects; ++r) {
        const std::uint32_t x0 = rng() % width, y0 = rng() % height;
        // Each end lies 1 to (width - x0) past its start, so every rectangle has at least one row
        // and one column and stays inside; with width 40 and x0 = 39 the draw is rng() % 1, giving
        // x1 = 40.
        const std::uint32_t x1 = x0 + 1 + rng() % (width - x0), y1 = y0 + 1 + rng() % (height - y0);
        const std::uint32_t owner = rng() % 10;
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = x0; x < x1; ++x) owners[y * width + x] = owner;
    }
    return owners;
}

// Takes its argument by value, so the caller's vector is left unsorted.
std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> values) {
    std::sort(values.begin(), values.end());
    return values;
}

}  // namespace

TEST(BoundaryCount, ViewCountsMatchTheDefinitionOnRandomClusters) {
    // Compact and thinly spread clusters, with and without holes; the dense
    // count also sees a pixel listed twice.
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        // Even rounds use a small 40 x 30 picture, odd ones 900 x 700, where a scattered cluster's
        // rectangle is large and thinly filled.
        const std::uint32_t width = round % 2 == 0 ? 40 : 900;
        const std::uint32_t height = round % 2 == 0 ? 30 : 700;
        // About one round in three places every pixel anywhere in the picture, so such clusters
        // have almost no pixels next to each other.
        const bool spread = rng() % 3 == 0;
        std::vector<std::uint32_t> pixels;
        std::vector<bool> taken(std::size_t{width} * height, false);
        // Between 1 and 400 tries; positions already taken are skipped, so a cluster can end up
        // with fewer pixels.
        const int count = 1 + static_cast<int>(rng() % 400);
        for (int i = 0; i < count; ++i) {
            std::uint32_t p = 0;
            if (spread || pixels.empty()) {
                p = static_cast<std::uint32_t>(rng() % taken.size());
            } else {  // next to an earlier pixel, so that interiors occur
                const std::uint32_t base = pixels[rng() % pixels.size()];
                const auto x = std::clamp<std::int64_t>(base % width + rng() % 3 - 1, 0, width - 1);
                const auto y = std::clamp<std::int64_t>(base / width + rng() % 3 - 1, 0, height - 1);
                p = static_cast<std::uint32_t>(y * width + x);
            }
            // Keeps the pixel list free of repeats; the one repeat wanted is added on purpose at
            // the end of the round.
            if (taken[p]) continue;
            taken[p] = true;
            pixels.push_back(p);
        }
        ColorCluster cluster = cluster_of(pixels, width);
        // About one pixel in six is also marked as a hole, and every count must give the figure
        // the mask gives with those holes.
        for (std::uint32_t p : cluster.pixels)
            if (rng() % 6 == 0) cluster.holes.push_back(p);
        // The mask count is the definition the other three counts are held to.
        const std::uint32_t expected = boundary_count_by_mask(cluster, width);
        const std::string label = "round " + std::to_string(round);
        EXPECT_EQ(dense_boundary_count(cluster, width), expected) << label;
        EXPECT_EQ(sparse_boundary_count(cluster, width), expected) << label;
        EXPECT_EQ(edge_pixel_count(cluster, width), expected) << label;
        // Only the dense count is checked with the first pixel appended again; it must not count
        // that pixel twice.
        cluster.pixels.push_back(cluster.pixels.front());
        EXPECT_EQ(dense_boundary_count(cluster, width), expected) << label << " with a pixel listed twice";
    }
}

TEST(BoundaryCount, NeighbourScanMatchesTheDefinitionOnRandomOwners) {
    std::mt19937 rng(4242);
    // Tallies of the cluster shapes met and of clusters given holes, checked at the end so that a
    // change to the generator cannot quietly stop covering a case.
    std::size_t single = 0, compact = 0, chained = 0, with_holes = 0;
    NeighbourScan scan;
    // Tables as large as the owners, for the fetches of the neighbours found.
    const std::vector<std::uint32_t> slots(10);
    const std::vector<Color> colors(10);
    // Both tables have one entry per owner 0 .. 9.
    const NeighbourTables tables{slots.data(), colors.data()};
    // One bit per pixel, shared by all owners of a picture and resized each round to (pixels + 63)
    // / 64 words; 40 x 40 = 1600 pixels give 25 words.
    std::vector<std::uint64_t> hole_marks;
    for (int round = 0; round < 400; ++round) {
        // Sizes from 1 to 40 each way, so one-pixel rows and columns occur.
        const std::uint32_t width = 1 + rng() % 40, height = 1 + rng() % 40;
        const std::vector<std::uint32_t> owners = random_owners(rng, width, height);
        const OwnerGrid grid{owners, width, height};
        // Each owner's pixels, chained in a random order.
        std::vector<std::uint32_t> next_pixel(owners.size());
        // Readied for owners 0 .. 9 before each picture.
        scan.prepare(10);
        hole_marks.assign((owners.size() + 63) / 64, 0);
        // Owner 0 is never scanned, and it is struck from the expected neighbours below, as the
        // owner itself is.
        for (std::uint32_t k = 1; k < 10; ++k) {
            std::vector<std::uint32_t> pixels;
            for (std::uint32_t p = 0; p < owners.size(); ++p)
                if (owners[p] == k) pixels.push_back(p);
            if (pixels.empty()) continue;
            const ColorCluster cluster = cluster_of(pixels, width);
            std::vector<std::uint32_t> chain = pixels;
            std::shuffle(chain.begin(), chain.end(), rng);
            for (std::size_t i = 0; i + 1 < chain.size(); ++i) next_pixel[chain[i]] = chain[i + 1];
            std::vector<std::uint32_t> expected_neighbours;
            // The expected neighbours are the owners of the up, down, left and right pixels inside
            // the picture, then sorted and made unique.
            for (std::uint32_t p : pixels) {
                const std::uint32_t x = p % width, y = p / width;
                if (y > 0) expected_neighbours.push_back(owners[p - width]);
                if (y + 1 < height) expected_neighbours.push_back(owners[p + width]);
                if (x > 0) expected_neighbours.push_back(owners[p - 1]);
                if (x + 1 < width) expected_neighbours.push_back(owners[p + 1]);
            }
            std::erase_if(expected_neighbours, [&](std::uint32_t o) { return o == 0 || o == k; });
            expected_neighbours = sorted(expected_neighbours);
            expected_neighbours.erase(std::unique(expected_neighbours.begin(), expected_neighbours.end()),
                                      expected_neighbours.end());

            const std::uint64_t rect_area = std::uint64_t(cluster.rect.width()) * std::uint64_t(cluster.rect.height());
            // A cluster counts as compact when it has at least four pixels and fills at least an
            // eighth of its rectangle, e.g. 10 pixels in a rectangle of at most 80; any other
            // cluster of more than one pixel counts as chained.
            if (pixels.size() == 1) ++single;
            else if (pixels.size() >= 4 && rect_area <= 8 * pixels.size()) ++compact;
            else ++chained;
            // The chain is given by its first pixel, its length and the cluster's rectangle.
            const PixelChain listed{chain.front(), static_cast<std::uint32_t>(chain.size()), cluster.rect};
            const std::uint32_t boundary = scan.scan(grid, next_pixel.data(), k, listed, tables);
            const std::string label = "round " + std::to_string(round) + " cluster " + std::to_string(k);
            EXPECT_EQ(boundary, boundary_count_by_mask(cluster, width)) << label;
            EXPECT_EQ(scan.neighbours(), expected_neighbours) << label;
            // The scan may give its pixels in any order, so they are sorted before comparing with
            // the ascending list.
            EXPECT_EQ(sorted(scan.pixels()), pixels) << label;

            // About one pixel in four of a copy becomes a hole; a copy that got none is skipped
            // for this check.
            ColorCluster holed = cluster;
            for (std::uint32_t p : pixels)
                if (rng() % 4 == 0) holed.holes.push_back(p);
            if (holed.holes.empty()) continue;
            ++with_holes;
            EXPECT_EQ(boundary_count_with_holes(grid, holed.pixels, holed.holes, k, hole_marks),
                      boundary_count_by_mask(holed, width))
                << label << " with holes";
            // Every mark must be cleared again when the count returns, since the same words serve
            // the next owner.
            EXPECT_EQ(std::accumulate(hole_marks.begin(), hole_marks.end(), std::uint64_t{0}), 0u) << label;
        }
    }
    // Every way of scanning was taken often.
    EXPECT_GT(single, 50u);
    EXPECT_GT(compact, 100u);
    EXPECT_GT(chained, 100u);
    EXPECT_GT(with_holes, 100u);
}
