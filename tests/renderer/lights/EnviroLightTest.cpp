/*
 * Tests the environment light with its uniform, fast, precise and compensated samplers, mostly on
 * a background that is bright above the horizon and dim below. A test fills a session with
 * settings and a background first and then builds the light from session.parts(), so the session
 * is declared before the light and outlives it. The light is then queried through drawn samples,
 * escaped rays and photons, and the answers must agree with each other and with integrals known in
 * closed form. Further tests add portal triangles, which turn the sampling density into a mixture
 * of a portal part and an environment part.
 */
#include "renderer/lights/EnviroLights.h"

#include "EnviroFixtures.h"
#include "LightSampling.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// GoogleTest takes ownership of these objects, sets them up in the order of registration and tears
// them down in reverse. The library is therefore up before the registry and the scheduler, and
// goes down last.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

constexpr float PI = 3.14159265f;

// Brings an expected colour into the space the light reports in. The maximum with 0 removes
// negative components that the conversion may leave.
WideRGB wide(Rgb const& color) {
    return WideRGB::fromFloat4(max(ColorOrMap::toWide(color.toFloat4()), Float4(0.f)));
}

float luminance(WideRGB const& c) {
    return EnviroMath::luminance(c);
}

Dir unit(Dir const& d) {
    return d / length(d);
}

// A session whose background is the halves map at resolution 100 (a 141 x 70 bitmap, whose rows
// split exactly at the horizon).
struct HalvesSession : EnviroSession {
    // The solver number only goes into the settings here; each test still names the sampler type
    // itself as the light's template argument.
    explicit HalvesSession(int const solver = 0) {
        setBackground(halvesMap());
        setInt(SettingId::LightsEnvResolution, 100);
        setInt(SettingId::LightsEnviroSolver, solver);
    }
};

// Queries every sampled direction three ways: as the drawn sample, as a ray that escapes to the
// environment and as a photon arriving from there. Colour and density have to match, since
// weighting light samples against escaped rays is only correct when both report the same density
// for a direction.
template <typename Light>
void expectSamplesAgreeWithEscapedRays(Light& light, bool const onlyUpper) {
    Pos const x(0.25f, -0.5f, 0.125f);
    TakenSamples const batch(light, receiverAt(x), gridRandoms(40));
    // gridRandoms(40) yields 40 * 40 pairs, and this receiver drops none of them.
    ASSERT_EQ(batch.count, 1600);
    WideRGB const upper = wide(Rgb(UPPER));
    WideRGB const lower = wide(Rgb(LOWER));
    int upperCount = 0;
    for (int i = 0; i < batch.count; ++i) {
        Dir const toTarget = batch.positions[i] - x;
        // The target lies 2R away in the lookup direction.
        EXPECT_NEAR(length(toTarget), 2.f * light.sphereRadius, 1e-4f);
        Dir const lookup = unit(toTarget);
        // Next to the horizon, rounding may put a direction in either half, so it is not compared.
        // It is also missing from upperCount, which means that the onlyUpper check below tolerates
        // no sample this close to the horizon.
        if (std::fabs(lookup.z) < 1e-4f) {
            continue;
        }
        upperCount += lookup.z > 0.f;
        ColorPdf const& s = batch.samples[i];
        WideRGB const& expected = lookup.z > 0.f ? upper : lower;
        // A region's colour is the mean of its pixels, summed in single precision.
        EXPECT_NEAR(s.color.r, expected.r, 1e-4f * expected.r) << i;
        EXPECT_NEAR(s.color.b, expected.b, 1e-4f * expected.b) << i;

        // The ray that escapes in the sample's lookup direction sees the same radiance and density.
        ColorPdf const hit = light.emittedFromEnviro(0.5f, Ray(x, -lookup), 0.f);
        // Rays are given in the direction the light travels, from the environment to the point,
        // hence the minus sign on the lookup direction.
        EXPECT_NEAR(hit.color.r, s.color.r, 1e-4f * s.color.r) << i;
        EXPECT_NEAR(hit.color.g, s.color.g, 1e-4f * s.color.g) << i;
        EXPECT_NEAR(hit.pdf, s.pdf, 1e-4f * s.pdf) << i;
        float lightPdf = 0.f;
        float emitPdf = 0.f;
        WideRGB const stats = light.photonStats(0.5f, Ray(x, -lookup), Dir(), lightPdf, emitPdf);
        EXPECT_NEAR(lightPdf, s.pdf, 1e-4f * s.pdf) << i;
        // The fourth component of the returned radiance carries the light density along.
        EXPECT_FLOAT_EQ(stats.w, lightPdf);
        // Photons start evenly spread over a disc of the sphere's radius R, whose density per area
        // is 1 / (pi R^2).
        EXPECT_FLOAT_EQ(emitPdf, 1.f / (PI * light.sphereRadius * light.sphereRadius));
    }
    if (onlyUpper) {
        EXPECT_EQ(upperCount, batch.count);
    } else {
        // Drawn in proportion to luminance, 2 : 0.25 between the halves, up to one of the 40 strata.
        EXPECT_NEAR(float(upperCount) / float(batch.count), UPPER / (UPPER + LOWER), 0.026f);
    }
}

