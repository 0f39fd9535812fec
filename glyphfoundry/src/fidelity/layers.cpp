#include "layers.hpp"

#include <algorithm>
#include <numeric>

#include "clusters/run_clusters.hpp"

namespace glyph {

LayerPlan plan_layers(const LabelledPicture& picture) {
    if (picture.labels.empty()) return {};  // no pixels, however long a side
    const std::size_t entries = picture.palette.size();
    // Each label's pixels, box and runs, in one pass over the rows.
    std::vector<std::uint64_t> pixels(entries, 0);
    std::uint64_t unpainted = 0;
    std::vector<PixelBox> boxes(entries, PixelBox{picture.width, picture.height, 0, 0});
    std::vector<std::vector<RowRun>> runs(entries);
    for (std::size_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.labels.data() + y * picture.width;
        for (std::size_t x = 0; x < picture.width;) {
            const std::uint8_t label = row[x];
            std::size_t end = x + 1;
            while (end < picture.width && row[end] == label) ++end;
            if (label == UNPAINTED) {
                unpainted += end - x;
            } else {
                pixels[label] += end - x;
                PixelBox& box = boxes[label];
                box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, end), y + 1};
                runs[label].push_back({static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x),
                                       static_cast<std::uint32_t>(end)});
            }
            x = end;
        }
    }
    std::vector<std::uint8_t> order(entries);
    std::iota(order.begin(), order.end(), std::uint8_t{0});
    auto opaque = [&](std::uint8_t label) { return picture.palette[label].a >= OPAQUE_FROM; };
    // Opaque before translucent, then the most pixels first; the label
    // breaks ties, so the order is the same on every run.
    std::sort(order.begin(), order.end(), [&](std::uint8_t x, std::uint8_t y) {
        if (opaque(x) != opaque(y)) return opaque(x);
        if (pixels[x] != pixels[y]) return pixels[x] > pixels[y];
        return x < y;
    });
    LayerPlan plan;
    plan.plate = unpainted == 0;
    for (const std::uint8_t label : order) {
        if (pixels[label] == 0) continue;  // absorbed into its neighbours
        Color color = picture.palette[label];
        if (opaque(label)) {
            color.a = 255;
            ++plan.opaque_count;
        }
        plan.layers.push_back({color, label});
        plan.boxes.push_back(boxes[label]);
        plan.runs.push_back(std::move(runs[label]));
    }
    return plan;
}

namespace {

// Sets (or clears) bits [begin, end) of `raster`, a word at a time.
void change_span(BitRaster& raster, std::size_t begin, std::size_t end, bool value) {
    while (begin < end) {
        const std::size_t word = begin >> 5;
        const std::size_t first = begin & 31;
        const std::size_t count = std::min<std::size_t>(32 - first, end - begin);
        const std::uint32_t bits = (count == 32 ? ~std::uint32_t{0} : ((std::uint32_t{1} << count) - 1)) << first;
        if (value) raster.words[word] |= bits;
        else raster.words[word] &= ~bits;
        begin += count;
    }
}
void set_span(BitRaster& raster, std::size_t begin, std::size_t end) { change_span(raster, begin, end, true); }
void clear_span(BitRaster& raster, std::size_t begin, std::size_t end) { change_span(raster, begin, end, false); }

// Sets in `mask` the holes of the pixels `own` lists whose pixels are all
// under later layers. `others` holds the pixels of the box that are not
// its own; a region of them that reaches the box's edge reaches the
// outside. The regions are found as runs, so a large box costs in
// proportion to its runs, not its pixels.
void fill_holes(const BitRaster& others, PixelBox box, const bool (&later)[256], const LabelledPicture& picture,
                BitRaster& mask) {
    const auto w = static_cast<std::int32_t>(box.width()), h = static_cast<std::int32_t>(box.height());
    for (const RunCluster& region : find_run_clusters(others)) {
        const Rect& r = region.rect;
        if (r.left == 0 || r.top == 0 || r.right == w || r.bottom == h) continue;  // reaches the outside
        // Calls `visit(x, y)` with the picture's coordinates of each pixel of
        // the hole until it returns false.
        auto each_pixel = [&](const auto& visit) {
            for (std::size_t y = 0; y < region.mask.height; ++y) {
                for (const PixelRun& run : region.mask.row(y)) {
                    for (std::uint32_t x = run.begin; x < run.end; ++x) {
                        if (!visit(box.x0 + static_cast<std::size_t>(r.left) + x,
                                   box.y0 + static_cast<std::size_t>(r.top) + y)) {
                            return false;
                        }
                    }
                }
            }
            return true;
        };
        const bool covered =
            each_pixel([&](std::size_t x, std::size_t y) { return later[picture.labels[y * picture.width + x]]; });
        if (covered) each_pixel([&](std::size_t x, std::size_t y) { mask.set_pixel(x, y, true); return true; });
    }
}

}  // namespace

BitRaster layer_mask(const LabelledPicture& picture, const LayerPlan& plan, std::size_t index) {
    const std::size_t width = picture.width;
    const std::uint8_t* labels = picture.labels.data();
    const PixelBox box = plan.boxes[index];
    const std::vector<RowRun>& own = plan.runs[index];
    BitRaster mask = BitRaster::create(width, picture.height);
    for (const RowRun& run : own) set_span(mask, run.y * width + run.x0, run.y * width + run.x1);
    if (index >= plan.opaque_count) return mask;

    // Pixels of the opaque layers painted after this one.
    bool later[256] = {};
    for (std::size_t i = index + 1; i < plan.opaque_count; ++i) later[plan.layers[i].label] = true;
    if (index == 0 && plan.plate) {
        for (std::size_t i = 0; i < picture.labels.size(); ++i) {
            if (later[labels[i]]) mask.set_bit(i, true);
        }
        return mask;
    }
    auto under_later = [&](std::size_t x, std::size_t y) { return later[labels[y * width + x]]; };
    // The rim: later layers' pixels beside its own, at the ends of each run
    // and above and below it.
    for (const RowRun& run : own) {
        const std::size_t y = run.y;
        if (run.x0 > 0 && under_later(run.x0 - 1, y)) mask.set_pixel(run.x0 - 1, y, true);
        if (run.x1 < width && under_later(run.x1, y)) mask.set_pixel(run.x1, y, true);
        for (std::size_t x = run.x0; x < run.x1; ++x) {
            if (y > 0 && under_later(x, y - 1)) mask.set_pixel(x, y - 1, true);
            if (y + 1 < picture.height && under_later(x, y + 1)) mask.set_pixel(x, y + 1, true);
        }
    }
    // The others of the box: all of it but its own runs.
    BitRaster others = BitRaster::create(box.width(), box.height());
    set_span(others, 0, others.bit_count());
    for (const RowRun& run : own) {
        const std::size_t row = (run.y - box.y0) * box.width();
        clear_span(others, row + run.x0 - box.x0, row + run.x1 - box.x0);
    }
    fill_holes(others, box, later, picture, mask);
    return mask;
}

}  // namespace glyph
