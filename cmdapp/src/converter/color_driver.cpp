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
#include "color_clusters/runner.hpp"
#include "converter/concurrency/layer_tracer.hpp"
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
auto run_clusters(glyph::RunSettings run, bool prefault, const ArrivingPixels* arriving,
                  std::span<std::uint8_t> raster_bytes, Finish finish)
    -> Result<std::invoke_result_t<Finish&, glyph::ClusterBuilder&&>> {
    std::optional<RecordPrefaulter> prefaulter;
    if (prefault) run.on_record_progress = prefaulter.emplace().sink();
    const glyph::Interruption interruption = run.interruption;
    glyph::ClusterBuilder builder = glyph::ClusterRunner::prepare(std::move(run));
    if (!build_clusters(builder, interruption, arriving, raster_bytes)) return pixels_unavailable();
    return finish(std::move(builder));
}

Result<glyph::ClusterSet> run_clusters(glyph::RunSettings run, bool prefault,
                                       const ArrivingPixels* arriving = nullptr,
                                       std::span<std::uint8_t> raster_bytes = {}) {
    return run_clusters(std::move(run), prefault, arriving, raster_bytes,
                        [](glyph::ClusterBuilder&& builder) { return std::move(builder).finish(); });
}

// Clusters and traces a stacked conversion with the layers traced as they are
// emitted. When a shape fails to trace, hands the picture back instead, for
// the run in order (the contract of concurrency/threads.hpp).
// With `arriving`, the picture's pixels (whose bytes are `raster_bytes`) are
// put in place step by step ahead of the pixel pass.
std::variant<SvgDocument, glyph::RgbaRaster, Failure> convert_stacked_overlapped(
    glyph::RunSettings run, std::uint64_t width, std::uint64_t height, const Conversion& conversion,
    const ArrivingPixels* arriving, std::span<std::uint8_t> raster_bytes) {
    const TracingRun tracing(conversion, width * height);
    const glyph::TraceParams& trace = tracing.params();
    const glyph::Interruption& interruption = conversion.settings.interruption;
    // The layers waiting to be traced hold their pixel lists, four bytes a
    // pixel: at most half a byte per pixel of the picture, or 1 MB.
    const std::uint64_t queued_pixel_limit = std::max<std::uint64_t>(std::uint64_t{1} << 18, width * height / 8);
    // The tracer also formats each layer's path data as it traces the layer
    // and holds it packed, far smaller than the points, until the end.
    LayerTracer tracer(trace, static_cast<std::uint32_t>(std::min<std::uint64_t>(width, UINT32_MAX)),
                       queued_pixel_limit, interruption, conversion.path_text());
    run.on_layer = tracer.sink();
    RecordPrefaulter prefaulter;
    run.on_record_progress = prefaulter.sink();
    glyph::ClusterBuilder builder = glyph::ClusterRunner::prepare(std::move(run));
    if (!build_clusters(builder, interruption, arriving, raster_bytes)) return pixels_unavailable();
    // The tracing thread never reads the builder: the result can be taken
    // while it still works through the last layers.
    glyph::ClusterSet rest = std::move(builder).finish();

    // The emitted clusters that never became layers are few (the last
    // background, clusters without neighbours) and are traced here meanwhile;
    // the result holds them, and not the layers handed over.
    std::vector<std::uint32_t> order(rest.output_order.rbegin(), rest.output_order.rend());
    std::vector<glyph::CompoundPath> others;
    try {
        for (std::uint32_t index : order) {
            if (const glyph::ColorCluster* cluster = rest.find(index)) {
                interruption.check();
                others.push_back(cluster->to_shape_path(rest.width, false, trace, interruption));
            }
        }
    } catch (const glyph::Interrupted&) {
        throw;
    } catch (...) {
        tracer.stop();
        return std::move(rest.image);
    }
    // From here on only the records' colours are read: the owners and pixel
    // lists go before the layers still queued are traced.
    std::vector<std::uint32_t>().swap(rest.pixel_owner);
    for (glyph::ColorCluster& cluster : rest.kept_clusters) {
        std::vector<std::uint32_t>().swap(cluster.pixels);
        std::vector<std::uint32_t>().swap(cluster.holes);
    }
    interruption.check();
    std::optional<std::vector<TracedShape>> layers = tracer.drain(interruption);
    if (!layers) return std::move(rest.image);

    // Every layer is emitted once, so its path can be moved.
    SvgDocument document(width, height, conversion.path_text());
    std::size_t next_other = 0;
    for (std::uint32_t index : order) {
        if (const glyph::ColorCluster* cluster = rest.find(index)) {
            document.add_path(std::move(others[next_other++]), cluster->remainder_color());
            continue;
        }
        const auto layer = std::lower_bound(layers->begin(), layers->end(), index,
                                            [](const TracedShape& shape, std::uint32_t k) { return shape.index < k; });
        // Not a layer and no pixels: left to the conversion in order.
        if (layer == layers->end() || layer->index != index) return std::move(rest.image);
        if (auto* formatted = std::get_if<PackedPathData>(&layer->shape)) {
            document.add_formatted(std::move(*formatted), layer->color);
        } else {
            document.add_path(std::move(std::get<glyph::CompoundPath>(layer->shape)), layer->color);
        }
    }
    return document;
}

