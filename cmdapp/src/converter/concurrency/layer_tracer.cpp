#include "layer_tracer.hpp"

#include <algorithm>
#include <new>
#include <utility>

namespace pixmorf {

namespace {

// Traced layers' pixel lists kept for the builder to reuse: a few, none
// large, so that what they hold stays small beside the picture.
constexpr std::size_t MAX_SPARE_LISTS = 16;
constexpr std::size_t MAX_SPARE_CAPACITY = std::size_t{1} << 16;

}  // namespace

LayerTracer::LayerTracer(const glyph::TraceParams& trace, std::uint32_t image_width,
                         std::uint64_t queued_pixel_limit, glyph::Interruption interruption,
                         std::optional<PathTextFormat> formatting)
    : trace_(trace),
      image_width_(image_width),
      queued_pixel_limit_(queued_pixel_limit),
      interruption_(std::move(interruption)),
      formatting_(formatting),
      worker_([this] { work(nullptr, worker_packer_); }) {}

LayerTracer::~LayerTracer() { stop(); }

void LayerTracer::stop() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        failed_ = true;  // whatever is still queued is not wanted any more
    }
    job_ready_.notify_all();
    if (worker_.joinable()) worker_.join();
}

glyph::LayerSink LayerTracer::sink() {
    return [this](glyph::EmittedLayer layer) {
        bool wake = false;
        bool over_limit = false;
        std::vector<std::uint32_t> spare;
        {
            const std::lock_guard lock(mutex_);
            if (failed_) return spare;
            TracedShape& result = results_.emplace_back();
            result.index = layer.index;
            queued_pixels_ += layer.cluster.pixels.size();
            over_limit = queued_pixels_ > queued_pixel_limit_;
            jobs_.push_back({std::move(layer), &result});
            // A busy worker finds the job itself: waking costs the building
            // thread a system call.
            wake = waiting_ != 0;
            if (!spare_pixel_lists_.empty()) {
                spare = std::move(spare_pixel_lists_.back());
                spare_pixel_lists_.pop_back();
            }
        }
        if (wake) job_ready_.notify_one();
        // The last levels of the merge pass emit large layers faster than one
        // worker traces them, and every queued layer holds its pixel list.
        // Past the limit the building thread takes its share of the tracing
        // now rather than in drain(): the same work, with less held at once.
        if (over_limit) trace_queued_down_to(queued_pixel_limit_ / 2);
        return spare;
    };
}

void LayerTracer::trace_queued_down_to(std::uint64_t pixels) {
    for (;;) {
        std::optional<Job> job;
        {
            const std::lock_guard lock(mutex_);
            if (failed_ || jobs_.empty() || queued_pixels_ <= pixels) return;
            job = take_oldest();
        }
        interruption_.check();
        if (!trace(*job, building_packer_)) return;
    }
}

std::optional<LayerTracer::Job> LayerTracer::next_job() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    job_ready_.wait(lock, [this] { return failed_ || closed_ || !jobs_.empty(); });
    --waiting_;
    if (failed_ || jobs_.empty()) return std::nullopt;
    return take_oldest();
}

LayerTracer::Job LayerTracer::take_oldest() {
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    queued_pixels_ -= job.layer.cluster.pixels.size();
    return job;
}

bool LayerTracer::trace(Job& job, TextPacker& packer) {
    try {
        glyph::ColorCluster& cluster = job.layer.cluster;
        const glyph::BitRaster mask = cluster.to_mask(image_width_, false);
        job.result->color = cluster.remainder_color();
        // The mask holds the shape: the pixel list goes before the tracing,
        // which for the large layers at the end of clustering is the moment
        // of most memory. A small list goes back to the builder, its pages
        // already mapped, for a later cluster's pixels.
        {
            const std::lock_guard lock(mutex_);
            if (spare_pixel_lists_.size() < MAX_SPARE_LISTS && cluster.pixels.capacity() <= MAX_SPARE_CAPACITY) {
                spare_pixel_lists_.push_back(std::move(cluster.pixels));
            }
        }
        std::vector<std::uint32_t>().swap(cluster.pixels);
        std::vector<std::uint32_t>().swap(cluster.holes);
        job.result->shape = glyph::shape_path_of_mask(mask, cluster.rect, trace_);
        if (formatting_) format(*job.result, packer);
        return true;
    } catch (...) {
        // Which failure the conversion reports is decided by tracing in
        // order afterwards; here it only ends the overlap.
        {
            const std::lock_guard lock(mutex_);
            failed_ = true;
        }
        job_ready_.notify_all();
        return false;
    }
}

void LayerTracer::format(TracedShape& shape, TextPacker& packer) const {
    try {
        const PathData data = formatting_->format(std::get<glyph::CompoundPath>(shape.shape));
        shape.shape = PackedPathData{packer.pack(data.first), data.second};
    } catch (...) {
        // The path stays, and rendering stops at it in the document's order.
    }
}

void LayerTracer::work(const glyph::Interruption* interruption, TextPacker& packer) {
    while (std::optional<Job> job = next_job()) {
        if (interruption != nullptr) interruption->check();
        if (!trace(*job, packer)) return;
    }
}

std::optional<std::vector<TracedShape>> LayerTracer::drain(const glyph::Interruption& interruption) {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    job_ready_.notify_all();
    work(&interruption, building_packer_);
    if (worker_.joinable()) worker_.join();
    if (failed_) return std::nullopt;
    // The last blocks are packed too; one that fails to is read as it is.
    try {
        worker_packer_.seal();
        building_packer_.seal();
    } catch (const std::bad_alloc&) {
    }
    std::vector<TracedShape> traced(std::make_move_iterator(results_.begin()), std::make_move_iterator(results_.end()));
    results_.clear();
    std::sort(traced.begin(), traced.end(),
              [](const TracedShape& a, const TracedShape& b) { return a.index < b.index; });
    return traced;
}

}  // namespace pixmorf
