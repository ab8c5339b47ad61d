/*
 * Tests the environment light that samples the sun as a narrow cone of directions, both with a
 * plain colour and with a texture on the disc. A session fills in the scene's sun, the light is
 * built from session.parts(), and the tests then compare its samples, fluxes and bounds with
 * values worked out from the cone. The central check sends a sampled direction back through
 * emittedFromEnviro as an escaped ray, which has to find the same colour and density. The
 * remaining tests cover the rim of the cone, receivers turned away, and suns that emit nothing.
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
#include <set>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// GoogleTest takes ownership of both environments, sets them up in the order they are added and
// tears them down in reverse. The library is therefore started before the registry is set up.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

constexpr float PI = 3.14159265f;

// Divides without a check, so d must not have length zero.
Dir unit(Dir const& d) {
    return d / length(d);
}

// A session whose scene has an active plain sun.
struct SunSession : EnviroSession {
    explicit SunSession(Dir const& towardsSun = Dir(0.f, 0.f, 1.f)) {
        scene.sun.active = true;
        scene.sun.dirTo = towardsSun;
        scene.sun.color = Rgb(3.f, 2.f, 1.f);
    }
};

TEST(SunLightTest, FlagBytesFollowTheSunsVisibility) {
    struct Case {
        bool reflect;
        bool refract;
        int flags;
    };
    // The expected byte is 8, plus 64 when the sun is hidden from reflection and 128 when hidden
    // from refraction: 8 + 64 = 72, 8 + 128 = 136 and 8 + 64 + 128 = 200.
    for (Case const c : {Case{true, true, 8}, Case{false, true, 72}, Case{true, false, 136}, Case{false, false, 200}}) {
        SunSession session;
        session.scene.sun.visibleReflect = c.reflect;
        session.scene.sun.visibleRefract = c.refract;
        EnviroLight<SunSampler> light(session.parts());
        EXPECT_EQ(light.sampleFlags, c.flags);
        TakenSamples const batch(light, receiverAt(Pos()), gridRandoms(3));
        // A 3 x 3 grid of random pairs, none of which may be rejected.
        ASSERT_EQ(batch.count, 9);
        for (int i = 0; i < batch.count; ++i) {
            EXPECT_EQ(batch.flags[i], c.flags);
        }
        EXPECT_TRUE(light.isSun);
        EXPECT_TRUE(light.isEnvironment());
    }
}

TEST(SunLightTest, PowerAndFluxesComeFromTheCone) {
    SunSession session;
    EnviroLight<SunSampler> light(session.parts());
    SunSampler const& sampler = light.sampler();
    float const r = Sun::PROJECTED_HALF_ANGLE;
    EXPECT_NEAR(sampler.cone().cosRadius, std::cos(r), 1e-7f);
    EXPECT_NEAR(sampler.cone().solidAngle, 6.2e-5f, 0.05e-5f);
    // A uniform density over the cone is one over its solid angle: 1 / 6.2e-5 is about 1.6e4.
    EXPECT_NEAR(sampler.conePdf(), 1.6e4f, 0.05e4f);
    // Luminance times solid angle is the light falling on a surface that faces the sun, and the
    // fluxes and estimate below are fixed multiples of it.
    float const e = EnviroMath::luminance(sampler.radiance()) * sampler.cone().solidAngle;
    EXPECT_NEAR(light.getPointFlux(), e, 1e-5f * e);
    EXPECT_NEAR(light.getSceneFlux(), PI * e, 1e-5f * e);
    EXPECT_NEAR(light.radianceEstimate(0.5f, Pos(), Dir()), e / 4.f, 1e-5f * e);
    // This normal is at right angles to the sun. AllDirections has to ignore it and give the full
    // power.
    EXPECT_FLOAT_EQ(light.radianceBound(0.5f, Pos(), Dir(1.f, 0.f, 0.f), AllDirections), sampler.cone().power);
    // rfind with position 0 tests for a prefix: both calls have to end in an error whose message
    // starts with STOP@.
    EXPECT_EQ(messageOf([&] { light.getCentroid(); }).rfind("STOP@", 0), 0u);
    EXPECT_EQ(messageOf([&] { light.emittedTo(0.5f, Pos(), Dir(), Pos()); }).rfind("STOP@", 0), 0u);

    // Doubling the size of so small a cone makes its solid angle four times as large, so the
    // density falls from 1.6e4 to 4.0e3. The change needs a second light built from the edited
    // scene.
    session.scene.sun.sizeMult = 2.f;
    EnviroLight<SunSampler> larger(session.parts());
    EXPECT_NEAR(larger.sampler().conePdf(), 4.0e3f, 0.05e3f);
}

TEST(SunLightTest, SamplesLieInTheConeAndAgreeWithEscapedRays) {
    for (Dir const& towards : {Dir(0.f, 0.f, 1.f), unit(Dir(0.3f, -0.4f, 0.5f))}) {
        SunSession session(towards);
        EnviroLight<SunSampler> light(session.parts());
        Dir const axis = -towards;
        // u = 0 is the disc's centre.
        TakenSamples const centre(light, receiverAt(Pos()), {Vector2(0.f, 0.3f)});
        ASSERT_EQ(centre.count, 1);
        // Sampled positions lie relative to the receiver, so subtracting it and normalising
        // recovers the direction towards the sun.
        Dir const centreLookup = unit(centre.positions[0] - Pos());
        EXPECT_NEAR(dot(centreLookup, towards), 1.f, 1e-6f);

        Pos const x(1.f, 2.f, 3.f);
        TakenSamples const batch(light, receiverAt(x), gridRandoms(12));
        ASSERT_EQ(batch.count, 144);
        for (int i = 0; i < batch.count; ++i) {
            Dir const lookup = unit(batch.positions[i] - x);
            // The whole cone spans only about 1e-5 in cosine, so the slack of 1e-6 is a tenth of
            // that range.
            EXPECT_GE(dot(-lookup, axis), light.sampler().cone().cosRadius - 1e-6f);
            // The ray runs along the light, away from the sun, hence the minus sign.
            ColorPdf const hit = light.emittedFromEnviro(0.5f, Ray(x, -lookup), 0.f);
            if (!light.sampler().cone().contains(-lookup)) {
                // Only rounding can put a sample of the outermost stratum onto the rim.
                continue;
            }
            EXPECT_FLOAT_EQ(hit.pdf, batch.samples[i].pdf);
            EXPECT_FLOAT_EQ(hit.color.r, batch.samples[i].color.r);
            EXPECT_FLOAT_EQ(hit.color.b, batch.samples[i].color.b);
        }
    }
}

TEST(SunLightTest, DirectionOnTheRimIsOutside) {
    SunSession session;
    EnviroLight<SunSampler> light(session.parts());
    float const c = light.sampler().cone().cosRadius;
    float const s = std::sqrt(1.f - c * c);
    // The axis is (0, 0, -1), so the dot product of this direction with it is exactly cos r.
    Dir const rim(s, 0.f, -c);
    // Exact equality matters here: the test is meant for a direction on the boundary itself, which
    // a strict comparison leaves out.
    ASSERT_EQ(dot(rim, light.sampler().cone().axis), c);
    ColorPdf const hit = light.emittedFromEnviro(0.5f, Ray(Pos(), rim), 1.f);
    EXPECT_EQ(hit.pdf, 0.f);
    EXPECT_EQ(hit.color.g, 0.f);
    // Starting from -1 shows that the 0 expected in lightPdf was written by the call.
    float lightPdf = -1.f;
    float emitPdf = -1.f;
    EXPECT_EQ(light.photonStats(0.5f, Ray(Pos(), rim), Dir(), lightPdf, emitPdf).r, 0.f);
    EXPECT_EQ(lightPdf, 0.f);
    // On the rim fixPdf answers with a fixed 100000 instead of the densities passed in. At the
    // centre, below, it returns the 2 of the pair 2 and 7.
    EXPECT_EQ(light.fixPdf(receiverAt(Pos()), rim, 1.f, 1.f), 100000.f);

    ColorPdf const centre = light.emittedFromEnviro(0.5f, Ray(Pos(), Dir(0.f, 0.f, -1.f)), 1.f);
    EXPECT_FLOAT_EQ(centre.pdf, light.sampler().conePdf());
    EXPECT_FLOAT_EQ(light.fixPdf(receiverAt(Pos()), Dir(0.f, 0.f, -1.f), 2.f, 7.f), 2.f);
}

TEST(SunLightTest, RadianceBoundsOfSurfaces) {
    SunSession session;
    EnviroLight<SunSampler> light(session.parts());
    float const e = light.sampler().cone().power;
    float const sinRadius = light.sampler().cone().sinRadius;
    Dir const up(0.f, 0.f, 1.f);
    Dir const down(0.f, 0.f, -1.f);
    Dir const side(1.f, 0.f, 0.f);
    // A front side turned away from the sun gets -1, which differs from the 0 of a sun without
    // power.
    EXPECT_EQ(light.radianceBound(0.5f, Pos(), down, FrontSide), -1.f);
    EXPECT_FLOAT_EQ(light.radianceBound(0.5f, Pos(), up, FrontSide), e);
    // With the sun centred on the horizon half the cone is still above it, and the best cosine is
    // cos(90 degrees - r) = sin r.
    EXPECT_NEAR(light.radianceBound(0.5f, Pos(), side, FrontSide), e * sinRadius, 1e-3f * e * sinRadius);
    EXPECT_FLOAT_EQ(light.radianceBound(0.5f, Pos(), down, BothSides), e);
    EXPECT_FLOAT_EQ(light.radianceBound(0.5f, Pos(), down, AllDirections), e);
    // A normal tilted 45 degrees gets cos(45 degrees - r).
    Dir const tilted = unit(Dir(1.f, 0.f, 1.f));
    // The bound uses the point of the disc nearest the normal, which gives about 0.710 e instead
    // of the 0.707 e at the centre. The tolerance of 1e-5 e can tell them apart.
    float const expected = e * std::cos(PI / 4.f - Sun::PROJECTED_HALF_ANGLE);
    EXPECT_NEAR(light.radianceBound(0.5f, Pos(), tilted, FrontSide), expected, 1e-5f * e);

    // The sampler has to agree with the bounds: no samples where the bound is -1, and all 16 when
    // both sides receive light.
    EXPECT_EQ(TakenSamples(light, receiverAt(Pos(), down, FrontSide), gridRandoms(4)).count, 0);
    EXPECT_EQ(TakenSamples(light, receiverAt(Pos(), down, BothSides), gridRandoms(4)).count, 16);
}

TEST(SunLightTest, BlackSunEmitsNothing) {
    SunSession session;
    session.scene.sun.color = Rgb(0.f);
    EnviroLight<SunSampler> light(session.parts());
    EXPECT_EQ(light.getPointFlux(), 0.f);
    EXPECT_EQ(TakenSamples(light, receiverAt(Pos()), gridRandoms(4)).count, 0);
    EmittedPhoton photon;
    light.emitPhoton(0.5f, Vector2(0.5f, 0.5f), Vector2(0.5f, 0.5f), photon);
    EXPECT_EQ(photon.lightPdf, 0.f);
    // Even with a density of 0 the photon's fields have to be finite, so no division by the zero
    // flux may leak into them.
    EXPECT_TRUE(std::isfinite(photon.position.x));
}

// A textured sun whose 16 x 16 texture holds three grey levels inside the disc and black outside.
struct TexturedSunSession : SunSession {
    TexturedSunSession() : SunSession(unit(Dir(0.3f, 0.4f, 0.8f))) {
        scene.sun.textured = true;
        scene.sun.texture.resize(Pixel(16, 16));
        for (int i = 0; i < 16; ++i) {
            for (int j = 0; j < 16; ++j) {
                float const dx = float(i) + 0.5f - 8.f;
                float const dy = float(j) + 0.5f - 8.f;
                // The disc has a radius of sqrt(40) = 6.3 texels out of 8. The texel (8, 8) is 0.5
                // from the centre in squared distance and holds 1 + 16 % 3 = 2, while (0, 8) at
                // 56.5 is black.
                bool const inside = dx * dx + dy * dy < 40.f;
                scene.sun.texture(i, j) = Rgb(inside ? float(1 + (i + j) % 3) : 0.f);
            }
        }
    }
};

TEST(SunLightTest, TexturedSamplesCarryOneTexelAndAgreeWithEscapedRays) {
    TexturedSunSession session;
    EnviroLight<TexturedSunSampler> light(session.parts());
    TexturedSunSampler const& sampler = light.sampler();
    EXPECT_NEAR(light.getPointFlux(), sampler.discRadiance() * sampler.cone().solidAngle, 1e-9f);
    // Read from the sampler's own texture instead of assuming 1, 2 and 3, so scaled values are
    // matched too. The lookup below is exact, so a blend of two texels would fail it.
    std::set<float> texelValues;
    for (std::int64_t i = 0; i < sampler.texture().pixelCount(); ++i) {
        texelValues.insert(sampler.texture()[i].r);
    }
    Pos const x(-2.f, 0.5f, 1.f);
    TakenSamples const batch(light, receiverAt(x), gridRandoms(30));
    ASSERT_EQ(batch.count, 900);
    for (int i = 0; i < batch.count; ++i) {
        ColorPdf const& s = batch.samples[i];
        // Black texels have no power and must not be drawn.
        EXPECT_GT(s.color.r, 0.f);
        EXPECT_EQ(texelValues.count(s.color.r), 1u) << s.color.r;
        Dir const lookup = unit(batch.positions[i] - x);
        ASSERT_TRUE(sampler.cone().contains(-lookup));
        ColorPdf const hit = light.emittedFromEnviro(0.5f, Ray(x, -lookup), 0.f);
        EXPECT_FLOAT_EQ(hit.color.r, s.color.r) << i;
        EXPECT_NEAR(hit.pdf, s.pdf, 1e-5f * s.pdf) << i;
    }
}

TEST(SunLightTest, EmptySunTextureEmitsNothing) {
    SunSession session;
    // The texture is never given a size, so the sun has no power although its colour is still set.
    session.scene.sun.textured = true;
    EnviroLight<TexturedSunSampler> light(session.parts());
    EXPECT_EQ(light.getPointFlux(), 0.f);
    EXPECT_EQ(TakenSamples(light, receiverAt(Pos()), gridRandoms(4)).count, 0);
    ColorPdf const hit = light.emittedFromEnviro(0.5f, Ray(Pos(), Dir(0.f, 0.f, -1.f)), 0.f);
    EXPECT_EQ(hit.pdf, 0.f);
    EXPECT_EQ(hit.color.r, 0.f);
    EmittedPhoton photon;
    light.emitPhoton(0.5f, Vector2(0.5f, 0.5f), Vector2(0.5f, 0.5f), photon);
    EXPECT_EQ(photon.lightPdf, 0.f);
    EXPECT_TRUE(std::isfinite(photon.direction.z));
    // The surface faces the sun, so the bound is 0 for lack of power and not the -1 of a surface
    // turned away.
    EXPECT_EQ(light.radianceBound(0.5f, Pos(), Dir(0.f, 0.f, 1.f), FrontSide), 0.f);
}

} // namespace
