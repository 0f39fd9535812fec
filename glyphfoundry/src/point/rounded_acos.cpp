#include "rounded_acos.hpp"

#include "acos_table.hpp"

#include <algorithm>
#include <cmath>

namespace glyph {

namespace {

// A value carried as the unevaluated sum high + low, with |low| at most half
// an ulp of high: about 106 bits. Only +, -, *, / and sqrt are used, which
// IEEE 754 rounds the same way everywhere; the build keeps the compiler from
// fusing a * b + c.
struct Wide {
    double high = 0.0;
    double low = 0.0;
};

Wide negated(Wide a) { return {-a.high, -a.low}; }

// The exact sum, as Knuth's branch-free two-sum.
Wide two_sum(double a, double b) {
    const double sum = a + b;
    const double b_part = sum - a;
    return {sum, (a - (sum - b_part)) + (b - b_part)};
}

// The exact sum when |a| >= |b| (or a is zero).
Wide fast_two_sum(double a, double b) {
    const double sum = a + b;
    return {sum, b - (sum - a)};
}

// Dekker's split: a == high + low, each with at most 26 significant bits, so
// the products of halves below are exact.
Wide split(double a) {
    constexpr double SPLITTER = 134217729.0;  // 2^27 + 1
    const double scaled = SPLITTER * a;
    const double high = scaled - (scaled - a);
    return {high, a - high};
}

// The exact product (for |a|, |b| well inside the normal range).
Wide two_product(double a, double b) {
    const double product = a * b;
    const Wide as = split(a);
    const Wide bs = split(b);
    return {product, ((as.high * bs.high - product) + as.high * bs.low + as.low * bs.high) + as.low * bs.low};
}

Wide operator+(Wide a, Wide b) {
    const Wide high = two_sum(a.high, b.high);
    const Wide low = two_sum(a.low, b.low);
    const Wide partial = fast_two_sum(high.high, high.low + low.high);
    return fast_two_sum(partial.high, partial.low + low.low);
}

Wide operator*(Wide a, Wide b) {
    const Wide product = two_product(a.high, b.high);
    return fast_two_sum(product.high, product.low + (a.high * b.low + a.low * b.high));
}

Wide operator*(Wide a, double b) {
    const Wide product = two_product(a.high, b);
    return fast_two_sum(product.high, product.low + a.low * b);
}

constexpr Wide PI = {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
constexpr Wide HALF_PI = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr Wide MINUS_ONE_SIXTH = {-0x1.5555555555555p-3, -0x1.5555555555555p-57};

// A double added into the low part of a wide value much larger than it.
Wide plus_small(Wide a, double small) { return fast_two_sum(a.high, a.low + small); }

struct AngleFunctions {
    Wide sine;
    double cosine = 0.0;
};

// sin(angle) to a relative 2^-95 and cos(angle) to double precision, for
// 0 <= angle <= asin(1/2) + a few ulps. With the nearest table angle k/512
// and the rest r, |r| <= 2^-10 and r is exact (both are multiples of angle's
// ulp), and
//   sin(angle) = sin(k/512) cos(r) + cos(k/512) sin(r)
//   sin r = r - r^3/6 + r^5/120 - r^7/5040...
//   cos r = 1 - r^2/2 + r^4/24 - r^6/720...
// r^3/6 and r^2/2 are carried wide. The next terms are below 2^-47 |r| and
// 2^-44 in size, so in double precision they are off by less than 2^-99 |r|
// and 2^-96; the terms after them are below 2^-73 |r| and 2^-69. The sine is
// at least half of sin(k/512) and at least |r| (r >= -2^-10 >= -k/1024), so
// relative to it the errors at most double.
AngleFunctions angle_functions(double angle) {
    const auto last = static_cast<int>(acos_table::ENTRIES.size()) - 1;
    const int k = std::min(static_cast<int>(angle * acos_table::STEPS_PER_UNIT + 0.5), last);
    const double r = angle - k / acos_table::STEPS_PER_UNIT;
    const Wide r2 = two_product(r, r);
    const double q = r2.high;
    const Wide r3 = r2 * r;
    const Wide cubic = r3 * MINUS_ONE_SIXTH;
    const Wide sine_r = plus_small(two_sum(r, cubic.high), cubic.low + r3.high * q * (1.0 / 120.0 - q / 5040.0));
    const Wide cosine_r = plus_small(fast_two_sum(1.0, -0.5 * r2.high), -0.5 * r2.low + q * q * (1.0 / 24.0 - q / 720.0));
    const acos_table::Entry& at_k = acos_table::ENTRIES[static_cast<std::size_t>(k)];
    const Wide table_sine = {at_k.sine_high, at_k.sine_low};
    const Wide table_cosine = {at_k.cosine_high, at_k.cosine_low};
    return {table_sine * cosine_r + table_cosine * sine_r,
            at_k.cosine_high * cosine_r.high - at_k.sine_high * sine_r.high};
}

// asin(t) for 0 <= t <= 1/2, by one Newton step on sin(a) = t from the C
// library's asin, which is within a few ulps: the step squares that error
// (the next error is tan(a)/2 times its square, below 2^-100 a), so what is
// left is the error of sin(a) above.
Wide wide_asin(Wide t, double seed) {
    const AngleFunctions at_seed = angle_functions(seed);
    const Wide residual = t + negated(at_seed.sine);
    return two_sum(seed, residual.high / at_seed.cosine);
}

// acos(x) comes from asin on [0, 1/2] only, where the table and Newton's
// step are accurate:
//   |x| <= 1/2:  acos(x) = pi/2 - asin(x)
//   x > 1/2:     acos(x) = 2 asin(sqrt((1 - x) / 2))
//   x < -1/2:    acos(x) = pi - 2 asin(sqrt((1 + x) / 2))
// 1 -+ x is exact for |x| >= 1/2 (Sterbenz), and so is the halving.
struct Reduced {
    Wide asin_argument;
    double x = 0.0;
};

Reduced reduced(double x) {
    if (std::fabs(x) <= 0.5) return {{std::fabs(x), 0.0}, x};
    const double z = (1.0 - std::fabs(x)) * 0.5;
    Wide root = {std::sqrt(z), 0.0};
    if (root.high > 0.0) {  // the rest of the square root, from z - high^2 (exact)
        const Wide square = two_product(root.high, root.high);
        root.low = ((z - square.high) - square.low) / (2.0 * root.high);
    }
    return {root, x};
}

Wide acos_from_asin(const Reduced& reduced, Wide asin) {
    if (std::fabs(reduced.x) <= 0.5) return HALF_PI + (reduced.x < 0.0 ? asin : negated(asin));
    const Wide twice = {2.0 * asin.high, 2.0 * asin.low};
    return reduced.x > 0.0 ? twice : PI + negated(twice);
}

// What is computed is within 2^-94 |acos(x)| of it (2^-94.1 the worst
// measured against mpmath): the worst is at k = 1 with r = -2^-10, where the
// sum for the sine is half of sin(1/512), which doubles the relative error of
// its double-precision terms. A margin of 16 on top.
constexpr double RELATIVE_ERROR_BOUND = 0x1p-90;

// Whether every value within `bound` of `value` rounds to value.high.
bool rounds_surely(Wide value, double bound) {
    return value.high + (value.low + bound) == value.high && value.high + (value.low - bound) == value.high;
}

}  // namespace

double rounded_acos(double x) {
    if (!(std::fabs(x) <= 1.0)) return std::acos(x);  // not-a-number, as the C library gives it
    // A third of the calls from tracing: edges along the axes.
    if (x == 0.0) return HALF_PI.high;
    if (x == 1.0) return 0.0;
    if (x == -1.0) return PI.high;
    const Reduced parts = reduced(x);
    Wide asin = wide_asin(parts.asin_argument, std::asin(parts.asin_argument.high));
    Wide value = acos_from_asin(parts, asin);
    if (!rounds_surely(value, RELATIVE_ERROR_BOUND * value.high)) {
        // Within the error bound of a rounding boundary, about once in 2^36
        // arguments. The C library's seed may differ between platforms by an
        // ulp, which moves the wide value's last bits, so seed again from the
        // asin just computed: the same on every platform unless it, too, lies
        // this close to a boundary.
        asin = wide_asin(parts.asin_argument, asin.high);
        value = acos_from_asin(parts, asin);
    }
    return value.high;
}

}  // namespace glyph
