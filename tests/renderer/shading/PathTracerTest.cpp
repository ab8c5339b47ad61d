#include "renderer/shading/PathTracer.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/shading/SolverParts.h"
#include "renderer/shading/VolumeSegment.h"
#include "tests/renderer/shading/ShadingCoreFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/QuadScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

namespace {

Pos const BELOW(0.1f, 0.2f, -5.f);
Dir const UP(0.f, 0.f, 1.f);

// A perfect mirror of the given reflectance: one delta lobe, nothing else.
class MirrorBsdf : public Abstract::Bsdf {
public:
    explicit MirrorBsdf(float const reflectance) : mReflectance(reflectance) {}

    void getMetrics(ShadeContext& context, TextureCache&) const override {
        BsdfContext& metrics = context.bsdf;
        metrics.reflect = WideRGB(mReflectance);
        metrics.deltaMax = mReflectance;
        metrics.deltaMean = mReflectance;
        metrics.scatterMax = 0.f;
        metrics.scatterMean = 0.f;
        metrics.roughAlbedo = 0.f;
    }
    int sample(BsdfContext const&, Dir const&, Iterator<Vector2 const>, int, Iterator<Dir>, Iterator<BsdfComponents>,
               Iterator<float>) const override {
        return 0;
    }
    void transportedCos(BsdfContext const&, Dir const&, Iterator<Dir const>, int const n,
                        Iterator<BsdfComponents> const values, Iterator<float> const pdfs) const override {
        for (int i = 0; i < n; ++i) {
            values[i] = BsdfComponents();
            pdfs[i] = 0.f;
        }
    }
    int deltaSample(BsdfContext const& ctx, Dir const& wo, Iterator<float const>, int, Iterator<Dir> const dirs,
                    Iterator<WideRGB> const weights) const override {
        Dir const n = ctx.shadingNormal;
        dirs[0] = n * (2.f * dot(wo, n)) - wo;
        weights[0] = WideRGB(mReflectance);
        return 1;
    }

private:
    float mReflectance;
};

class MirrorMaterial : public SceneMaterial {
public:
    explicit MirrorMaterial(float const reflectance) {
        bsdf = makeAutoPtr<MirrorBsdf>(reflectance);
        opacity.wideAlbedo = WideRGB(1.f);
    }
};

SharedPtr<NativeMtl> lambert(float const albedo) {
    NativeMtlData data;
    data.diffuse = ColorOrMap(Rgb(albedo));
    return makeSharedPtr<NativeMtl>(data, ShadowCatcherMode::Ordinary);
}

// The medium of a slab whose faces let everything through.
SharedPtr<SceneMaterial> mediumSlab(float const extinction, float const albedo, std::uint32_t const flags = 0) {
    SharedPtr<SceneMaterial> slab = sceneMaterial(1.f);
    slab->enclosesMedium = true;
    slab->medium.attenuationCoef = WideRGB(extinction);
    slab->medium.albedo = WideRGB(albedo);
    slab->medium.flags = flags;
    return slab;
}

// A slab between z = 1 and z = 3 so wide that the rays near the axis see an endless one.
void addWideSlab(ShadingSession& world, SharedPtr<SceneMaterial> const& material) {
    GeometryGroup& group = world.addGroup();
    ShadingSession::addSquare(group, 1.f, 1000.f);
    ShadingSession::addSquare(group, 3.f, 1000.f);
    world.addInstance(group, material);
}

// An upward-facing Lambert floor under a uniform environment reflects albedo x environment, with
// path tracing as the GI solver, in every light-sampling mode and at both GI-to-AA ratios that
// split the bounce into one and into several samples.
TEST(PathTracerTest, LambertFloorUnderUniformEnvironment) {
    for (int const ratio : {1, 16}) {
        for (int const mode : {0, 1, 2}) {
            WhiteWorld world;
            world.setInt(SettingId::LightsSamplingMode, mode);
            world.setInt(SettingId::ShadingGiToAaRatio, ratio);
            auto const floor = lambert(0.5f);
            world.addPanes({0.f}, floor);
            world.frame();
            double const expected = floor->data.diffuse.wideAlbedo.g * world.environment().g;
            // Light samples of the uniform environment have a relative spread of about 1.3 per
            // sample: enough rays that 1 % is several standard errors.
            double const mean = world.meanBeauty(Pos(0.f, 0.f, 5.f), -1.f, 0.1f, ratio == 1 ? 150000 : 20000);
            EXPECT_NEAR(mean, expected, 0.01 * expected) << "mode " << mode << " ratio " << ratio;
        }
    }
}

// Mode 0 takes light samples only, mode 1 none: then the emission that BSDF samples reach gets
// the full weight 1/(N p), and with cosine-distributed samples a floor under the uniform
// environment shades to exactly albedo x environment on every ray, without any shadow recorded.
TEST(PathTracerTest, SamplingModeDecidesWhichEstimatorCounts) {
    WhiteWorld world;
    auto const floor = lambert(0.5f);
    world.addPanes({0.f}, floor);
    world.setInt(SettingId::LightsSamplingMode, 0);
    world.frame();
    EXPECT_FALSE(world.shading.pathTracer().bsdfHitsCountLights);
    EXPECT_TRUE(world.shading.pathTracer().sampleLights);

    world.setInt(SettingId::LightsSamplingMode, 1);
    world.frame();
    EXPECT_TRUE(world.shading.pathTracer().bsdfHitsCountLights);
    EXPECT_FALSE(world.shading.pathTracer().sampleLights);
    float const expected = floor->data.diffuse.wideAlbedo.g * world.environment().g;
    for (float const dx : {0.f, 0.05f, -0.1f}) {
        ShadeResult const result = world.shade(Pos(dx, 0.f, 5.f), Dir(0.f, 0.f, -1.f));
        EXPECT_NEAR(result.direct[ShadeResult::DIFFUSE].g, expected, 1e-4f);
        EXPECT_EQ(result.shadows, WideRGB(0.f));
    }
}

// The kernel takes only the settings and the colour mapping of the frame's parts: the sampling
// mode decides which estimators run, and the indirect clamp is the setting in display terms,
// divided by the colour mapping's gain (none without a positive gain, no clamp below 1e-6).
TEST(PathTracerTest, InitReadsTheSamplingModeAndTheIndirectClamp) {
    struct Case {
        LightSamplingMode mode;
        float intensity;
        float gain;
        float clamp;
        bool countsBsdfHits;
        bool samplesLights;
    };
    float const none = std::numeric_limits<float>::infinity();
    for (Case const& c : {Case{LightSamplingMode::LightsOnly, 8.f, 2.f, 4.f, false, true},
                          Case{LightSamplingMode::Bsdf, 8.f, 0.f, 8.f, true, false},
                          Case{LightSamplingMode::MIS, 1e-7f, 2.f, none, true, true}}) {
        MapSettings settings;
        settings.setProperty(SettingId::ShadingMaxSampleIntensity,
                             Abstract::Settings::Property::makeFloat(c.intensity));
        settings.setProperty(SettingId::ShadingMaxRayDepth, Abstract::Settings::Property::makeInt(9));
        ColorMapping mapping;
        mapping.matrixScale = c.gain;
        SolverParts parts;
        parts.settings = &settings;
        parts.shading.colorMapping = &mapping;
        PathTracer tracer;
        tracer.init(parts, c.mode);
        EXPECT_EQ(tracer.maxSampleIntensity, c.clamp) << c.intensity << " / " << c.gain;
        EXPECT_EQ(tracer.bsdfHitsCountLights, c.countsBsdfHits) << int(c.mode);
        EXPECT_EQ(tracer.sampleLights, c.samplesLights) << int(c.mode);
        EXPECT_EQ(tracer.maxRayDepth, 9);
        EXPECT_EQ(tracer.lighting(), nullptr);
    }
}

// A mirror facing up returns the environment through its delta lobe as direct reflection, also
// when the path weight is so low that the bounce plays roulette on full shading.
TEST(PathTracerTest, MirrorReflectsTheEnvironment) {
    WhiteWorld world;
    auto const mirror = makeSharedPtr<MirrorMaterial>(0.8f);
    world.addPanes({0.f}, mirror);
    world.frame();
    float const expected = 0.8f * world.environment().g;
    for (float const weight : {1.f, 1e-4f}) {
        ShadeContext context = world.cameraRay(Pos(0.f, 0.f, 5.f), normalize(Dir(0.1f, 0.f, -1.f)));
        context.weight = weight;
        ShadeResult result;
        ASSERT_TRUE(world.shading.sRay(true, context, result, nullptr));
        EXPECT_NEAR(result.direct[ShadeResult::REFLECT].g, expected, 1e-4f) << weight;
        EXPECT_NEAR(result.beauty().g, expected, 1e-4f) << weight;
        EXPECT_NEAR(result.hybridColor.g, expected, 1e-4f) << weight;
    }
}

// Uniform numbers that also count the draws of every dimension.
class CountingSampler : public UniformSampler {
public:
    void getR1(RandomId const id, int const count, float* const out) override {
        counts[int(id)] += count;
        UniformSampler::getR1(id, count, out);
    }
    void getR2(RandomId const id, int const count, Vector2* const out) override {
        counts[int(id)] += count;
        UniformSampler::getR2(id, count, out);
    }

