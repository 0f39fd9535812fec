/*
 * Shifts a spline's points and writes them as path-data text: a move to the first point, then one
 * cubic command for each following three points, after the same length and precision checks that
 * check_writable() applies.
 */
#include "spline.hpp"

#include "failure.hpp"

namespace glyph {

void Spline::offset(PointF d) {
    for (auto& p : points) p = p + d;
}

void Spline::check_writable(std::optional<std::uint32_t> precision) const {
    const std::size_t m = points.size();
    if (m < 4) return;
    // 7 points (start plus two segments) pass; 6 leave (6-1)%3 = 2 and stop.
    if ((m - 1) % 3 != 0) stop("Invalid spline! Length must be 1+3n.");
    check_precision(precision);
}

std::string Spline::to_path_data(bool close, PointF offset, std::optional<std::uint32_t> precision) const {
    const std::size_t m = points.size();
    if (m < 4) return {};
    check_writable(precision);

    // Coordinates are separated by blanks only; each is followed by one.
    std::string text;
    const auto append_point = [&](PointF p) {
        p = p + offset;
        append_coordinate(text, p.x, precision);
        text += ' ';
        append_coordinate(text, p.y, precision);
        text += ' ';
    };
    text += 'M';
    append_point(points[0]);
    // k runs 1, 4, 7, …; the 1+3n check keeps k+2 below m.
    for (std::size_t k = 1; k < m; k += 3) {
        text += 'C';
        append_point(points[k]);
        append_point(points[k + 1]);
        append_point(points[k + 2]);
    }
    if (close) text += "Z ";
    return text;
}

}  // namespace glyph
