/*
 * Checks how bit pictures are traced into paths along pixel edges. traced() runs trace_image with
 * a chosen path mode and unpacks each subpath as a PixelPath. Fixed pictures are compared vertex
 * by vertex for outlines, holes, walker stops and offsets. Seeded random pictures check three
 * things: the run-based hole search agrees with a reference that clusters pixel by pixel, filling
 * the traced paths rebuilds each component, and a RunMask reads like the bits it came from.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>
#include <vector>

#include "bitmap_from_text.hpp"
#include "clusters/cluster.hpp"
#include "clusters/trace.hpp"
#include "clusters/trace_elements.hpp"
#include "failure.hpp"
#include "path/walker.hpp"

using namespace glyph;

namespace {

using Points = std::vector<PointI>;

// Only the mode differs from default TraceParams. std::get<PixelPath> throws if a subpath holds
// another alternative, so this helper is used with the None and Polygon modes only.
std::vector<Points> traced(const BitRaster& image, PathMode mode, PointI offset = {0, 0}) {
    TraceParams params;
    params.mode = mode;
    std::vector<Points> result;
    for (const SubPath& sub : trace_image(image, offset, params).paths) {
        result.push_back(std::get<PixelPath>(sub).points);
    }
    return result;
}

// Gives the InternalFailure message the trace raises, or an empty string when the trace finishes.
std::string stop_message(const BitRaster& image) {
    try {
        traced(image, PathMode::None);
    } catch (const InternalFailure& failure) {
        return failure.message;
    }
    return "";
}

// Winding number of every pixel centre of a w x h area under the closed paths.
std::vector<int> winding(const std::vector<Points>& paths, std::size_t w, std::size_t h) {
    // Row-major counts: pixel (x, y) is at index y * w + x.
    std::vector<int> wind(w * h, 0);
    for (const Points& path : paths) {
        for (std::size_t k = 0; k + 1 < path.size(); ++k) {
            const PointI p = path[k];
            const PointI q = path[k + 1];
            // Only vertical edges are counted; a horizontal edge crosses no leftward ray from a
            // pixel centre.
            if (p.x != q.x) continue;
            // Edges going down (y growing) add 1 and edges going up subtract 1. For the clockwise
            // square (0,0),(1,0),(1,1),(0,1),(0,0), the edge at x = 1 goes down and gives pixel
            // (0,0) a winding of 1. The upward edge at x = 0 has no pixel to its left.
            const int sign = q.y > p.y ? 1 : -1;
            // Each row the edge spans gets the sign on every pixel left of the edge, clipped to
            // the width. This counts crossings of a ray cast leftward from each centre.
            for (int y = std::min(p.y, q.y); y < std::max(p.y, q.y); ++y)
                for (int x = 0; x < p.x && x < static_cast<int>(w); ++x)
                    wind[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] += sign;
        }
    }
    return wind;
}

// The hole search under test, fed the picture as runs.
TraceElements elements_by_runs(const BitRaster& image) { return find_trace_elements(RunMask::from_bits(image)); }

// (2w + 1) x (2h + 1) lattice of lines enclosing w * h one-pixel holes.
BitRaster lattice(std::size_t w, std::size_t h) {
    // Set pixels fill every even row and column, so each pixel with odd x and odd y is a hole.
    // lattice(1, 1) is "XXX/X.X/XXX" with one hole.
    BitRaster image = BitRaster::create(2 * w + 1, 2 * h + 1);
    for (std::size_t y = 0; y < image.height; ++y)
        for (std::size_t x = 0; x < image.width; ++x)
            if (x % 2 == 0 || y % 2 == 0) image.set_pixel(x, y, true);
    return image;
}

// The trace elements by definition: holes are the 4-connected pieces of the
// inverted picture that touch no side, found pixel by pixel.
TraceElements find_trace_elements_by_clustering(const BitRaster& image) {
    TraceElements elements;
    // An empty picture gives no holes and leaves filled unset.
    if (image.has_no_pixels()) return elements;
    BitRaster filled = image;
    // Clusters of the inverted picture are the clear pieces. A piece whose rect starts at column 0
    // or row 0, or ends at the width or height, reaches the outside and is not a hole.
    for (const Cluster& piece : find_clusters(image.inverted())) {
        const Rect r = piece.rect;
        const bool touches_side = r.left == 0 || r.top == 0 || static_cast<std::size_t>(r.right) == image.width ||
                                  static_cast<std::size_t>(r.bottom) == image.height;
        if (touches_side) continue;
        // Setting the hole's pixels in the copy builds the picture with every hole filled.
        for (const PointI p : piece.points) {
            filled.set_pixel(static_cast<std::size_t>(p.x), static_cast<std::size_t>(p.y), true);
        }
        // Each hole is kept as runs over its own rect, with the rect's top-left corner as its
        // offset.
        elements.holes.push_back({RunMask::from_bits(piece.to_mask()), {r.left, r.top}});
    }
    // filled is set only when there is a hole; without holes the component itself serves as the
    // outline picture.
    if (!elements.holes.empty()) elements.filled = RunMask::from_bits(filled);
    return elements;
}

}  // namespace

TEST(Trace, OutlinesAndHolesAsWalked) {
    struct Case {
        const char* picture;
        std::vector<Points> paths;
    };
    // Rows are separated by '/' and 'X' marks a set pixel; y grows downward. Outlines run
    // clockwise from the top-left corner of the first set pixel, and holes run anticlockwise. Only
    // corners are listed: "XXXXX" gives five points, not eleven.
    const std::vector<Case> cases = {
        {"X", {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}}},
        {"X./XX", {{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {0, 2}, {0, 0}}}},
        {"X../X../XXX", {{{0, 0}, {1, 0}, {1, 2}, {3, 2}, {3, 3}, {0, 3}, {0, 0}}}},
        {"..X/..X/XXX", {{{2, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 2}, {2, 2}, {2, 0}}}},
        {"XXXXX", {{{0, 0}, {5, 0}, {5, 1}, {0, 1}, {0, 0}}}},
        {"X/X/X/X/X", {{{0, 0}, {1, 0}, {1, 5}, {0, 5}, {0, 0}}}},
        {"XX./XXX", {{{0, 0}, {2, 0}, {2, 1}, {3, 1}, {3, 2}, {0, 2}, {0, 0}}}},
        {"XXX/X.X/XXX",
         {{{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 0}}, {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}}},
        {"XXX/X.X/XXX/X.X/XXX",
         {{{0, 0}, {3, 0}, {3, 5}, {0, 5}, {0, 0}},
          {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}},
          {{1, 3}, {1, 4}, {2, 4}, {2, 3}, {1, 3}}}},
        // A hole meeting the outside at a corner: the outline goes round the filled hole.
        {"XXX/X.X/XX.",
         {{{0, 0}, {3, 0}, {3, 2}, {2, 2}, {2, 3}, {0, 3}, {0, 0}}, {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}}},
        // Two holes meeting at a corner stay two holes.
        {".XXX/XX.X/X.XX/XXX.",
         {{{1, 0}, {4, 0}, {4, 3}, {3, 3}, {3, 4}, {0, 4}, {0, 1}, {1, 1}, {1, 0}},
          {{2, 1}, {2, 2}, {3, 2}, {3, 1}, {2, 1}},
          {{1, 2}, {1, 3}, {2, 3}, {2, 2}, {1, 2}}}},
        // The U-shaped hole starts before the dot, but the slot of its right
        // arm survives, and that was created after the dot's.
        {"XXXXXXXXX/X.X.X...X/X.XXX...X/X.XXX...X/X.......X/XXXXXXXXX",
         {{{0, 0}, {9, 0}, {9, 6}, {0, 6}, {0, 0}},
          {{3, 1}, {3, 2}, {4, 2}, {4, 1}, {3, 1}},
          {{1, 1}, {1, 5}, {8, 5}, {8, 1}, {5, 1}, {5, 4}, {2, 4}, {2, 1}, {1, 1}}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // Failures name the picture of the case.
        SCOPED_TRACE(c.picture);
        EXPECT_EQ(traced(bitmap_from_text(c.picture), PathMode::None), c.paths);
    }
}

TEST(Trace, AnticlockwiseWalkAndEmptyImage) {
    // With clockwise false, a single pixel is walked down first: (0,0) to (0,1).
    EXPECT_EQ(outline_path(bitmap_from_text("X"), false, PathMode::None).points,
              (Points{{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}));
    // An all-clear picture gives no points.
    EXPECT_TRUE(outline_path(bitmap_from_text("../.."), true, PathMode::None).points.empty());

    const BitRaster bar = bitmap_from_text("XX");
    // The walker over the 2x1 bar starts at (0,0) and walks clockwise.
    OutlineWalker walker(bar, {0, 0}, true);
    Points reported;
    while (auto v = walker.next_vertex()) reported.push_back(*v);
    EXPECT_EQ(reported, (Points{{0, 0}, {2, 0}, {2, 1}, {0, 1}, {0, 0}}));
    // steps counts unit edges, 2 + 1 + 2 + 1 = 6, while only the five corner vertices are
    // reported.
    EXPECT_EQ(walker.steps(), 6u);
    // Once the walk has ended, further calls still give nothing.
    EXPECT_FALSE(walker.next_vertex());
}

TEST(Trace, PolygonMode) {
    // In Polygon mode the single pixel comes out as the two points {0,0},{0,0}, and the bar as
    // three points.
    EXPECT_EQ(traced(bitmap_from_text("X"), PathMode::Polygon), (std::vector<Points>{{{0, 0}, {0, 0}}}));
    EXPECT_EQ(traced(bitmap_from_text("XX"), PathMode::Polygon), (std::vector<Points>{{{0, 0}, {2, 1}, {0, 0}}}));
}

TEST(Trace, OffsetsMoveEveryVertex) {
    // The 3x3 ring is placed at (10, 20) inside a larger picture, so its cluster's rect does not
    // start at the origin.
    BitRaster image = BitRaster::create(16, 26);
    const BitRaster ring = bitmap_from_text("XXX/X.X/XXX");
    for (std::size_t y = 0; y < 3; ++y)
        for (std::size_t x = 0; x < 3; ++x) image.set_pixel(10 + x, 20 + y, ring.get_pixel(x, y));
    const std::vector<Cluster> clusters = find_clusters(image);
    ASSERT_EQ(clusters.size(), 1u);
    TraceParams params;
    params.mode = PathMode::None;
    // to_shape_path moves the paths by the rect's corner: the outline starts at (10, 20) and the
    // hole at (11, 21).
    const CompoundPath shape = clusters[0].to_shape_path(params);
    ASSERT_EQ(shape.paths.size(), 2u);
    EXPECT_EQ(std::get<PixelPath>(shape.paths[0]).points,
              (Points{{10, 20}, {13, 20}, {13, 23}, {10, 23}, {10, 20}}));
    EXPECT_EQ(std::get<PixelPath>(shape.paths[1]).points,
              (Points{{11, 21}, {11, 22}, {12, 22}, {12, 21}, {11, 21}}));

    // Integer offsets wrap around in 32 bits.
    EXPECT_EQ(traced(bitmap_from_text("X"), PathMode::None, {2147483647, -5})[0][1], (PointI{-2147483648, -5}));
}

TEST(Trace, LongOutlinesStop) {
    const std::string stuck = "STUCK: shape should be broken down first without diagonally connected component";
    // A walk that finds no edge to go on stops instead of spinning.
    const BitRaster dot = bitmap_from_text("X");
    // The walk starts at (5, 5), outside the 1x1 picture, so there is no edge to follow. The first
    // call reports the start and the second call throws.
    OutlineWalker lost(dot, {5, 5}, true);
    EXPECT_EQ(lost.next_vertex(), (PointI{5, 5}));
    try {
        lost.next_vertex();
        ADD_FAILURE() << "a walk without edges must stop";
    } catch (const InternalFailure& failure) {
        EXPECT_EQ(failure.message, stuck);
    }

    // The limit is checked for a bar lying in each direction.
    for (const bool horizontal : {true, false}) {
        SCOPED_TRACE(horizontal);
        const auto bar = [&](std::size_t length) {
            BitRaster image = horizontal ? BitRaster::create(length, 1) : BitRaster::create(1, length);
            // With one row or one column, linear bit index i is pixel i along the bar.
            for (std::size_t i = 0; i < length; ++i) image.set_bit(i, true);
            return image;
        };
        // A bar of n pixels has 2n + 2 unit edges: 499,999 gives 1,000,000 and passes, while
        // 500,000 gives 1,000,002 and stops.
        EXPECT_EQ(stop_message(bar(499'999)), "");  // exactly 1,000,000 unit edges
        EXPECT_EQ(stop_message(bar(500'000)), stuck);
    }
}

// The run-based hole search must give what clustering the inverted image
// pixel by pixel gives, including the order and the "overflow" stop.
TEST(Trace, HoleSearchMatchesClustering) {
    // A fixed seed makes every round repeat exactly.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t w = 1 + random() % 14;
        const std::size_t h = 1 + random() % 14;
        // Density runs from 0.3 to 0.3 + 0.65 * 0.99 = 0.9435. Dense pictures leave many small
        // holes.
        const double density = 0.3 + 0.65 * (random() % 100) / 100.0;
        BitRaster image = BitRaster::create(w, h);
        for (std::size_t i = 0; i < w * h; ++i) image.set_bit(i, (random() % 1000) < density * 1000);
        SCOPED_TRACE(round);
        // The first mismatch ends the test, with its round number attached.
        ASSERT_TRUE(elements_by_runs(image) == find_trace_elements_by_clustering(image));
    }
    // 302 * 217 = 65,534 holes still pass. lattice(255, 257) has 255 * 257 = 65,535, which both
    // searches must reject.
    const TraceElements many = elements_by_runs(lattice(302, 217));
    EXPECT_EQ(many.holes.size(), 65534u);
    EXPECT_TRUE(many == find_trace_elements_by_clustering(lattice(302, 217)));
    // Both searches are called through the same function type, so the overflow message is checked
    // for each.
    for (const auto& search : {elements_by_runs, find_trace_elements_by_clustering}) {
        try {
            search(lattice(255, 257));
            ADD_FAILURE() << "65,535 holes must overflow";
        } catch (const InternalFailure& failure) {
            EXPECT_EQ(failure.message, "overflow");
        }
    }
}

// Filling the traced outline and holes (nonzero rule) gives back exactly the
// pixels of each component; outlines run clockwise, holes anticlockwise.
TEST(Trace, TracedPathsCoverTheComponent) {
    // Sizes run from 1 to 24 with about 62% of pixels set, so many clusters contain holes.
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        const std::size_t w = 1 + random() % 24;
        const std::size_t h = 1 + random() % 24;
        BitRaster image = BitRaster::create(w, h);
        for (std::size_t i = 0; i < w * h; ++i) image.set_bit(i, random() % 100 < 62);
        for (const Cluster& cluster : find_clusters(image)) {
            const BitRaster mask = cluster.to_mask();
            // Each cluster is traced alone from its own mask, so paths and winding share the
            // mask's coordinates.
            const std::vector<Points> paths = traced(mask, PathMode::None);
            ASSERT_FALSE(paths.empty());
            for (const Points& path : paths) {
                // A closed path needs at least four corners plus its repeated start.
                ASSERT_GE(path.size(), 5u);
                EXPECT_EQ(path.front(), path.back());
                for (std::size_t k = 0; k + 1 < path.size(); ++k) {
                    const bool horizontal = path[k].y == path[k + 1].y;
                    // Every segment lies along exactly one axis.
                    EXPECT_NE(horizontal, path[k].x == path[k + 1].x);
                    if (k > 0) {
                        // Consecutive segments alternate between horizontal and vertical, so no
                        // straight-through vertex is kept.
                        EXPECT_NE(horizontal, path[k - 1].y == path[k].y);
                    }
                }
            }
            // Outlines wind +1 and holes wind -1. Inside the component each centre must total 1,
            // and in holes or outside it must total 0.
            const std::vector<int> wind = winding(paths, mask.width, mask.height);
            for (std::size_t i = 0; i < wind.size(); ++i) {
                ASSERT_EQ(wind[i], mask.get_bit(i) ? 1 : 0) << "round " << round << " pixel " << i;
            }
        }
    }
}

// Pictures kept as runs read like their bits, however they were made.
TEST(Trace, RunMasksReadLikeBits) {
    // Widths up to 90 span several storage words. Rounds alternate between sparse (15%) and dense
    // (70%) pictures.
    std::mt19937 random(13);
    for (int round = 0; round < 300; ++round) {
        const std::size_t w = 1 + random() % 90;
        const std::size_t h = 1 + random() % 9;
        BitRaster image = BitRaster::create(w, h);
        for (std::size_t i = 0; i < w * h; ++i) image.set_bit(i, random() % 100 < (round % 2 ? 15 : 70));
        const RunMask mask = RunMask::from_bits(image);
        // Turning the runs back into bits reproduces the words exactly.
        EXPECT_EQ(mask.to_bits().words, image.words);
        // The reads go one row beyond each side. x starts at -2, so the pair read at x = -1 covers
        // the edge pixel 0. Reads off the picture must give false.
        for (std::int32_t y = -1; y <= static_cast<std::int32_t>(h); ++y) {
            for (std::int32_t x = -2; x <= static_cast<std::int32_t>(w); ++x) {
                ASSERT_EQ(mask.get_pixel_or_false(x, y), image.get_pixel_or_false(x, y));
                ASSERT_EQ(mask.get_pixel_pair_or_false(x, y),
                          std::make_pair(image.get_pixel_or_false(x, y), image.get_pixel_or_false(x + 1, y)));
            }
        }
        for (const Cluster& cluster : find_clusters(image)) {
            // Runs built from a cluster's points and rect must equal runs built from its mask.
            ASSERT_TRUE(RunMask::from_points(cluster.points, cluster.rect) == RunMask::from_bits(cluster.to_mask()));
            // Both routes of a cluster to its shape give the same paths.
            TraceParams params;
            // Rounds divisible by 3 use Polygon and the others use None.
            params.mode = round % 3 ? PathMode::None : PathMode::Polygon;
            const CompoundPath direct = trace_image(cluster.to_mask(), {cluster.rect.left, cluster.rect.top}, params);
            const CompoundPath sparse =
                trace_mask(RunMask::from_points(cluster.points, cluster.rect), {cluster.rect.left, cluster.rect.top}, params);
            ASSERT_EQ(direct.paths, sparse.paths);
            // The three routes, trace_image, trace_mask and to_shape_path, must give equal paths.
            ASSERT_EQ(cluster.to_shape_path(params).paths, direct.paths);
        }
    }
    // An all-clear picture has no first set pixel. The other picture's only set pixel is found at
    // (2, 2).
    EXPECT_FALSE(RunMask::from_bits(bitmap_from_text("../..")).first_set_pixel());
    EXPECT_EQ(RunMask::from_bits(bitmap_from_text(".../.../..X")).first_set_pixel(), (PointI{2, 2}));
}
