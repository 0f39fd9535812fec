#include "layers.hpp"

#include <algorithm>
#include <numeric>

namespace glyph {

LayerPlan plan_layers(const LabelledPicture& picture) {
    const std::size_t entries = picture.palette.size();
    std::vector<std::uint64_t> pixels(entries, 0);
    for (const std::uint8_t label : picture.labels) {
        if (label != UNPAINTED) ++pixels[label];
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
    plan.position_of_label.assign(entries, 0);
    for (const std::uint8_t label : order) {
        if (pixels[label] == 0) continue;  // absorbed into its neighbours
        Color color = picture.palette[label];
        if (opaque(label)) {
            color.a = 255;
            ++plan.opaque_count;
        }
        plan.position_of_label[label] = static_cast<std::uint8_t>(plan.layers.size());
        plan.layers.push_back({color, label});
    }
    return plan;
}

namespace {

// A rectangle of pixels, [x0, x1) x [y0, y1).
struct Box {
    std::size_t x0, y0, x1, y1;
    std::size_t width() const { return x1 - x0; }
    std::size_t height() const { return y1 - y0; }
};

// Fills the holes of `own` (pixels of `label`) in `mask` that hold only
// pixels for which `under_later` is true. `box` bounds the label's pixels:
// a region of other pixels that reaches its edge reaches the outside.
template <class UnderLater>
void fill_holes(const LabelledPicture& picture, std::uint8_t label, Box box, const UnderLater& under_later,
                BitRaster& mask) {
    enum : std::uint8_t { OPEN = 0, OWN = 1, OUTSIDE = 2, HOLE = 3 };
    const std::size_t w = box.width(), h = box.height();
    std::vector<std::uint8_t> state(w * h, OPEN);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = picture.labels.data() + (box.y0 + y) * picture.width + box.x0;
        for (std::size_t x = 0; x < w; ++x) state[y * w + x] = row[x] == label ? OWN : OPEN;
    }
    std::vector<std::uint32_t> pending;
    std::vector<std::uint32_t> region;
    // Floods the open region of `start` with `mark`, listing it in `region`.
    auto flood = [&](std::size_t start, std::uint8_t mark) {
        region.clear();
        pending.assign(1, static_cast<std::uint32_t>(start));
        state[start] = mark;
        while (!pending.empty()) {
            const std::uint32_t p = pending.back();
            pending.pop_back();
            region.push_back(p);
            const std::size_t x = p % w;
            const std::size_t y = p / w;
            const std::size_t neighbours[4] = {x > 0 ? p - 1 : p, x + 1 < w ? p + 1 : p, y > 0 ? p - w : p,
                                               y + 1 < h ? p + w : p};
            for (const std::size_t q : neighbours) {
                if (state[q] == OPEN) {
                    state[q] = mark;
                    pending.push_back(static_cast<std::uint32_t>(q));
                }
            }
        }
    };
    for (std::size_t x = 0; x < w; ++x) {
        if (state[x] == OPEN) flood(x, OUTSIDE);
        if (state[(h - 1) * w + x] == OPEN) flood((h - 1) * w + x, OUTSIDE);
    }
    for (std::size_t y = 0; y < h; ++y) {
        if (state[y * w] == OPEN) flood(y * w, OUTSIDE);
        if (state[y * w + w - 1] == OPEN) flood(y * w + w - 1, OUTSIDE);
    }
    for (std::size_t start = 0; start < w * h; ++start) {
        if (state[start] != OPEN) continue;
        flood(start, HOLE);
        const bool covered = std::all_of(region.begin(), region.end(), [&](std::uint32_t p) {
            return under_later((box.y0 + p / w) * picture.width + box.x0 + p % w);
        });
        if (!covered) continue;
        for (const std::uint32_t p : region) mask.set_pixel(box.x0 + p % w, box.y0 + p / w, true);
    }
}

}  // namespace

BitRaster layer_mask(const LabelledPicture& picture, const LayerPlan& plan, std::size_t index) {
    const std::uint8_t label = plan.layers[index].label;
    const std::size_t width = picture.width;
    const std::size_t height = picture.height;
    BitRaster mask = BitRaster::create(width, height);
    Box box{width, height, 0, 0};
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = picture.labels.data() + y * width;
        for (std::size_t x = 0; x < width; ++x) {
            if (row[x] != label) continue;
            mask.set_pixel(x, y, true);
            box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1), std::max(box.y1, y + 1)};
        }
    }
    if (index >= plan.opaque_count || box.x1 == 0) return mask;

    // Pixels of the opaque layers painted after this one.
    bool later[256] = {};
    for (std::size_t i = index + 1; i < plan.opaque_count; ++i) later[plan.layers[i].label] = true;
    auto under_later = [&](std::size_t pixel) { return later[picture.labels[pixel]]; };
    fill_holes(picture, label, box, under_later, mask);

    // The rim: later layers' pixels beside this one's own.
    for (std::size_t y = box.y0; y < box.y1; ++y) {
        for (std::size_t x = box.x0; x < box.x1; ++x) {
            if (picture.labels[y * width + x] != label) continue;
            if (x > 0 && under_later(y * width + x - 1)) mask.set_pixel(x - 1, y, true);
            if (x + 1 < width && under_later(y * width + x + 1)) mask.set_pixel(x + 1, y, true);
            if (y > 0 && under_later((y - 1) * width + x)) mask.set_pixel(x, y - 1, true);
            if (y + 1 < height && under_later((y + 1) * width + x)) mask.set_pixel(x, y + 1, true);
        }
    }
    return mask;
}

}  // namespace glyph