TEST(EnviroLightTest, SampledAndEscapedDirectionsSeeTheSameEnvironment) {
    {
        HalvesSession session(0);
        EnviroLight<FastSampler> light(session.parts());
        expectSamplesAgreeWithEscapedRays(light, false);
    }
    {
        HalvesSession session(1);
        EnviroLight<PreciseSampler> light(session.parts());
        expectSamplesAgreeWithEscapedRays(light, false);
    }
    {
        // With "lights.samplesMult" 1 the dim half falls below the offset and is never drawn.
        HalvesSession session(2);
        session.setFloat(SettingId::LightsSamplesMult, 1.f);
        EnviroLight<FastCompensatedSampler> light(session.parts());
        expectSamplesAgreeWithEscapedRays(light, true);
    }
}

TEST(EnviroLightTest, ConstantBackgroundIsUniform) {
    EnviroSession session;
    // A plain colour without a map, the case the uniform sampler serves.
    session.scene.setBackground(ColorOrMap(Rgb(0.5f, 1.f, 1.5f)));
    EnviroLight<UniformSampler> light(session.parts());
    WideRGB const expected = wide(Rgb(0.5f, 1.f, 1.5f));
    float const l = luminance(expected);

    TakenSamples const batch(light, receiverAt(Pos()), gridRandoms(16));
    ASSERT_EQ(batch.count, 256);
    for (int i = 0; i < batch.count; ++i) {
        // The uniform density over the sphere, 1 / (4 pi).
        EXPECT_NEAR(batch.samples[i].pdf, 0.07957747f, 1e-6f);
        EXPECT_FLOAT_EQ(batch.samples[i].color.g, expected.g);
        EXPECT_EQ(batch.flags[i], LIGHT_AT_INFINITY);
    }
    EXPECT_NEAR(light.getPointFlux(), 4.f * PI * l, 1e-5f);
    // The flux into the scene is the point flux times the cross section pi R^2 of the bounding
    // sphere, with R = 1 for an empty scene.
    EXPECT_NEAR(light.getSceneFlux(), PI * 4.f * PI * l, 1e-4f);
    // A hemisphere of constant radiance L, weighted by the cosine, integrates to pi L.
    EXPECT_NEAR(light.radianceEstimate(0.5f, Pos(), Dir()), PI * l, 1e-5f);
    EXPECT_NEAR(light.radianceBound(0.5f, Pos(), Dir(0.f, 0.f, 1.f), FrontSide), PI * l, 1e-5f);
    EXPECT_NEAR(light.radianceBound(0.5f, Pos(), Dir(0.f, 0.f, 1.f), BothSides), PI * l, 1e-5f);
    // Without a receiver side there is no cosine either, so the bound is the integral over the
    // full sphere, and the normal may be the zero vector.
    EXPECT_NEAR(light.radianceBound(0.5f, Pos(), Dir(), AllDirections), 4.f * PI * l, 1e-5f);
    // The uniform sampler has no bitmap, which shows as width 0.
    EXPECT_EQ(light.bitmapSize().x, 0);

    ColorPdf const hit = light.emittedFromEnviro(0.5f, Ray(Pos(), Dir(0.f, 1.f, 0.f)), 3.f);
    // The portal density of 3 passed above has no effect, because this light has no portals.
    EXPECT_NEAR(hit.pdf, 0.07957747f, 1e-6f);
    EXPECT_FLOAT_EQ(hit.color.b, expected.b);
}

