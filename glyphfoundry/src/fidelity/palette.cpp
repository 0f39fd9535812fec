#include "palette.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "failure.hpp"

namespace glyph {

namespace {

// Weights of red, green, blue and alpha in palette_distance.
constexpr double WEIGHTS[4] = {3.0, 4.0, 2.0, 3.0};

// Histogram bins: the premultiplied channels cut to their five high bits,
// 2^20 bins in all. Colours within one bin always share a palette entry;
// a bin is 8 levels wide, less than the steps between entries.
constexpr unsigned BIN_BITS = 5;
constexpr std::size_t BIN_COUNT = std::size_t{1} << (4 * BIN_BITS);
// Rounds of k-means after the median cut.
constexpr int REFINING_ROUNDS = 3;

struct Premultiplied4 {
    std::uint32_t c[4];
};

Premultiplied4 premultiplied_bytes(const std::uint8_t* p) {
    const std::uint32_t a = p[3];
    // (v * a + 127) / 255 is v * a / 255 rounded to nearest.
    return {{(p[0] * a + 127) / 255, (p[1] * a + 127) / 255, (p[2] * a + 127) / 255, a}};
}

std::size_t bin_of(const Premultiplied4& v) {
    constexpr unsigned drop = 8 - BIN_BITS;
    return std::size_t{v.c[0] >> drop} << (3 * BIN_BITS) | std::size_t{v.c[1] >> drop} << (2 * BIN_BITS) |
           std::size_t{v.c[2] >> drop} << BIN_BITS | std::size_t{v.c[3] >> drop};
}

// The pixels of one occupied bin: their count and mean.
struct Bin {
    std::uint64_t count = 0;
    PremultipliedColor mean = {};
};

// A group of bins of the median cut, bins[begin, end) of the cut's order.
struct Box {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint64_t count = 0;
    PremultipliedColor mean = {};
    double axis_error[4] = {};  // the weighted squared error along each axis
    double error = 0.0;         // their sum

