#include "renderer/gi/vpl/VplGiSolver.h"
#include "renderer/renderers/VplRenderer.h"
#include "tests/renderer/renderers/EngineFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

namespace {

constexpr RenderEngineType VPL = RenderEngineType::VPL;
// The smallest tracing run of the progressive solver: 100 x a batch of 100 VPLs.
constexpr int SMALL_BATCH = 100;

// A VPL session over the furnace with small batches: the closed box, or the sphere that emits on
// both sides.
struct Furnace : EngineFurnace {
    Furnace(int const size, int const passes, bool const sphere = false)
        : EngineFurnace(VPL, size, size, passes, sphere ? FurnaceShape::Sphere : FurnaceShape::Box) {
        setInt(SettingId::GiVplProgressiveBatch, SMALL_BATCH);
    }
};

// Runs the session's renderer and hands it back for inspection.
AutoPtr<Abstract::Renderer> renderKept(RenderSession& session) {
    AutoPtr<Abstract::Renderer> renderer = ComponentsFactory::getRenderer(EngineParts::of(session.session));
    renderer->render();
    return renderer;
}

} // namespace

// Every pass takes one sample of every region pixel and counts as a pass; the engine's solver serves
// both GI roles and stays installed; the render ends by its pass limit with the session running.
TEST(VplRendererTest, PassLimitGivesEveryPixelOneSampleAPass) {
    Furnace furnace(16, 3);
    furnace.prepareAt(EngineSession::FURNACE_EYE);
    AutoPtr<Abstract::Renderer> const renderer = renderKept(furnace);
    auto const& vpl = dynamic_cast<VplRenderer const&>(*renderer);
    EXPECT_EQ(furnace.statistic(Statistic::PASSES), 3u);
    EXPECT_EQ(furnace.statistic(Statistic::SAMPLES), 3u * 256u);
    furnace.expectSampleWeights(Bucket(Pixel(0, 0), Pixel(16, 16)), 3.f);
    EXPECT_EQ(furnace.session.runState.load(), RunState::RUNNING);
    ASSERT_NE(vpl.solver(), nullptr);
    EXPECT_NE(dynamic_cast<VplGiSolver const*>(vpl.solver()), nullptr);
    Abstract::PrimaryGiSolver const* const primary = vpl.solver();
    EXPECT_EQ(furnace.shading.primarySolver().get(), primary);
    EXPECT_EQ(furnace.shading.secondarySolver().get(), static_cast<Abstract::GiSolver const*>(primary));
    EXPECT_FALSE(renderer->needsLighting());
}

// A one-pixel region takes one sample a pass, there only, with the pre-filter five pixels wide.
TEST(VplRendererTest, OnePixelRegionTakesOneSampleAPass) {
    Furnace furnace(16, 5);
    furnace.setFloat(SettingId::ImagePrefilterWidth, 5.f);
    furnace.setRegion(5, 6, 6, 7);
    furnace.prepareAt(EngineSession::FURNACE_EYE);
    furnace.render();
    furnace.expectSampleWeights(Bucket(Pixel(5, 6), Pixel(6, 7)), 5.f);
    EXPECT_EQ(furnace.statistic(Statistic::PASSES), 5u);
}

// Inside a closed box whose walls emit E and reflect a diffuse albedo a, the radiance is
// E / (1 - a) = 2 everywhere; so inside a sphere emitting on both sides, where the VPLs lie on the
// back of the surface. Without clamping the VPL estimate is unbiased; each pass's 100 VPLs light the
// whole image alike, so 24 passes hold the mean to about 2%. "shading.enable" off does not stop the
// engine from shading.
TEST(VplRendererTest, FurnaceReadsEmissionOverOneMinusAlbedo) {
    struct Case {
        bool sphere;
        bool shadingEnabled;
    };
    for (Case const c : {Case{false, true}, Case{false, false}, Case{true, true}}) {
        Furnace furnace(16, 24, c.sphere);
        furnace.setFloat(SettingId::GiVplClamping, 0.f);
        furnace.setBool(SettingId::ShadingEnable, c.shadingEnabled);
        furnace.prepareAt(EngineSession::FURNACE_EYE);
        Bitmap<Rgb, false> const image = furnace.renderImage();
        EXPECT_NEAR(blockMean(image, 0, 0, 16, 16), 2., 0.1) << c.sphere << c.shadingEnabled;
    }
}

