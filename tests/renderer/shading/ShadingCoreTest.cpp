/*
 * Tests how the shading core sets up a frame, which solver it asks for indirect light and what
 * shading a point adds to a result. The solver tests run a real frame set-up, then swap in solvers
 * that append their calls to one shared string, so a comparison of that string checks both which
 * calls were made and their order. Their surface has a BSDF that scatters nothing, so light in the
 * result comes from the solver, the custom shading or the light shaders. The last test uses the
 * real solver and material instead and compares a mean over many rays with a closed-form value.
 */
#include "base/color/ColorTransform.h"
#include "renderer/scene/LightShader.h"
#include "renderer/gi/NoGiSolver.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/shadingContext/TextureCache.h"
#include "tests/renderer/shading/ShadingCoreFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessra;
using namespace Tessra::Testing;

// Both environments are registered during static initialisation, before the tests run, and
// GoogleTest takes ownership of the objects. It sets them up in the order of registration and
// tears them down in reverse.
static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

namespace {

// A GI solver that records its calls into a shared log.
class RecordingSolver : public Abstract::PrimaryGiSolver {
public:
    RecordingSolver(std::string name, std::string& log, bool answers = true)
        : mName(std::move(name)), mLog(log), mAnswers(answers) {}

    // Adds to the indirect light instead of assigning it, so a second call on the same result
    // would show as 2. The light is added even when the solver then returns false.
    bool getGi(ShadeContext const&, ShadeResult& result) override {
        mLog += mName + ".getGi ";
        result.indirect[0] = result.indirect[0] + WideRGB(1.f);
        return mAnswers;
    }
    // The call is logged before the callback runs, so the entry is there whatever the callback
    // changes. Calling an empty std::function throws, hence the test.
    void precompute() override {
        mLog += mName + ".precompute ";
        if (onPrecompute) {
            onPrecompute();
        }
    }
    std::uint64_t memoryConsumption() const override { return 0; }
    void afterFrame() override { mLog += mName + ".afterFrame "; }
    bool needsSecondarySolver() const override { return true; }

    std::function<void()> onPrecompute;

private:
    std::string mName;
    // A reference, so that several solvers can write to one string and their calls appear in
    // sequence. The string has to outlive every call to the solver.
    std::string& mLog;
    bool mAnswers;
};

// A BSDF that scatters nothing, so that path tracing from its hits adds nothing; counts its
// metric preparations.
class InertBsdf : public Abstract::Bsdf {
public:
    // The count shows whether the core reuses metrics that a context already holds; the diffuse
    // value is a marker that the tests look for afterwards.
    void getMetrics(ShadeContext& context, TextureCache&) const override {
        ++preparations;
        context.bsdf.diffuse = WideRGB(0.25f);
    }
    // Returning 0 tells the caller that no direction was produced, so the output iterators are
    // left untouched.
    int sample(BsdfContext const&, Dir const&, Iterator<Vector2 const>, int, Iterator<Dir>, Iterator<BsdfComponents>,
               Iterator<float>) const override {
        return 0;
    }
    // Unlike the sampling methods this one has no count to return, so all n values and densities
    // must be written.
    void transportedCos(BsdfContext const&, Dir const&, Iterator<Dir const>, int n, Iterator<BsdfComponents> values,
                        Iterator<float> pdfs) const override {
        for (int i = 0; i < n; ++i) {
            values[i] = BsdfComponents();
            pdfs[i] = 0.f;
        }
    }
    int deltaSample(BsdfContext const&, Dir const&, Iterator<float const>, int, Iterator<Dir>,
                    Iterator<WideRGB>) const override {
        return 0;
    }

    // Mutable because getMetrics is const.
    mutable int preparations = 0;
};

// A light shader with fixed component colours and blend.
class FixedLightShader : public Abstract::LightShader {
public:
    // The four components get 1, 2, 3 and 4, so that swapped components would be noticed. With a
    // blend of 0.25 the share h and its complement 0.75 cannot be confused either.
    void shade(ShadeContext const&, WideRGB (&light)[4], WideRGB& blend) const override {
        for (int c = 0; c < 4; ++c) {
            light[c] = WideRGB(float(c + 1));
        }
        blend = WideRGB(0.25f);
    }
};

// A session whose shading core runs with recording solvers on an inert surface.
class SolverWorld : public ShadingSession {
public:
    // The frame set-up has to come first because it makes solvers of its own, which would replace
    // the recording ones; a test that calls frame() again loses them. The raw BSDF pointer is
    // taken before the move, since the material owns the object afterwards.
    SolverWorld() {
        frame();
        primary = makeSharedPtr<RecordingSolver>("primary", log);
        secondary = makeSharedPtr<RecordingSolver>("secondary", log);
        shading.installSolvers(primary, secondary);
        auto bsdf = makeAutoPtr<InertBsdf>();
        inert = bsdf.get();
        material->bsdf = std::move(bsdf);
    }