TEST(EnviroLightTest, UniformDirectionsFollowTheSquareMap) {
    UniformSampler sampler;
    // The uniform sampler draws without looking the environment up.
    Scene const scene;
    EnviroRadiance const none(scene, ShadingParts{});
    // The first number runs from the +z pole at 0 to the -z pole at 1, and the second is the
    // azimuth in turns. At 0.25, a quarter turn, x is therefore 0.
    EXPECT_FLOAT_EQ(sampler.draw(Vector2(0.f, 0.3f), none, 0.5f).direction.z, 1.f);
    EXPECT_NEAR(sampler.draw(Vector2(0.99999994f, 0.3f), none, 0.5f).direction.z, -1.f, 1e-6f);
    EXPECT_NEAR(sampler.draw(Vector2(0.4f, 0.25f), none, 0.5f).direction.x, 0.f, 1e-6f);
}

TEST(EnviroLightTest, BitmapSizeFollowsTheResolution) {
    struct Case {
        int resolution;
        int width;
        int height;
    };
    // The sizes fit a width of 1.41 r and a height of r / 1.41, both cut to whole pixels, so the
    // area stays near r squared. For 1000 this is 1410 by 709.2, so 709 rows; for 1 the height
    // 0.709 is cut to no rows at all.
    for (Case const c : {Case{1000, 1410, 709}, Case{100, 141, 70}, Case{1, 1, 0}, Case{100000, 141000, 70921}}) {
        Pixel const size = enviroBitmapSize(c.resolution);
        EXPECT_EQ(size.x, c.width) << c.resolution;
        EXPECT_EQ(size.y, c.height) << c.resolution;
    }
    EnviroSession session;
    session.setBackground(halvesMap());
    // No resolution is set in this session, and the size comes out as it does for 1000.
    EnviroLight<FastSampler> light(session.parts());
    EXPECT_EQ(light.bitmapSize().x, 1410);
    EXPECT_EQ(light.bitmapSize().y, 709);
    // 354 of the 709 rows look up, the middle one looks along the horizon and sees the lower half;
    // the regions' means are summed in single precision.
    float const mean = luminance(wide(Rgb((354.f * UPPER + 355.f * LOWER) / 709.f)));
    EXPECT_NEAR(light.meanLuminance(), mean, 5e-3f * mean);
}

TEST(EnviroLightTest, UnsupportedOperationsStop) {
    EnviroSession session;
    EnviroLight<UniformSampler> uniform(session.parts());
    // rfind with position 0 can match only at the start, so this tests that the message begins
    // with the prefix.
    EXPECT_EQ(messageOf([&] { uniform.getCentroid(); }).rfind("STOP@", 0), 0u);
    EXPECT_EQ(messageOf([&] { uniform.emittedTo(0.5f, Pos(), Dir(), Pos()); }).rfind("STOP@", 0), 0u);
    HalvesSession halves;
    EnviroLight<PreciseSampler> precise(halves.parts());
    EXPECT_EQ(messageOf([&] { precise.getCentroid(); }).rfind("STOP@", 0), 0u);
}

TEST(EnviroLightTest, BoxesAndInterfaceAnswers) {
    HalvesSession session;
    EnviroLight<FastSampler> light(session.parts());
    // The times include one before 0, since an environment's bounds must not depend on the time.
    for (float const time : {-1.f, 0.f, 0.7f}) {
        BoundingBox<Pos> const box = light.getBoundingBox(time, Abstract::Light::Emission);
        EXPECT_TRUE(std::isinf(box.minimum.x) && box.minimum.x < 0.f);
        EXPECT_TRUE(std::isinf(box.maximum.z) && box.maximum.z > 0.f);
        BoundingBox<Pos> const normals = light.getNormalBoundingBox(time, Abstract::Light::Surface);
        // The bound is 1 / sqrt(3), the component of a normalised diagonal, so a cube with these
        // limits has its corners on the unit sphere.
        EXPECT_FLOAT_EQ(normals.minimum.y, -0.57735026f);
        EXPECT_FLOAT_EQ(normals.maximum.x, 0.57735026f);
        Pos point;
        Dir normal;
        // An environment shines from all around, so there is no plane behind which it could be
        // skipped.
        EXPECT_FALSE(light.getCullingPlane(time, point, normal));
    }
    EXPECT_TRUE(light.isEnvironment());
    EXPECT_FALSE(light.isSun);
    EXPECT_EQ(light.sampleFlags, LIGHT_AT_INFINITY);
    // An empty scene gets the unit sphere at the origin.
    EXPECT_FLOAT_EQ(light.sphereRadius, 1.f);
    EXPECT_NEAR(light.getSceneFlux(), PI * light.getPointFlux(), 1e-4f);
    // A request for zero samples is valid and yields none.
    EXPECT_EQ(light.getSamples(receiverAt(Pos()), 0), 0);
}

