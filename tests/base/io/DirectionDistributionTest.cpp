/*
 * Small intensity tables are turned into DirectionDistributionImpl objects, and what these derive
 * from them is compared with values worked out by hand. A table passes through makeDistribution,
 * which fixes its layout, while toward turns a pair of angles into the direction to look up. The
 * tests cover lookups between and beyond the tabulated angles, the proposed resolution, the
 * average, mean direction and culling plane found at construction, and the mean cosine. Lists of
 * cases drive most of them, with the case name printed on failure.
 */
#include "base/io/DirectionDistributionImpl.h"

#include "base/common/Exception.h"
#include "base/common/SharedPtr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace Tessra {

// GoogleTest finds this by the namespace of the argument type, so it and the overload below must
// stay outside the unnamed namespace.
void PrintTo(Pixel const& pixel, std::ostream* out) {
    *out << "(" << pixel.x << ", " << pixel.y << ")";
}

void PrintTo(Dir const& dir, std::ostream* out) {
    *out << "(" << dir.x << ", " << dir.y << ", " << dir.z << ")";
}

namespace {

Array<float, HeapAllocator, int> angleList(std::vector<float> const& angles) {
    Array<float, HeapAllocator, int> list(int(angles.size()));
    for (std::size_t i = 0; i < angles.size(); ++i) {
        list[int(i)] = angles[i];
    }
    return list;
}

// values lists, for each horizontal angle in turn, one value per vertical angle.
SharedPtr<DirectionDistributionImpl> makeDistribution(std::vector<float> const& vertical,
                                                      std::vector<float> const& horizontal,
                                                      std::vector<float> const& values) {
    // Width counts horizontal angles and height vertical ones, while the linear index is h *
    // vertical.size() + v. For two angles each, the values {1, 3, 5, 11} put 3 at vertical index 1
    // and 5 at horizontal index 1. The number of values must match the product of the two counts.
    Bitmap<float, true> table(Pixel(int(horizontal.size()), int(vertical.size())));
    for (std::size_t i = 0; i < values.size(); ++i) {
        table[std::int64_t(i)] = values[i];
    }
    return makeSharedPtr<DirectionDistributionImpl>(angleList(vertical), angleList(horizontal), table);
}

// The unit direction at a polar angle (0 straight down, 180 straight up) and an azimuth, in degrees.
Dir toward(double const polar, double const azimuth) {
    double const p = polar * M_PI / 180.0;
    double const a = azimuth * M_PI / 180.0;
    // The minus sign makes polar angle 0 point to (0, 0, -1). Polar 90 lies on the horizon, with
    // azimuth 0 along +x and 90 along +y.
    return Dir(float(std::sin(p) * std::cos(a)), float(std::sin(p) * std::sin(a)), float(-std::cos(p)));
}

TEST(DirectionDistributionTest, LookupsBlendAndFoldTheTable) {
    struct Probe {
        double polar;
        double azimuth;
        float expected;
    };
    struct Case {
        char const* name;
        std::vector<float> vertical;
        std::vector<float> horizontal;
        std::vector<float> values;
        std::vector<Probe> probes;
    };
    // Worked example for the blend at 22.5/67.5: a quarter of the way vertically gives 1.5 in the
    // first column and 6.5 in the second, and three quarters of the way between these is 5.25. In
    // the mirrored table azimuth 300 reads as 360 - 300 = 60, giving 1 + 60/90, while 225 reads as
    // 135.
    std::vector<Case> const cases = {
        {"bilinear blend", {0, 90}, {0, 90}, {1, 3, 5, 11}, {{45, 45, 5}, {45, 0, 2}, {22.5, 67.5, 5.25f}, {90, 90, 11}}},
        {"one horizontal angle serves every azimuth", {0, 90}, {0}, {2, 4}, {{45, 0, 3}, {45, 123, 3}, {45, 301, 3}}},
        {"a table ending at 180 is mirrored", {0, 180}, {0, 90, 180}, {1, 1, 2, 2, 3, 3},
         {{90, 60, 5.f / 3}, {90, 300, 5.f / 3}, {90, 225, 2.5f}}},
        {"a table ending at 360 is not folded", {0, 180}, {0, 180, 360}, {1, 1, 3, 3, 5, 5}, {{90, 270, 4}, {90, 90, 2}}},
        {"a table ending at 90 emits nothing above the horizon", {0, 90}, {0}, {5, 7}, {{45, 0, 6}, {135, 0, 0}, {179, 0, 0}}},
        {"a table starting at 90 repeats its first row below", {90, 180}, {0}, {5, 9}, {{30, 0, 5}, {0, 0, 5}, {135, 0, 7}}},
        {"azimuths below the first angle take the first column", {0, 180}, {90, 180}, {4, 4, 8, 8}, {{90, 45, 4}}},
    };
    for (Case const& c : cases) {
        SharedPtr<DirectionDistributionImpl> const distribution = makeDistribution(c.vertical, c.horizontal, c.values);
        for (Probe const& probe : c.probes) {
            // The angles pass through a float direction and back, so a small tolerance is needed.
            EXPECT_NEAR(distribution->value(toward(probe.polar, probe.azimuth)), probe.expected, 1e-4f)
                << c.name << " at " << probe.polar << "/" << probe.azimuth;
        }
    }
}

// Straight down lies on the first angle pair; beyond the last angle of a list its last entry holds.
TEST(DirectionDistributionTest, TabulatedAndOuterDirectionsGiveTableValuesExactly) {
    SharedPtr<DirectionDistributionImpl> const distribution =
        makeDistribution({0, 30, 60}, {0, 45}, {1.25f, 2.5f, 3.75f, 10.1f, 20.2f, 30.3f});
    // This direction has no azimuth of its own and must land on the first column. Exact comparison
    // demands that blending adds no rounding at tabulated points.
    EXPECT_EQ(distribution->value(Dir(0.f, 0.f, -1.f)), 1.25f);
    // Polar angle about 73.7 degrees, azimuth 0 and 90.
    EXPECT_EQ(distribution->value(Dir(0.96f, 0.f, -0.28f)), 3.75f);
    // Both angles lie past the end of their lists (60 and 45), so the last entry of each applies.
    EXPECT_EQ(distribution->value(Dir(0.f, 0.96f, -0.28f)), 30.3f);
    // Holding the last entry stops at the horizon: this list ends at 60, so nothing is emitted
    // straight up.
    EXPECT_EQ(distribution->value(Dir(0.f, 0.f, 1.f)), 0.f);
}

TEST(DirectionDistributionTest, ResolutionFollowsTheSteepestGradients) {
    struct Case {
        char const* name;
        std::vector<float> vertical;
        std::vector<float> horizontal;
        std::vector<float> values;
        Pixel expected;
    };
    // The expected proposals agree with 4 * trunc(range * steepest gradient / average), where the
    // range is 180 vertically and 360 horizontally: 180 * (3/90) / 2.5 = 2.4 gives 8. The result
    // is held between the table's own count and 1000. Horizontal counts come first in the Pixel.
    // With one vertical angle the table's counts stay, however steep the horizontal steps are.
    std::vector<Case> const cases = {
        {"all zero: both quotients 0/0", {0, 90}, {0, 90}, {0, 0, 0, 0}, Pixel(2, 2)},
        {"one vertical angle", {0}, {0, 90, 180}, {1, 100, 3}, Pixel(3, 1)},
        // gV = 3/90, average 2.5: 4 * trunc(2.4).
        {"vertical proposal", {0, 90}, {0}, {1, 4}, Pixel(1, 8)},
        // gH = 3/90 (the step back from 90 to 0 is 270), average 2.5: 4 * trunc(4.8).
        {"horizontal proposal", {0, 90}, {0, 90}, {1, 1, 4, 4}, Pixel(16, 2)},
        {"proposal cut at 1000", {0, 0.001f}, {0}, {0, 1}, Pixel(1, 1000)},
        {"never below the table's counts", {0, 45, 90}, {0, 120, 240}, {1, 1, 1, 1, 1, 1, 1, 1, 1.01f}, Pixel(3, 3)},
        // A quotient that is not a number gives way to the next one: gV = 1, average 35: 4 * trunc(5.14).
        {"0/0 followed by a number", {0, 0, 90}, {0}, {5, 5, 95}, Pixel(1, 20)},
        // ... and takes the place of the one before it: the proposal is not finite.
        {"a number followed by 0/0", {0, 90, 90}, {0}, {5, 95, 95}, Pixel(1, 3)},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(makeDistribution(c.vertical, c.horizontal, c.values)->requestedResolution(), c.expected) << c.name;
    }
}

TEST(DirectionDistributionTest, ConstructionFindsMeanDirectionAndCullingPlane) {
    struct Case {
        char const* name;
        std::vector<float> vertical;
        std::vector<float> values;
        float average;
        Dir meanDirection;
        Dir cullingNormal;
    };
    // The average is the plain mean of the table entries, not weighted by solid angle: {0, 0, 1}
    // gives 1/3. The mean direction is the stronger side, and down on a tie or an all-zero table.
    // A culling normal exists only if one side emits nothing, so 0.05 upward is enough to make it
    // the zero vector; intensity at exactly 90 does not count as the other side.
    std::vector<Case> const cases = {
        {"downward only", {0, 90}, {1, 1}, 1.f, Dir(0, 0, -1), Dir(0, 0, -1)},
        {"upward only", {0, 90, 180}, {0, 0, 1}, 1.f / 3, Dir(0, 0, 1), Dir(0, 0, 1)},
        {"mostly upward", {0, 90, 180}, {0.1f, 1, 1}, 2.1f / 3, Dir(0, 0, 1), Dir(0, 0, 0)},
        {"both sides alike", {0, 180}, {1, 1}, 1.f, Dir(0, 0, -1), Dir(0, 0, 0)},
        {"mostly downward, a little upward", {0, 90, 180}, {1, 1, 0.05f}, 2.05f / 3, Dir(0, 0, -1), Dir(0, 0, 0)},
        {"all zero", {0, 90, 180}, {0, 0, 0}, 0.f, Dir(0, 0, -1), Dir(0, 0, 0)},
    };
    for (Case const& c : cases) {
        SharedPtr<DirectionDistributionImpl> const distribution = makeDistribution(c.vertical, {0}, c.values);
        EXPECT_FLOAT_EQ(distribution->getAvgIntensity(), c.average) << c.name;
        EXPECT_EQ(distribution->getMeanDirection(), c.meanDirection) << c.name;
        EXPECT_EQ(distribution->getCullingPlaneNormal(), c.cullingNormal) << c.name;
    }
}

TEST(DirectionDistributionTest, MeanCosineMeasuresConcentration) {
    // Intensity proportional to the cosine from straight down: mean cosine 2/3.
    std::vector<float> vertical;
    std::vector<float> cosineLobe;
    for (int angle = 0; angle <= 90; ++angle) {
        vertical.push_back(float(angle));
        cosineLobe.push_back(float(std::cos(angle * M_PI / 180.0)));
    }
    // Over the hemisphere the integral of the squared cosine is 2/3 of the integral of the cosine,
    // which gives the expected value.
    SharedPtr<DirectionDistributionImpl> const lobe = makeDistribution(vertical, {0}, cosineLobe);
    EXPECT_NEAR(lobe->getMeanCosine(lobe->getMeanDirection()), 2.f / 3, 0.01f);

    // The same intensity everywhere: mean cosine 1/2 around any direction.
    std::vector<float> polar;
    std::vector<float> azimuth;
    for (int i = 0; i < 32; ++i) {
        // The polar list ends at 180 itself, while the azimuth list stops one step short of 360,
        // at 348.75, so no direction is listed twice.
        polar.push_back(float(i) * 180.f / 31.f);
        azimuth.push_back(float(i) * 360.f / 32.f);
    }
    SharedPtr<DirectionDistributionImpl> const uniform =
        makeDistribution(polar, azimuth, std::vector<float>(32 * 32, 3.f));
    // A constant table has no gradient, so the resolution stays at the table's own counts.
    EXPECT_EQ(uniform->requestedResolution(), Pixel(32, 32));
    for (Dir const& direction : {Dir(0.f, 0.f, 1.f), Dir(1.f, 0.f, 0.f), Dir(0.f, -0.6f, 0.8f)}) {
        // One half is the mean of the cosine over the hemisphere around the direction. Counting
        // the far side with negative cosines would give 0.
        EXPECT_NEAR(uniform->getMeanCosine(direction), 0.5f, 0.01f);
    }

    // Without any intensity the mean is 0/0, and the result is expected to be NaN, not a number
    // that looks usable.
    SharedPtr<DirectionDistributionImpl> const dark = makeDistribution({0, 180}, {0}, {0, 0});
    EXPECT_TRUE(std::isnan(dark->getMeanCosine(Dir(0.f, 0.f, -1.f))));
}

TEST(DirectionDistributionTest, EmptyAngleListsAreRefused) {
    // Here {0} is a list with the single angle 0, not a size. One empty list is enough for the
    // refusal.
    EXPECT_THROW(makeDistribution({}, {0}, {}), Exception);
    EXPECT_THROW(makeDistribution({0}, {}, {}), Exception);
}

} // namespace
} // namespace Tessra
