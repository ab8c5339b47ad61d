#include "renderer/renderers/LightTracerRenderer.h"
#include "renderer/renderers/PathtracingRenderer.h"
#include "renderer/renderers/PpmRenderer.h"
#include "renderer/renderers/ProgressiveRenderer.h"
#include "renderer/renderers/VcmRenderer.h"
#include "renderer/renderers/VplRenderer.h"
#include "renderer/shading/FrameClock.h"
#include "tests/renderer/renderers/RendererFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/TestFrameView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

namespace {

// One sample through the renderer's accumulation, straight down the z axis from the origin.
struct SampleBench : RenderSession {
    SampleBench() : RenderSession(2, 2) {}

    void accumulate(WideRGB const& cameraWeight, int const sampleIndex = 0) {
        if (!renderer) {
            renderer = makeAutoPtr<ProgressiveRenderer>(EngineParts::of(session));
        }
        ShadeContext context(renderer->parts().solver.shading, 0);
        Abstract::Renderer::ElementValues values = renderer->makeElementValues();
        PathContext const path{&sampler, 0.f, 0};
        LimitedRay const ray(Ray(Pos(0.f, 0.f, 0.f), Dir(0.f, 0.f, -1.f)), 0.f, std::numeric_limits<float>::infinity());
        renderer->shadeAndAccumulate(Pixel(1, 0), path, ray, cameraWeight, context, values, 1.f, sampleIndex);
    }

    float alpha() const { return FilmProbe::alphaSums(frameBuffer)(1, 0); }

    AutoPtr<ProgressiveRenderer> renderer;
};

// A progressive renderer whose frame limits a test sets.
struct TimedRenderer : ProgressiveRenderer {
    using ProgressiveRenderer::ProgressiveRenderer;

    // The frame's limits, started from the settings.
    FrameBudget& limits() { return startBudget(); }
};

SharedPtr<SceneMaterial> glowing(float const value) {
    SharedPtr<SceneMaterial> material = sceneMaterial(0.f);
    material->custom = WideRGB(value);
    return material;
}

} // namespace

// The factory builds every engine and stops on values outside the enumeration.
TEST(AbstractRendererTest, FactoryChoosesTheEngine) {
    struct Case {
        int engine;
        std::string message;
    };
    Case const cases[] = {
        {6, "STOP@TessraCore/components/renderers/AbstractRenderer(195)"},
        {-1, "STOP@TessraCore/components/renderers/AbstractRenderer(195)"},
    };
    MapSettings settings;
    Stats stats;
    TestFrameView session{{.settings = &settings, .stats = &stats}};
    for (Case const& c : cases) {
        settings.setUnchecked(SettingId::ShadingRenderEngine, Abstract::Settings::Property::makeInt(c.engine));
        EXPECT_EQ(messageOf([&] { ComponentsFactory::getRenderer(EngineParts::of(session)); }), c.message) << c.engine;
    }

    RenderSession render(4, 4);
    AutoPtr<Abstract::Renderer> const renderer = ComponentsFactory::getRenderer(EngineParts::of(render.session));
    auto const* const progressive = dynamic_cast<ProgressiveRenderer const*>(renderer.get());
    ASSERT_NE(progressive, nullptr);
    EXPECT_TRUE(progressive->needsLighting());
    EXPECT_TRUE(progressive->fillsRenderElements());
    EXPECT_EQ(progressive->region, Bucket(Pixel(0, 0), Pixel(4, 4)));

    // The engines that trace through the particle tracer need no precomputed lighting and leave
    // the render elements alone.
    for (RenderEngineType const engine :
         {RenderEngineType::SimplePT, RenderEngineType::LightTracer, RenderEngineType::VCM}) {
        render.setInt(SettingId::ShadingRenderEngine, int(engine));
        AutoPtr<Abstract::Renderer> const made = ComponentsFactory::getRenderer(EngineParts::of(render.session));
        bool const expectedType =
            engine == RenderEngineType::SimplePT      ? dynamic_cast<PathtracingRenderer const*>(made.get()) != nullptr
            : engine == RenderEngineType::LightTracer ? dynamic_cast<LightTracerRenderer const*>(made.get()) != nullptr
                                                      : dynamic_cast<VcmRenderer const*>(made.get()) != nullptr;
        EXPECT_TRUE(expectedType) << int(engine);
        EXPECT_FALSE(made->needsLighting()) << int(engine);
        EXPECT_FALSE(made->fillsRenderElements()) << int(engine);
    }

    // The light-path engines build their GI inside render() and shade through the shading core.
    for (RenderEngineType const engine : {RenderEngineType::VPL, RenderEngineType::PPM}) {
        render.setInt(SettingId::ShadingRenderEngine, int(engine));
        AutoPtr<Abstract::Renderer> const made = ComponentsFactory::getRenderer(EngineParts::of(render.session));
        bool const expectedType = engine == RenderEngineType::VPL
                                      ? dynamic_cast<VplRenderer const*>(made.get()) != nullptr
                                      : dynamic_cast<PpmRenderer const*>(made.get()) != nullptr;
        EXPECT_TRUE(expectedType) << int(engine);
        EXPECT_FALSE(made->needsLighting()) << int(engine);
        EXPECT_TRUE(made->fillsRenderElements()) << int(engine);
    }
}