TEST(EnviroLightTest, FrontSideReceiversKeepOnlyLightFromAbove) {
    HalvesSession session;
    EnviroLight<FastSampler> light(session.parts());
    Dir const up(0.f, 0.f, 1.f);
    TakenSamples const front(light, receiverAt(Pos(), up, FrontSide), gridRandoms(20));
    EXPECT_GT(front.count, 0);
    // Samples from below the receiver's plane are dropped instead of being returned with zero
    // weight, so a caller has to use the returned count. About 2 / 2.25 of the 400, some 355,
    // remain.
    EXPECT_LT(front.count, 400);
    for (int i = 0; i < front.count; ++i) {
        // The receiver sits at the origin, so the height of a target has the sign of its
        // direction.
        EXPECT_GE(front.positions[i].z, -1e-5f) << i;
    }
    EXPECT_EQ(TakenSamples(light, receiverAt(Pos(), up, BothSides), gridRandoms(20)).count, 400);

    // Light that only comes from below never reaches an upward FrontSide receiver.
    EnviroSession below;
    below.setInt(SettingId::LightsEnvResolution, 100);
    below.setBackground(directionMap([](Dir const& d) { return Rgb(d.z < 0.f ? 1.f : 0.f); }));
    EnviroLight<FastSampler> lowLight(below.parts());
    EXPECT_EQ(TakenSamples(lowLight, receiverAt(Pos(), up, FrontSide), gridRandoms(20)).count, 0);
    // The same light is fully sampled once the receiver accepts all directions, which shows that
    // the zero above comes from the receiver's side and not from a dark environment.
    EXPECT_EQ(TakenSamples(lowLight, receiverAt(Pos(), up, AllDirections), gridRandoms(20)).count, 400);
}

TEST(EnviroLightTest, MapSamplersIntegrateTheEnvironment) {
    // L = 1 + z^2 over the sphere integrates to 16 pi / 3.
    auto const smooth = directionMap([](Dir const& d) { return Rgb(1.f + d.z * d.z); });
    // The constant part gives 4 pi and z^2 gives 4 pi / 3, together 16 pi / 3 or about 16.76.
    float const integral = 16.f * PI / 3.f;
    for (int solver = 0; solver < 2; ++solver) {
        EnviroSession session;
        session.setBackground(smooth);
        session.setInt(SettingId::LightsEnvResolution, 200);
        session.setInt(SettingId::LightsEnviroSolver, solver);
        // The base class pointer lets both sampler types run through the same checks. It is
        // declared after the session, so the light is destroyed first.
        AutoPtr<Abstract::EnviroLight> light;
        if (solver == 0) {
            light = makeAutoPtr<EnviroLight<FastSampler>>(session.parts());
        } else {
            light = makeAutoPtr<EnviroLight<PreciseSampler>>(session.parts());
        }
        float const scale = luminance(wide(Rgb(1.f)));
        EXPECT_NEAR(light->getPointFlux(), integral * scale, 0.01f * integral * scale) << solver;
        TakenSamples const batch(*light, receiverAt(Pos()), gridRandoms(100));
        double sum = 0.;
        for (int i = 0; i < batch.count; ++i) {
            // The mean of luminance over density estimates the integral. Directions are drawn
            // roughly in proportion to luminance, so each quotient is already close to the result
            // and the limit can be 1 percent.
            sum += luminance(batch.samples[i].color) / batch.samples[i].pdf;
        }
        EXPECT_NEAR(sum / batch.count, integral * scale, 0.01f * integral * scale) << solver;
    }
}