    std::map<int, int> counts;
};

// The bounce's budget b = ratio x path weight x (0.8 g + 0.2) gives trunc(b) + 1 BSDF samples (id
// 5 + 2d) and trunc(b x lights.samplesMult) light samples (id 25 + 2d), at least one.
TEST(PathTracerTest, SampleCountsFollowTheBudget) {
    struct Case {
        int ratio;
        float weight;
        float multiplier;
        int bsdfSamples;
        int lightSamples;
    };
    // Lambert albedo 0.5 in the working gamut: g = mean albedo.
    Case const cases[] = {
        {16, 1.f, 1.f, 10, 9},     // b = 9.6
        {16, 1.f, 2.f, 10, 19},    // b x 2 = 19.2
        {16, 0.5f, 1.f, 5, 4},     // b = 4.8
        {1, 1.f, 1.f, 1, 1},       // b = 0.6
        {4, 0.01f, 1.f, 1, 1},     // b = 0.024
        {200, 1.f, 1.f, 121, 120}, // two batches of each
    };
    for (Case const& test : cases) {
        WhiteWorld world;
        world.setInt(SettingId::ShadingGiToAaRatio, test.ratio);
        world.setFloat(SettingId::LightsSamplesMult, test.multiplier);
        auto const floor = lambert(0.5f);
        world.addPanes({0.f}, floor);
        world.frame();
        float const g = floor->data.diffuse.wideAlbedo.average();
        float const budget = float(test.ratio) * test.weight * (0.8f * g + 0.2f);
        ASSERT_EQ(int(budget) + 1, test.bsdfSamples) << "budget " << budget;

        CountingSampler counting;
        ShadeContext context(ShadingParts::of(&world.session), 0, &counting);
        context.ray = LimitedRay(Ray(Pos(0.f, 0.f, 5.f), Dir(0.f, 0.f, -1.f)), 0.f, 1e30f);
        context.weight = test.weight;
        ShadeResult result;
        ASSERT_TRUE(world.shading.sRay(true, context, result, nullptr));
        EXPECT_EQ(counting.counts[int(RandomId::EyeBounce)], test.bsdfSamples) << test.ratio << " " << test.weight;
        EXPECT_EQ(counting.counts[int(RandomId::EyeVolume)], test.lightSamples) << test.ratio << " " << test.weight;
    }
}

// One indirect sample is limited to the mean "shading.maxSampleIntensity": a floor under a
// ceiling that shades itself at 100 gathers albedo x 100 unclamped and albedo x 1 at limit 1.
TEST(PathTracerTest, IndirectSamplesAreClamped) {
    for (float const limit : {0.f, 1.f}) {
        WhiteWorld world;
        world.setFloat(SettingId::ShadingMaxSampleIntensity, limit);
        auto const floor = lambert(0.5f);
        world.addPanes({0.f}, floor);
        SharedPtr<SceneMaterial> const ceiling = sceneMaterial(0.f);
        ceiling->custom = WideRGB(100.f);
        GeometryGroup& group = world.addGroup();
        ShadingSession::addSquare(group, 0.01f, 1000.f, true);
        world.addInstance(group, ceiling);
        world.frame();
        ShadeResult const result = world.shade(Pos(0.f, 0.f, 0.005f), Dir(0.f, 0.f, -1.f));
        float const albedo = floor->data.diffuse.wideAlbedo.g;
        float const expected = albedo * (limit > 0.f ? 1.f : 100.f);
        EXPECT_NEAR(result.indirect[ShadeResult::DIFFUSE].g, expected, 0.01f * expected) << limit;
    }
}

// Inside a closed box whose walls all emit Le and reflect with albedo a, the radiance is
// Le / (1 - a) everywhere: every bounce, light samples, MIS, splitting and roulette included.
// A closed room whose walls emit 1 and reflect half of the light is a furnace: from anywhere inside,
// every path sees L = E + a L, so L = E / (1 - a) = 2. The room is a box of triangles facing inwards
// or an emissive sphere seen from inside (its outside is its front, so it emits on both sides), in
// every light-sampling mode.
TEST(PathTracerTest, EmittingRoomIsAFurnace) {
    for (bool const sphere : {false, true}) {
        for (int const mode : {0, 1, 2}) {
            SCOPED_TRACE(sphere ? "sphere" : "box");
            WhiteWorld world;
            world.scene.setBackground(ColorOrMap(Rgb(0.f)));
            world.setInt(SettingId::LightsSamplingMode, mode);
            world.setInt(SettingId::ShadingGiToAaRatio, 4);
            // Without the clamp of indirect samples, which cuts the rare bright light samples near
            // the corners that light sampling alone produces.
            world.setFloat(SettingId::ShadingMaxSampleIntensity, 0.f);
            NativeMtlData data;
            data.diffuse = ColorOrMap(Rgb(0.5f));
            data.emission.color = ColorOrMap(Rgb(1.f));
            data.emission.twosided = sphere;
            auto const walls = makeSharedPtr<NativeMtl>(data, ShadowCatcherMode::Ordinary);
            GeometryGroup& room = world.addGroup();
            if (sphere) {
                room.addPrimitive(SphereData());
            } else {
                Testing::addClosedBox(room);
            }
            world.addInstance(room, walls);
            world.frame();
            world.shading.installSolvers(SharedPtr<Abstract::PrimaryGiSolver>(), SharedPtr<Abstract::GiSolver>());
            // The emission as rays see it, and the albedo, in the working gamut.
            double const emitted = world.shade(Pos(0.f, 0.f, 0.f), UP, false).emission.g;
            double const albedo = walls->data.diffuse.wideAlbedo.g;

            UniformSampler directions(5);
            int const SAMPLES = mode == 0 ? 40000 : 4000;
            double sum = 0.;
            for (int i = 0; i < SAMPLES; ++i) {
                Vector2 u;
                directions.getR2(RandomId::Camera, 1, &u);
                float const z = 1.f - 2.f * u.x;
                float const r = std::sqrt(std::max(0.f, 1.f - z * z));
                ShadeContext context = world.cameraRay(
                    Pos(0.1f, -0.2f, 0.05f), Dir(r * std::cos(6.2831853f * u.y), r * std::sin(6.2831853f * u.y), z));
                ShadeResult result;
                ASSERT_TRUE(world.shading.sRay(true, context, result, nullptr));
                sum += double(result.beauty().g);
            }
            double const expected = emitted / (1. - albedo);
            EXPECT_NEAR(sum / SAMPLES, expected, 0.015 * expected) << "mode " << mode;
        }
    }
}

// A context that is neither a surface nor a medium point cannot be continued.
TEST(PathTracerTest, ScatteringFromNowhereStops) {
    WhiteWorld world;
    world.frame();
    ShadeContext parent = world.cameraRay(BELOW, UP);
    ShadeContext child(ShadingParts::of(&world.session), 0, &world.sampler);
    child.parent = &parent;
    ShadeResult result;
    EXPECT_EQ(messageOf([&] { world.shading.pathTracer().PATHTRACE_scatter(true, child, result); }),
              "STOP@TessraCore/structs/ShadeContext(447)");
}

// A non-absorbing scattering medium under a uniform environment keeps the radiance everywhere
// at the environment's: what the slab scatters out of the ray it scatters back in.
TEST(PathTracerTest, ScatteringSlabIsAFurnace) {
    WhiteWorld world;
    addWideSlab(world, mediumSlab(1.f, 1.f));
    world.setInt(SettingId::ShadingMaxRayDepth, 60);
    world.frame();
    double const environment = world.environment().g;
    double const mean = world.meanBeauty(BELOW, 1.f, 0.05f, 3000);
    EXPECT_NEAR(mean / environment, 1.0, 0.03);
}

// Half albedo loses light; single scattering only loses more, but keeps the first scattering.
TEST(PathTracerTest, SingleScatteringMediumLosesTheHigherOrders) {
    double means[2] = {};
    for (int const single : {0, 1}) {
        WhiteWorld world;
        addWideSlab(world, mediumSlab(1.f, 1.f, single ? 2u : 0u));
        world.frame();
        means[single] = world.meanBeauty(BELOW, 1.f, 0.05f, 2000) / world.environment().g;
    }
    double const direct = std::exp(-2.0);
    EXPECT_GT(means[1], direct + 0.1);
    EXPECT_LT(means[1], means[0] - 0.05);
}

// A medium that absorbs everything scatters nothing: every distance sample is dropped and only
// the transmitted environment remains.
TEST(PathTracerTest, AbsorbingMediumScattersNothing) {
    WhiteWorld world;
    world.addPanes({1.f, 3.f}, mediumSlab(1.f, 0.f));
    world.frame();
    ShadeResult const result = world.shade(BELOW, UP);
    EXPECT_EQ(result.volumetricDirect, WideRGB(0.f));
    EXPECT_EQ(result.volumetricIndirect, WideRGB(0.f));
    EXPECT_NEAR(result.emission.g / world.environment().g, std::exp(-2.f), 0.005f * std::exp(-2.f));
}

} // namespace