// A sample whose camera weight is black is traced for the geometry only: black, with alpha 1 on an
// opaque surface and 0 where nothing is hit; a fully transparent pane in front does not count.
TEST(AbstractRendererTest, BlackCameraWeightTracesGeometryOnly) {
    {
        SampleBench bench;
        bench.addPanes({-2.f}, glowing(5.f));
        bench.prepare();
        bench.accumulate(WideRGB(0.f));
        EXPECT_EQ(bench.beauty(1, 0).g, 0.f);
        EXPECT_EQ(bench.beauty(1, 0).w, 1.f);
        EXPECT_EQ(bench.alpha(), 1.f);
        EXPECT_EQ(bench.statistic(Statistic::SAMPLES), 1u);
    }
    for (bool const shading : {true, false}) {
        SampleBench bench;
        bench.setBool(SettingId::ShadingEnable, shading);
        bench.addPanes({-1.f}, sceneMaterial(1.f));
        bench.prepare();
        bench.accumulate(WideRGB(1.f));
        EXPECT_EQ(bench.alpha(), 0.f) << shading;
    }
    {
        SampleBench bench;
        bench.prepare();
        bench.accumulate(WideRGB(0.f));
        EXPECT_EQ(bench.alpha(), 0.f);
    }
}

// The sample clamp is given in displayed brightness: with an exposure gain of 2, a clamp of 1
// holds the linear mean at 0.5; a clamp of 0 never clamps.
TEST(AbstractRendererTest, SampleClampFollowsTheColourMapping) {
    double const unclamped = Rgb::fromFloat4(linWideRGB2linRGBMatrix.transformPoint(WideRGB(3.f).toFloat4())).average();
    struct Case {
        float clamp;
        double expectedMean;
    };
    for (Case const& c : {Case{1.f, 0.5}, Case{0.f, unclamped}, Case{100.f, unclamped}}) {
        SampleBench bench;
        bench.setFloat(SettingId::ShadingFbSampleClamp, c.clamp);
        bench.session.colorMapping.matrixScale = 2.f;
        bench.addPanes({-2.f}, glowing(3.f));
        bench.prepare();
        bench.accumulate(WideRGB(1.f));
        EXPECT_NEAR(bench.beauty(1, 0).average(), c.expectedMean, 1e-5 * c.expectedMean) << c.clamp;
        EXPECT_EQ(bench.alpha(), 1.f);
    }
}

// The camera weight scales the shaded colour channel by channel before it is accumulated.
TEST(AbstractRendererTest, CameraWeightScalesTheSample) {
    SampleBench unweighted;
    unweighted.addPanes({-2.f}, glowing(1.f));
    unweighted.prepare();
    unweighted.accumulate(WideRGB(1.f));
    SampleBench weighted;
    weighted.addPanes({-2.f}, glowing(1.f));
    weighted.prepare();
    weighted.accumulate(WideRGB(0.5f));
    EXPECT_NEAR(weighted.beauty(1, 0).g, 0.5f * unweighted.beauty(1, 0).g, 1e-6f);
    EXPECT_GT(unweighted.beauty(1, 0).g, 0.f);
}

// Progress goes by work or by time, whichever is further; with neither the fallback fraction is
// reported and the remaining time is left alone.
TEST(AbstractRendererTest, ProgressReportsWorkTimeOrFallback) {
    RenderSession session(2, 2);
    TimedRenderer renderer(EngineParts::of(session.session));
    session.stats.setRemainingTime(777);
    renderer.setProgress(10, 0, 0.25f);
    ASSERT_EQ(session.logger.fractions().size(), 1u);
    EXPECT_FLOAT_EQ(float(session.logger.fractions()[0]), 0.25f);
    EXPECT_EQ(session.stats.getRemainingTime(), 777);

    // The time a call sees lies between the clock's readings around it, however long the machine
    // keeps the test waiting.
    FrameBudget& limits = renderer.limits();
    limits.startMs = FrameClock::nowMs() - 1000;
    std::int64_t before = FrameClock::nowMs() - limits.startMs;
    renderer.setProgress(25, 100, 0.9f);
    std::int64_t after = FrameClock::nowMs() - limits.startMs;
    ASSERT_EQ(session.logger.fractions().size(), 2u);
    EXPECT_FLOAT_EQ(float(session.logger.fractions()[1]), 0.25f);
    // A quarter done in the time seen: three times that time remains.
    EXPECT_GE(session.stats.getRemainingTime(), 3 * before - 1);
    EXPECT_LE(session.stats.getRemainingTime(), 3 * after);

    limits.timeLimitMs = 2000;
    before = FrameClock::nowMs() - limits.startMs;
    renderer.setProgress(1, 100, 0.9f);
    after = FrameClock::nowMs() - limits.startMs;
    ASSERT_EQ(session.logger.fractions().size(), 3u);
    EXPECT_GE(session.logger.fractions()[2], double(before) / 2000. - 1e-6);
    EXPECT_LE(session.logger.fractions()[2], double(after) / 2000. + 1e-6);
}