TEST(EnviroLightTest, IrradianceBoundsOfAConstantMap) {
    EnviroSession session;
    session.setInt(SettingId::LightsEnvResolution, 100);
    session.setBackground(directionMap([](Dir const&) { return Rgb(1.5f); }));
    EnviroLight<FastSampler> light(session.parts());
    float const l = luminance(wide(Rgb(1.5f)));
    EXPECT_NEAR(light.meanLuminance(), l, 1e-4f);
    Dir const normal = unit(Dir(0.3f, -0.4f, 0.8f));
    // The normal is tilted on purpose: for a constant map the bound has to be pi L whichever way
    // the receiver faces.
    EXPECT_NEAR(light.radianceBound(0.5f, Pos(), normal, FrontSide), PI * l, 0.01f * PI * l);
    EXPECT_NEAR(light.radianceBound(0.5f, Pos(), normal, BothSides), PI * l, 0.01f * PI * l);
    EXPECT_NEAR(light.radianceBound(0.5f, Pos(), normal, AllDirections), 4.f * PI * l, 1e-3f);
    // Every direction of a constant map has the uniform density.
    TakenSamples const batch(light, receiverAt(Pos()), gridRandoms(8));
    for (int i = 0; i < batch.count; ++i) {
        EXPECT_NEAR(batch.samples[i].pdf, 0.07957747f, 1e-5f);
    }

    HalvesSession halves;
    EnviroLight<FastSampler> split(halves.parts());
    float const up = split.radianceBound(0.5f, Pos(), Dir(0.f, 0.f, 1.f), FrontSide);
    float const down = split.radianceBound(0.5f, Pos(), Dir(0.f, 0.f, -1.f), FrontSide);
    float const both = split.radianceBound(0.5f, Pos(), Dir(0.f, 0.f, 1.f), BothSides);
    EXPECT_GT(up, down);
    // The two-sided bound is the mean of the two one-sided ones, not their sum. With halves of 2
    // and 0.25 it lies near 1.125 pi times the luminance of white.
    EXPECT_NEAR(both, (up + down) / 2.f, 1e-4f * up);
}

TEST(EnviroLightTest, DarkEnvironmentsEmitNothing) {
    auto const black = directionMap([](Dir const&) { return Rgb(0.f); });
    // An escaped ray still sees the background, but with density 0.
    auto const expectDark = [](Abstract::EnviroLight& light, bool const black = true) {
        EXPECT_EQ(light.getPointFlux(), 0.f);
        EXPECT_EQ(light.getSceneFlux(), 0.f);
        EXPECT_EQ(TakenSamples(light, receiverAt(Pos()), gridRandoms(8)).count, 0);
        ColorPdf const hit = light.emittedFromEnviro(0.5f, Ray(Pos(), Dir(0.f, 0.f, -1.f)), 0.f);
        // With nothing to draw from, the density has to be exactly 0 and not the NaN of a division
        // by a zero total.
        EXPECT_EQ(hit.pdf, 0.f);
        // The flag is false for a background that is bright but has no bitmap rows to sample: the
        // ray still sees its colour.
        if (black) {
            EXPECT_EQ(hit.color.r, 0.f);
        }
        // Emission cannot refuse, so it has to fill the photon with finite geometry and mark it as
        // empty through zero density and radiance.
        EmittedPhoton photon;
        light.emitPhoton(0.5f, Vector2(0.3f, 0.6f), Vector2(0.2f, 0.9f), photon);
        EXPECT_EQ(photon.lightPdf, 0.f);
        EXPECT_EQ(photon.radiance.g, 0.f);
        EXPECT_TRUE(std::isfinite(photon.position.x) && std::isfinite(photon.direction.z));
        EXPECT_TRUE(std::isfinite(photon.emitPdf));
        // Starting from -1 makes sure that the 0 checked below was really written by the call.
        float lightPdf = -1.f;
        float emitPdf = -1.f;
        light.photonStats(0.5f, Ray(Pos(), Dir(1.f, 0.f, 0.f)), Dir(), lightPdf, emitPdf);
        EXPECT_EQ(lightPdf, 0.f);
    };
    // The number picks the sampler type here and is not written to the settings.
    for (int solver = 0; solver < 3; ++solver) {
        EnviroSession session;
        session.setInt(SettingId::LightsEnvResolution, 60);
        session.setBackground(black);
        if (solver == 0) {
            EnviroLight<FastSampler> light(session.parts());
            expectDark(light);
        } else if (solver == 1) {
            EnviroLight<PreciseSampler> light(session.parts());
            expectDark(light);
        } else {
            EnviroLight<FastCompensatedSampler> light(session.parts());
            expectDark(light);
        }
    }
    {
        // "lights.envResolution" 1: one column and no rows.
        EnviroSession session;
        // 1.41 is cut to one column and 0.709 to no rows, so the total luminance is 0 although the
        // map itself is bright.
        session.setInt(SettingId::LightsEnvResolution, 1);
        session.setBackground(halvesMap());
        EnviroLight<FastSampler> fast(session.parts());
        EXPECT_EQ(fast.bitmapSize().y, 0);
        expectDark(fast, false);
        EXPECT_EQ(fast.radianceBound(0.5f, Pos(), Dir(0.f, 0.f, 1.f), FrontSide), 0.f);
        EnviroLight<PreciseSampler> precise(session.parts());
        expectDark(precise, false);
        EnviroLight<FastCompensatedSampler> compensated(session.parts());
        expectDark(compensated, false);
    }
    // A session without a background leaves the uniform sampler with black, so this light must be
    // dark as well.
    EnviroSession plain;
    EnviroLight<UniformSampler> uniform(plain.parts());
    expectDark(uniform);
}

