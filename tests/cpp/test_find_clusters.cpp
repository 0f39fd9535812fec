/*
 * Tests find_clusters, which groups the set pixels of a BitRaster into clusters of pixels joined
 * through their sides, each with its points and bounding rect, and find_run_clusters, which must
 * give the same clusters in run form and in the same order. find_clusters_reference is a plain
 * per-pixel labelling that numbers, reuses and limits its slots the same way, and random pictures
 * are compared against it. tiled stacks copies of a small text picture to reach tens of thousands
 * of slots cheaply, and overflow_message turns the "overflow" InternalFailure into a string that
 * can be compared.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bitmap_from_text.hpp"
#include "clusters/cluster.hpp"
#include "clusters/run_clusters.hpp"
#include "clusters/run_mask.hpp"
#include "failure.hpp"

using namespace glyph;

namespace {

// The expected points are listed in the order the cluster stores them.
struct ExpectedCluster {
    std::vector<PointI> points;
    Rect rect;
};

struct ClusterCase {
    const char* name;
    const char* picture;
    std::vector<ExpectedCluster> clusters;
};

// Stacks copies_down copies of the block vertically without changing the width. Each block used
// here ends in an empty row, so the copies never touch.
BitRaster tiled(std::string_view block, std::size_t copies_down) {
    const BitRaster one = bitmap_from_text(block);
    BitRaster image = BitRaster::create(one.width, one.height * copies_down);
    for (std::size_t c = 0; c < copies_down; ++c)
        for (std::size_t y = 0; y < one.height; ++y)
            for (std::size_t x = 0; x < one.width; ++x)
                if (one.get_pixel(x, y)) image.set_pixel(x, c * one.height + y, true);
    return image;
}

// The clustering as it reads: a 16-bit label per pixel, relabelled on every
// merge.
std::vector<Cluster> find_clusters_reference(const BitRaster& image) {
    // labels holds each pixel's slot number. Slots emptied by absorb stay in place as empty
    // clusters until the end.
    const std::size_t w = image.width;
    std::vector<std::uint16_t> labels(w * image.height, 0);
    std::vector<Cluster> slots;
    std::uint32_t next = 0;
    // Relabels every pixel of from, appends its points after into's points, widens into's rect and
    // empties from. The cost grows with the size of from.
    const auto absorb = [&](std::uint16_t from, std::uint16_t into) {
        for (const PointI p : slots[from].points) labels[static_cast<std::size_t>(p.y) * w + static_cast<std::size_t>(p.x)] = into;
        slots[into].points.insert(slots[into].points.end(), slots[from].points.begin(), slots[from].points.end());
        slots[into].rect.union_with(slots[from].rect);
        slots[from] = {};
    };
    for (std::size_t y = 0; y < image.height; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            if (!image.get_pixel(x, y)) continue;
            const auto xi = static_cast<std::int32_t>(x);
            const auto yi = static_cast<std::int32_t>(y);
            // Neighbours outside the picture read as unset, so the first row and the first column
            // need no special case.
            const bool up = image.get_pixel_or_false(xi, yi - 1);
            const bool left = image.get_pixel_or_false(xi - 1, yi);
            std::uint16_t slot = 0;
            // When the two neighbours are in different slots, the strictly larger one absorbs the
            // other. On a tie the upper slot survives.
            if (up && left) {
                const std::uint16_t u = labels[(y - 1) * w + x];
                const std::uint16_t l = labels[y * w + x - 1];
                slot = u;
                if (u != l) {
                    if (slots[l].size() > slots[u].size()) {
                        absorb(u, l);
                        slot = l;
                    } else {
                        absorb(l, u);
                        // If the absorbed left slot was the newest and no slot exists beyond it,
                        // next steps back so that number is handed out again. For ".X/XX": (1, 0)
                        // makes slot s, (0, 1) makes s+1, then (1, 1) ties 1 to 1, s absorbs s+1,
                        // and next returns to s+1, so the block costs one slot.
                        if (next > 0 && l == next - 1 && slots.size() == next) next = l;
                    }
                }
            } else if (up || left) {
                slot = up ? labels[(y - 1) * w + x] : labels[y * w + x - 1];
            } else {
                // A new cluster with one point and a 1 by 1 rect whose right and bottom are
                // exclusive. A slot number that was stepped back reuses its existing entry instead
                // of appending.
                Cluster fresh{{{xi, yi}}, {xi, yi, xi + 1, yi + 1}};
                if (next < slots.size()) {
                    slots[next] = std::move(fresh);
                } else {
                    slots.push_back(std::move(fresh));
                }
                labels[y * w + x] = static_cast<std::uint16_t>(next);
                // 65,534 isolated pixels leave next at 65,534. One more brings it to 65,535 and
                // throws.
                if (++next == 65535) throw InternalFailure("overflow", "");
                continue;
            }
            // Points are appended in scan order, which is the order the tests compare.
            slots[slot].points.push_back({xi, yi});
            slots[slot].rect.include_pixel(xi, yi);
            labels[y * w + x] = slot;
        }
    }
    // Empty slots are dropped, and the survivors keep slot order, not the order of their first
    // pixels.
    std::vector<Cluster> result;
    for (Cluster& c : slots)
        if (!c.points.empty()) result.push_back(std::move(c));
    return result;
}

// Gives the default argument of overflow_message a concrete type to serve as the template default.
const auto find_pixel_clusters = [](const BitRaster& image) { return find_clusters(image); };

template <class Find = decltype(find_pixel_clusters)>
std::string overflow_message(const BitRaster& image, const Find& find = find_pixel_clusters) {
    try {
        find(image);
    } catch (const InternalFailure& failure) {
        return failure.message;
    }
    return "";
}

}  // namespace

// In the pictures, rows are separated by '/' and X marks a set pixel. In the last case, row 0
// makes slot 0 at (4, 0) and slot 1 at (6, 0). Row 1 grows slot 2 to four pixels, then (4, 1) lets
// slot 2 absorb slot 0, so slot 1 comes first.
TEST(FindClusters, OrderPointsAndRects) {
    const std::vector<ClusterCase> cases = {
        {"empty", "../..", {}},
        {"zero size", "", {}},
        {"corner touch is no link", ".X/X.", {{{{1, 0}}, {1, 0, 2, 1}}, {{{0, 1}}, {0, 1, 1, 2}}}},
        {"up absorbed by larger left",
         "X.X/X.X/XXX",
         {{{{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 0}, {2, 1}, {2, 2}}, {0, 0, 3, 3}}}},
        {"tie keeps the upper cluster", ".X/XX", {{{{1, 0}, {0, 1}, {1, 1}}, {0, 0, 2, 2}}}},
        {"ring", "XXX/X.X/XXX",
         {{{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}, {0, 0, 3, 3}}}},
        {"surviving slot decides the order",
         "....X.X/XXXXX..",
         {{{{6, 0}}, {6, 0, 7, 1}}, {{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 0}, {4, 1}}, {0, 0, 5, 2}}}},
    };
    for (const ClusterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Cluster> clusters = find_clusters(bitmap_from_text(c.picture));
        ASSERT_EQ(clusters.size(), c.clusters.size());
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            EXPECT_EQ(clusters[i].points, c.clusters[i].points);
            EXPECT_EQ(clusters[i].rect, c.clusters[i].rect);
            EXPECT_EQ(clusters[i].size(), c.clusters[i].points.size());
        }
    }
}

// A rect is left, top, right, bottom with exclusive right and bottom, as {4, 2, 5, 3} for the
// pixel (4, 2). to_mask crops to that rect.
TEST(FindClusters, SinglePixelAndMask) {
    BitRaster image = BitRaster::create(10, 10);
    image.set_pixel(4, 2, true);
    std::vector<Cluster> clusters = find_clusters(image);
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0].rect, (Rect{4, 2, 5, 3}));
    const BitRaster single = clusters[0].to_mask();
    EXPECT_EQ(single.width, 1u);
    EXPECT_EQ(single.height, 1u);
    EXPECT_TRUE(single.get_pixel(0, 0));

    clusters = find_clusters(bitmap_from_text("...../...../...../...XX/...X."));
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0].rect, (Rect{3, 3, 5, 5}));
    const BitRaster mask = clusters[0].to_mask();
    // Comparing the words against a 2-wide picture checks both the crop offset and the bit
    // packing.
    EXPECT_EQ(mask.words, bitmap_from_text("XX/X.").words);
    EXPECT_EQ(mask.width, 2u);
}

TEST(FindClusters, EmptyPicturesWithHugeSide) {
    // A zero side means there is nothing to scan, however large the other side is.
    EXPECT_TRUE(find_clusters(BitRaster::create(0, std::size_t{1} << 40)).empty());
    EXPECT_TRUE(find_clusters(BitRaster::create(std::size_t{1} << 40, 0)).empty());
}

// Slots are 16-bit: creating the 65,535th slot stops. A slot emptied right
// after it was created is handed out again, so it is counted once.
TEST(FindClusters, SlotLimitAndReuse) {
    // Set pixels at even x in a row 2n-1 wide give exactly n isolated pixels.
    BitRaster row = BitRaster::create(2 * 65534 - 1, 1);  // 65,534 isolated pixels
    for (std::size_t x = 0; x < row.width; x += 2) row.set_pixel(x, 0, true);
    EXPECT_EQ(find_clusters(row).size(), 65534u);
    BitRaster longer = BitRaster::create(2 * 65535 - 1, 1);
    for (std::size_t x = 0; x < longer.width; x += 2) longer.set_pixel(x, 0, true);
    EXPECT_EQ(overflow_message(longer), "overflow");

    // Every second pixel of every second row: 300 by 250 specks, past the limit.
    BitRaster sparse = BitRaster::create(600, 500);  // 75,000 specks
    for (std::size_t y = 0; y < 500; y += 2)
        for (std::size_t x = 0; x < 600; x += 2) sparse.set_pixel(x, y, true);
    EXPECT_EQ(overflow_message(sparse), "overflow");

    // 40,000 blocks of two slots each. Where the left cluster ties with the
    // upper one it is absorbed and its slot reused; where it is larger it
    // absorbs the upper one and both slots stay used up.
    EXPECT_EQ(find_clusters(tiled(".X/XX/..", 40000)).size(), 40000u);
    // In "..X/XXX/...", (2, 1) joins the upper slot, of size 1, with the left one, of size 2. The
    // left one absorbs it without a step back, so every block uses up two slots: 80,000 in all.
    EXPECT_EQ(overflow_message(tiled("..X/XXX/...", 40000)), "overflow");
}

TEST(FindClusters, MatchesPixelLabelling) {
    std::mt19937 random(17);
    // Sizes from 1 to 16 and densities from 20 to 94 percent give many merges and ties.
    for (int round = 0; round < 2000; ++round) {
        const std::size_t w = 1 + random() % 16;
        const std::size_t h = 1 + random() % 16;
        const unsigned density = 20 + random() % 75;
        BitRaster image = BitRaster::create(w, h);
        for (std::size_t i = 0; i < w * h; ++i) image.set_bit(i, random() % 100 < density);
        const std::vector<Cluster> fast = find_clusters(image);
        const std::vector<Cluster> reference = find_clusters_reference(image);
        ASSERT_EQ(fast.size(), reference.size()) << "round " << round;
        for (std::size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i].points, reference[i].points) << "round " << round;
            ASSERT_EQ(fast[i].rect, reference[i].rect) << "round " << round;
        }
    }
    // Near the slot limit, where reuse decides whether the scan stops.
    for (const std::size_t blocks : {32766u, 32767u, 32768u}) {
        for (const char* block : {".X/XX/..", "..X/XXX/...", "X.X/XXX/..."}) {
            SCOPED_TRACE(block);
            const BitRaster image = tiled(block, blocks);
            std::string reference_outcome;
            std::size_t reference_count = 0;
            try {
                reference_count = find_clusters_reference(image).size();
            } catch (const InternalFailure& failure) {
                reference_outcome = failure.message;
            }
            // The fast scan must stop exactly where the reference stops, and otherwise find the
            // same number of clusters.
            EXPECT_EQ(overflow_message(image), reference_outcome);
            if (reference_outcome.empty()) {
                EXPECT_EQ(find_clusters(image).size(), reference_count);
            }
        }
    }
}

// Pictures with large solid regions, holes in them and noisy patches, at
// widths that put region edges on and beside word boundaries.
BitRaster regions_and_holes(std::mt19937& random) {
    // The picture may start all set through inversion. Each patch then overwrites a rectangle as
    // unset, set or random noise.
    const std::size_t w = 1 + random() % 150;
    const std::size_t h = 1 + random() % 60;
    BitRaster image = BitRaster::create(w, h);
    if (random() % 2) image = image.inverted();
    const int patches = static_cast<int>(random() % 12);
    for (int p = 0; p < patches; ++p) {
        const std::size_t x0 = random() % w, y0 = random() % h;
        // x1 falls between x0 + 1 and w, so each patch is non-empty and stays inside the picture.
        const std::size_t x1 = x0 + 1 + random() % (w - x0), y1 = y0 + 1 + random() % (h - y0);
        const unsigned kind = random() % 3;  // unset, set, noise
        for (std::size_t y = y0; y < y1; ++y)
            for (std::size_t x = x0; x < x1; ++x) image.set_pixel(x, y, kind == 2 ? random() % 2 == 0 : kind == 1);
    }
    return image;
}

// Run clusters must match the plain clusters in order, rect and size, and their mask must equal
// one built from the plain cluster's points.
TEST(FindRunClusters, MatchesPixelClusters) {
    std::mt19937 random(23);
    for (int round = 0; round < 3000; ++round) {
        const BitRaster image = regions_and_holes(random);
        const std::vector<Cluster> plain = find_clusters(image);
        const std::vector<RunCluster> runs = find_run_clusters(image);
        ASSERT_EQ(runs.size(), plain.size()) << "round " << round;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            ASSERT_EQ(runs[i].rect, plain[i].rect) << "round " << round;
            ASSERT_EQ(runs[i].size, plain[i].size()) << "round " << round;
            ASSERT_TRUE(runs[i].mask == RunMask::from_points(plain[i].points, plain[i].rect)) << "round " << round;
        }
    }
    EXPECT_TRUE(find_run_clusters(BitRaster::create(0, 5)).empty());
}

// The run scan must hand out and reuse slots as the pixel scan does, so it stops at the same
// picture with the same message.
TEST(FindRunClusters, StopsWhereThePixelScanStops) {
    for (const char* block : {".X/XX/..", "..X/XXX/..."}) {
        SCOPED_TRACE(block);
        const BitRaster image = tiled(block, 40000);
        EXPECT_EQ(overflow_message(image, [](const BitRaster& picture) { return find_run_clusters(picture); }), overflow_message(image));
    }
    EXPECT_EQ(find_run_clusters(tiled(".X/XX/..", 40000)).size(), 40000u);
}
