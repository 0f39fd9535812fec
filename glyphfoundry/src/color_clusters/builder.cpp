#include "builder.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "failure.hpp"

namespace glyph {

namespace {

std::uint32_t saturate_u32(std::size_t value) {
    return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                              : static_cast<std::uint32_t>(value);
}

}  // namespace

ClusterBuilder::ClusterBuilder(BuilderSettings settings)
    : settings_(std::move(settings)) {
    const std::size_t pixel_count = settings_.image.pixel_count();
    // Slots keep a pixel index or a record index below 2^30 (ClusterBooks).
    if (pixel_count >= (std::size_t{1} << 30)) {
        stop_at_limit("the picture has too many pixels for colour clustering");
    }
    pixel_count_ = static_cast<std::uint32_t>(pixel_count);
    width_ = saturate_u32(settings_.image.width);
    height_ = saturate_u32(settings_.image.height);
    keying_ = settings_.transparent_key != Color{0, 0, 0, 0};
    // Photographs make about one record per four pixels. Reserving room for
    // one per pixel, up to a bound, spares the pass the copies of a growing
    // list; the pages are only taken when used.
    constexpr std::size_t RESERVED_CLUSTERS = std::size_t{1} << 21;
    books_.start(settings_.image.pixels.data(), width_, std::min(pixel_count + 1, RESERVED_CLUSTERS));
    pixel_pass_.reserved_records = books_.pool_room().size();
    assign_interruptibly(pixel_owner_, pixel_count, std::uint32_t{0}, settings_.interruption);
    assign_interruptibly(books_.next_pixel, pixel_count, std::uint32_t{0}, settings_.interruption);
}

bool ClusterBuilder::step() {
    switch (stage_) {
        case BuildStage::PixelPass: pixel_step(); return false;
        case BuildStage::MergePass: merge_step(); return false;
        case BuildStage::Finished: return true;
    }
    return true;
}

std::uint64_t ClusterBuilder::pixels_read_by_next_step() const {
    // A step of the pixel pass reads its own pixels and ones before them.
    if (stage_ != BuildStage::PixelPass) return pixel_count_;
    const std::uint64_t slice = std::max<std::uint32_t>(settings_.pixels_per_step, 1);
    return std::min<std::uint64_t>(pixel_pass_.next_pixel_index + slice, pixel_count_);
}

std::vector<AreaLevel> ClusterBuilder::area_levels() const {
    return levels_.listing();
}

}  // namespace glyph