TEST(EnviroLightTest, PhotonsLeaveTheDiscThatTouchesTheSphere) {
    HalvesSession session;
    EnviroLight<PreciseSampler> light(session.parts());
    for (Vector2 const& pair : gridRandoms(6)) {
        EmittedPhoton photon;
        // The second pair is made from the first, which varies direction and position together
        // over the 36 grid points.
        light.emitPhoton(0.5f, pair, Vector2(pair.y, 1.f - pair.x), photon);
        Dir const offset = photon.position - light.sphereCenter;
        // On the plane perpendicular to d at distance R behind the centre, within radius R.
        EXPECT_NEAR(dot(offset, photon.direction), -light.sphereRadius, 1e-5f);
        // Adding R times the direction cancels the part along the axis, and what remains is the
        // offset within the disc.
        Dir const lateral = offset + photon.direction * light.sphereRadius;
        EXPECT_LE(length(lateral), light.sphereRadius * 1.0001f);
        // A photon from the environment leaves no surface, and its normal is filled with NaN to
        // say so.
        EXPECT_TRUE(std::isnan(photon.normal.x) && std::isnan(photon.normal.w));
        EXPECT_FLOAT_EQ(photon.emitPdf, 1.f / PI);
        EXPECT_FLOAT_EQ(photon.radiance.w, photon.lightPdf);
        float lightPdf = 0.f;
        float emitPdf = 0.f;
        light.photonStats(0.5f, Ray(photon.position, photon.direction), Dir(), lightPdf, emitPdf);
        // Close to the horizon the lookup may land in the other half and report its density, so
        // those photons are not compared.
        if (std::fabs(photon.direction.z) > 1e-3f) {
            EXPECT_NEAR(lightPdf, photon.lightPdf, 1e-4f * lightPdf);
        }
    }
}

// The solid angle of the triangle seen from the point (Van Oosterom and Strackee).
float solidAngle(Pos const& x, Pos const& a, Pos const& b, Pos const& c) {
    Dir const r1 = a - x;
    Dir const r2 = b - x;
    Dir const r3 = c - x;
    float const l1 = length(r1), l2 = length(r2), l3 = length(r3);
    // The absolute value makes the result independent of the triangle's winding.
    float const numerator = std::fabs(dot(r1, cross(r2, r3)));
    float const denominator = l1 * l2 * l3 + dot(r1, r2) * l3 + dot(r1, r3) * l2 + dot(r2, r3) * l1;
    // The denominator turns negative for solid angles above pi. atan2 still finds the right
    // quadrant there, where a plain arctangent would return a negative angle.
    return 2.f * std::atan2(numerator, denominator);
}

