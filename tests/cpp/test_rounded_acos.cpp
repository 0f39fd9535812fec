#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "point/rounded_acos.hpp"

using glyph::rounded_acos;

namespace {

struct Case {
    double x;
    double nearest;  // acos(x) rounded to nearest, from mpmath at 200 bits
};

// Around the branch points 0, 1/2 and 1, at the extremes of the range and of
// the table's steps, and arguments for which glibc 2.36's acos is an ulp off.
const Case CASES[] = {
    {0x1.0000000000000p-1, 0x1.0c152382d7366p+0},  {0x1.0000000000001p-1, 0x1.0c152382d7365p+0},
    {0x1.fffffffffffffp-2, 0x1.0c152382d7366p+0},  {-0x1.0000000000000p-1, 0x1.0c152382d7366p+1},
    {-0x1.0000000000001p-1, 0x1.0c152382d7366p+1}, {0x1.56e1fc2f8f359p-997, 0x1.921fb54442d18p+0},
    {0x0.0000000000001p-1022, 0x1.921fb54442d18p+0}, {-0x0.0p+0, 0x1.921fb54442d18p+0},
    {0x0.0p+0, 0x1.921fb54442d18p+0},              {0x1.0p+0, 0x0.0p+0},
    {-0x1.0p+0, 0x1.921fb54442d18p+1},             {0x1.fffffffffffffp-1, 0x1.0000000000000p-26},
    {-0x1.fffffffffffffp-1, 0x1.921fb52442d18p+1}, {0x1.6a09e667f3bccp-1, 0x1.921fb54442d19p-1},
    {-0x1.6a09e667f3bccp-1, 0x1.2d97c7f3321d2p+1}, {0x1.3333333333333p-1, 0x1.dac670561bb50p-1},
    {-0x1.999999999999ap-1, 0x1.3fc176b7a8560p+1}, {0x1.fffffff800000p-1, 0x1.6a09e6686c6acp-15},
    {0x1.0000000000000p-10, 0x1.91dfb5439826dp+0}, {0x1.ffffc00000000p-1, 0x1.000002aaaabdep-9},
    {0x1.ffffbdaefae00p-1, 0x1.0497823e8c970p-9},
    {0x1.e7dd5b76d7f7cp-1, 0x1.3baa70513cc3fp-2},  {0x1.f462718f28ea0p-1, 0x1.b51252c833666p-3},
    {0x1.05920cec0a85ap-1, 0x1.08dac73e66817p+0},  {0x1.fff7d9cc72730p-1, 0x1.6d66ca1a2f453p-7},
    {0x1.53ada0b2a0894p-1, 0x1.b0d7eabe58737p-1},  {0x1.fab4dbbc759efp-1, 0x1.26c097a9333bap-3},
};

TEST(RoundedAcos, GivesTheNearestDouble) {
    for (const Case& c : CASES) EXPECT_EQ(rounded_acos(c.x), c.nearest) << std::hexfloat << c.x;
}

TEST(RoundedAcos, NotANumberOutsideTheRange) {
    for (double x : {std::nextafter(1.0, 2.0), -1.5, HUGE_VAL, std::nan("")}) EXPECT_TRUE(std::isnan(rounded_acos(x))) << x;
}

// The nearest double to a decreasing function never increases: a slip in the
// table, a branch or a Taylor term shows up as a step the wrong way. Dense
// runs cross the branch at 1/2 and the table steps near 1 and 1/2.
TEST(RoundedAcos, NeverIncreases) {
    std::vector<double> xs;
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int i = 0; i < 200000; ++i) xs.push_back(uniform(random));
    for (double centre : {-0.5, 0.5, 1.0 - 2.0 / (512.0 * 512.0) * 0.25, 0.9999980236147508, std::sin(3.0 / 512.0)}) {
        double x = centre;
        for (int i = 0; i < 2000; ++i) xs.push_back(x = std::nextafter(x, -2.0));
        x = centre;
        for (int i = 0; i < 2000; ++i) xs.push_back(x = std::nextafter(x, 2.0));
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 1; i < xs.size(); ++i) {
        ASSERT_LE(rounded_acos(xs[i]), rounded_acos(xs[i - 1])) << std::hexfloat << xs[i - 1] << " " << xs[i];
    }
}

}  // namespace
