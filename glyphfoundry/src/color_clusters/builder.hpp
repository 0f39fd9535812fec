#pragma once
// The colour-clustering engine: a raster pass that groups pixels of similar
// colour, then a merge pass that folds clusters into their most similar
// neighbours by area, recording which clusters are emitted as shapes. All
// colour policy comes in as four callables.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "color/color_total.hpp"
#include "image/format/rgba_raster.hpp"
#include "interruption.hpp"
#include "point/rect.hpp"
#include "area_levels.hpp"
#include "cluster_books.hpp"
#include "color_cluster.hpp"
#include "container.hpp"
#include "emitted_layer.hpp"
#include "neighbour_scan.hpp"

namespace glyph {

// A neighbour of the cluster being merged and its colour difference.
struct MergeCandidate {
    std::uint32_t index = 0;
    std::int32_t difference = 0;
    bool operator==(const MergeCandidate&) const = default;
};

class ClusterBuilder;
class FirstPainting;

// Whether two pixels' colours join one cluster: each of red, green and blue,
// its low `shift` bits dropped, differs by at most `tolerance`. A plain value
// rather than a callable: the pixel pass asks it up to six times a pixel.
struct SameColor {
    unsigned shift = 0;
    std::int32_t tolerance = 0;

    bool operator()(Color a, Color b) const {
        auto close = [this](std::uint8_t x, std::uint8_t y) -> unsigned {
            const int dx = x >> shift;
            const int dy = y >> shift;
            const int difference = dx > dy ? dx - dy : dy - dx;
            return difference <= tolerance ? 1u : 0u;
        };
        // All three are asked: cheaper than branching on each.
        return (close(a.r, b.r) & close(a.g, b.g) & close(a.b, b.b)) != 0;
    }
};
// How different two pixels' colours are: the distances of red, green and
// blue added, 0 to 765; alpha takes no part. A plain value like SameColor:
// the merge pass asks it for every neighbour of every cluster it merges.
struct ColorDifference {
    std::int32_t operator()(Color a, Color b) const {
        auto distance = [](std::uint8_t x, std::uint8_t y) { return x > y ? x - y : y - x; };
        return distance(a.r, b.r) + distance(a.g, b.g) + distance(a.b, b.b);
    }
};
// (builder, cluster being merged, candidates most similar first) -> decision.
// The cluster's `pixels` hold its pixel set, not necessarily in list order.
using MergeDecision =
    std::function<bool(const ClusterBuilder&, const ColorCluster&, std::span<const MergeCandidate>)>;

// Where the pixel pass writes its cluster records, and how far it has got:
// `storage` is the room reserved for them when the builder was made, whose
// first `written` bytes hold records so far. Told on the building thread
// before every step of the pass, and once with empty `storage` when the pass
// writes nothing more there (it ended, or outgrew the room and moved the
// records elsewhere). Lets a helper fault in the pages just ahead of the pass.
struct RecordProgress {
    std::span<const std::byte> storage;
    std::size_t written = 0;
};
using RecordProgressSink = std::function<void(const RecordProgress&)>;

inline constexpr std::uint32_t NO_MERGE_AREA_LIMIT = 4294967295u;

// Everything the builder is told, kept as given; presets.hpp makes them for
// colour mode.
struct BuilderSettings {
    RgbaRaster image;
    Color transparent_key;  // (0, 0, 0, 0): nothing is keyed
    std::uint32_t merge_area_limit = NO_MERGE_AREA_LIMIT;
    std::uint32_t pixels_per_step = 25600;
    bool diagonal_joining = false;
    bool discard_keyed = false;
    SameColor same_color;
    ColorDifference color_difference;
    MergeDecision emit_as_layer;
    MergeDecision treat_as_hole;
    // Optional. A layer never changes once emitted, so it is handed over as
    // it is emitted, and finish() leaves the layers handed over out of the
    // result.
    LayerSink on_layer;
    RecordProgressSink on_record_progress;  // optional
    // Asked inside the long stretches of work (making the builder, a step,
    // finish()) on the building thread; when it stops the work, the builder
    // is left half done and only fit to be dropped.
    Interruption interruption;
};

enum class BuildStage : std::uint8_t { PixelPass, MergePass, Finished };

class ClusterBuilder {
public:
    // Stops at a memory limit for a picture of 2^30 pixels or more: the
    // books number pixels in 30 bits (cluster_books.hpp).
    explicit ClusterBuilder(BuilderSettings settings);

