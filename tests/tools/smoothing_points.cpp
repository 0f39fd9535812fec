// Benchmark tool: converts uniform random RGB noise (or concentric rings) in
// spline mode and reports how many points smoothing created per pixel of the
// picture.
//   smoothing_points [rings:N:]WxH COLORMODE HIERARCHY THREADS [LENGTH_THRESHOLD MAX_ITERATIONS [SEED]]
// rings:N: draws black and white rings N pixels wide around the centre
// instead of noise.
// COLORMODE is color or binary; HIERARCHY stacked or cutout; THREADS 0 lets
// the size of the work decide, 1 traces in order. The other settings take
// their defaults.
// Prints "pixels points points_per_pixel seconds shapes" on one line, or
// "failed seconds MESSAGE" when the conversion fails.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "converter/convert.hpp"
#include "converter/settings.hpp"
#include "failure.hpp"

namespace {

// Each channel of each pixel uniform in 0..255, opaque, from a fixed seed.
glyph::RgbaRaster noise(std::size_t width, std::size_t height, std::uint64_t seed) {
    glyph::RgbaRaster image = glyph::RgbaRaster::create(width, height);
    std::uint64_t state = seed;
    auto next = [&state] {  // splitmix64
        std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    };
    std::uint8_t* p = image.pixels.data();
    for (std::size_t i = 0; i < image.pixel_count(); ++i, p += 4) {
        const std::uint64_t bits = next();
        p[0] = static_cast<std::uint8_t>(bits);
        p[1] = static_cast<std::uint8_t>(bits >> 8);
        p[2] = static_cast<std::uint8_t>(bits >> 16);
        p[3] = 255;
    }
    return image;
}

// Black and white rings `ring_width` pixels wide around the centre: long
// round outlines, which smoothing splits over several passes.
glyph::RgbaRaster rings(std::size_t width, std::size_t height, std::size_t ring_width) {
    glyph::RgbaRaster image = glyph::RgbaRaster::create(width, height);
    const double cx = static_cast<double>(width) / 2.0, cy = static_cast<double>(height) / 2.0;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const double r = std::hypot(static_cast<double>(x) + 0.5 - cx, static_cast<double>(y) + 0.5 - cy);
            const bool dark = static_cast<std::size_t>(r) / ring_width % 2 == 0;
            const std::uint8_t v = dark ? 0 : 255;
            image.set_pixel(x, y, glyph::Color{v, v, v, 255});
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t width = 0, height = 0, ring_width = 0;
    const std::string size = argv[1] != nullptr ? argv[1] : "";
    const bool ringed = size.rfind("rings:", 0) == 0;
    const int parsed = ringed ? std::sscanf(size.c_str() + 6, "%zu:%zux%zu", &ring_width, &width, &height) - 1
                              : std::sscanf(size.c_str(), "%zux%zu", &width, &height);
    if (argc < 5 || parsed != 2 || (ringed && ring_width == 0)) {
        std::fprintf(stderr,
                     "usage: smoothing_points [rings:N:]WxH COLORMODE HIERARCHY THREADS "
                     "[LENGTH_THRESHOLD MAX_ITERATIONS [SEED]]\n");
        return 2;
    }
    pixmorf::Settings settings;
    settings.color_mode = std::string(argv[2]) == "binary" ? pixmorf::ColorMode::Binary : pixmorf::ColorMode::Color;
    settings.hierarchy = std::string(argv[3]) == "cutout" ? pixmorf::Hierarchy::Cutout : pixmorf::Hierarchy::Stacked;
    if (argc > 6) {
        settings.length_threshold = std::strtod(argv[5], nullptr);
        settings.max_iterations = std::strtoull(argv[6], nullptr, 10);
    }
    const std::uint64_t seed = argc > 7 ? std::strtoull(argv[7], nullptr, 10) : 1;

    pixmorf::Conversion conversion(settings);
    conversion.settings.threads = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));

    glyph::RgbaRaster image = ringed ? rings(width, height, ring_width) : noise(width, height, seed);
    const auto start = std::chrono::steady_clock::now();
    const auto seconds = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    try {
        const auto outcome = pixmorf::convert(std::move(image), conversion);
        if (!outcome) {
            std::printf("failed %.3f %s\n", seconds(), outcome.failure().text.c_str());
            return 1;
        }
        const double pixels = static_cast<double>(width) * static_cast<double>(height);
        std::printf("%zu %llu %.4f %.3f %zu\n", width * height, static_cast<unsigned long long>(conversion.statistics.smoothed_points),
                    static_cast<double>(conversion.statistics.smoothed_points) / pixels, seconds(), outcome->paths.size());
    } catch (const glyph::InternalFailure& failure) {
        std::printf("failed %.3f %s\n", seconds(), failure.message.c_str());
        return 1;
    }
    return 0;
}
