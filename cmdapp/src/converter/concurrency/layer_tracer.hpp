#pragma once
// Traces the layers of a stacked colour conversion on a worker thread while
// the merge pass goes on. A layer never changes once emitted, and the merge
// pass emits most of them long before it ends, so their tracing overlaps the
// clustering instead of following it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "color_clusters/builder.hpp"
#include "converter/packed_text.hpp"
#include "converter/path_text.hpp"
#include "interruption.hpp"
#include "path/compound.hpp"

namespace pixmorf {

struct TracedShape {
    std::uint32_t index = 0;  // the cluster's index
    glyph::Color color;
    // The path, or its data when the tracer formatted it: one of the two,
    // since every layer's waits for the end of clustering.
    std::variant<glyph::CompoundPath, PackedPathData> shape;
};

class LayerTracer {
public:
    // Starts the worker. `trace` (and the budget it points to) must outlive
    // the tracer. When the layers queued hold more than `queued_pixel_limit`
    // pixels, the building thread traces the oldest ones itself, asking
    // `interruption` (its own) before each. With `formatting`, a path whose
    // data formats is handed over as that text; one that would stop the
    // rendering keeps its path, for the rendering to stop at in order. The
    // text is then written while clustering still goes on, and waits for
    // the document in less memory than the path.
    LayerTracer(const glyph::TraceParams& trace, std::uint32_t image_width, std::uint64_t queued_pixel_limit,
                glyph::Interruption interruption, std::optional<PathTextFormat> formatting = std::nullopt);
    // Calls stop().
    ~LayerTracer();
    LayerTracer(const LayerTracer&) = delete;
    LayerTracer& operator=(const LayerTracer&) = delete;

    // The sink to give the builder; it queues every layer it is told about.
    glyph::LayerSink sink();
    // After the builder's last step: traces what is still queued, on this
    // thread and the worker, and stops the worker. The traced layers by
    // ascending index, or nothing when tracing any of them failed.
    // `interruption` is asked on this thread before each layer it traces.
    std::optional<std::vector<TracedShape>> drain(const glyph::Interruption& interruption = {});
    // Drops what is queued and waits for the worker to end. Safe to call
    // more than once.
    void stop();

private:
    struct Job {
        glyph::EmittedLayer layer;
        TracedShape* result = nullptr;
    };
    // Takes and traces jobs until the queue is empty and closed, or failed;
    // asks `interruption` (the calling thread's only) before each.
    void work(const glyph::Interruption* interruption, TextPacker& packer);
    std::optional<Job> next_job();
    // The oldest queued job, taken off the queue; mutex_ held, queue not empty.
    Job take_oldest();
    // Traces the oldest queued jobs on the building thread until those left
    // hold at most `pixels` pixels.
    void trace_queued_down_to(std::uint64_t pixels);
    // Traces one job taken off the queue; false when tracing failed, which
    // ends the overlap.
    bool trace(Job& job, TextPacker& packer);
    // Formats the traced path's data and packs it, when it formats.
    void format(TracedShape& shape, TextPacker& packer) const;

    const glyph::TraceParams& trace_;
    std::uint32_t image_width_;
    std::uint64_t queued_pixel_limit_;
    glyph::Interruption interruption_;  // the building thread's
    std::optional<PathTextFormat> formatting_;
    // One for the worker, one for the building thread (also in drain()).
    TextPacker worker_packer_;
    TextPacker building_packer_;
    std::mutex mutex_;
    std::condition_variable job_ready_;
    std::deque<Job> jobs_;
    std::uint64_t queued_pixels_ = 0;  // the pixels listed by jobs_
    std::deque<TracedShape> results_;  // stable addresses for the jobs
    std::vector<std::vector<std::uint32_t>> spare_pixel_lists_;  // traced layers' pixel lists
    bool closed_ = false;
    bool failed_ = false;
    int waiting_ = 0;  // threads waiting for a job
    std::jthread worker_;  // last: stopped and joined before the rest goes
};

}  // namespace pixmorf