// Key: every fully transparent pixel takes the key colour, one that no
// opaque pixel has; (0, 0, 0, 0) when no pixel needs it. Arriving pixels
// are opaque, on a picture wide enough to need no key.
Result<glyph::Color> key_transparent_pixels(glyph::RgbaRaster& image, bool arriving,
                                           const glyph::Interruption& interruption) {
    if (arriving || !needs_keying(image)) return glyph::Color{0, 0, 0, 0};
    Result<glyph::Color> picked = pick_key_color(image);
    if (!picked) return picked;
    interruption.check();
    apply_key(image, *picked);
    return picked;
}

// Cluster for cutout: the first clustering, painted with the first emitted
// cluster of each pixel showing. The layers are painted as they are
// emitted, so that their pixel lists do not wait for the result, and the
// rest from the builder. Cluster 0 holds the keyed pixels, which are not
// discarded here. `arriving` and `raster_bytes` as for build_clusters().
Result<glyph::RgbaRaster> cluster_painted(glyph::RunSettings run, glyph::Color key, bool prefault,
                                          const ArrivingPixels* arriving, std::span<std::uint8_t> raster_bytes,
                                          const glyph::Interruption& interruption) {
    const std::optional<glyph::Color> keyed = key != glyph::Color{0, 0, 0, 0} ? std::optional(key) : std::nullopt;
    glyph::FirstPainting painting(raster_bytes, static_cast<std::uint32_t>(run.image.width),
                                  static_cast<std::uint32_t>(run.image.height), keyed, interruption);
    run.on_layer = painting.sink();
    Status painted = run_clusters(std::move(run), prefault, arriving, raster_bytes,
                                  [&painting](glyph::ClusterBuilder&& builder) {
                                      std::move(builder).paint_kept(painting);
                                      return Done{};
                                  });
    if (!painted) return std::move(painted).failure();
    return std::move(painting).take();
}

// The emitted clusters in painting order: backgrounds first.
std::vector<const glyph::ColorCluster*> emitted_back_to_front(const glyph::ClusterSet& clusters) {
    std::vector<const glyph::ColorCluster*> emitted;
    clusters.visit_emitted([&](std::uint32_t, const glyph::ColorCluster& cluster) { emitted.push_back(&cluster); });
    return emitted;
}

// Trace: the outline of each of the clusters, in their order, of a picture
// of `area` pixels.
std::vector<glyph::CompoundPath> trace_clusters(const glyph::ClusterSet& clusters,
                                                const std::vector<const glyph::ColorCluster*>& emitted,
                                                std::uint64_t area, const Conversion& conversion) {
    return trace_shapes(
        emitted.size(), area, conversion,
        [&](std::size_t i, const glyph::TraceParams& trace, const CallerCheck& check) {
            return emitted[i]->to_shape_path(clusters.width, false, trace, check.for_this_thread());
        },
        [](std::size_t) {});
}