    double mean_error() const { return count == 0 ? 0.0 : error / static_cast<double>(count); }
};

Box measured_box(const std::vector<Bin>& bins, const std::vector<std::uint32_t>& order, std::size_t begin,
                 std::size_t end) {
    Box box{begin, end};
    double total[4] = {};
    for (std::size_t i = begin; i < end; ++i) {
        const Bin& bin = bins[order[i]];
        box.count += bin.count;
        for (int axis = 0; axis < 4; ++axis) total[axis] += static_cast<double>(bin.count) * bin.mean[axis];
    }
    if (box.count == 0) return box;
    for (int axis = 0; axis < 4; ++axis) box.mean[axis] = total[axis] / static_cast<double>(box.count);
    for (std::size_t i = begin; i < end; ++i) {
        const Bin& bin = bins[order[i]];
        for (int axis = 0; axis < 4; ++axis) {
            const double d = bin.mean[axis] - box.mean[axis];
            box.axis_error[axis] += static_cast<double>(bin.count) * WEIGHTS[axis] * d * d;
        }
    }
    box.error = box.axis_error[0] + box.axis_error[1] + box.axis_error[2] + box.axis_error[3];
    return box;
}

// Splits `box` across its axis of most error at the weighted median; false
// when it holds one bin and cannot be split.
bool split_box(const Box& box, const std::vector<Bin>& bins, std::vector<std::uint32_t>& order, std::size_t& middle) {
    if (box.end - box.begin < 2) return false;
    const int axis = static_cast<int>(std::max_element(box.axis_error, box.axis_error + 4) - box.axis_error);
    const auto first = order.begin() + static_cast<std::ptrdiff_t>(box.begin);
    const auto last = order.begin() + static_cast<std::ptrdiff_t>(box.end);
    // Bins are distinct, so ties on the axis are broken by the bin index:
    // the order, and so the palette, does not depend on the sort.
    std::sort(first, last, [&](std::uint32_t x, std::uint32_t y) {
        if (bins[x].mean[axis] != bins[y].mean[axis]) return bins[x].mean[axis] < bins[y].mean[axis];
        return x < y;
    });
    std::uint64_t seen = 0;
    middle = box.begin;
    while (middle < box.end - 1 && 2 * (seen + bins[order[middle]].count) <= box.count) {
        seen += bins[order[middle]].count;
        ++middle;
    }
    if (middle == box.begin) middle = box.begin + 1;
    return true;
}

// The median cut: the box of most error is split until there are
// `most` boxes or every box is within `split_above`.
std::vector<Box> median_cut(const std::vector<Bin>& bins, std::size_t most, double split_above) {
    std::vector<std::uint32_t> order(bins.size());
    std::iota(order.begin(), order.end(), 0u);
    std::vector<Box> boxes{measured_box(bins, order, 0, bins.size())};
    while (boxes.size() < most) {
        std::size_t worst = 0;
        for (std::size_t i = 1; i < boxes.size(); ++i) {
            if (boxes[i].error > boxes[worst].error) worst = i;
        }
        if (boxes[worst].mean_error() <= split_above) break;
        std::size_t middle = 0;
        const Box box = boxes[worst];
        if (!split_box(box, bins, order, middle)) break;
        boxes[worst] = measured_box(bins, order, box.begin, middle);
        boxes.push_back(measured_box(bins, order, middle, box.end));
    }
    return boxes;
}

std::size_t nearest(const PremultipliedColor& colour, const std::vector<PremultipliedColor>& centres) {
    std::size_t best = 0;
    double best_distance = INFINITY;
    for (std::size_t k = 0; k < centres.size(); ++k) {
        const double d = palette_distance(colour, centres[k]);
        if (d < best_distance) {
            best_distance = d;
            best = k;
        }
    }
    return best;
}

// Lloyd's rounds over the bins; `assignment` gets each bin's nearest centre
// of the final centres.
void refine(const std::vector<Bin>& bins, std::vector<PremultipliedColor>& centres,
            std::vector<std::uint32_t>& assignment, const Interruption& interruption) {
    assignment.assign(bins.size(), 0);
    for (int round = 0;; ++round) {
        interruption.check();
        for (std::size_t i = 0; i < bins.size(); ++i) {
            assignment[i] = static_cast<std::uint32_t>(nearest(bins[i].mean, centres));
        }
        if (round == REFINING_ROUNDS) return;
        std::vector<PremultipliedColor> totals(centres.size());
        std::vector<std::uint64_t> counts(centres.size());
        for (std::size_t i = 0; i < bins.size(); ++i) {
            counts[assignment[i]] += bins[i].count;
            for (int axis = 0; axis < 4; ++axis) {
                totals[assignment[i]][axis] += static_cast<double>(bins[i].count) * bins[i].mean[axis];
            }
        }
        for (std::size_t k = 0; k < centres.size(); ++k) {
            if (counts[k] == 0) continue;  // an empty centre stays where it is
            for (int axis = 0; axis < 4; ++axis) centres[k][axis] = totals[k][axis] / static_cast<double>(counts[k]);
        }
    }
}

std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// The straight colour of a premultiplied centre.
Color straight_color(const PremultipliedColor& centre) {
    const double alpha = centre[3];
    if (alpha <= 0.0) return {};
    const double unpremultiply = 255.0 / alpha;
    return {channel(centre[0] * unpremultiply), channel(centre[1] * unpremultiply), channel(centre[2] * unpremultiply),
            channel(alpha)};
}

}  // namespace

PremultipliedColor premultiplied(Color c) {
    const double alpha = c.a / 255.0;
    return {c.r * alpha, c.g * alpha, c.b * alpha, static_cast<double>(c.a)};
}

double palette_distance(const PremultipliedColor& a, const PremultipliedColor& b) {
    double total = 0.0;
    for (int axis = 0; axis < 4; ++axis) {
        const double d = a[axis] - b[axis];
        total += WEIGHTS[axis] * d * d;
    }
    return total;
}

LabelledPicture quantise(const RgbaRaster& image, const PaletteChoices& choices, const Interruption& interruption) {
    LabelledPicture result;
    result.width = image.width;
    result.height = image.height;
    const std::size_t pixel_count = image.pixel_count();
    // Regions number their pixels in 32 bits (absorb_specks, layers.cpp).
    if (pixel_count > MOST_FIDELITY_PIXELS) stop_at_limit("the picture has too many pixels for the fidelity algorithm");
    const std::uint8_t* pixels = image.pixels.data();
    auto painted = [&](std::size_t i) { return pixels[4 * i + 3] >= std::max<std::uint8_t>(choices.least_alpha, 1); };

    // Occupied bins, numbered in bin order.
    std::vector<std::uint32_t> bin_index(BIN_COUNT, 0);
    for (std::size_t i = 0; i < pixel_count; ++i) {
        if (painted(i)) bin_index[bin_of(premultiplied_bytes(pixels + 4 * i))] = 1;
    }
    interruption.check();
    std::uint32_t occupied = 0;
    for (std::uint32_t& index : bin_index) index = index != 0 ? ++occupied : 0;  // 0: empty, else number + 1
    std::vector<Bin> bins(occupied);
    std::vector<std::array<std::uint64_t, 4>> sums(occupied);
    for (std::size_t i = 0; i < pixel_count; ++i) {
        if (!painted(i)) continue;
        const Premultiplied4 v = premultiplied_bytes(pixels + 4 * i);
        const std::uint32_t b = bin_index[bin_of(v)] - 1;
        ++bins[b].count;
        for (int axis = 0; axis < 4; ++axis) sums[b][axis] += v.c[axis];
    }
    interruption.check();
    for (std::size_t b = 0; b < bins.size(); ++b) {
        for (int axis = 0; axis < 4; ++axis) {
            bins[b].mean[axis] = static_cast<double>(sums[b][axis]) / static_cast<double>(bins[b].count);
        }
    }
    sums = {};

    // Palette: median cut, then k-means from its boxes' means.
    std::vector<PremultipliedColor> centres;
    const std::size_t most = std::clamp<std::size_t>(choices.most_colors, 1, MOST_PALETTE_COLORS);
    if (!bins.empty()) {
        for (const Box& box : median_cut(bins, most, choices.split_above)) {
            centres.push_back(box.mean);
        }
    }
    std::vector<std::uint32_t> assignment;
    refine(bins, centres, assignment, interruption);

    // Entries that no bin chose are dropped; so are those too faint to paint.
    std::vector<std::uint64_t> used(centres.size());
    for (std::size_t b = 0; b < bins.size(); ++b) used[assignment[b]] += bins[b].count;
    std::vector<std::uint8_t> label_of_centre(centres.size(), UNPAINTED);
    for (std::size_t k = 0; k < centres.size(); ++k) {
        const Color color = straight_color(centres[k]);
        if (used[k] == 0 || color.a < std::max<std::uint8_t>(choices.least_alpha, 1)) continue;
        label_of_centre[k] = static_cast<std::uint8_t>(result.palette.size());
        result.palette.push_back(color);
    }
    std::vector<std::uint8_t> label_of_bin(bins.size());
    for (std::size_t b = 0; b < bins.size(); ++b) label_of_bin[b] = label_of_centre[assignment[b]];

    result.labels.resize(pixel_count);
    for (std::size_t i = 0; i < pixel_count; ++i) {
        result.labels[i] = painted(i) ? label_of_bin[bin_index[bin_of(premultiplied_bytes(pixels + 4 * i))] - 1] : UNPAINTED;
    }
    interruption.check();
    return result;
}

void absorb_specks(LabelledPicture& picture, std::uint64_t least_area, const Interruption& interruption) {
    if (least_area <= 1) return;
    const std::size_t width = picture.width;
    const std::size_t count = picture.labels.size();
    std::vector<std::uint8_t>& labels = picture.labels;
    // The last is unpainted's colour: nothing.
    std::vector<PremultipliedColor> colours(picture.palette.size() + 1, PremultipliedColor{});
    for (std::size_t k = 0; k < picture.palette.size(); ++k) colours[k] = premultiplied(picture.palette[k]);
    auto colour_of = [&](std::uint8_t label) -> const PremultipliedColor& {
        return colours[label == UNPAINTED ? picture.palette.size() : label];
    };

    std::vector<bool> visited(count, false);
    std::vector<std::uint32_t> region;
    std::vector<std::uint32_t> pending;
    for (std::size_t start = 0; start < count; ++start) {
        if (visited[start]) continue;
        if ((start & 0xFFFF) == 0) interruption.check();
        const std::uint8_t label = labels[start];
        // The region of `start`, flooded through 4-neighbours.
        region.clear();
        std::uint64_t region_size = 0;
        pending.assign(1, static_cast<std::uint32_t>(start));
        visited[start] = true;
        std::uint8_t nearest_label = label;
        double nearest_distance = INFINITY;
        while (!pending.empty()) {
            const std::uint32_t p = pending.back();
            pending.pop_back();
            ++region_size;
            if (region.size() < least_area) region.push_back(p);  // only a speck's pixels are wanted
            const std::size_t x = p % width;
            const std::size_t neighbours[4] = {x > 0 ? p - 1 : count, x + 1 < width ? p + 1 : count,
                                               p >= width ? p - width : count, p + width < count ? p + width : count};
            for (const std::size_t q : neighbours) {
                if (q == count) continue;
                if (labels[q] == label) {
                    if (!visited[q]) {
                        visited[q] = true;
                        pending.push_back(static_cast<std::uint32_t>(q));
                    }
                } else if (label != UNPAINTED) {
                    const double d = palette_distance(colour_of(label), colour_of(labels[q]));
                    if (d < nearest_distance || (d == nearest_distance && labels[q] < nearest_label)) {
                        nearest_distance = d;
                        nearest_label = labels[q];
                    }
                }
            }
        }
        if (label == UNPAINTED || region_size >= least_area || nearest_label == label) continue;
        for (const std::uint32_t p : region) labels[p] = nearest_label;
    }
}

}  // namespace glyph