// A convex Lambert sphere of albedo 0.5 under a uniform environment of 1 reflects half of it; the
// background is the environment.
TEST(VplRendererTest, LambertSphereUnderUniformEnvironment) {
    EngineSession session(VPL, 32, 32, 32);
    session.setInt(SettingId::GiVplProgressiveBatch, SMALL_BATCH);
    session.addLambertSphere(0.5f, 1.f);
    session.prepareAt(EngineSession::OUTSIDE_EYE);
    Bitmap<Rgb, false> const image = session.renderImage();
    EXPECT_NEAR(blockMean(image, 13, 13, 19, 19), 0.5, 0.015);
    EXPECT_NEAR(blockMean(image, 0, 0, 4, 4), 1., 1e-5);
}

// Without light (a dark environment and no emitter) the engine renders nothing, counts no pass and
// logs one warning; an empty region returns at once without a word.
TEST(VplRendererTest, NoLightAndEmptyRegionRenderNothing) {
    {
        EngineSession dark(VPL, 8, 8, 2);
        dark.addLambertSphere(0.5f, 0.f);
        dark.prepareAt(EngineSession::OUTSIDE_EYE);
        dark.render();
        dark.expectSampleWeights(Bucket(), 0.f);
        EXPECT_EQ(dark.statistic(Statistic::PASSES), 0u);
        EXPECT_EQ(dark.logger.count(LogMessage::Type::Warning), 1);
        EXPECT_EQ(dark.logger.count(LogMessage::Type::Progress), 0);
    }
    {
        Furnace empty(8, 2);
        empty.setRegion(3, 3, 3, 8);
        empty.prepareAt(EngineSession::FURNACE_EYE);
        empty.render();
        empty.expectSampleWeights(Bucket(), 0.f);
        EXPECT_EQ(empty.statistic(Statistic::PASSES), 0u);
        EXPECT_TRUE(empty.logger.messages().empty());
    }
}

// A cancelled session renders nothing and stays cancelled; a time limit ends a render without a pass
// limit within a pass of it and stops the session, as the progressive engine does.
TEST(VplRendererTest, CancelAndTimeLimitEndTheRender) {
    {
        Furnace furnace(8, 0);
        furnace.prepareAt(EngineSession::FURNACE_EYE);
        furnace.session.runState.store(RunState::CANCELLED);
        furnace.render();
        furnace.expectSampleWeights(Bucket(), 0.f);
        EXPECT_EQ(furnace.session.runState.load(), RunState::CANCELLED);
    }
    {
        Furnace furnace(8, 0);
        furnace.setInt(SettingId::ProgressiveTimeLimit, 300);
        furnace.prepareAt(EngineSession::FURNACE_EYE);
        auto const start = std::chrono::steady_clock::now();
        furnace.render();
        double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(seconds, 0.3);
        // How soon after the limit the render ends depends on the machine's load and is not
        // asserted: a render that ignored its limit would never end, which fails the test by its
        // timeout.
        EXPECT_EQ(furnace.session.runState.load(), RunState::STOPPED);
        // No pass count is asserted: on a loaded machine the first precompute can outlast the limit,
        // and then the engine rightly runs no pass.
    }
}

// A time limit that passes while the VPLs are made runs no pass: a precompute of 100,000 light
// paths outlasts a limit of 1 ms.
TEST(VplRendererTest, TimeLimitDuringThePrecomputeRunsNoPass) {
    Furnace furnace(8, 0);
    furnace.setInt(SettingId::GiVplProgressiveBatch, 1000);
    furnace.setInt(SettingId::ProgressiveTimeLimit, 1);
    furnace.prepareAt(EngineSession::FURNACE_EYE);
    furnace.render();
    furnace.expectSampleWeights(Bucket(), 0.f);
    EXPECT_EQ(furnace.statistic(Statistic::PASSES), 0u);
    EXPECT_EQ(furnace.logger.count(LogMessage::Type::Progress), 0);
    EXPECT_EQ(furnace.session.runState.load(), RunState::STOPPED);
}
