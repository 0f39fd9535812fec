#include "paths.hpp"

namespace glyph {

namespace {

// "M" for the first vertex, "L" for each following one, "Z " with close.
// A closed outline repeats its start vertex last; with close that repeat is
// not written, the "Z" stands for it.
template <class Point, class AppendPoint>
std::string polygon_path_data(const std::vector<Point>& points, bool close, AppendPoint append_point) {
    std::string text;
    const std::size_t n = points.size();
    if (n == 0) return text;
    text += 'M';
    append_point(text, points[0]);
    text += ' ';
    const std::size_t end = close ? n - 1 : n;
    for (std::size_t i = 1; i < end; ++i) {
        text += 'L';
        append_point(text, points[i]);
        text += ' ';
    }
    if (close) text += "Z ";
    return text;
}

}  // namespace

void PixelPath::offset(PointI d) {
    for (auto& p : points) p = wrapping_add(p, d);
}

void FloatPath::offset(PointF d) {
    for (auto& p : points) p = p + d;
}

std::string PixelPath::to_path_data(bool close, PointI offset, std::optional<std::uint32_t>) const {
    return polygon_path_data(points, close,
                             [offset](std::string& text, PointI p) { wrapping_add(p, offset).append_path_data(text); });
}

std::string FloatPath::to_path_data(bool close, PointF offset, std::optional<std::uint32_t> precision) const {
    return polygon_path_data(points, close, [offset, precision](std::string& text, PointF p) {
        (p + offset).append_path_data(text, precision);
    });
}

}  // namespace glyph
