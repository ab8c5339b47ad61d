/*
 * Checks three light direction samplers, a cosine lobe, a power-of-cosine lobe and a tabulated
 * goniometric profile, against closed-form numbers and against themselves. evaluate() gives the
 * factor and density of a known direction, while draw() turns a pair of random numbers into a
 * direction carrying the same two values, so the tests hold one to the other. The goniometric
 * sampler is built from a function tabulated on a pixel grid: its factor is the table lookup times
 * invIntegral, and its density is that factor over 4 pi. For the two lobes, twoSided halves the
 * density to cover the back as well.
 */
#include "renderer/lights/CosineDirSampler.h"
#include "renderer/lights/GonioSampler.h"
#include "renderer/lights/PowerCosSampler.h"

#include "LightTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace Tessra {
namespace {

using namespace LightTesting;

Dir const UP(0.f, 0.f, 1.f);

// The unit direction whose cosine with UP is c, in the x-z plane.
Dir atCosine(float const c) {
    // c has to lie in [-1, 1], or the root becomes NaN. For c = 0.5 the result is (0.866, 0, 0.5).
    return Dir(std::sqrt(1.f - c * c), 0.f, c);
}

TEST(EmissionProfilesTest, CosineProfileValues) {
    CosineDirSampler oneSided;
    CosineDirSampler twoSided;
    twoSided.twoSided = true;
    struct Case {
        float c;
        float oneSided;
        float twoSided;
    };
    // The one-sided density is c / pi, the two-sided one |c| / (2 pi). At c = -0.5 the first is 0
    // and the second is 0.5 * 0.5 / pi, the same as at +0.5.
    Case const cases[] = {{1.f, 1.f / 3.1415927f, 0.5f / 3.1415927f},
                          {0.5f, 0.5f / 3.1415927f, 0.25f / 3.1415927f},
                          {0.f, 0.f, 0.f},
                          {-0.5f, 0.f, 0.25f / 3.1415927f}};
    for (Case const& test : cases) {
        SCOPED_TRACE(test.c);
        // Negative cosines are reached by mirroring through the origin: -0.5 gives (-0.866, 0,
        // -0.5).
        Dir const d = test.c < 0.f ? -atCosine(-test.c) : atCosine(test.c);
        ProfileValue const one = oneSided.evaluate(0.f, UP, d);
        ProfileValue const two = twoSided.evaluate(0.f, UP, d);
        EXPECT_NEAR(one.density, test.oneSided, 1e-6f);
        EXPECT_NEAR(two.density, test.twoSided, 1e-6f);
        // The factor is a plain switch, exactly 0 or 1, and the falloff sits in the density. At c
        // = 0 it is 0 too, so a grazing direction counts as unlit.
        EXPECT_EQ(one.factor, test.oneSided > 0.f ? 1.f : 0.f);
        EXPECT_EQ(two.factor, test.twoSided > 0.f ? 1.f : 0.f);
    }
}

TEST(EmissionProfilesTest, PowerCosineProfileValues) {
    PowerCosSampler profile;
    // Exponent 1 gives the density (1 + 2) / (2 pi) * c^2, which at c = 0.5 is 0.4775 * 0.25 =
    // 0.119.
    profile.exponent = 1.f;
    ProfileValue const front = profile.evaluate(0.f, UP, atCosine(0.5f));
    EXPECT_FLOAT_EQ(front.factor, 1.f);
    EXPECT_NEAR(front.density, 3.f / 6.2831855f * 0.25f, 1e-6f);
    EXPECT_EQ(profile.evaluate(0.f, UP, -atCosine(0.5f)).density, 0.f);
    profile.twoSided = true;
    // Two sides share the same total, so each gets half the one-sided density, about 0.0597.
    for (Dir const& d : {atCosine(0.5f), -atCosine(0.5f)}) {
        ProfileValue const value = profile.evaluate(0.f, UP, d);
        EXPECT_FLOAT_EQ(value.factor, 1.f);
        EXPECT_NEAR(value.density, 0.5f * 3.f / 6.2831855f * 0.25f, 1e-6f);
    }
    // twoSided is still set here: in the surface plane the cosine is 0, and with it the density.
    EXPECT_EQ(profile.evaluate(0.f, UP, Dir(1.f, 0.f, 0.f)).density, 0.f);
}

// A drawn direction carries the density and factor that the evaluation gives it, and the draws
// are distributed as that density: for the density (e + 2)/(2 pi) c^(e + 1) (the cosine profile
// has e = 0) the mean of |c| is (e + 2)/(e + 3).
template <typename Profile>
void checkDraws(Profile const& profile, float const exponent, bool const twoSided, bool const flooredDensity) {
    // The fixed seed repeats the same pairs on each run, so the statistical limits below cannot
    // fail by chance from one run to the next.
    std::mt19937 engine(3);
    // The upper end is the largest float below 1, so that even a result rounded up to the bound
    // stays under 1.
    std::uniform_real_distribution<float> uniform(0.f, 0.99999994f);
    // A tilted normal makes every component of the sampler's frame matter; an axis would hide
    // swapped or missing terms.
    Dir const n = normalize(Dir(0.3f, -0.2f, 0.9f));
    double meanCosine = 0.0;
    int const count = 200000;
    int backs = 0;
    for (int i = 0; i < count; ++i) {
        Vector2 const w(uniform(engine), uniform(engine));
        ProfileDraw const drawn = profile.draw(0.f, n, w);
        ASSERT_NEAR(length(drawn.direction), 1.f, 1e-5f);
        float const c = dot(n, drawn.direction);
        if (c < 0.f) {
            ++backs;
        }
        ProfileValue const value = profile.evaluate(0.f, n, drawn.direction);
        // The power profile raises the density of a draw to at least 1e-6, which evaluate() need
        // not mirror. Very small densities are therefore left out of the comparison for it.
        if (!flooredDensity || value.density > 1e-5f) {
            ASSERT_NEAR(drawn.density, value.density, 2e-4f * value.density + 1e-6f);
            ASSERT_NEAR(drawn.factor, value.factor, 2e-4f * value.factor + 1e-6f);
        }
        meanCosine += std::fabs(c);
    }
    // The expected means are 2/3 for exponent 0, 5/6 for 3 and 42/43 for 40. With 200000 draws the
    // standard error at exponent 0 is about 0.0005, well inside the limit.
    EXPECT_NEAR(meanCosine / count, (exponent + 2.0) / (exponent + 3.0), 0.003);
    if (twoSided) {
        // Half the draws, 100000, should leave from the back. The limit of 2000 is about nine
        // standard deviations (224 each).
        EXPECT_NEAR(backs, count / 2, count / 100);
    } else {
        // This is no statistical limit: one direction below the surface, even through rounding,
        // fails the test.
        EXPECT_EQ(backs, 0);
    }
}

TEST(EmissionProfilesTest, DrawsMatchTheEvaluation) {
    for (bool const twoSided : {false, true}) {
        SCOPED_TRACE(twoSided);
        CosineDirSampler cosine;
        cosine.twoSided = twoSided;
        checkDraws(cosine, 0.f, twoSided, false);
        PowerCosSampler power;
        power.twoSided = twoSided;
        // Exponent 0 must reproduce the cosine distribution. Exponent 40 is a narrow lobe whose
        // density at c = 0.7 is already near 3e-6, which is where the floor on the density
        // matters.
        for (float const exponent : {0.f, 3.f, 40.f}) {
            power.exponent = exponent;
            checkDraws(power, exponent, twoSided, true);
        }
    }
}

TEST(EmissionProfilesTest, DrawFrameAndSides) {
    CosineDirSampler cosine;
    cosine.twoSided = true;
    // The front with xi = 0 leaves along the normal; pairs below 0.5 leave from the back.
    ProfileDraw const straight = cosine.draw(0.f, UP, Vector2(0.5f, 0.3f));
    EXPECT_EQ(straight.direction, UP);
    EXPECT_LT(dot(cosine.draw(0.f, UP, Vector2(0.2f, 0.3f)).direction, UP), 0.f);
    // The first number picks the side and is then stretched over the full range again: 0.7 becomes
    // 2 * 0.7 - 1 = 0.4.
    ProfileDraw const front = cosine.draw(0.f, UP, Vector2(0.7f, 0.f));
    // xi = 0.4: sin = sqrt(0.4) along T = (1, 0, 0) for the axis (0, 0, 1).
    EXPECT_NEAR(front.direction.x, std::sqrt(0.4f), 1e-6f);
    EXPECT_NEAR(front.direction.z, std::sqrt(0.6f), 1e-6f);
    // Half of cos / pi because of the two sides: 0.5 * 0.7746 / 3.1416 = 0.123.
    EXPECT_NEAR(front.density, 0.5f * std::sqrt(0.6f) / 3.1415927f, 1e-6f);
    // For the axis (1, 0, 0): B = (0, -1, 0) and T = (0, 0, 1).
    CosineDirSampler oneSided;
    // With one side there is no split, so 0.4 is used as xi directly. The second number 0.25 is a
    // quarter turn, which moves the direction off the axis along B alone.
    ProfileDraw const sideways = oneSided.draw(0.f, Dir(1.f, 0.f, 0.f), Vector2(0.4f, 0.25f));
    EXPECT_NEAR(sideways.direction.y, -std::sqrt(0.4f), 1e-6f);
    EXPECT_NEAR(sideways.direction.z, 0.f, 1e-6f);
    // A draw almost in the surface plane has its density raised to 1e-6.
    PowerCosSampler power;
    // The density is 12 / (2 pi) * c^11 here and drops under 1e-6 for cosines below about 0.27.
    power.exponent = 10.f;
    EXPECT_EQ(power.draw(0.f, UP, Vector2(0.99999994f, 0.5f)).density, 1e-6f);
}

TEST(EmissionProfilesTest, ConstantTableIsOneRegionWithUnitFactor) {
    FunctionDistribution const constant([](Dir const&) { return 2.5f; }, Pixel(16, 8));
    GonioSampler const profile(constant, AnimatedType<Matrix33>(Matrix33::IDENTITY), false);
    ASSERT_EQ(profile.importance.regionCount(), 1);
    EXPECT_FLOAT_EQ(profile.importance.getRegion(0).value, 2.5f);
    // For a constant table the reciprocal is that of the value itself, without the 4 pi of the
    // sphere, so that value times invIntegral is 1 and the density is 1 / (4 pi).
    EXPECT_FLOAT_EQ(profile.invIntegral, 1.f / 2.5f);
    for (Dir const& d : {UP, -UP, normalize(Dir(1.f, -2.f, 0.3f))}) {
        ProfileValue const value = profile.evaluate(0.f, UP, d);
        EXPECT_FLOAT_EQ(value.factor, 1.f);
        EXPECT_FLOAT_EQ(value.density, 1.f / 12.566371f);
    }
    EXPECT_NEAR(profile.peakQuotient, 0.2f * 12.566371f, 1e-5f);
}

TEST(EmissionProfilesTest, ZeroTableEmitsNothing) {
    FunctionDistribution const dark([](Dir const&) { return 0.f; }, Pixel(8, 8), UP);
    for (bool const twoSided : {false, true}) {
        GonioSampler const profile(dark, AnimatedType<Matrix33>(Matrix33::IDENTITY), twoSided);
        EXPECT_EQ(profile.importance.regionCount(), 1);
        // The reciprocal of a zero total is set to 0 instead of infinity; otherwise 0 * infinity
        // would put NaN into each factor and density.
        EXPECT_EQ(profile.invIntegral, 0.f);
        ProfileValue const value = profile.evaluate(0.f, UP, UP);
        EXPECT_EQ(value.factor, 0.f);
        EXPECT_EQ(value.density, 0.f);
        ProfileDraw const drawn = profile.draw(0.f, UP, Vector2(0.3f, 0.6f));
        EXPECT_EQ(drawn.factor, 0.f);
        EXPECT_EQ(drawn.density, 0.f);
        EXPECT_FALSE(std::isnan(profile.peakQuotient));
    }
}

TEST(EmissionProfilesTest, TableResolutionIsBounded) {
    FunctionDistribution const wide([](Dir const&) { return 1.f; }, Pixel(100000, 2));
    GonioSampler const profile(wide, AnimatedType<Matrix33>(Matrix33::IDENTITY), false);
    // Each axis is limited on its own: the width is cut while the height of 2 stays, so the aspect
    // ratio is not kept.
    EXPECT_EQ(profile.table.width(), GonioSampler::MAX_RESOLUTION);
    EXPECT_EQ(profile.table.height(), 2);
    FunctionDistribution const empty([](Dir const&) { return 1.f; }, Pixel(0, -5));
    GonioSampler const tiny(empty, AnimatedType<Matrix33>(Matrix33::IDENTITY), false);
    // Zero and negative sizes are raised to 1, which leaves a single cell for every lookup to
    // read.
    EXPECT_EQ(tiny.table.size(), Pixel(1, 1));
    EXPECT_FLOAT_EQ(tiny.evaluate(0.f, UP, UP).factor, 1.f);
}

TEST(EmissionProfilesTest, LookupWrapsAroundTheAzimuthSeam) {
    // Four columns of values 1, 2, 3, 4 (azimuth increasing), equal over the rows.
    FunctionDistribution const columns(
        [](Dir const& d) {
            // atan2 returns angles from -pi to pi, so negative ones are moved up by a full turn.
            // An angle of -pi/2 becomes 3 pi/2 and falls in the column of value 4.
            float phi = std::atan2(d.y, d.x);
            if (phi < 0.f) {
                phi += 6.2831855f;
            }
            return 1.f + std::floor(phi / 6.2831855f * 4.f);
        },
        Pixel(4, 4));
    GonioSampler const profile(columns, AnimatedType<Matrix33>(Matrix33::IDENTITY), true);
    // u just above 0: x = 4u - 0.5 lies in (-0.5, 0): between the last column (4) and the first (1).
    float const phi = 0.01f * 6.2831855f;
    float const w = profile.lookup(Dir(std::cos(phi), std::sin(phi), 0.f));
    float const fx = 4.f * 0.01f - 0.5f + 1.f;
    // fx is 0.04 - 0.5 + 1 = 0.54, so the blend is 0.46 * 4 + 0.54 * 1 = 2.38. Clamping at the
    // edge instead of wrapping would give 1.
    EXPECT_NEAR(w, (1.f - fx) * 4.f + fx * 1.f, 1e-4f);
    // Directions off the unit sphere or not numbers stay on the table.
    EXPECT_TRUE(std::isfinite(profile.lookup(Dir(0.f, 0.f, 1.5f))));
    EXPECT_TRUE(std::isfinite(profile.lookup(Dir(0.f, 0.f, -3.f))));
    EXPECT_TRUE(std::isfinite(profile.lookup(Dir(NAN, NAN, NAN))));
}

TEST(EmissionProfilesTest, CullingNormalDecidesTheBackSide) {
    FunctionDistribution const everywhere([](Dir const&) { return 1.f; }, Pixel(8, 8));
    FunctionDistribution const culled([](Dir const&) { return 1.f; }, Pixel(8, 8), UP);
    AnimatedType<Matrix33> const frame(Matrix33::IDENTITY);
    Dir const behind = -atCosine(0.6f);
    // Without a culling normal the table covers the whole sphere, and the back emits although
    // twoSided is false.
    EXPECT_GT(GonioSampler(everywhere, frame, false).evaluate(0.f, UP, behind).density, 0.f);
    EXPECT_EQ(GonioSampler(culled, frame, false).evaluate(0.f, UP, behind).density, 0.f);
    EXPECT_GT(GonioSampler(culled, frame, true).evaluate(0.f, UP, behind).density, 0.f);
    // A draw behind a culled profile keeps its direction but carries nothing.
    GonioSampler const profile(culled, frame, false);
    // The second number moves a draw from pole to pole over the constant table, and 0.9 lands
    // below the equator. A caller has to expect such draws with density 0 and must not divide by
    // it.
    ProfileDraw const drawn = profile.draw(0.f, UP, Vector2(0.5f, 0.9f));
    EXPECT_LT(drawn.direction.z, 0.f);
    EXPECT_EQ(drawn.factor, 0.f);
    EXPECT_EQ(drawn.density, 0.f);
}

TEST(EmissionProfilesTest, GoniometricDrawsFollowTheFrame) {
    // The frame turns the profile's +z to world +x.
    Matrix33 const turn(Float4(0.f, 0.f, 1.f, 0.f), Float4(0.f, 1.f, 0.f, 0.f), Float4(-1.f, 0.f, 0.f, 0.f));
    // The distribution is destroyed when the lambda returns, so the checks below also show that
    // the profile keeps its own copy of what it needs.
    GonioSampler const profile = [&] {
        FunctionDistribution const spot([](Dir const& d) { return d.z > 0.f ? 0.2f + 3.f * d.z * d.z * d.z : 0.f; },
                                        Pixel(72, 90), UP);
        return GonioSampler(spot, AnimatedType<Matrix33>(turn), false);
    }();
    Dir const n(1.f, 0.f, 0.f);
    // World +x is taken back through the frame to the profile's +z before the table is read, hence
    // the lookup of UP.
    EXPECT_FLOAT_EQ(profile.evaluate(0.f, n, n).factor, profile.lookup(UP) * profile.invIntegral);
    std::mt19937 engine(5);
    std::uniform_real_distribution<float> uniform(0.f, 0.99999994f);
    double meanX = 0.0;
    double integral = 0.0;
    for (int i = 0; i < 20000; ++i) {
        ProfileDraw const drawn = profile.draw(0.f, n, Vector2(uniform(engine), uniform(engine)));
        ASSERT_GE(drawn.direction.x, -1e-6f);
        ASSERT_NEAR(drawn.density, drawn.factor / 12.566371f, 1e-6f);
        meanX += drawn.direction.x;
        // The factors are normalised: their integral over the sphere is 4 pi, up to the difference
        // between the interpolated lookup (its rows read without a half-cell shift) and the cells.
        integral += profile.evaluate(0.f, n, drawn.direction).factor / drawn.density;
    }
    // If lookup and cells agreed fully, each term would be exactly 4 pi. The limit of 0.6 allows
    // just under 5 percent.
    EXPECT_NEAR(integral / 20000, 12.566371, 0.6);
    // The exact mean for this spot is 0.7 / 0.95 = 0.74, while a uniform hemisphere gives 0.5, so
    // 0.6 tells the two apart.
    EXPECT_GT(meanX / 20000, 0.6);
}

} // namespace
} // namespace Tessra
