#include "compact_text.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>
#include <vector>

namespace glyph {

namespace {

// A cubic segment whose control points lie this close to its chord, in
// pixels, is drawn as its chord. The curve is a weighted mean of its four
// points with weights 3t(1-t)^2 and 3t^2(1-t) on the control points, whose
// sum is at most 3/4, so it strays at most 0.19 px from the chord: nothing
// at the picture's size, for 6 to 7 % of a document's bytes.
constexpr double FLATNESS = 0.25;

struct Fixed {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const Fixed&) const = default;
};

// Writes commands and numbers, keeping the current point and the last
// command letter.
class CompactWriter {
public:
    CompactWriter(std::string& out, std::uint32_t decimals) : out_(out), decimals_(std::min(decimals, MOST_COMPACT_DECIMALS)) {
        for (std::uint32_t i = 0; i < decimals_; ++i) scale_ *= 10.0;
    }

    Fixed fixed(PointF p) const { return {std::llround(p.x * scale_), std::llround(p.y * scale_)}; }

    void move_to(Fixed p) {
        command('m');
        number(p.x - current_.x);
        number(p.y - current_.y);
        current_ = start_ = p;
    }
    // False when `p` is where the pen is, and nothing is drawn.
    bool line_to(Fixed p) {
        if (p == current_) return false;
        if (p.y == current_.y) {
            command('h');
            number(p.x - current_.x);
        } else if (p.x == current_.x) {
            command('v');
            number(p.y - current_.y);
        } else {
            command('l');
            number(p.x - current_.x);
            number(p.y - current_.y);
        }
        current_ = p;
        return true;
    }
    void curve_to(Fixed c1, Fixed c2, Fixed p) {
        command('c');
        for (const Fixed& q : {c1, c2, p}) {
            number(q.x - current_.x);
            number(q.y - current_.y);
        }
        current_ = p;
    }
    void close() {
        command('z');
        current_ = start_;
    }
    const Fixed& current() const { return current_; }
    const Fixed& start() const { return start_; }

    // What to return to when an outline turns out to draw nothing.
    struct Mark {
        std::size_t size;
        Fixed current, start;
        char last;
        bool fraction;
    };
    Mark mark() const { return {out_.size(), current_, start_, last_, last_had_fraction_}; }
    void rewind(const Mark& m) {
        out_.resize(m.size);
        current_ = m.current;
        start_ = m.start;
        last_ = m.last;
        last_had_fraction_ = m.fraction;
    }

private:
    void command(char letter) {
        // A letter repeats itself, and numbers after a move are lines.
        const bool implied = letter != 'm' && letter != 'z' && (letter == last_ || (letter == 'l' && last_ == 'm'));
        if (!implied) {
            out_ += letter;
            last_had_fraction_ = false;
            separated_ = true;
        }
        last_ = letter;
    }

    void number(std::int64_t value) {
        // The text of value / scale_: digits, then the fraction without
        // trailing zeros, and no zero before the point.
        char text[32];
        char* end = text + sizeof text;
        char* p = end;
        const bool negative = value < 0;
        std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        bool fraction = false;
        for (std::uint32_t i = 0; i < decimals_; ++i) {
            const char digit = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
            if (fraction || digit != '0') {
                *--p = digit;
                fraction = true;
            }
        }
        if (fraction) *--p = '.';
        if (magnitude != 0 || !fraction) {
            do {
                *--p = static_cast<char>('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude != 0);
        }
        if (negative) *--p = '-';
        // A separator only where the number would otherwise run into the
        // last one: not after a letter, not before a sign, and not before a
        // point when the last number already had one.
        const bool needs_separator = !separated_ && *p != '-' && !(*p == '.' && last_had_fraction_);
        if (needs_separator) out_ += ' ';
        out_.append(p, end);
        last_had_fraction_ = fraction;
        separated_ = false;
    }

    std::string& out_;
    std::uint32_t decimals_;
    double scale_ = 1.0;
    Fixed current_{};
    Fixed start_{};
    char last_ = 0;
    bool last_had_fraction_ = false;
    bool separated_ = true;
};

// The distance from `p` to the segment from `a` to `b`.
double distance_to_segment(PointF p, PointF a, PointF b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length_squared = dx * dx + dy * dy;
    double t = 0.0;
    if (length_squared > 0.0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length_squared, 0.0, 1.0);
    return norm({p.x - (a.x + t * dx), p.y - (a.y + t * dy)});  // sqrt rounds alike everywhere; hypot does not
}

template <class Point>
PointF as_float(const Point& p) {
    if constexpr (std::is_same_v<Point, PointI>) {
        return to_float(p);
    } else {
        return p;
    }
}

// A polygon's outline; the last point may repeat the first.
template <class Point>
void write_polygon(CompactWriter& writer, const std::vector<Point>& points) {
    if (points.size() < 3) return;
    const CompactWriter::Mark before = writer.mark();
    writer.move_to(writer.fixed(as_float(points.front())));
    std::size_t lines = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Fixed p = writer.fixed(as_float(points[i]));
        if (i + 1 == points.size() && p == writer.start()) break;  // closing draws it
        lines += writer.line_to(p) ? 1 : 0;
    }
    if (lines < 2) {
        writer.rewind(before);  // no area
        return;
    }
    writer.close();
}

// A closed spline: the first point, then three points per cubic segment.
void write_spline(CompactWriter& writer, const std::vector<PointF>& points) {
    if (points.size() < 4) return;
    const CompactWriter::Mark before = writer.mark();
    writer.move_to(writer.fixed(points.front()));
    std::size_t lines = 0;
    bool curved = false;
    for (std::size_t i = 1; i + 2 < points.size(); i += 3) {
        const PointF from = points[i - 1], c1 = points[i], c2 = points[i + 1], to = points[i + 2];
        const Fixed end = writer.fixed(to);
        const bool last = i + 3 >= points.size();
        if (distance_to_segment(c1, from, to) <= FLATNESS && distance_to_segment(c2, from, to) <= FLATNESS) {
            if (!(last && end == writer.start())) lines += writer.line_to(end) ? 1 : 0;  // closing draws it
        } else {
            writer.curve_to(writer.fixed(c1), writer.fixed(c2), end);
            curved = true;
        }
    }
    if (!curved && lines < 2) {
        writer.rewind(before);
        return;
    }
    writer.close();
}

}  // namespace

void append_compact_path_data(std::string& out, const CompoundPath& path, std::uint32_t decimals) {
    CompactWriter writer(out, decimals);
    for (const SubPath& sub_path : path.paths) {
        if (const auto* pixels = std::get_if<PixelPath>(&sub_path)) {
            write_polygon(writer, pixels->points);
        } else if (const auto* floats = std::get_if<FloatPath>(&sub_path)) {
            write_polygon(writer, floats->points);
        } else {
            write_spline(writer, std::get<Spline>(sub_path).points);
        }
    }
}

}  // namespace glyph
