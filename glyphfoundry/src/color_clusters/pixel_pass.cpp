#include "builder.hpp"

#include <algorithm>
#include <utility>

namespace glyph {

void ClusterBuilder::add_to_new_cluster(std::uint32_t i) {
    books_.start_cluster(pixel_pass_.next_slot, i);
    pixel_owner_[i] = pixel_pass_.next_slot;
    ++pixel_pass_.next_slot;
}

void ClusterBuilder::merge_into(std::uint32_t from, std::uint32_t to) {
    // Pixel pass only: the chains hold every pixel, and there are no layers.
    const ClusterNode source = books_.node(from);
    std::uint32_t p = source.first_pixel;
    for (std::uint32_t n = source.count; n > 0; --n) {
        pixel_owner_[p] = to;
        p = books_.next_pixel[p];
    }
    static_cast<void>(books_.join(from, source, to));
    books_.release(from);
}

void ClusterBuilder::pixel_step() {
    if (settings_.on_record_progress) {
        const std::span<const ClusterNode> room = books_.pool_room();
        // Grown past the room reserved, the records moved elsewhere.
        if (room.size() != pixel_pass_.reserved_records) {
            settings_.on_record_progress({});
        } else {
            settings_.on_record_progress({std::as_bytes(room), books_.pool_bytes()});
        }
    }
    // A zero slice would never end the pass.
    const std::uint64_t slice = std::max<std::uint32_t>(settings_.pixels_per_step, 1);
    const std::uint64_t end = std::min<std::uint64_t>(pixel_pass_.next_pixel_index + slice, pixel_count_);
    const std::uint32_t w = width_;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    if (pixel_pass_.next_pixel_index < end) {
        y = static_cast<std::uint32_t>(pixel_pass_.next_pixel_index / w);
        x = static_cast<std::uint32_t>(pixel_pass_.next_pixel_index - std::uint64_t{y} * w);
    }
    for (std::uint64_t ii = pixel_pass_.next_pixel_index; ii < end; ++ii, ++x) {
        if (x == w) {
            x = 0;
            ++y;
        }
        const auto i = static_cast<std::uint32_t>(ii);
        const auto xi = static_cast<std::int32_t>(x);
        const auto yi = static_cast<std::int32_t>(y);
        if (x > 0 && y > 0 && settings_.same_color.tolerance >= 0) {
            // A pixel of the colour of its left, upper and upper-left
            // neighbours, whose left and upper neighbours are of one cluster,
            // joins that cluster with nothing merged (below: the clusters
            // above and to the left are the same, and a colour is the same
            // colour as itself). So do the pixels after it in the row while
            // they and the pixels above them keep that colour and those
            // stay in that cluster: the run joins in one piece.
            const std::uint32_t run_cluster = pixel_owner_[i - w];
            const std::uint32_t color_bits = raw_pixel(i);
            if (pixel_owner_[i - 1] == run_cluster && raw_pixel(i - 1) == color_bits &&
                raw_pixel(i - w) == color_bits && raw_pixel(i - w - 1) == color_bits) {
                const Color cur = settings_.image.pixel_at(i);
                if (!is_keyed(cur)) {
                    const std::uint64_t room = std::min<std::uint64_t>(w - x, end - ii);
                    std::uint32_t run = 1;
                    while (run < room && raw_pixel(i + run) == color_bits && raw_pixel(i + run - w) == color_bits &&
                           pixel_owner_[i + run - w] == run_cluster) {
                        ++run;
                    }
                    std::fill_n(pixel_owner_.begin() + i, run, run_cluster);
                    books_.add_run(run_cluster, i, run, cur, xi, yi);
                    ii += run - 1;
                    x += run - 1;
                    continue;
                }
            }
        }
        const Color cur = settings_.image.pixel_at(i);
        const bool has_up = y > 0;
        const bool has_left = x > 0;
        const bool has_upleft = has_up && has_left;
        const Color up = has_up ? settings_.image.pixel_at(i - w) : Color{};
        const Color left = has_left ? settings_.image.pixel_at(i - 1) : Color{};
        const Color upleft = has_upleft ? settings_.image.pixel_at(i - w - 1) : Color{};
        std::uint32_t up_c = has_up ? pixel_owner_[i - w] : 0;
        std::uint32_t left_c = has_left ? pixel_owner_[i - 1] : 0;
        // Read before the merge below and deliberately not updated by it.
        const std::uint32_t upleft_c = has_upleft ? pixel_owner_[i - w - 1] : 0;

        // The pixel shows that the clusters above and to the left touch.
        if (has_up && has_left && left_c != up_c && settings_.same_color(left, up) &&
            (settings_.diagonal_joining || (settings_.same_color(cur, left) && settings_.same_color(cur, up)))) {
            if (books_.count_of(left_c) > books_.count_of(up_c)) {
                merge_into(up_c, left_c);
                up_c = left_c;
            } else {
                merge_into(left_c, up_c);
                // Reuse the emptied last slot for the next new cluster.
                std::uint32_t& next_slot = pixel_pass_.next_slot;
                if (left_c == next_slot - 1 && books_.slot_count() == next_slot) next_slot = left_c;
                left_c = up_c;
            }
        }

        if (is_keyed(cur)) {
            if (!settings_.discard_keyed) books_.add_pixel(0, i, cur, xi, yi);  // owner stays 0
            continue;
        }

        const bool matches_upleft = has_upleft && settings_.same_color(cur, upleft);
        if (matches_upleft && settings_.same_color(cur, up)) {
            pixel_owner_[i] = up_c;
            books_.add_pixel(up_c, i, cur, xi, yi);
        } else if (matches_upleft && settings_.same_color(cur, left)) {
            pixel_owner_[i] = left_c;
            books_.add_pixel(left_c, i, cur, xi, yi);
        } else if (settings_.diagonal_joining && matches_upleft) {
            pixel_owner_[i] = upleft_c;
            books_.add_pixel(upleft_c, i, cur, xi, yi);
            // The up-left cluster may be the slot just emptied and marked for
            // reuse; the pixel revives it, so the next new cluster must not
            // take the slot over.
            std::uint32_t& next_slot = pixel_pass_.next_slot;
            if (upleft_c == next_slot && next_slot < books_.slot_count()) next_slot = upleft_c + 1;
        } else {
            add_to_new_cluster(i);
        }
    }
    pixel_pass_.next_pixel_index += slice;
    if (pixel_pass_.next_pixel_index < pixel_count_) return;
    if (settings_.on_record_progress) settings_.on_record_progress({});
    end_pixel_pass();
}

void ClusterBuilder::end_pixel_pass() {
    // One walk over the cluster records; the rest works on their areas.
    const std::uint32_t cluster_count = books_.slot_count();
    std::vector<std::uint32_t> areas(cluster_count);
    if (settings_.merge_area_limit != 0) scan_.prepare(cluster_count);
    averages_.resize(cluster_count);
    for (std::uint32_t k = 0; k < cluster_count; ++k) {
        const ClusterNode node = books_.node(k);
        areas[k] = node.count;
        if (node.count != 0) averages_[k] = books_.sum_of(node).average();
    }
    // Each walk over millions of clusters takes a noticeable time.
    settings_.interruption.check();
    // Count clusters per area, then fill every level's arrivals in index
    // order.
    // The flat table takes 40 bytes an area; larger areas are few, and
    // their clusters merge seldom enough for the hash map.
    constexpr std::uint64_t SMALL_AREAS = 4096;
    levels_.set_small_limit(std::min<std::uint64_t>(SMALL_AREAS, std::uint64_t{pixel_count_} + 1));
    for (std::uint32_t area : areas) {
        if (area != 0) ++levels_.add(area).count;
    }
    settings_.interruption.check();
    for (std::uint32_t k = 0; k < cluster_count; ++k) {
        const std::uint32_t area = areas[k];
        // Single pixels are found from their slots when their level is visited.
        if (area <= 1) continue;
        AreaLevels::Level& level = *levels_.find(area);
        if (level.arrivals.empty()) level.arrivals.reserve(level.count);
        level.arrivals.push_back(k);
    }
    settings_.interruption.check();
    if (settings_.merge_area_limit == 0) {
        // No merging: every cluster is emitted, by area, then index.
        std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
        for (std::uint32_t k = 0; k < cluster_count; ++k) {
            const std::uint64_t area = areas[k];
            if (area != 0) keyed.emplace_back(area * 65535 + k, k);
        }
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        for (const auto& entry : keyed) output_order_.push_back(entry.second);
        std::vector<Color>().swap(averages_);
        stage_ = BuildStage::Finished;
        return;
    }
    stage_ = BuildStage::MergePass;
}

}  // namespace glyph
