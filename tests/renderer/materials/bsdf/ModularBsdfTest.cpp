/*
 * Checks the modular BSDF in two stages: how material data turns into the colours, lobes and mean
 * weights of a BsdfContext, and how those are then chosen for sampling. The material tests fill a
 * NativeMtlData, build a NativeMtl from it and compute the metrics for an artificial hit at normal
 * incidence, where the expected values have short closed forms. The tests of sampling alone build
 * their lobes by hand and need no material. Ray depth and ray type must be in the ShadeContext
 * before the metrics are computed, because the results are written into that same context.
 */
#include "base/common/Exception.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/materials/bsdf/ModularBsdf.h"
#include "renderer/materials/bsdf/PhongExponent.h"
#include "renderer/materials/bsdf/SelectionTable.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/shadingContext/TextureCache.h"
#include "tests/renderer/materials/bsdf/BsdfTestSupport.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/MapSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace Tessra {
namespace {

using namespace BsdfTest;

// GoogleTest takes ownership of the environment, so the raw new has no matching delete.
// Initialising this variable registers it before the tests run, which is when the environment's
// set-up is called.
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);

// A hit at normal incidence on the plane z = 0 from above, entering a medium of index `ior`.
ShadeContext normalHit(float const ior, RayType const rayType = RayType::DIRECT) {
    ShadeContext context(ShadingParts(), 0);
    context.hit.setGeometryNormal(UP);
    context.hit.setShadingNormal(UP);
    // The ray travels down, against both normals, so the cosine of incidence is 1 and Fresnel
    // reduces to the closed form in fresnelAtNormalIncidence.
    context.ray.direction = Dir(0.f, 0.f, -1.f);
    context.media.behind.refractIor = ior;
    context.media.behind.reflectIor = ior;
    context.rayType = rayType;
    return context;
}

// Runs the material's own BSDF on the hit and completes the context by hand with the normals and
// the valid flag. The returned reference points into the caller's context, so that context must
// outlive it and a second call on it overwrites the first result.
BsdfContext const& metrics(NativeMtl& material, ShadeContext& context) {
    TextureCache cache;
    material.bsdf->getMetrics(context, cache);
    context.bsdf.geometryNormal = UP;
    context.bsdf.shadingNormal = UP;
    context.bsdf.metricsValid = true;
    return context.bsdf;
}

// For eta 1.5 this is (-0.5 / 2.5)^2 = 0.04; for eta 1 it is 0, so nothing is reflected.
float fresnelAtNormalIncidence(float const eta) {
    float const r = (1.f - eta) / (1.f + eta);
    return r * r;
}

TEST(ModularBsdfTest, ExponentMapping) {
    // The factor is fixed by one end point: |ln(1e-7)| is about 16.118, its power 3.2 is about
    // 7301, and 1e7 / 7301 gives 1369.6. Roughness 1e-7 therefore maps to 1e7, plus the 1 that is
    // added to every exponent.
    float const expectedFactor = 1e7f / powf(fabsf(logf(1e-7f)), 3.2f);
    EXPECT_EQ(Utils::PHONG_SCALE_FACTOR, expectedFactor);
    EXPECT_NEAR(Utils::PHONG_SCALE_FACTOR, 1369.6f, 0.1f);
    double const factor = Utils::PHONG_SCALE_FACTOR;
    struct Case {
        float roughness;
        double expected;
    };
    // The exponent is factor * |ln(roughness)|^3.2 + 1. Roughness 1 has logarithm 0 and gives 1,
    // 0.5 gives about 425 and 0.1 about 19756. Roughness 0 has no finite logarithm, and must give
    // the same value as 1e-7.
    for (Case const c : {Case{1.f, 1.}, Case{0.5f, factor * std::pow(std::log(2.), 3.2) + 1.},
                         Case{0.1f, factor * std::pow(std::log(10.), 3.2) + 1.}, Case{1e-7f, 1e7 + 1.},
                         Case{0.f, 1e7 + 1.}}) {
        // The tolerance is relative, 0.1 percent, because the expected values run from 1 to 1e7.
        EXPECT_NEAR(Utils::phongExponent(c.roughness), c.expected, c.expected * 1e-3) << c.roughness;
    }
}

