#include "color_driver.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "color_clusters/first_painting.hpp"
#include "color_clusters/presets.hpp"
#include "color_pipeline/layered_color.hpp"
#include "converter/concurrency/overlapped_tracing.hpp"
#include "converter/concurrency/parallel_tracing.hpp"
#include "converter/concurrency/record_prefaulter.hpp"
#include "converter/concurrency/thread_plan.hpp"
#include "converter/decode/image_input.hpp"
#include "converter/key_color.hpp"

namespace pixmorf {

namespace {

// Every fully transparent pixel takes the (opaque) key colour.
void apply_key(glyph::RgbaRaster& image, glyph::Color key) {
    std::uint8_t* p = image.pixels.data();
    const std::size_t count = image.pixel_count();
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        if (p[3] != 0) continue;
        p[0] = key.r;
        p[1] = key.g;
        p[2] = key.b;
        p[3] = key.a;
    }
}

Failure pixels_unavailable() { return {FailureKind::Undecodable, DECODE_FAILED}; }

// Steps the builder to its end. With `arriving`, the picture's pixels (whose
// bytes are `raster_bytes`) are put in place step by step ahead of the pixel
// pass; false when they cannot be had.
bool build_clusters(glyph::ClusterBuilder& builder, const glyph::Interruption& interruption,
                    const ArrivingPixels* arriving, std::span<std::uint8_t> raster_bytes) {
    for (;;) {
        interruption.check();
        if (arriving != nullptr && builder.stage() == glyph::BuildStage::PixelPass &&
            !arriving->fill(raster_bytes, builder.pixels_read_by_next_step())) {
            return false;
        }
        if (builder.step()) return true;
    }
}

// Clusters a picture and hands the finished builder to `finish`; with
// `prefault`, the pages of the cluster records are faulted in on a thread of
// their own ahead of the pixel pass. `arriving` and `raster_bytes` as for
// build_clusters().
template <class Finish>
auto run_clusters(glyph::BuilderSettings run, bool prefault, const ArrivingPixels* arriving,
                  std::span<std::uint8_t> raster_bytes, Finish finish)
    -> Result<std::invoke_result_t<Finish&, glyph::ClusterBuilder&&>> {
    std::optional<RecordPrefaulter> prefaulter;
    if (prefault) run.on_record_progress = prefaulter.emplace().sink();
    const glyph::Interruption interruption = run.interruption;
    glyph::ClusterBuilder builder(std::move(run));
    if (!build_clusters(builder, interruption, arriving, raster_bytes)) return pixels_unavailable();
    return finish(std::move(builder));
}

Result<glyph::ClusterSet> run_clusters(glyph::BuilderSettings run, bool prefault,
                                       const ArrivingPixels* arriving = nullptr,
                                       std::span<std::uint8_t> raster_bytes = {}) {
    return run_clusters(std::move(run), prefault, arriving, raster_bytes,
                        [](glyph::ClusterBuilder&& builder) { return std::move(builder).finish(); });
}

// The emitted clusters traced in painting order, on several threads when
// the work is large enough, of a picture of `area` pixels.
TracedLayers trace_emitted(const glyph::ClusterSet& clusters, std::uint64_t area, const Conversion& conversion) {
    std::vector<std::pair<std::uint32_t, const glyph::ColorCluster*>> emitted;
    clusters.visit_emitted(
        [&](std::uint32_t index, const glyph::ColorCluster& cluster) { emitted.emplace_back(index, &cluster); });
    std::vector<glyph::CompoundPath> paths = trace_shapes(
        emitted.size(), area, conversion,
        [&](std::size_t i, const glyph::TraceParams& trace, const CallerCheck& check) {
            return emitted[i].second->to_shape_path(clusters.width, false, trace, check.for_this_thread());
        },
        [](std::size_t) {});
    TracedLayers layers(emitted.size());
    for (std::size_t i = 0; i < emitted.size(); ++i) {
        layers[i] = {emitted[i].first, emitted[i].second->remainder_color(), std::move(paths[i])};
    }
    return layers;
}

// The stages of colour mode as this converter runs them, for
// glyph::run_layered_color(): the first clustering takes the pixels as they
// arrive; a stacked conversion large enough traces its layers while the
// clustering goes on; the document is the assembly of the traced layers.
class ColorStages {
public:
    using Outcome = Result<SvgDocument>;

    // `arriving` as for convert_color(); `overlapped`: the layers of a
    // stacked conversion are traced while it clusters.
    ColorStages(const Conversion& conversion, std::uint64_t width, std::uint64_t height,
                const ArrivingPixels* arriving, bool overlapped)
        : conversion_(conversion),
          width_(width),
          height_(height),
          arriving_(arriving),
          // Threads that may trace in parallel may as well take page faults.
          prefault_(ThreadPlan::of(conversion).overlaps_tracing(width * height)),
          overlaps_(overlapped) {}

    // Key: every fully transparent pixel takes the key colour, one that no
    // opaque pixel has; (0, 0, 0, 0) when no pixel needs it. Arriving
    // pixels are opaque, on a picture wide enough to need no key.
    Result<glyph::Color> key(glyph::RgbaRaster& image) const {
        if (arriving_ != nullptr || !needs_keying(image)) return glyph::Color{0, 0, 0, 0};
        Result<glyph::Color> picked = pick_key_color(image);
        if (!picked) return picked;
        conversion_.check();
        apply_key(image, *picked);
        return picked;
    }

