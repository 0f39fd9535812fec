"""Writes glyphfoundry/src/point/acos_table.hpp: sin(k/512) and cos(k/512)
for k = 0..268, which covers [0, asin(1/2)], each as a pair of doubles whose
sum is the value to about 107 bits. Needs mpmath (pip install mpmath):
    python scripts/acos_table.py > glyphfoundry/src/point/acos_table.hpp"""

import mpmath

mpmath.mp.prec = 300
STEPS_PER_UNIT = 512
STEPS = 269  # asin(1/2) * 512 = 268.08...


print(f"""#pragma once
// sin(k / {STEPS_PER_UNIT}) and cos(k / {STEPS_PER_UNIT}) for k = 0..{STEPS - 1}, each as high + low.
// Written by scripts/acos_table.py (mpmath at {mpmath.mp.prec} bits); do not edit.
#include <array>

namespace glyph::acos_table {{

struct Entry {{
    double sine_high, sine_low, cosine_high, cosine_low;
}};

inline constexpr double STEPS_PER_UNIT = {STEPS_PER_UNIT}.0;

inline constexpr std::array<Entry, {STEPS}> ENTRIES = {{{{""")
for k in range(STEPS):
    angle = mpmath.mpf(k) / STEPS_PER_UNIT
    sine, cosine = mpmath.sin(angle), mpmath.cos(angle)
    values = [float(sine), float(sine - mpmath.mpf(float(sine))), float(cosine), float(cosine - mpmath.mpf(float(cosine)))]
    print("    {" + ", ".join(value.hex() for value in values) + "},")
print("""}};

}  // namespace glyph::acos_table""")