TEST(ModularBsdfTest, DepthLimitFollowsTheMaximumRayDepth) {
    NativeMtl material(NativeMtlData(), ShadowCatcherMode::Ordinary);
    Testing::MapSettings settings;
    // Depth 10 comes after 25 on purpose: the limit has to fall from 18 back to 7, so onFrame must
    // recompute it each time and not keep the largest value seen.
    for (auto const [depth, limit] : {std::pair{5, 7}, std::pair{25, 18}, std::pair{10, 7}}) {
        settings.setValue<SettingId::ShadingMaxRayDepth>(depth);
        material.onFrame(&settings);
        EXPECT_EQ(material.depthLimit, limit) << depth;
    }
}

TEST(ModularBsdfTest, AnisotropyThreshold) {
    // 0.5 is the isotropic middle, and a deviation to either side counts, as 0.4 shows. The switch
    // lies between a deviation of 0.00005, still isotropic, and one of 0.0001.
    for (auto const [anisotropy, anisotropic] : {std::pair{0.5f, false}, std::pair{0.5001f, true},
                                                 std::pair{0.50005f, false}, std::pair{0.4f, true}}) {
        NativeMtlData data;
        data.reflectColor = ColorOrMap(Rgb(1.f));
        data.anisotropy = ColorOrMap(Rgb(anisotropy));
        NativeMtl const material(data, ShadowCatcherMode::Ordinary);
        EXPECT_EQ(material.anisotropic, anisotropic) << anisotropy;
    }
}

TEST(ModularBsdfTest, UnknownGlassModeStops) {
    NativeMtlData data;
    data.reflectColor = ColorOrMap(Rgb(1.f));
    NativeMtl material(data, ShadowCatcherMode::Ordinary);
    // The invalid value is written after construction, so it is getMetrics that meets it and not
    // the constructor.
    material.data.glassMode = static_cast<GlassMode>(5);
    ShadeContext context = normalHit(1.5f);
    TextureCache cache;
    try {
        material.bsdf->getMetrics(context, cache);
        FAIL() << "no STOP";
    } catch (Exception const& e) {
        // The text is checked as well as the type, so that an Exception raised for some other
        // reason does not pass as the stop.
        EXPECT_NE(std::string(e.what()).find("STOP@"), std::string::npos) << e.what();
    }
    // The glass mode is made valid again, which leaves the lobe type as the one bad value that can
    // cause the second throw.
    material.data.glassMode = GlassMode::Caustics;
    material.data.bsdfType = static_cast<BsdfLobeType>(7);
    ModularBsdf const unknownLobe(&material);
    EXPECT_THROW(unknownLobe.getMetrics(context, cache), Exception);
}

