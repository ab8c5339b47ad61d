/*
 * Checks gradient noise against a scalar version written out here. That version reads the declared
 * permutation and gradient tables rather than copies of them, so the contents of the tables get
 * two tests of their own. The remaining tests look at lattice points, the crossing from negative
 * to positive coordinates, and inputs that fit no integer cell.
 */
#include "standalone/maps/PerlinNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using namespace Tessra;

namespace {

// Gradient noise written out plainly, one corner and one blend at a time, for comparison with the
// packed evaluation.
float plainNoise(float const x, float const y, float const z) {
    float const coordinates[3] = {x, y, z};
    int cell[3];
    float fraction[3];
    float fade[3];
    for (int axis = 0; axis < 3; ++axis) {
        float const c = coordinates[axis];
        int i = static_cast<int>(c);
        // The cast truncates towards zero, so negative values need a step down: -0.3 becomes cell
        // -1 with fraction 0.7. Whole numbers at or below zero step down as well. For 0 that gives
        // cell -1 and fraction 1, where the fade is 1 and the blend takes the far corner, which is
        // the same lattice point.
        if (c <= 0.f) {
            --i;
        }
        // Wraps the cell into the 256 distinct table entries, so -1 becomes 255 and 256 becomes 0.
        cell[axis] = i & 255;
        fraction[axis] = c - static_cast<float>(i);
        float const f = fraction[axis];
        fade[axis] = std::clamp(((6.f * f - 15.f) * f + 10.f) * f * f * f, 0.f, 1.f);
    }
    auto const& p = PERLIN_PERMUTATION;
    float corner[2][2][2];
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            for (int c = 0; c < 2; ++c) {
                // The largest index is 255 + 1 + 255 = 511, the last entry of the doubled table,
                // so no sum needs a second wrap.
                int const hash = p[cell[0] + a + p[cell[1] + b + p[cell[2] + c]]];
                Float4 const& g = PERLIN_GRADIENTS[hash % 12];
                corner[a][b][c] = g[0] * (fraction[0] - a) + g[1] * (fraction[1] - b) + g[2] * (fraction[2] - c);
            }
        }
    }
    auto const lerp = [](float const s, float const t, float const k) { return s * (1.f - k) + t * k; };
    float alongY[2];
    for (int c = 0; c < 2; ++c) {
        float const low = lerp(corner[0][0][c], corner[1][0][c], fade[0]);
        float const high = lerp(corner[0][1][c], corner[1][1][c], fade[0]);
        alongY[c] = lerp(low, high, fade[1]);
    }
    return lerp(alongY[0], alongY[1], fade[2]);
}

} // namespace

TEST(PerlinNoiseTest, PermutationIsThePublishedOneRepeatedOnce) {
    std::int32_t const start[] = {151, 160, 137, 91, 90, 15, 131, 13, 201, 95};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(PERLIN_PERMUTATION[i], start[i]) << i;
    }
    std::int32_t const end[] = {215, 61, 156, 180};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(PERLIN_PERMUTATION[252 + i], end[i]) << i;
    }
    EXPECT_EQ(PERLIN_PERMUTATION[256], 151);
    EXPECT_EQ(PERLIN_PERMUTATION[511], 180);

    int seenLow[256] = {};
    int seenHigh[256] = {};
    for (int i = 0; i < 256; ++i) {
        // The range checks end the test on failure because the value indexes the counters below.
        ASSERT_GE(PERLIN_PERMUTATION[i], 0);
        ASSERT_LE(PERLIN_PERMUTATION[i], 255);
        EXPECT_EQ(PERLIN_PERMUTATION[i + 256], PERLIN_PERMUTATION[i]) << i;
        ++seenLow[PERLIN_PERMUTATION[i]];
        ++seenHigh[PERLIN_PERMUTATION[i + 256]];
    }
    for (int value = 0; value < 256; ++value) {
        EXPECT_EQ(seenLow[value], 1) << value;
        EXPECT_EQ(seenHigh[value], 1) << value;
    }
}

TEST(PerlinNoiseTest, GradientsAreTheTwelveCubeEdgesInOrder) {
    float const expected[12][3] = {{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {1, 0, 1},  {-1, 0, 1},
                                   {1, 0, -1}, {-1, 0, -1}, {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}};
    for (int i = 0; i < 12; ++i) {
        Float4 const& g = PERLIN_GRADIENTS[i];
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&g) % 16, 0u);
        EXPECT_EQ(g[0], expected[i][0]) << i;
        EXPECT_EQ(g[1], expected[i][1]) << i;
        EXPECT_EQ(g[2], expected[i][2]) << i;
        EXPECT_EQ(g[3], 0.f) << i;
    }
}

TEST(PerlinNoiseTest, IsZeroOnTheLatticeAndContinuousAcrossZero) {
    // On a lattice point the corner with the full weight has a zero offset, so its dot product is
    // 0 whatever its gradient. 256 and 300 lie beyond the table's period.
    for (float const x : {-3.f, -1.f, 0.f, 1.f, 2.f, 255.f, 256.f, 300.f}) {
        EXPECT_EQ(perlinNoise(Pos(x, 0.f, 0.f)), 0.f) << x;
        EXPECT_EQ(perlinNoise(Pos(x, -7.f, 12.f)), 0.f) << x;
    }
    for (float const y : {0.3f, 1.7f, -2.2f}) {
        float const below = perlinNoise(Pos(-1e-4f, y, 0.41f));
        float const above = perlinNoise(Pos(1e-4f, y, 0.41f));
        float const at = perlinNoise(Pos(0.f, y, 0.41f));
        EXPECT_NEAR(below, at, 1e-3f) << y;
        EXPECT_NEAR(above, at, 1e-3f) << y;
    }
}

TEST(PerlinNoiseTest, MatchesTheCornerByCornerEvaluation) {
    // The fixed seed repeats the same points on each run, and the range covers both signs as well
    // as cells past the wrap at 256.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-300.f, 300.f);
    float largest = 0.f;
    for (int i = 0; i < 2000; ++i) {
        float const x = coordinate(random);
        float const y = coordinate(random);
        float const z = coordinate(random);
        float const value = perlinNoise(Pos(x, y, z));
        ASSERT_NEAR(value, plainNoise(x, y, z), 1e-6f) << x << " " << y << " " << z;
        largest = std::max(largest, std::abs(value));
    }
    // Not a constant: the points reach well into the noise's range.
    EXPECT_GT(largest, 0.3f);
}

TEST(PerlinNoiseTest, CoordinatesOutOfRangeStayInsideTheTables) {
    float const nan = std::nanf("");
    float const infinity = std::numeric_limits<float>::infinity();
    for (Pos const& point : {Pos(nan, 0.5f, 0.5f), Pos(infinity, -infinity, 0.5f), Pos(3e9f, -3e9f, 1e30f)}) {
        // Any value will do; the lookups must stay inside the tables.
        (void)perlinNoise(point);
    }
    // Reaching this line is the whole check, since the noise values are not compared.
    SUCCEED();
}
