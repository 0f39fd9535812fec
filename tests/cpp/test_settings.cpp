/*
 * Checks how Settings become the numbers a conversion works with: conversion_params turns the
 * speckle filter into an area, the colour precision into a tolerance and angles into radians, and
 * TracingRun sizes its smoothing budget from the pixel count and reports what it spent. Expected
 * values are exact bits and wrapped integers, so a change in arithmetic order or integer width
 * shows here.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "converter/conversion.hpp"
#include "converter/settings.hpp"

using namespace pixmorf;

TEST(ConversionParams, DefaultsAndAnglesBitExact) {
    const ConversionParams params = conversion_params(Settings{});
    EXPECT_EQ(params.speckle_area, 16u);
    EXPECT_EQ(params.color_tolerance, 2);
    // Compared as bit patterns, so the degrees-to-radians step must give pi/3 and pi/4 to the last
    // bit, not merely close.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(params.corner_threshold_rad),
              std::bit_cast<std::uint64_t>(1.0471975511965976));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(params.splice_threshold_rad),
              std::bit_cast<std::uint64_t>(0.7853981633974483));

    Settings negative;
    negative.corner_threshold = -90;
    negative.splice_threshold = 0;
    const ConversionParams turned = conversion_params(negative);
    // Negative angles pass through unclamped, and the expected value is built in this order,
    // degrees over 180 times pi, to match bit for bit.
    EXPECT_EQ(turned.corner_threshold_rad, -90 / 180.0 * 3.141592653589793);
    EXPECT_EQ(turned.splice_threshold_rad, 0.0);
}

TEST(ConversionParams, WrapAround) {
    struct Case {
        std::uint64_t filter_speckle;
        std::int32_t color_precision;
        std::uint64_t speckle_area;
        std::int32_t color_tolerance;
    };
    constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
    // The cases fit speckle_area as filter_speckle squared modulo 2^64 and color_tolerance as 8
    // minus color_precision wrapped to 32 bits: (2^32+1)^2 leaves 2^33+1, and 8 - INT32_MIN wraps
    // to -2147483640.
    const Case cases[] = {
        {0, 8, 0, 0},
        {1, 0, 1, 8},
        {3, 9, 9, -1},
        {1ull << 32, int_min, 0, -2147483640},
        {(1ull << 32) + 1, std::numeric_limits<std::int32_t>::max(), (1ull << 33) + 1, -2147483639},
        {UINT64_MAX, -1, 1, 9},
    };
    for (const Case& c : cases) {
        Settings settings;
        settings.filter_speckle = c.filter_speckle;
        settings.color_precision = c.color_precision;
        const ConversionParams params = conversion_params(settings);
        EXPECT_EQ(params.speckle_area, c.speckle_area) << c.filter_speckle;
        EXPECT_EQ(params.color_tolerance, c.color_tolerance) << c.color_precision;
    }
}

TEST(TracingRun, BudgetIsTheFloorOrItsShareOfThePicture) {
    constexpr std::uint64_t floor = glyph::MIN_SMOOTHED_POINTS;
    constexpr std::uint64_t per_pixel = glyph::SMOOTHED_POINTS_PER_PIXEL;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // Where the share of the picture overtakes the floor.
    constexpr std::uint64_t even = (floor + per_pixel - 1) / per_pixel;
    struct Case {
        std::uint64_t pixels;
        std::uint64_t allowed;
    };
    // The allowance is the larger of the floor and pixels times per_pixel, saturating at the
    // uint64 maximum; even is floor over per_pixel rounded up, so even-1 pixels stay on the floor
    // and even+1 pixels take their share.
    const Case cases[] = {
        {0, floor},
        {1, floor},
        {640 * 480, floor},
        {even - 1, floor},
        {even + 1, (even + 1) * per_pixel},
        {8000 * 6000, 8000 * 6000 * per_pixel},
        {std::uint64_t{1} << 27, (std::uint64_t{1} << 27) * per_pixel},
        {most / per_pixel, most / per_pixel * per_pixel},
        {most / per_pixel + 1, most},  // saturates instead of wrapping
        {most, most},
    };
    const Conversion conversion{Settings{}};
    for (const Case& c : cases) {
        EXPECT_EQ(glyph::smoothed_points_allowed(c.pixels), c.allowed) << c.pixels;
        const TracingRun run(conversion, c.pixels);
        EXPECT_EQ(run.points_allowed(), c.allowed) << c.pixels;
        ASSERT_NE(run.params().smoothing_budget, nullptr);
        EXPECT_EQ(run.params().smoothing_budget->remaining.load(), c.allowed) << c.pixels;
        EXPECT_EQ(run.points_spent(), 0u);
    }
}

TEST(TracingRun, ReportsThePointsItsSmoothingCreated) {
    const Conversion conversion{Settings{}};
    std::uint64_t& reported = conversion.statistics.smoothed_points;
    // Seeded with 7 so that the final 42 shows the run overwrites the statistic rather than adding
    // to it.
    reported = 7;
    {
        const TracingRun run(conversion, 100);
        run.params().smoothing_budget->spend(40);
        run.params().smoothing_budget->spend(2);
        EXPECT_EQ(run.points_spent(), 42u);
        EXPECT_EQ(reported, 7u);  // told when the run ends
    }
    EXPECT_EQ(reported, 42u);
    // The last run to end is the one reported.
    { const TracingRun again(conversion, 100); }
    EXPECT_EQ(reported, 0u);
}