TEST(ModularBsdfTest, ReflectionAndRefractionWeights) {
    struct Case {
        char const* name;
        int rayDepth;
        float ior;
        float expectedFresnel;
        float expectedEta;
    };
    // The second case puts the ray depth exactly at the limit of 7, so the limit itself already
    // counts as reached: Fresnel drops to 0 and eta becomes 1, which lets the light pass unbent.
    for (Case const& c : {Case{"glass", 0, 1.5f, fresnelAtNormalIncidence(1.5f), 1.5f},
                          Case{"at the depth limit", 7, 1.5f, 0.f, 1.f}}) {
        NativeMtlData data;
        data.reflectColor = ColorOrMap(Rgb(1.f));
        data.refractColor = ColorOrMap(Rgb(1.f));
        data.reflectGlossiness = ColorOrMap(Rgb(0.6f));
        data.refractGlossiness = ColorOrMap(Rgb(0.7f));
        data.glassMode = GlassMode::Caustics;
        data.bsdfFlags = Flags<BsdfFlags>(0);
        NativeMtl material(data, ShadowCatcherMode::Ordinary);
        material.depthLimit = 7;
        ShadeContext context = normalHit(c.ior);
        context.rayDepth = c.rayDepth;
        BsdfContext const& ctx = metrics(material, context);
        // Expected values start from wideAlbedo, the form in which the metrics are computed, and
        // not from the Rgb that was put in.
        WideRGB const rc = data.reflectColor.wideAlbedo;
        EXPECT_NEAR(ctx.reflect.g, rc.g * c.expectedFresnel, 1e-6f) << c.name;
        // Refraction gets what the strongest channel of the reflection leaves. With albedos of 1
        // and Fresnel 0.04 that is 0.96; at the depth limit it is the full refraction colour.
        float const refract = data.refractColor.wideAlbedo.g * (1.f - (rc * c.expectedFresnel).maxComponent());
        EXPECT_NEAR(ctx.refract.g, refract, 1e-6f) << c.name;
        EXPECT_EQ(ctx.diffuse, WideRGB(0.f)) << c.name;
        // Without reflection there is no reflection lobe at all. The refraction lobe comes last in
        // both cases, hence the index lobes - 1 below.
        int const lobes = c.expectedFresnel > 0.f ? 2 : 1;
        ASSERT_EQ(ctx.lobeCount, lobes) << c.name;
        BsdfLobeBase const& refraction = ctx.lobe(lobes - 1);
        EXPECT_FLOAT_EQ(refraction.paramV, c.expectedEta) << c.name;
        EXPECT_NEAR(refraction.roughness(), 0.3f, 1e-6f) << c.name;
        // Each component is weighted by its roughness, which is 1 minus glossiness: 0.4 for
        // reflection and 0.3 for refraction. With albedos of 1 the first case gives 0.04 * 0.4 +
        // 0.96 * 0.3 = 0.304, the second 0.3.
        EXPECT_NEAR(ctx.roughAlbedo, BsdfMath::mean(ctx.reflect) * 0.4f + BsdfMath::mean(ctx.refract) * 0.3f, 1e-6f)
            << c.name;
        EXPECT_NEAR(ctx.scatterMean, BsdfMath::mean(ctx.reflect + ctx.refract), 1e-6f) << c.name;
        EXPECT_EQ(ctx.deltaMean, 0.f) << c.name;
    }
}

TEST(ModularBsdfTest, ThinGlassFoldsRefractionIntoTheOtherComponents) {
    struct Case {
        char const* name;
        GlassMode mode;
        RayType rayType;
        bool thin;
    };
    // Caustics is paired with a base ray and Thin with a direct one, the reverse of what Hybrid
    // does with them, so these rows also show that the two plain modes do not follow the ray type.
    for (Case const& c : {Case{"caustics", GlassMode::Caustics, RayType::BASE, false},
                          Case{"thin", GlassMode::Thin, RayType::DIRECT, true},
                          Case{"hybrid base ray", GlassMode::Hybrid, RayType::BASE, true},
                          Case{"hybrid camera ray", GlassMode::Hybrid, RayType::DIRECT, false}}) {
        NativeMtlData data;
        data.diffuse = ColorOrMap(Rgb(0.8f));
        data.refractColor = ColorOrMap(Rgb(0.5f));
        data.glassMode = c.mode;
        NativeMtl material(data, ShadowCatcherMode::Ordinary);
        ShadeContext context = normalHit(1.5f, c.rayType);
        BsdfContext const& ctx = metrics(material, context);
        WideRGB const d = data.diffuse.wideAlbedo;
        WideRGB const t = data.refractColor.wideAlbedo;
        float const k = 1.f - t.maxComponent();
        if (c.thin) {
            // Thin glass has no refraction lobe; diffuse is divided by what refraction leaves
            // instead. With albedos of 0.8 and 0.5, k is 0.5 and diffuse is 0.8 * 0.5 / 0.5 = 0.8,
            // where the other branch gives 0.4.
            EXPECT_NEAR(ctx.diffuse.g, std::fmin(1.f, d.g * k / (1.f - t.g)), 1e-5f) << c.name;
            EXPECT_EQ(ctx.refract, WideRGB(0.f)) << c.name;
            EXPECT_EQ(ctx.lobeCount, 0) << c.name;
        } else {
            EXPECT_NEAR(ctx.diffuse.g, d.g * k, 1e-6f) << c.name;
            EXPECT_EQ(ctx.refract, t) << c.name;
            EXPECT_EQ(ctx.lobeCount, 1) << c.name;
        }
    }
}

