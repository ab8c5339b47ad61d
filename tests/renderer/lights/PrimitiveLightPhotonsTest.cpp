/*
 * Checks the photons a primitive light emits and the densities it reports for them. emitPhoton
 * turns one random pair into a point on the emitter and a second into a direction, and fills in
 * radiance, normal, a density per area (lightPdf) and a density per solid angle (emitPdf).
 * photonStats works out radiance and both densities again from a ray and a normal, so the two must
 * agree wherever a photon was really emitted. Expected values come from the areas of the shapes
 * and the closed form of each profile.
 */
#include "renderer/lights/PrimitiveLightUniform.h"

#include "LightTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace Tessra {
namespace {

using namespace LightTesting;

// A triangle of area 2 facing +z.
WorldTriangle const FLOOR = flatTriangle(Pos(-1.f, -1.f, 0.f), Pos(1.f, -1.f, 0.f), Pos(0.f, 1.f, 0.f));
WideRGB const EMISSION(3.f, 2.f, 1.f);

template <typename P, typename S>
std::unique_ptr<PrimitiveLightUniform<P, S>> makeLight(P const& primitive, S const& profile) {
    return std::make_unique<PrimitiveLightUniform<P, S>>(&primitive, profile, EMISSION, AnimatedType<Pos>(), false);
}

CosineDirSampler diffuse(bool const twoSided) {
    CosineDirSampler profile;
    profile.twoSided = twoSided;
    return profile;
}

// The starting power that a particle tracer gives a photon.
WideRGB startingPower(EmittedPhoton const& photon) {
    // The absolute value is needed because a photon from the back of a two-sided light keeps the
    // front normal, which makes the dot product negative.
    float const cosine = std::fabs(dot(photon.normal, photon.direction));
    return photon.radiance * (cosine / (photon.lightPdf * photon.emitPdf));
}

// Directions are drawn with density cos / pi, so the cosine cancels and the photons share one
// power: L * cos / (0.5 * cos / pi) = 2 pi L, which is 18.85 in red and 12.57 in green.
TEST(PrimitiveLightPhotonsTest, OneSidedDiffuseTriangleEmitsRadianceTimesAreaTimesPi) {
    auto const light = makeLight(transformed(FLOOR), diffuse(false));
    std::mt19937 engine(11);
    std::uniform_real_distribution<float> uniform(0.f, 0.99999994f);
    double sum = 0.0;
    int const count = 100000;
    for (int i = 0; i < count; ++i) {
        EmittedPhoton photon;
        // The order in which the arguments draw from the engine is unspecified, so a pair may come
        // out swapped between builds; the checks hold for either order.
        light->emitPhoton(0.3f, Vector2(uniform(engine), uniform(engine)), Vector2(uniform(engine), uniform(engine)),
                          photon);
        ASSERT_FLOAT_EQ(photon.lightPdf, 0.5f);
        ASSERT_GT(dot(photon.direction, Dir(0.f, 0.f, 1.f)), 0.f);
        ASSERT_EQ(photon.normal, Dir(0.f, 0.f, 1.f));
        ASSERT_EQ(photon.position.z, 0.f);
        WideRGB const power = startingPower(photon);
        ASSERT_NEAR(power.r, 3.f * 2.f * 3.1415927f, 1e-3f);
        sum += power.g;
    }
    EXPECT_NEAR(sum / count, 2.0 * 2.0 * 3.1415927, 1e-3);
}

// The first number of the direction pair is split at one half and stretched back to the full
// range: 0.2 gives the back with 0.2 * 2 = 0.4, and 0.7 gives the front with 0.7 * 2 - 1 = 0.4.
TEST(PrimitiveLightPhotonsTest, TwoSidedDiffuseChoosesTheSideByTheFirstNumber) {
    auto const light = makeLight(transformed(FLOOR), diffuse(true));
    EmittedPhoton back;
    light->emitPhoton(0.f, Vector2(0.3f, 0.3f), Vector2(0.2f, 0.1f), back);
    EmittedPhoton front;
    light->emitPhoton(0.f, Vector2(0.3f, 0.3f), Vector2(0.7f, 0.1f), front);
    EXPECT_LT(back.direction.z, 0.f);
    EXPECT_GT(front.direction.z, 0.f);
    // xi = 0.4 on both sides: cos theta = sqrt(0.6), half the one-sided density.
    EXPECT_NEAR(-back.direction.z, std::sqrt(0.6f), 1e-6f);
    EXPECT_NEAR(front.direction.z, std::sqrt(0.6f), 1e-6f);
    EXPECT_NEAR(front.emitPdf, 0.5f * std::sqrt(0.6f) / 3.1415927f, 1e-6f);
    EXPECT_EQ(back.normal, Dir(0.f, 0.f, 1.f));
    EXPECT_EQ(front.normal, Dir(0.f, 0.f, 1.f));
    EXPECT_EQ(back.radiance, EMISSION);
}

// The first number just below 1 sends the direction to the rim of the lobe, where the density
// falls under 1e-6. emitPhoton then stores 1e-6, which bounds a later division, while photonStats
// returns the smaller raw density. The two therefore differ out there, and code that combines them
// must expect it.
TEST(PrimitiveLightPhotonsTest, PowerCosineDensityIsFlooredOnlyWhenEmitting) {
    PowerCosSampler profile;
    profile.exponent = 10.f;
    auto const light = makeLight(transformed(FLOOR), profile);
    EmittedPhoton photon;
    light->emitPhoton(0.f, Vector2(0.5f, 0.5f), Vector2(0.99999994f, 0.25f), photon);
    EXPECT_EQ(photon.emitPdf, 1e-6f);
    float lightPdf = 0.f;
    float emitPdf = 0.f;
    WideRGB const radiance = light->photonStats(0.f, Ray(photon.position, photon.direction), photon.normal, lightPdf,
                                                emitPdf);
    EXPECT_LT(emitPdf, 1e-6f);
    EXPECT_GT(emitPdf, 0.f);
    EXPECT_FLOAT_EQ(lightPdf, 0.5f);
    EXPECT_NEAR(radiance.r, photon.radiance.r, 1e-3f * photon.radiance.r + 1e-12f);
}

// Each photon is fed back as a ray at the same time. The time varies per photon so that the moving
// triangle is tested with changing area, not just at its snapshots.
TEST(PrimitiveLightPhotonsTest, PhotonStatsMatchEmittedPhotons) {
    auto const check = [](Abstract::Light const& light) {
        std::mt19937 engine(13);
        std::uniform_real_distribution<float> uniform(0.f, 0.99999994f);
        for (int i = 0; i < 2000; ++i) {
            EmittedPhoton photon;
            float const time = uniform(engine);
            light.emitPhoton(time, Vector2(uniform(engine), uniform(engine)), Vector2(uniform(engine), uniform(engine)),
                             photon);
            // A zero density marks a photon that carries nothing. Writing the test as a negated
            // comparison skips NaN as well.
            if (!(photon.emitPdf > 0.f)) {
                continue;
            }
            float lightPdf = 0.f;
            float emitPdf = 0.f;
            WideRGB const radiance =
                light.photonStats(time, Ray(photon.position, photon.direction), photon.normal, lightPdf, emitPdf);
            ASSERT_FLOAT_EQ(lightPdf, photon.lightPdf);
            ASSERT_NEAR(emitPdf, photon.emitPdf, 1e-4f * photon.emitPdf);
            ASSERT_NEAR(radiance.b, photon.radiance.b, 1e-4f * photon.radiance.b);
        }
    };
    PowerCosSampler power;
    power.exponent = 2.5f;
    power.twoSided = true;
    check(*makeLight(transformed(FLOOR), diffuse(false)));
    check(*makeLight(transformed(FLOOR), power));
    check(*makeLight(staticSphere(Pos(1.f, 0.f, 0.f), 2.f), diffuse(true)));
    WorldTriangle larger = FLOOR;
    for (Pos& corner : larger.corner) {
        corner = Pos(corner.x * 2.f, corner.y * 2.f, 1.f);
    }
    check(*makeLight(animated({FLOOR, larger}), power));
}

TEST(PrimitiveLightPhotonsTest, SphereAndMovingTriangleDensities) {
    auto const sphere = makeLight(staticSphere(Pos(1.f, 0.f, 0.f), 2.f), diffuse(false));
    EmittedPhoton photon;
    sphere->emitPhoton(0.f, Vector2(0.3f, 0.8f), Vector2(0.4f, 0.4f), photon);
    // One over the surface area: 1 / (4 pi * 2^2) = 1 / 50.265 = 0.019894.
    EXPECT_NEAR(photon.lightPdf, 0.019894f, 1e-6f);
    Dir const outward = (photon.position - Pos(1.f, 0.f, 0.f)) / 2.f;
    EXPECT_NEAR(photon.normal.x, outward.x, 1e-6f);
    EXPECT_NEAR(photon.normal.z, outward.z, 1e-6f);
    EXPECT_GT(dot(photon.direction, photon.normal), 0.f);

    // The area of a moving triangle is its own sample interpolated, not the area of the
    // interpolated edges: 2 and 8 blend to 5 at the middle, where the edges span an area of 4.5.
    WorldTriangle larger = FLOOR;
    for (Pos& corner : larger.corner) {
        corner = Pos(corner.x * 2.f, corner.y * 2.f, 1.f);
    }
    auto const moving = makeLight(animated({FLOOR, larger}), diffuse(false));
    moving->emitPhoton(0.5f, Vector2(0.3f, 0.8f), Vector2(0.4f, 0.4f), photon);
    EXPECT_FLOAT_EQ(photon.lightPdf, 1.f / 5.f);
    EXPECT_FLOAT_EQ(photon.position.z, 0.5f);
}

// The profile is constant, so the culling plane and the two-sided flag decide the outcome. Culled
// and one-sided blocks the downward photon, two-sided lets it through despite the plane, and a
// profile without a plane never blocks it.
TEST(PrimitiveLightPhotonsTest, GoniometricCulling) {
    FunctionDistribution const everywhere([](Dir const&) { return 1.f; }, Pixel(8, 8));
    FunctionDistribution const culled([](Dir const&) { return 1.f; }, Pixel(8, 8), Dir(0.f, 0.f, 1.f));
    AnimatedType<Matrix33> const identity(Matrix33::IDENTITY);
    // The second pair (0.5, 0.9) draws a direction below the surface.
    auto const emit = [](Abstract::Light const& light) {
        EmittedPhoton photon;
        light.emitPhoton(0.f, Vector2(0.2f, 0.2f), Vector2(0.5f, 0.9f), photon);
        EXPECT_LT(photon.direction.z, 0.f);
        EXPECT_FLOAT_EQ(photon.lightPdf, 0.5f);
        return photon;
    };
    EmittedPhoton const blocked = emit(*makeLight(transformed(FLOOR), GonioSampler(culled, identity, false)));
    // A blocked photon still has its position, direction and lightPdf, but radiance and emitPdf
    // are zero. Code that divides by emitPdf has to test it first, or it computes 0 / 0.
    EXPECT_EQ(blocked.radiance, WideRGB());
    EXPECT_EQ(blocked.emitPdf, 0.f);
    EmittedPhoton const twoSided = emit(*makeLight(transformed(FLOOR), GonioSampler(culled, identity, true)));
    EXPECT_FLOAT_EQ(twoSided.radiance.r, EMISSION.r);
    EXPECT_FLOAT_EQ(twoSided.emitPdf, 1.f / 12.566371f);
    EmittedPhoton const open = emit(*makeLight(transformed(FLOOR), GonioSampler(everywhere, identity, false)));
    EXPECT_FLOAT_EQ(open.radiance.r, EMISSION.r);

    auto const light = makeLight(transformed(FLOOR), GonioSampler(culled, identity, false));
    // Both start at 1, so the zero found in emitPdf below must have been written by the call.
    float lightPdf = 1.f;
    float emitPdf = 1.f;
    EXPECT_EQ(light->photonStats(0.f, Ray(Pos(), Dir(0.f, 0.6f, -0.8f)), Dir(0.f, 0.f, 1.f), lightPdf, emitPdf),
              WideRGB());
    EXPECT_EQ(emitPdf, 0.f);
}

// Points are uniform over the area, so the densities depend on direction, normal and time but not
// on where the ray starts. An origin far off the triangle, such as (50, -3, 7), is accepted
// without complaint.
TEST(PrimitiveLightPhotonsTest, UniformPhotonStatsIgnoreTheOrigin) {
    auto const light = makeLight(transformed(FLOOR), diffuse(false));
    Dir const direction = normalize(Dir(0.2f, 0.1f, 1.f));
    float lightPdfA = 0.f;
    float emitPdfA = 0.f;
    float lightPdfB = 0.f;
    float emitPdfB = 0.f;
    WideRGB const a = light->photonStats(0.f, Ray(Pos(0.f, 0.f, 0.f), direction), Dir(0.f, 0.f, 1.f), lightPdfA,
                                         emitPdfA);
    WideRGB const b = light->photonStats(0.f, Ray(Pos(50.f, -3.f, 7.f), direction), Dir(0.f, 0.f, 1.f), lightPdfB,
                                         emitPdfB);
    EXPECT_EQ(a, b);
    EXPECT_EQ(emitPdfA, emitPdfB);
    EXPECT_EQ(lightPdfA, lightPdfB);
    float lightPdf = 0.f;
    float emitPdf = 1.f;
    EXPECT_EQ(light->photonStats(0.f, Ray(Pos(), -direction), Dir(0.f, 0.f, 1.f), lightPdf, emitPdf), WideRGB());
    EXPECT_EQ(emitPdf, 0.f);
}

} // namespace
} // namespace Tessra
