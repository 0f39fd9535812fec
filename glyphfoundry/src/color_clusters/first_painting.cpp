/*
 * Builds the picture of a clustering's result in which each pixel keeps the colour of the first
 * cluster that paints it. A bitset with one bit per pixel records what is painted, and every later
 * write to a marked pixel is skipped. Clusters come through paint(), through the sink as layers
 * are emitted, then through paint_kept(). paint_owned() can fill still-blank pixels from an owner
 * map, and take() hands the raster over and frees the bitset.
 */
#include "first_painting.hpp"

#include <algorithm>
#include <utility>

#include "color/color_total.hpp"

namespace glyph {

namespace {

// The caller has already checked that `pixel` lies below the raster's pixel count.
void put(RgbaRaster& raster, std::uint32_t pixel, Color color) {
    std::uint8_t* out = &raster.pixels[std::size_t{4} * pixel];
    out[0] = color.r;
    out[1] = color.g;
    out[2] = color.b;
    out[3] = color.a;
}

}  // namespace

FirstPainting::FirstPainting(std::span<const std::uint8_t> image, std::uint32_t width, std::uint32_t height,
                             std::optional<Color> keyed_cluster_color, Interruption interruption)
    : image_(image), keyed_cluster_color_(keyed_cluster_color), interruption_(std::move(interruption)) {
    painted_.width = width;
    painted_.height = height;
    // Every byte starts at zero, so a pixel never painted stays (0, 0, 0, 0).
    assign_interruptibly(painted_.pixels, std::size_t{4} * width * height, std::uint8_t{0}, interruption_);
    // One bit per pixel, rounded up to whole words: 100 pixels need 2 words.
    done_.assign((painted_.pixel_count() + 63) / 64, 0);
}

void FirstPainting::paint(std::uint32_t index, const ColorCluster& cluster) {
    constexpr std::size_t PIXELS_BETWEEN_CHECKS = std::size_t{1} << 20;
    // Counted per cluster, so a cluster larger than the interval still causes only one check, made
    // before it is painted.
    pixels_since_check_ += cluster.pixels.size();
    if (pixels_since_check_ >= PIXELS_BETWEEN_CHECKS) {
        pixels_since_check_ = 0;
        interruption_.check();
    }
    const std::size_t pixel_count = painted_.pixel_count();
    const auto pixel_at = [this](std::uint32_t pixel) {
        const std::uint8_t* p = image_.data() + std::size_t{4} * pixel;
        return Color{p[0], p[1], p[2], p[3]};
    };
    const auto paint_pixel = [&](std::uint32_t pixel, Color color) {
        std::uint64_t& word = done_[pixel / 64];
        const std::uint64_t bit = std::uint64_t{1} << (pixel % 64);
        // An earlier cluster already painted this pixel, and the first one wins.
        if ((word & bit) != 0) return;
        word |= bit;
        put(painted_, pixel, color);
    };
    if (index == 0 && keyed_cluster_color_) {
        // Its keyed pixels keep the key; the others, joined to it through
        // keyed neighbours, take their own average.
        const Color key = *keyed_cluster_color_;
        ColorTotal unkeyed;
        for (const std::uint32_t pixel : cluster.pixels) {
            // Indices beyond the picture are skipped, here and in the painting loops below.
            if (pixel < pixel_count && pixel_at(pixel) != key) unkeyed.add(pixel_at(pixel));
        }
        // With no unkeyed pixel there is nothing to average, so the key colour is used.
        const Color own = unkeyed.count != 0 ? unkeyed.average() : key;
        for (const std::uint32_t pixel : cluster.pixels) {
            if (pixel < pixel_count) paint_pixel(pixel, pixel_at(pixel) == key ? key : own);
        }
        return;
    }
    const Color color = cluster.remainder_color();
    for (const std::uint32_t pixel : cluster.pixels) {
        if (pixel < pixel_count) paint_pixel(pixel, color);
    }
}

void FirstPainting::paint_owned(std::span<const std::uint32_t> owners, std::span<const std::uint32_t> color_index,
                                std::span<const Color> colors) {
    constexpr std::size_t PIXELS_BETWEEN_CHECKS = std::size_t{1} << 20;
    // Limited to the shorter of the owner map and the raster, so a short map leaves the remaining
    // pixels untouched.
    const std::size_t pixel_count = std::min(owners.size(), painted_.pixel_count());
    for (std::size_t start = 0; start < pixel_count; start += PIXELS_BETWEEN_CHECKS) {
        interruption_.check();
        const std::size_t end = std::min(pixel_count, start + PIXELS_BETWEEN_CHECKS);
        for (std::size_t pixel = start; pixel < end; ++pixel) {
            std::uint64_t& word = done_[pixel / 64];
            const std::uint64_t bit = std::uint64_t{1} << (pixel % 64);
            if ((word & bit) != 0) continue;
            const std::uint32_t at = color_index[owners[pixel]];
            // A pixel without a colour stays unmarked, so a later paint call can still fill it.
            if (at == NO_COLOR) continue;
            word |= bit;
            put(painted_, static_cast<std::uint32_t>(pixel), colors[at]);
        }
    }
}

RgbaRaster FirstPainting::take() && {
    // Swapping with an empty vector releases the bitset's memory, which clear() would keep.
    std::vector<std::uint64_t>().swap(done_);
    return std::move(painted_);
}

LayerSink FirstPainting::sink() {
    // Returns the layer's pixel vector so the builder can reuse its storage; `this` is captured,
    // so the painting must outlive the sink.
    return [this](EmittedLayer layer) {
        paint(layer.index, layer.cluster);
        return std::move(layer.cluster.pixels);
    };
}

void FirstPainting::paint_kept(const ClusterSet& set) {
    for (const std::uint32_t index : set.output_order) {
        // Clusters the set did not keep are skipped, and pixels painted earlier stay as they were.
        if (const ColorCluster* cluster = set.find(index)) paint(index, *cluster);
    }
}

}  // namespace glyph