    // One bounded slice of work; true once finished (and then nothing is done).
    bool step();
    // The result; call only after step() returned true.
    ClusterSet finish() &&;
    // Instead of finish(), when the result is wanted only painted and every
    // layer went to `painting` through its sink: paints the other emitted
    // clusters into it, giving the picture of painting.paint_kept(finish()).
    // Those that own the pixels they list are painted in one pass over the
    // owners, without their lists being made.
    void paint_kept(FirstPainting& painting) &&;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    BuildStage stage() const { return stage_; }
    const std::vector<std::uint32_t>& pixel_owner() const { return pixel_owner_; }
    std::vector<AreaLevel> area_levels() const;

    // How many pixels, counted from the first, the next step reads: a
    // picture that is still arriving must have that many in place.
    std::uint64_t pixels_read_by_next_step() const;

    // The boundary count of the cluster (boundary_count.hpp). For the cluster
    // being merged it is taken from the scan that listed its neighbours: a
    // pixel of a cluster without holes is interior exactly when its four
    // neighbours lie in the image and belong to the same cluster.
    std::uint32_t edge_pixel_count(const ColorCluster& cluster) const;

private:
    // Both passes.
    OwnerGrid owner_grid() const { return {pixel_owner_, width_, height_}; }
    bool is_keyed(Color c) const { return keying_ && c == settings_.transparent_key; }
    // Cluster 0 holds the keyed pixels and must come out as a shape of its own.
    bool keeps_keyed_cluster(std::uint32_t k) const { return k == 0 && keying_ && !settings_.discard_keyed; }

    // The pixel pass (pixel_pass.cpp).
    void pixel_step();
    // The four bytes of pixel i, for comparing colours exactly.
    std::uint32_t raw_pixel(std::uint32_t i) const {
        std::uint32_t bits = 0;
        std::memcpy(&bits, settings_.image.pixels.data() + std::size_t{4} * i, sizeof bits);
        return bits;
    }
    // A new cluster of pixel i alone, whose colour is the picture's there.
    void add_to_new_cluster(std::uint32_t i);
    void merge_into(std::uint32_t from, std::uint32_t to);
    void end_pixel_pass();

    // The merge pass (merge_pass.cpp).
    void merge_step();
    void visit_level(std::uint64_t area);
    // Merges the clusters cluster_at(0 .. count - 1), ascending, that are of
    // this area when their turn comes.
    template <class ClusterAt>
    void visit_clusters(std::uint64_t area, std::size_t count, ClusterAt cluster_at);
    void prefetch_surroundings(const ClusterNode& node) const;
    void prefetch_around_pixel(std::uint32_t pixel) const;
    void merge_cluster(std::uint32_t k, std::uint64_t area);
    // Emits cluster k without it becoming a layer.
    void emit(std::uint32_t k);
    // `from`'s pixels are in scan_.pixels(), listed by the neighbour scan;
    // `source` is its record. Returns the colour total of `to` afterwards.
    ColorTotal absorb(std::uint32_t from, const ClusterNode& source, std::uint32_t to, bool as_layer, bool hollow);

    // As given; the picture is read from settings_.image.
    BuilderSettings settings_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t pixel_count_ = 0;
    ClusterBooks books_;
    std::vector<std::uint32_t> pixel_owner_;
    std::vector<std::uint32_t> output_order_;
    BuildStage stage_ = BuildStage::PixelPass;

    // Pixel pass.
    struct PixelPassProgress {
        std::uint64_t next_pixel_index = 0;  // the first pixel of the next step
        std::uint32_t next_slot = 1;         // where the next new cluster goes
        std::size_t reserved_records = 0;    // cluster records with room reserved
    };
    PixelPassProgress pixel_pass_;

    // Merge pass.
    AreaLevels levels_;
    std::uint64_t levels_visited_ = 0;
    // The average of every cluster's sum, kept current, so that comparing
    // against a neighbour reads four bytes instead of its record.
    std::vector<Color> averages_;
    NeighbourScan scan_;
    std::vector<std::uint32_t> sort_buffer_;
    std::vector<MergeCandidate> candidate_scratch_;
    // The cluster being merged, as the decision callables see it.
    struct MergeSubject {
        ColorCluster cluster;
        bool has_scan = false;              // `cluster` is the cluster scanned last
        std::uint32_t scanned_boundary = 0;  // its boundary pixels, holes aside
        std::uint32_t owner = 0;             // its index, which owns its pixels
    };
    MergeSubject subject_;
    // One bit per pixel, all clear between counts of a subject with holes.
    mutable std::vector<std::uint64_t> hole_marks_;
    std::vector<std::uint32_t> sunk_layers_;  // layers handed to settings_.on_layer

    bool keying_ = false;  // settings_.transparent_key is not (0, 0, 0, 0)
    // Work done since the merge pass last asked the interruption, in pixels
    // of the clusters merged (and a little for each cluster).
    std::uint64_t work_since_check_ = 0;
};

}  // namespace glyph
