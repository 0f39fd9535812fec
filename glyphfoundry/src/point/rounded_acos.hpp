#pragma once
// acos rounded to the nearest double. C libraries round their acos
// differently (glibc, musl, macOS and Windows disagree in the last bit on a
// few percent of arguments, and glibc changed between versions), and the
// angles it gives decide corners and splices in spline mode. This one gives
// the same bits on every platform.

namespace glyph {

// The double nearest to acos(x) for -1 <= x <= 1; not-a-number otherwise.
double rounded_acos(double x);

}  // namespace glyph