    // Cluster (or recluster): the finished clustering. The first one takes
    // the pixels as they arrive; with the overlap, its layers go to the
    // tracer as they are emitted and the result holds the rest.
    Result<glyph::ClusterSet> cluster(glyph::BuilderSettings run) {
        run.interruption = conversion_.settings.interruption;
        const std::span<std::uint8_t> raster_bytes(run.image.pixels);
        if (std::exchange(overlaps_, false)) {
            // The same settings without the picture, for the run in order.
            glyph::RgbaRaster image = std::move(run.image);
            in_order_ = run;
            run.image = std::move(image);
            run.on_layer = overlapped_.emplace(conversion_, width_, height_).sink();
        }
        return run_clusters(std::move(run), prefault_, std::exchange(arriving_, nullptr), raster_bytes);
    }

    // Cluster for cutout: the first clustering, painted with the first
    // emitted cluster of each pixel showing. The layers are painted as they
    // are emitted, so that their pixel lists do not wait for the result, and
    // the rest from the builder. Cluster 0 holds the keyed pixels, which are
    // not discarded here.
    Result<glyph::RgbaRaster> cluster_painted(glyph::BuilderSettings run) {
        run.interruption = conversion_.settings.interruption;
        const std::span<std::uint8_t> raster_bytes(run.image.pixels);
        const glyph::Color key = run.transparent_key;
        const std::optional<glyph::Color> keyed = key != glyph::Color{0, 0, 0, 0} ? std::optional(key) : std::nullopt;
        glyph::FirstPainting painting(raster_bytes, static_cast<std::uint32_t>(run.image.width),
                                      static_cast<std::uint32_t>(run.image.height), keyed,
                                      conversion_.settings.interruption);
        run.on_layer = painting.sink();
        Status painted = run_clusters(std::move(run), prefault_, std::exchange(arriving_, nullptr), raster_bytes,
                                      [&painting](glyph::ClusterBuilder&& builder) {
                                          std::move(builder).paint_kept(painting);
                                          return Done{};
                                      });
        if (!painted) return std::move(painted).failure();
        return std::move(painting).take();
    }

    // Trace: the emitted clusters' outlines in painting order, those traced
    // meanwhile included. When a shape traced meanwhile fails, the picture
    // is clustered and traced again in order, so that the failure reported
    // is the one tracing in order meets. Every pixel is in by then.
    TracedLayers trace(glyph::ClusterSet clusters) {
        if (!overlapped_) return trace_emitted(clusters, width_ * height_, conversion_);
        return parallel_else_serial(
            [&] { return overlapped_->collect(clusters, conversion_.settings.interruption); },
            [&] {
                overlapped_.reset();
                glyph::BuilderSettings again = std::move(*in_order_);
                again.image = std::move(clusters.image);
                // Without arriving pixels the clustering cannot fail.
                Result<glyph::ClusterSet> in_order = cluster(std::move(again));
                return trace(std::move(*in_order));
            });
    }

    // Assemble: the document of the traced layers, each in its colour,
    // whichever way they were traced.
    SvgDocument assemble(TracedLayers layers) const {
        SvgDocument document(width_, height_, conversion_.path_text());
        for (TracedShape& layer : layers) {
            if (auto* formatted = std::get_if<PackedPathData>(&layer.shape)) {
                document.add_formatted(std::move(*formatted), layer.color);
            } else {
                document.add_path(std::move(std::get<glyph::CompoundPath>(layer.shape)), layer.color);
            }
        }
        return document;
    }

private:
    const Conversion& conversion_;
    std::uint64_t width_;
    std::uint64_t height_;
    const ArrivingPixels* arriving_;  // for the first clustering only
    bool prefault_;
    bool overlaps_;  // the next clustering feeds an overlapped tracer
    std::optional<OverlappedTracing> overlapped_;
    std::optional<glyph::BuilderSettings> in_order_;  // that clustering's settings, without the picture
};

}  // namespace

bool converts_while_arriving(const Conversion& conversion, std::uint64_t width, std::uint64_t height) {
    // The first clustering goes through the picture in one pass from the
    // top; keying looks at rows all over it. The decoding takes a thread.
    return ThreadPlan::of(conversion).overlaps_tracing(width * height) && !opaque_picture_needs_keying(width, height);
}

Result<SvgDocument> convert_color(glyph::RgbaRaster image, const Conversion& conversion,
                                  const ArrivingPixels* arriving) {
    const Settings& settings = conversion.settings;
    const std::uint64_t width = image.width;
    const std::uint64_t height = image.height;
    if (arriving != nullptr && !converts_while_arriving(conversion, width, height)) {
        if (!arriving->fill(image.pixels, image.pixel_count())) return pixels_unavailable();
        arriving = nullptr;
    }
    conversion.check();

    const bool cutout = settings.hierarchy == Hierarchy::Cutout;
    glyph::LayeringChoices layering;
    layering.speckle_area = conversion.params.speckle_area;
    layering.color_shift = conversion.params.color_tolerance;
    layering.layer_difference = settings.layer_difference;
    const bool overlapped = !cutout && ThreadPlan::of(conversion).overlaps_tracing(width * height);
    ColorStages stages(conversion, width, height, arriving, overlapped);
    return glyph::run_layered_color(std::move(image), layering, cutout, stages);
}

}  // namespace pixmorf