TEST(EnviroLightTest, PortalSamplesPassThroughTheirPortal) {
    HalvesSession session;
    PortalTriangle window;
    window.p0 = Pos(-1.f, -1.f, 3.f);
    window.edge1 = Dir(2.f, 0.f, 0.f);
    window.edge2 = Dir(0.f, 2.f, 0.f);
    window.normal = Dir(0.f, 0.f, 1.f);
    // The triangle has two legs of length 2 and so an area of 2. The caller supplies the
    // reciprocal, which must match the edges.
    window.invArea = 0.5f;
    PortalTriangle far = window;
    far.p0 = Pos(10.f, 10.f, 3.f);
    far.edge1 = Dir(2.f * std::sqrt(3.f), 0.f, 0.f);
    far.edge2 = Dir(0.f, 2.f * std::sqrt(3.f), 0.f);
    // Legs of 2 sqrt(3) give an area of 6, three times that of the window.
    far.invArea = 1.f / 6.f;
    std::vector<PortalTriangle*> portals = {&window, &far};
    EnviroLight<FastSampler> light(session.parts(), portals);
    // The constructor writes these probabilities into the caller's triangles, in proportion to
    // area: 2 / 8 and 6 / 8.
    EXPECT_NEAR(window.selectionProb, 0.25f, 1e-6f);
    EXPECT_NEAR(far.selectionProb, 0.75f, 1e-6f);
    EXPECT_NEAR(light.portals().cdf(1), 1.f, 1e-6f);

    // u below the fraction (0.75) makes a portal sample, above it an environment sample.
    Pos const x(0.1f, 0.2f, 0.f);
    TakenSamples const pair(light, receiverAt(x), {Vector2(0.5f, 0.1f), Vector2(0.8f, 0.1f)});
    ASSERT_EQ(pair.count, 2);
    EXPECT_EQ(pair.flags[0], 8);
    EXPECT_EQ(pair.flags[1], 24);

    // Portal samples drawn with v below 0.25 (the first portal) cross it; averaging the inverse of
    // their portal density recovers its solid angle over its selection probability.
    std::vector<Vector2> randoms;
    for (Vector2 const& r : gridRandoms(60)) {
        // The scaling keeps the first number below the portal fraction 0.75 and the second below
        // 0.25, the window's share, so all 3600 pairs go through the window.
        randoms.emplace_back(r.x * 0.75f, r.y * 0.25f);
    }
    TakenSamples const batch(light, receiverAt(x), randoms);
    ASSERT_EQ(batch.count, int(randoms.size()));
    double inverseSum = 0.;
    for (int i = 0; i < batch.count; ++i) {
        EXPECT_EQ(batch.flags[i], 8);
        Dir const lookup = unit(batch.positions[i] - x);
        // Solves x.z + t * lookup.z = 3 for the point where the ray meets the window's plane.
        float const t = (3.f - x.z) / lookup.z;
        Pos const crossing = x + lookup * t;
        EXPECT_GE(crossing.x, -1.f - 1e-4f);
        EXPECT_GE(crossing.y, -1.f - 1e-4f);
        // The long edge runs from (1, -1) to (-1, 1), so points inside the triangle satisfy x + y
        // <= 0.
        EXPECT_LE(crossing.x + crossing.y, 1e-4f);
        // The environment part of the mixture is what an escaped ray reports without portal density.
        float const environmentPart = light.emittedFromEnviro(0.5f, Ray(x, -lookup), 0.f).pdf;
        // The sample's density is the environment part plus 0.75 times the portal density. The
        // environment part already contains its own weight of 0.25, so it is subtracted as it is.
        float const portalDensity = (batch.samples[i].pdf - environmentPart) / 0.75f;
        EXPECT_NEAR(light.emittedFromEnviro(0.5f, Ray(x, -lookup), portalDensity).pdf, batch.samples[i].pdf,
                    1e-4f * batch.samples[i].pdf);
        inverseSum += 1. / portalDensity;
    }
    float const omega = solidAngle(x, window.p0, window.p0 + window.edge1, window.p0 + window.edge2);
    // The portal density is 0.25 times a density that integrates to 1 over the window's solid
    // angle omega. The mean of its inverse is therefore omega / 0.25.
    EXPECT_NEAR(inverseSum / batch.count, omega / 0.25f, 0.01f * omega / 0.25f);
}