TEST(ModularBsdfTest, TranslucencyLevelOrPerChannelConservation) {
    for (bool const perChannel : {false, true}) {
        NativeMtlData data;
        data.diffuse = ColorOrMap(Rgb(0.9f));
        data.translucencyColor = ColorOrMap(Rgb(0.3f));
        data.translucencyLevel = ColorOrMap(Rgb(1.f));
        // The flag value selects the rule: with 2 the level splits the energy, and level 1 leaves
        // no diffuse; with 4 diffuse is scaled down only as far as energy conservation asks.
        data.bsdfFlags = Flags<BsdfFlags>(perChannel ? 4u : 2u);
        NativeMtl material(data, ShadowCatcherMode::Ordinary);
        ShadeContext context = normalHit(1.f);
        BsdfContext const& ctx = metrics(material, context);
        WideRGB const l = data.translucencyColor.wideAlbedo;
        EXPECT_EQ(ctx.translucency, l) << perChannel;
        if (perChannel) {
            // Diffuse keeps what translucency leaves in its most limited channel.
            WideRGB const d = data.diffuse.wideAlbedo;
            // With albedos of 0.9 and 0.3 the scale is (1 - 0.3) / 0.9, about 0.778, so diffuse
            // becomes 0.7 and the two add up to 1. The outer limit of 1 keeps diffuse from growing
            // when there is room to spare.
            float const s = std::fmin(1.f, std::fmin((1.f - l.r) / d.r, std::fmin((1.f - l.g) / d.g, (1.f - l.b) / d.b)));
            EXPECT_NEAR(ctx.diffuse.g, d.g * s, 1e-6f);
        } else {
            EXPECT_EQ(ctx.diffuse, WideRGB(0.f));
        }
    }
}

TEST(ModularBsdfTest, MirrorsAreDeltaLobesExceptOnShadowCatchers) {
    for (ShadowCatcherMode const mode : {ShadowCatcherMode::Ordinary, ShadowCatcherMode::Final}) {
        NativeMtlData data;
        data.reflectColor = ColorOrMap(Rgb(1.f));
        data.reflectGlossiness = ColorOrMap(Rgb(1.f));
        NativeMtl material(data, mode);
        ShadeContext context = normalHit(1.5f);
        BsdfContext const& ctx = metrics(material, context);
        ASSERT_EQ(ctx.lobeCount, 1);
        bool const catcher = mode != ShadowCatcherMode::Ordinary;
        // Glossiness 1 gives a true mirror on an ordinary material. A shadow catcher keeps a tiny
        // roughness instead, so its reflection moves from deltaMean to scatterMean and deltaSample
        // finds nothing to return.
        EXPECT_EQ(ctx.lobe(0).isDelta(), !catcher);
        float const meanR = BsdfMath::mean(ctx.reflect);
        EXPECT_NEAR(ctx.deltaMean, catcher ? 0.f : meanR, 1e-7f);
        EXPECT_NEAR(ctx.scatterMean, catcher ? meanR : 0.f, 1e-7f);
        // For a mean reflection of 0.04 the catcher's value is about 4.8e-9, which is why the
        // tolerance has to be as small as 1e-9.
        EXPECT_NEAR(ctx.roughAlbedo, catcher ? meanR * 1.1920929e-7f : 0.f, 1e-9f);

        // The cast is unchecked: it relies on the material having built a ModularBsdf for these
        // data.
        ModularBsdf const& bsdf = static_cast<ModularBsdf const&>(*material.bsdf);
        Dir const wo = incoming(30.f);
        float const u[1] = {0.5f};
        Dir dirs[1];
        WideRGB weights[1];
        int const m = bsdf.deltaSample(ctx, wo, Iterator<float const>(u), 1, Iterator<Dir>(dirs),
                                       Iterator<WideRGB>(weights));
        ASSERT_EQ(m, catcher ? 0 : 1);
        if (!catcher) {
            EXPECT_NEAR(dirs[0].x, -wo.x, 1e-6f);
            // A single delta lobe is certain to be taken, so its weight is not divided by a
            // probability.
            EXPECT_EQ(weights[0], ctx.lobe(0).weight);
        }
    }
}