    // Builds a hit by hand, without tracing a ray, so a test can choose the path weight freely.
    // The context keeps pointers to this world's material and sampler and must not outlive it.
    ShadeContext surface(float const weight) {
        ShadeContext context(ShadingParts::of(&session), 0, &sampler);
        context.material = material.get();
        context.weight = weight;
        context.hit.setShadingNormal(Dir(0.f, 0.f, 1.f));
        context.hit.setGeometryNormal(Dir(0.f, 0.f, 1.f));
        return context;
    }

    std::string log;
    SharedPtr<RecordingSolver> primary;
    SharedPtr<RecordingSolver> secondary;
    SharedPtr<SceneMaterial> material = sceneMaterial(0.f);
    // Not owned: valid as long as the material keeps its BSDF.
    InertBsdf* inert = nullptr;
};

TEST(ShadingCoreTest, GiSplitFollowsTheGiToAaRatio) {
    struct Case {
        int ratio;
        float split;
    };
    // The expected splits follow min(0.5, 2 / ratio): ratio 1 would give 2 and is capped at 0.5,
    // ratio 4 just reaches the cap, and ratio 5 gives 0.4.
    for (Case const& c : {Case{1, 0.5f}, Case{4, 0.5f}, Case{5, 0.4f}, Case{16, 0.125f}, Case{1024, 2.f / 1024.f}}) {
        EXPECT_FLOAT_EQ(ShadingCore::giSplitFor(c.ratio), c.split) << c.ratio;
        // The same ratio also goes through the settings and a frame, so the stored split is
        // checked as well as the formula.
        ShadingSession world;
        world.setInt(SettingId::ShadingGiToAaRatio, c.ratio);
        world.frame();
        EXPECT_FLOAT_EQ(world.shading.giSplit(), c.split) << c.ratio;
    }
}

TEST(ShadingCoreTest, FrameSetUpReadsTheSettingsAndMakesTheSolvers) {
    ShadingSession world;
    world.setInt(SettingId::ShadingMaxRayDepth, 7);
    world.setFloat(SettingId::LightsEnviroDistance, 250.f);
    world.settings.setValue<SettingId::ShadingExitColor>(Float4(0.25f, 0.25f, 0.25f, 0.f));
    world.frame();
    EXPECT_EQ(world.shading.maxRayDepth(), 7);
    EXPECT_EQ(world.shading.enviroDistance(), 250.f);
    EXPECT_EQ(world.shading.parts().shading.raytracingCore, &world.raytracing);
    EXPECT_EQ(world.shading.directLightingCore(), &world.lighting);
    // Converted from linear RGB to the working gamut.
    Float4 const wide = linRGB2linWideRGBMatrix.transformPoint(Float4(0.25f, 0.25f, 0.25f, 0.f));
    EXPECT_FLOAT_EQ(world.shading.exitColor().r, wide[0]);
    EXPECT_FLOAT_EQ(world.shading.exitColor().g, wide[1]);
    EXPECT_FLOAT_EQ(world.shading.exitColor().b, wide[2]);
    EXPECT_EQ(world.shading.exitColor().w, 0.f);
    // Path tracing serves both roles with one object.
    ASSERT_NE(dynamic_cast<NoGiSolver*>(world.shading.primarySolver().get()), nullptr);
    EXPECT_EQ(world.shading.secondarySolver().get(),
              static_cast<Abstract::GiSolver*>(world.shading.primarySolver().get()));

    // Every frame makes new solvers.
    Abstract::PrimaryGiSolver const* const first = world.shading.primarySolver().get();
    // Keeps the first solver alive over the next frame. If it were freed, the new one could be
    // allocated at the same address and the comparison below would fail by chance.
    SharedPtr<Abstract::PrimaryGiSolver> const kept = world.shading.primarySolver();
    world.frame();
    EXPECT_NE(world.shading.primarySolver().get(), first);
}

// Every solver number of the setting's range is built; a number outside it never reaches a frame.
TEST(ShadingCoreTest, ASolverOutsideTheTableIsRefused) {
    constexpr int NO_SUCH_SOLVER = 9;
    ShadingSession world;
    EXPECT_THROW(world.setInt(SettingId::ShadingPrimarySolver, NO_SUCH_SOLVER), Exception);
    EXPECT_NO_THROW(world.frame());
}

TEST(ShadingCoreTest, PrecomputeRunsSecondaryFirstAndFollowsTheRunState) {
    {
        SolverWorld world;
        world.shading.precompute();
        EXPECT_EQ(world.log, "secondary.precompute primary.precompute ");
        // The primary solver runs last, so its phase is the one that remains.
        EXPECT_EQ(world.stats.getRenderPhase(), RenderPhase::PRIMARY_GI);
        world.log.clear();
        world.shading.afterFrame();
        EXPECT_EQ(world.log, "secondary.afterFrame primary.afterFrame ");
    }
    {
        // Stopped: nothing is precomputed, the frame is still finished.
        SolverWorld world;
        world.session.runState = RunState::STOPPED;
        world.shading.precompute();
        EXPECT_EQ(world.log, "");
        world.shading.afterFrame();
        EXPECT_EQ(world.log, "secondary.afterFrame primary.afterFrame ");
    }
    {
        // A cancel during the secondary solver's work keeps the primary one from starting, and
        // the frame is not finished.
        SolverWorld world;
        // The callback runs inside the secondary solver's precompute, so the state changes between
        // the two solvers. That forces the core to look at the state again after the first one
        // returns.
        world.secondary->onPrecompute = [&] { world.session.runState = RunState::CANCELLED; };
        world.shading.precompute();
        EXPECT_EQ(world.log, "secondary.precompute ");
        world.log.clear();
        world.shading.afterFrame();
        EXPECT_EQ(world.log, "");
    }
    {
        // One object in both roles is precomputed and finished once.
        SolverWorld world;
        // The former secondary solver is still alive in the world and writes to the same log, so a
        // call to it would show up here.
        world.shading.installSolvers(world.primary, world.primary);
        world.shading.precompute();
        world.shading.afterFrame();
        EXPECT_EQ(world.log, "primary.precompute primary.afterFrame ");
    }
}

TEST(ShadingCoreTest, PathWeightChoosesTheSolver) {
    SolverWorld world;
    // The cases below depend on this split. 0.125 is exact in binary, so the middle case tests
    // equality itself: a weight equal to the split goes to the primary solver, and 0.1 goes to the
    // secondary one.
    ASSERT_FLOAT_EQ(world.shading.giSplit(), 0.125f);
    struct Case {
        float weight;
        char const* log;
    };
    for (Case const& c : {Case{0.1f, "secondary.getGi "}, Case{0.125f, "primary.getGi "}, Case{1.f, "primary.getGi "}}) {
        world.log.clear();
        ShadeContext context = world.surface(c.weight);
        ShadeResult result;
        world.shading.sContext(context, result);
        EXPECT_EQ(world.log, c.log) << c.weight;
        // Exactly 1 means that one solver answered once and that nothing was path-traced on top.
        EXPECT_EQ(result.indirect[0], WideRGB(1.f));
    }
}

TEST(ShadingCoreTest, PointsThatSkipTheCachesArePathTraced) {
    struct Case {
        char const* name;
        std::function<void(SolverWorld&, ShadeContext&)> prepare;
    };
    // Each case changes one condition only. At weight 1 the primary solver would otherwise be
    // asked, so an empty log is the effect of that condition.
    Case const cases[] = {
        {"shadow catcher", [](SolverWorld& w, ShadeContext&) { w.material->shadowCatcherMode = ShadowCatcherMode::Final; }},
        {"flag", [](SolverWorld&, ShadeContext& c) { c.flags.set(ContextFlag::SKIP_GI_CACHES); }},
        {"no scattering", [](SolverWorld& w, ShadeContext&) { w.inert->skipsLighting = true; }},
    };
    for (Case const& c : cases) {
        SolverWorld world;
        ShadeContext context = world.surface(1.f);
        c.prepare(world, context);
        ShadeResult result;
        world.shading.sContext(context, result);
        EXPECT_EQ(world.log, "") << c.name;
        EXPECT_EQ(result.indirect[0], WideRGB(0.f)) << c.name;
    }
}

TEST(ShadingCoreTest, MetricsAreComputedOncePerHit) {
    SolverWorld world;
    ShadeContext context = world.surface(1.f);
    ShadeResult result;
    world.shading.sContext(context, result);
    // The second call gets the same context, which carries the valid flag and the metrics of the
    // first; a fresh context would be prepared again.
    world.shading.sContext(context, result);
    EXPECT_EQ(world.inert->preparations, 1);
    EXPECT_TRUE(context.bsdf.metricsValid);
    EXPECT_EQ(context.bsdf.diffuse, WideRGB(0.25f));
    EXPECT_FLOAT_EQ(context.bsdf.shadingNormal.z, 1.f);
    EXPECT_FLOAT_EQ(context.bsdf.geometryNormal.z, 1.f);
}

TEST(ShadingCoreTest, CustomShadingAndAlphaMode) {
    struct Case {
        AlphaInteraction mode;
        float transparency;
    };
    // The result starts at 0.3, which differs from both forced values: Default must leave it
    // alone, Solid must set 0 and Transparent must set 1.
    for (Case const& c : {Case{AlphaInteraction::Default, 0.3f}, Case{AlphaInteraction::Solid, 0.f},
                          Case{AlphaInteraction::Transparent, 1.f}}) {
        SolverWorld world;
        world.material->alphaMode = c.mode;
        world.material->custom = WideRGB(0.5f);
        ShadeContext context = world.surface(1.f);
        ShadeResult result;
        result.transparency = 0.3f;
        world.shading.sContext(context, result);
        EXPECT_EQ(result.transparency, c.transparency);
        EXPECT_EQ(result.customShading, WideRGB(0.5f));
    }
}

// Without an answer from the solver the point is path-traced and the light shaders that admit
// its node add their light: direct[c] += h Lc, shadows += (1 - h) (L0 + L1 + L2 + L3).
TEST(ShadingCoreTest, LightShadersWhenNoSolverAnswers) {
    SolverWorld world;
    world.shading.installSolvers(makeSharedPtr<RecordingSolver>("silent", world.log, false), world.secondary);
    FixedLightShader shader;
    FixedLightShader excludedShader;
    // Only its address matters. The context from surface() is given no scene instance, so an
    // include list with just this node does not admit the point.
    int node = 0;
    Stack<DirectLightingCore::LightShaderEntry> shaders;
    // An empty node list admits the point, so this shader is the one that contributes. If the
    // second did too, direct[0] would no longer be 0.25.
    shaders.push(DirectLightingCore::LightShaderEntry{&shader, ExcludedList(ExcludedNodes{})});
    ExcludedNodes only;
    only.nodes.push(&node);
    only.include = true;
    shaders.push(DirectLightingCore::LightShaderEntry{&excludedShader, ExcludedList(only)});
    world.lighting.setLightShaders(std::move(shaders));

    ShadeContext context = world.surface(1.f);
    ShadeResult result;
    result.transparency = 0.5f;
    world.shading.sContext(context, result);
    EXPECT_EQ(world.log, "silent.getGi ");
    for (int c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(result.direct[c].g, 0.25f * float(c + 1)) << c;
    }
    // The components sum to 1 + 2 + 3 + 4 = 10, and 1 - 0.25 of that goes to the shadows, which
    // gives 7.5.
    EXPECT_FLOAT_EQ(result.shadows.g, 0.75f * 10.f);
    EXPECT_EQ(result.transparency, 0.5f);
    // The entries point to shaders on this stack frame, which are destroyed before the world
    // because they were declared after it. Clearing the list keeps the lighting core from holding
    // dangling pointers.
    world.lighting.setLightShaders({});
}

// A convex Lambert sphere of albedo 0.5 under a uniform environment reflects half of it, with
// path tracing as the GI solver and with every light-sampling mode.
TEST(ShadingCoreTest, LambertSphereUnderUniformEnvironment) {
    for (int const mode : {0, 1, 2}) {
        ShadingSession world;
        world.setInt(SettingId::LightsSamplingMode, mode);
        world.scene.setBackground(ColorOrMap(Rgb(1.f)));
        NativeMtlData data;
        data.diffuse = ColorOrMap(Rgb(0.5f));
        auto const material = makeSharedPtr<NativeMtl>(data, ShadowCatcherMode::Ordinary);
        GeometryGroup& group = world.addGroup();
        SphereData sphere;
        sphere.materialId = 0;
        group.addPrimitive(sphere);
        world.addInstance(group, material);
        world.frame();
        // Looks away from the sphere; under a uniform environment the direction does not change
        // the radiance.
        ShadeContext probe = world.cameraRay(Pos(0.f, 0.f, -5.f), Dir(0.f, 0.f, -1.f));
        WideRGB const environment = world.lighting.emittedFromEnviro(probe, 0.f, true).color;
        // On a convex body no point sees another, so each reflects albedo times radiance whatever
        // its normal. The hits can therefore be averaged without weights.
        float const expected = material->data.diffuse.wideAlbedo.g * environment.g;

        UniformSampler jitter(11);
        constexpr int SAMPLES = 2000;
        double sum = 0.;
        for (int i = 0; i < SAMPLES; ++i) {
            Vector2 offset;
            jitter.getR2(RandomId::Filter, 1, &offset);
            // Seen from z = -5, these directions cover a square of half-width 0.5 at z = 0, whose
            // corners lie about 0.71 from the axis. The transparency assertion below requires
            // every one of them to hit the sphere.
            Dir const direction = normalize(Dir(offset.x - 0.5f, offset.y - 0.5f, 5.f));
            ShadeContext context = world.cameraRay(Pos(0.f, 0.f, -5.f), direction);
            ShadeResult result;
            ASSERT_TRUE(world.shading.sRay(true, context, result, nullptr));
            ASSERT_EQ(result.transparency, 0.f);
            sum += double(result.beauty().g);
        }
        EXPECT_NEAR(sum / SAMPLES, expected, 0.01 * expected) << "mode " << mode;
    }
}

} // namespace
