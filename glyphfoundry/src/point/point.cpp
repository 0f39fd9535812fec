#include "point.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "failure.hpp"

namespace glyph {

namespace {

// A double's exact value never has more than 1074 fractional digits, so any
// higher precision pads only zeros, which the trimming removes again.
constexpr std::uint32_t MAX_EXACT_DECIMALS = 1074;

// Sign, 309 integer digits, the point and 1074 decimals of the largest case.
constexpr std::size_t FIXED_BUFFER_SIZE = 1 + 309 + 1 + MAX_EXACT_DECIMALS + 15;

// The shortest digits that read back to the same double, laid out in plain
// positional notation. std::to_chars' own fixed form prints the exact integer
// for magnitudes of 2**53 and above (1e23 as 99999999999999991611392), so the
// digits are taken from the scientific form and padded with zeros here.
// Appends to `out` directly: path data is millions of coordinates, and a
// string per coordinate would cost more than finding its digits.
void append_shortest_positional(std::string& out, double value) {
    std::array<char, 32> buffer;
    const char* const end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                          std::chars_format::scientific)
                                .ptr;
    const auto length = static_cast<std::size_t>(end - buffer.data());
    // "d[.ddd]e[+-]xx": the exponent has two digits, or three from 1e100 on
    // and below 1e-99, so its 'e' is the fourth or fifth character from the end.
    const std::size_t e_pos = buffer[length - 4] == 'e' ? length - 4 : length - 5;
    int exponent = 0;
    for (std::size_t i = e_pos + 2; i < length; ++i) exponent = exponent * 10 + (buffer[i] - '0');
    if (buffer[e_pos + 1] == '-') exponent = -exponent;
    // The digits are the first character and those between the point and the 'e'.
    const char first_digit = buffer[0];
    const char* const more_digits = buffer.data() + 2;
    const std::size_t more_count = e_pos > 1 ? e_pos - 2 : 0;
    const auto digit_count = static_cast<long>(1 + more_count);
    const long integer_digits = exponent + 1L;

    // The text's length first, then every character written in place.
    const std::size_t sign = std::signbit(value) ? 1 : 0;
    std::size_t text_length = 0;
    if (integer_digits >= digit_count) {
        text_length = static_cast<std::size_t>(integer_digits);
    } else if (integer_digits > 0) {
        text_length = static_cast<std::size_t>(digit_count) + 1;
    } else {
        text_length = 2 + static_cast<std::size_t>(-integer_digits) + static_cast<std::size_t>(digit_count);
    }
    const std::size_t start = out.size();
    out.resize(start + sign + text_length);
    char* at = out.data() + start;
    if (sign != 0) *at++ = '-';
    if (integer_digits >= digit_count) {
        *at++ = first_digit;
        at = std::copy_n(more_digits, more_count, at);
        std::fill_n(at, static_cast<std::size_t>(integer_digits - digit_count), '0');
    } else if (integer_digits > 0) {
        // The point falls inside the digits, after the first one at least.
        const auto before_point = static_cast<std::size_t>(integer_digits - 1);
        *at++ = first_digit;
        at = std::copy_n(more_digits, before_point, at);
        *at++ = '.';
        std::copy_n(more_digits + before_point, more_count - before_point, at);
    } else {
        *at++ = '0';
        *at++ = '.';
        at = std::fill_n(at, static_cast<std::size_t>(-integer_digits), '0');
        *at++ = first_digit;
        std::copy_n(more_digits, more_count, at);
    }
}

// Exactly rounded (ties to even on the stored value) with `decimals` digits
// after the point; with decimals > 0 trailing zeros and then the point go.
void append_rounded_fixed(std::string& out, double value, std::uint32_t decimals) {
    decimals = std::min(decimals, MAX_EXACT_DECIMALS);
    std::array<char, FIXED_BUFFER_SIZE> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, static_cast<int>(decimals));
    char* end = result.ptr;
    if (decimals > 0) {
        while (end[-1] == '0') --end;
        while (end[-1] == '.') --end;
    }
    out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

}  // namespace

std::string PointI::to_path_data() const {
    std::string text;
    append_path_data(text);
    return text;
}

void PointI::append_path_data(std::string& out) const {
    const auto append_integer = [&out](std::int32_t value) {
        std::array<char, 12> buffer;  // "-2147483648"
        const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
        out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    };
    append_integer(x);
    out += ',';
    append_integer(y);
}

std::string PointF::to_path_data(std::optional<std::uint32_t> precision) const {
    std::string text;
    append_path_data(text, precision);
    return text;
}

void PointF::append_path_data(std::string& out, std::optional<std::uint32_t> precision) const {
    append_coordinate(out, x, precision);
    out += ',';
    append_coordinate(out, y, precision);
}

void check_precision(std::optional<std::uint32_t> precision) {
    if (precision && *precision > MAX_PATH_PRECISION) stop("Formatting argument out of range");
}

void append_coordinate(std::string& out, double value, std::optional<std::uint32_t> precision) {
    check_precision(precision);
    // Coordinates come from pixel corners and bounded arithmetic on them, so
    // infinity and NaN do not occur. Should one appear it is written as
    // "inf", "-inf" or "nan" at every precision: visibly wrong in the SVG
    // rather than silently replaced by some number.
    if (!std::isfinite(value)) {
        if (std::isnan(value)) out += "nan";
        else out += value < 0 ? "-inf" : "inf";
        return;
    }
    if (!precision) {
        append_shortest_positional(out, value);
    } else {
        append_rounded_fixed(out, value, *precision);
    }
}

std::string format_coordinate(double value, std::optional<std::uint32_t> precision) {
    std::string text;
    append_coordinate(text, value, precision);
    return text;
}

}  // namespace glyph