// Assemble: the document of the traced clusters, each in its colour.
SvgDocument assemble(std::uint64_t width, std::uint64_t height, const Conversion& conversion,
                     const std::vector<const glyph::ColorCluster*>& emitted, std::vector<glyph::CompoundPath> paths) {
    SvgDocument document(width, height, conversion.path_text());
    for (std::size_t i = 0; i < emitted.size(); ++i) {
        document.add_path(std::move(paths[i]), emitted[i]->remainder_color());
    }
    return document;
}

}  // namespace

bool converts_while_arriving(const Conversion& conversion, std::uint64_t width, std::uint64_t height) {
    // The first clustering goes through the picture in one pass from the
    // top; keying looks at rows all over it. The decoding takes a thread.
    return ThreadPlan::of(conversion).overlaps_tracing(width * height) && !opaque_picture_needs_keying(width, height);
}

Result<SvgDocument> convert_color(glyph::RgbaRaster image, const Conversion& conversion,
                                  const ArrivingPixels* arriving) {
    const Settings& settings = conversion.settings;
    const ConversionParams& params = conversion.params;
    const ThreadPlan threads = ThreadPlan::of(conversion);
    const std::uint64_t width = image.width;
    const std::uint64_t height = image.height;
    if (arriving != nullptr && !converts_while_arriving(conversion, width, height)) {
        if (!arriving->fill(image.pixels, image.pixel_count())) return pixels_unavailable();
        arriving = nullptr;
    }
    const glyph::Interruption& interruption = settings.interruption;
    interruption.check();

    // Key: the transparent pixels take a colour of their own.
    const Result<glyph::Color> key = key_transparent_pixels(image, arriving != nullptr, interruption);
    if (!key) return key.failure();

    // Cluster: regions of nearly one colour, merged into layers.
    const bool cutout = settings.hierarchy == Hierarchy::Cutout;
    const glyph::LayeringChoices layering{params.speckle_area, params.color_tolerance, settings.layer_difference,
                                          *key, !cutout};
    auto first_run = [&](glyph::RgbaRaster picture) {
        glyph::RunSettings first = glyph::layered_clustering(std::move(picture), layering);
        first.interruption = interruption;
        return first;
    };
    if (!cutout && threads.overlaps_tracing(width * height)) {
        // Cluster, trace and assemble with the layers traced meanwhile.
        const std::span<std::uint8_t> raster_bytes(image.pixels);
        auto outcome =
            convert_stacked_overlapped(first_run(std::move(image)), width, height, conversion, arriving, raster_bytes);
        if (auto* document = std::get_if<SvgDocument>(&outcome)) return std::move(*document);
        if (auto* failure = std::get_if<Failure>(&outcome)) return std::move(*failure);
        // A shape failed to trace: start again in order, so that the failure
        // reported is the one tracing in order meets. Every pixel is in.
        image = std::get<glyph::RgbaRaster>(std::move(outcome));
        arriving = nullptr;
    }
    // Threads that may trace in parallel may as well take page faults.
    const bool prefault = threads.overlaps_tracing(width * height);
    const std::span<std::uint8_t> raster_bytes(image.pixels);
    glyph::RunSettings first = first_run(std::move(image));
    Result<glyph::ClusterSet> clusters = [&]() -> Result<glyph::ClusterSet> {
        if (!cutout) return run_clusters(std::move(first), prefault, arriving, raster_bytes);
        Result<glyph::RgbaRaster> painted =
            cluster_painted(std::move(first), *key, prefault, arriving, raster_bytes, interruption);
        if (!painted) return std::move(painted).failure();
        // Recluster for cutout: shapes that do not overlap.
        glyph::RunSettings second = glyph::cutout_reclustering(std::move(*painted), *key);
        second.interruption = interruption;
        return run_clusters(std::move(second), prefault);
    }();
    if (!clusters) return std::move(clusters).failure();

    // Trace, then assemble.
    const std::vector<const glyph::ColorCluster*> emitted = emitted_back_to_front(*clusters);
    std::vector<glyph::CompoundPath> paths = trace_clusters(*clusters, emitted, width * height, conversion);
    return assemble(width, height, conversion, emitted, std::move(paths));
}

}  // namespace pixmorf