TEST(EnviroLightTest, ALongRequestGivesTheSamplesOfOneRequestPerPair) {
    HalvesSession session;
    PortalTriangle window;
    window.p0 = Pos(-1.f, -1.f, 3.f);
    window.edge1 = Dir(2.f, 0.f, 0.f);
    window.edge2 = Dir(0.f, 2.f, 0.f);
    window.normal = Dir(0.f, 0.f, 1.f);
    window.invArea = 0.5f;
    std::vector<PortalTriangle*> portals = {&window};
    EnviroLight<FastSampler> withPortal(session.parts(), portals);
    EnviroLight<FastSampler> withoutPortal(session.parts());

    // 49 pairs span several of the light's draw batches. With the portal, portal and environment
    // pairs alternate in them; without, a front-side receiver facing down drops most samples (those
    // from above), so written samples and pairs fall out of step.
    std::vector<Vector2> const pairs = gridRandoms(7);
    struct Case {
        char const* name;
        EnviroLight<FastSampler> const* light;
        LightContext receiver;
    };
    Pos const x(0.1f, 0.2f, 0.f);
    Case const cases[] = {
        {"portal, all directions", &withPortal, receiverAt(x)},
        {"no portal, front side", &withoutPortal, receiverAt(x, Dir(0.f, 0.f, -1.f), FrontSide)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TakenSamples const together(*c.light, c.receiver, pairs);
        // Counts the kept samples over the single requests. It moves on only when a pair produced
        // a sample, and so follows the packed order of the long request.
        int written = 0;
        for (Vector2 const& pair : pairs) {
            TakenSamples const alone(*c.light, c.receiver, {pair});
            for (int i = 0; i < alone.count; ++i, ++written) {
                // Stops the test before an index past the end of the long request is read.
                ASSERT_LT(written, together.count);
                EXPECT_EQ(together.flags[written], alone.flags[i]);
                // Exact equality is intended: a sample must not depend on its place within a
                // batch, not even in the last bit.
                EXPECT_EQ(together.samples[written].pdf, alone.samples[i].pdf);
                EXPECT_EQ(together.samples[written].color.r, alone.samples[i].color.r);
                EXPECT_EQ(together.positions[written].x, alone.positions[i].x);
                EXPECT_EQ(together.positions[written].z, alone.positions[i].z);
            }
        }
        // Catches extra samples at the end of the long request, which the loop above would not
        // visit.
        EXPECT_EQ(written, together.count);
    }
}

TEST(EnviroLightTest, FixPdfCompletesEnvironmentSamplesBehindPortals) {
    EnviroSession session;
    session.setInt(SettingId::LightsEnvResolution, 100);
    session.setBackground(directionMap([](Dir const& d) { return Rgb(d.z > 0.f ? 1.f : 0.f); }));
    PortalTriangle window;
    window.p0 = Pos(-1.f, -1.f, 3.f);
    window.edge1 = Dir(2.f, 0.f, 0.f);
    window.edge2 = Dir(0.f, 2.f, 0.f);
    window.normal = Dir(0.f, 0.f, 1.f);
    window.invArea = 0.5f;
    std::vector<PortalTriangle*> portals = {&window};
    EnviroLight<FastSampler> light(session.parts(), portals);
    // The direction passed next is that of travelling light: (0, 0, 1) comes from the black lower
    // half. The fixed value 100000 is returned for it, since there is no environment density to
    // divide by.
    LightContext const context = receiverAt(Pos());
    // A direction whose environment is black cannot be corrected.
    EXPECT_EQ(light.fixPdf(context, Dir(0.f, 0.f, 1.f), 0.3f, 2.f), 100000.f);
    Dir const fromAbove(0.f, 0.6f, -0.8f);
    // The escaped ray reports the environment density already weighted by 0.25, so dividing
    // restores the density itself. Only the upper half is lit, evenly, which makes it about 1 / (2
    // pi) = 0.159.
    float const d = light.emittedFromEnviro(0.5f, Ray(Pos(), fromAbove), 0.f).pdf / 0.25f;
    // The given 0.3 is scaled by the full mixture density over the environment density, with 2 as
    // the portal density: (1.5 + 0.04) * 0.3 / 0.159 is about 2.9.
    EXPECT_NEAR(light.fixPdf(context, fromAbove, 0.3f, 2.f), (2.f * 0.75f + 0.25f * d) * (0.3f / d), 1e-5f);
}

} // namespace