TEST(ModularBsdfTest, DeltaSampleChoosesWhenThereAreTooFewNumbers) {
    BsdfContext ctx = lobeContext(LobeKind::Ggx, 0.f);
    ctx.lobe(0).weight = WideRGB(0.3f);
    LobeSetup::addRefractionLobe(ctx, false, 0.f, 1.f, WideRGB(0.1f), BsdfMath::frameAround(UP),
                                 Flags<BsdfFlags>(0));
    ModularBsdf const bsdf(nullptr);
    Dir const wo = incoming(20.f);
    float const u[2] = {0.9f, 0.1f};
    Dir dirs[2];
    WideRGB weights[2];
    // One number for two lobes forces a choice. The weights 0.3 and 0.1 add up to 0.4, so
    // reflection covers numbers up to 0.75 and refraction the rest.
    ASSERT_EQ(bsdf.deltaSample(ctx, wo, Iterator<float const>(u), 1, Iterator<Dir>(dirs), Iterator<WideRGB>(weights)),
              1);
    // 0.9 of the total falls on the refraction lobe, chosen with probability 0.25.
    EXPECT_NEAR(dirs[0].z, -wo.z, 1e-6f);
    EXPECT_NEAR(weights[0].r, 0.1f / 0.25f, 1e-6f);
    ASSERT_EQ(bsdf.deltaSample(ctx, wo, Iterator<float const>(u), 2, Iterator<Dir>(dirs), Iterator<WideRGB>(weights)),
              2);
    // With a number for each lobe nothing is left to chance: both are returned in lobe order with
    // their full weights.
    EXPECT_NEAR(weights[0].r, 0.3f, 1e-6f);
    EXPECT_NEAR(weights[1].r, 0.1f, 1e-6f);
}

TEST(ModularBsdfTest, SelectionWeights) {
    struct Case {
        float lobeWeight;
        float expected;
    };
    // A dim lobe of 0.05 is raised to 0.2 so that it is still sampled, one of 1e-10 counts as
    // black and gets 0, and 0.6 passes unchanged.
    for (Case const c : {Case{0.05f, 0.2f}, Case{1e-10f, 0.f}, Case{0.6f, 0.6f}}) {
        BsdfContext ctx = lobeContext(LobeKind::Phong, 0.5f);
        ctx.lobe(0).weight = WideRGB(c.lobeWeight);
        // Set after the weight, since the assignment above replaces the whole value, w included.
        ctx.lobe(0).weight.w = 0.5f;
        ctx.diffuse = WideRGB(0.4f);
        SelectionTable const table = SelectionTable::forScatter(ctx);
        EXPECT_NEAR(table.weight(SelectionTable::FIRST_LOBE), c.expected, 1e-7f) << c.lobeWeight;
        EXPECT_NEAR(table.total(), 0.4f + c.expected, 1e-6f) << c.lobeWeight;
    }
    ModularBsdf const bsdf(nullptr);
    BsdfContext const black = lobeContext(LobeKind::Phong, 0.5f);
    BsdfContext empty = black;
    empty.lobeCount = 0;
    Vector2 const u(0.5f, 0.5f);
    Dir dir;
    BsdfComponents value;
    float pdf;
    // With no lobe there is nothing to choose, and sample must report 0 directions. The outputs
    // are not read, as pdf has no initial value.
    EXPECT_EQ(bsdf.sample(empty, UP, Iterator<Vector2 const>(&u), 1, Iterator<Dir>(&dir),
                          Iterator<BsdfComponents>(&value), Iterator<float>(&pdf)),
              0);
}

} // namespace
} // namespace Tessra
