#include "renderer/gi/photonMap/PhotonMapGiSolver.h"
#include "renderer/renderers/PpmRenderer.h"
#include "tests/renderer/renderers/EngineFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

namespace {

constexpr RenderEngineType PPM = RenderEngineType::PPM;
// The fewest photons an iteration may emit: enough for the tests that count samples.
constexpr int FEW_PHOTONS = 1000;

// A photon-mapping session over the furnace: the closed box, or the sphere that emits on both
// sides.
struct Furnace : EngineFurnace {
    Furnace(int const size, int const passes, int const photons = FEW_PHOTONS, bool const sphere = false)
        : EngineFurnace(PPM, size, size, passes, sphere ? FurnaceShape::Sphere : FurnaceShape::Box) {
        setInt(SettingId::GiPpmPhotonsPerIter, photons);
    }
};

} // namespace

// The engine's photon-map configuration: the iteration's photons, every estimate from the 1000
// nearest, direct photons stored, the camera paths' depth, the progressive radius; no progress or
// previews of its own.
TEST(PpmRendererTest, ConfiguresAProgressivePhotonMap) {
    RenderSession session(4, 4);
    session.setInt(SettingId::GiPpmPhotonsPerIter, 12345);
    session.setFloat(SettingId::GiPpmInitialRadius, 3.f);
    session.setFloat(SettingId::GiPpmAlpha, 0.5f);
    PhotonMapConfig const config = PpmRenderer::photonMapConfig(session.settings);
    EXPECT_EQ(config.emitted, 12345);
    EXPECT_EQ(config.lookupCount, 1000);
    EXPECT_TRUE(config.storeDirect);
    EXPECT_LE(config.depth, 0);
    EXPECT_FALSE(config.showProgress);
    EXPECT_FALSE(config.showPrevisualizations);
    EXPECT_TRUE(config.progressive);
    EXPECT_EQ(config.initialRadius, 3.f);
    EXPECT_EQ(config.alpha, 0.5f);
}

// Every iteration gives every region pixel "gi.ppm.ptSamplesPerIter" samples and counts as a pass;
// each logs its photon map, then its camera pass, numbered by the session's passes; the radius
// shrinks by sqrt((i + alpha) / (i + 1)) after iteration i; the solver serves both GI roles.
TEST(PpmRendererTest, IterationsTakeTheirSamplesAndShrinkTheRadius) {
    Furnace furnace(16, 3);
    furnace.setInt(SettingId::GiPpmPtSamplesPerIter, 3);
    furnace.prepareAt(EngineSession::FURNACE_EYE);
    AutoPtr<Abstract::Renderer> const renderer = ComponentsFactory::getRenderer(EngineParts::of(furnace.session));
    renderer->render();
    auto const& ppm = dynamic_cast<PpmRenderer const&>(*renderer);

    EXPECT_EQ(furnace.statistic(Statistic::PASSES), 3u);
    EXPECT_EQ(furnace.statistic(Statistic::SAMPLES), 3u * 3u * 256u);
    furnace.expectSampleWeights(Bucket(Pixel(0, 0), Pixel(16, 16)), 9.f);
    EXPECT_EQ(furnace.session.runState.load(), RunState::RUNNING);

    std::vector<std::string> progress;
    for (LogMessage const& message : furnace.logger.messages()) {
        if (message.type() == LogMessage::Type::Progress) {
            progress.push_back(std::string(String::toNative(message.text()).cStr()));
        }
    }
    std::vector<std::string> const expected = {
        "[Iteration 1] Computing photon map", "[Iteration 1] Path tracing", "[Iteration 2] Computing photon map",
        "[Iteration 2] Path tracing",         "[Iteration 3] Computing photon map", "[Iteration 3] Path tracing"};
    EXPECT_EQ(progress, expected);

    ASSERT_NE(ppm.solver(), nullptr);
    // 2 on iteration 1, 2 sqrt(1.666 / 2) = 1.8254 on iteration 2, then x sqrt(2.666 / 3).
    float const third = 2.f * std::sqrt(1.666f / 2.f) * std::sqrt(2.666f / 3.f);
    EXPECT_NEAR(dynamic_cast<PhotonMapGiSolver const&>(*ppm.solver()).radius(), third, 1e-4f);
    Abstract::PrimaryGiSolver const* const primary = ppm.solver();
    EXPECT_EQ(furnace.shading.primarySolver().get(), primary);
    EXPECT_EQ(furnace.shading.secondarySolver().get(), static_cast<Abstract::GiSolver const*>(primary));
}

// A one-pixel region takes every sample of every chunk there: two chunks of one iteration reach it
// at once on several workers and still add every sample, with the pre-filter five pixels wide.
TEST(PpmRendererTest, OnePixelRegionTakesEverySample) {
    Furnace furnace(16, 2);
    furnace.setInt(SettingId::GiPpmPtSamplesPerIter, 50);
    furnace.setFloat(SettingId::ImagePrefilterWidth, 5.f);
    furnace.setRegion(5, 6, 6, 7);
    furnace.prepareAt(EngineSession::FURNACE_EYE);
    furnace.render();
    furnace.expectSampleWeights(Bucket(Pixel(5, 6), Pixel(6, 7)), 100.f);
    EXPECT_EQ(furnace.statistic(Statistic::SAMPLES), 100u);
}

// A region of 100 pixels with 50 samples each an iteration spreads every pixel's samples over three
// chunks that the workers take at once: each sample is still added once, in its pixel only.
TEST(PpmRendererTest, ChunksSharingPixelsAddEverySample) {
    Furnace furnace(16, 2);
    furnace.setInt(SettingId::GiPpmPtSamplesPerIter, 50);
    furnace.setRegion(3, 4, 13, 14);
    furnace.prepareAt(EngineSession::FURNACE_EYE);
    furnace.render();
    furnace.expectSampleWeights(Bucket(Pixel(3, 4), Pixel(13, 14)), 100.f);
    EXPECT_EQ(furnace.statistic(Statistic::SAMPLES), 10000u);
}

// Inside a closed box whose walls emit E and reflect a diffuse albedo a, the radiance is
// E / (1 - a) = 2 everywhere; so inside a sphere emitting on both sides, where the photons land on
// the back of the surface. The photon estimate converges to it as the radius shrinks.
// "shading.enable" off does not stop the engine from shading.
TEST(PpmRendererTest, FurnaceReadsEmissionOverOneMinusAlbedo) {
    struct Case {
        bool sphere;
        bool shadingEnabled;
    };
    for (Case const c : {Case{false, true}, Case{false, false}, Case{true, true}}) {
        Furnace furnace(16, 10, 100000, c.sphere);
        furnace.setBool(SettingId::ShadingEnable, c.shadingEnabled);
        furnace.prepareAt(EngineSession::FURNACE_EYE);
        Bitmap<Rgb, false> const image = furnace.renderImage();
        EXPECT_NEAR(blockMean(image, 0, 0, 16, 16), 2., 0.1) << c.sphere << c.shadingEnabled;
    }
}

// Without antialiasing every camera sample sits at its pixel's centre. The emitter (radiance 1,
// nothing else lit) covers [2.25, 6.75) of the 9 x 9 image's pixels on both axes: pixels 2 to 6
// have their centres on it and read exactly 1, the others exactly 0. With antialiasing the
// pre-filter's offsets spread the edge pixels' samples across the edge.
TEST(PpmRendererTest, WithoutAntialiasingSamplesSitAtPixelCentres) {
    for (bool const antialiasing : {false, true}) {
        EngineSession session(PPM, 9, 9, 2);
        session.setInt(SettingId::GiPpmPhotonsPerIter, FEW_PHOTONS);
        session.setInt(SettingId::GiPpmPtSamplesPerIter, 8);
        session.setBool(SettingId::ShadingEnableAa, antialiasing);
        session.addEmitterBehindVeil(false);
        session.prepareAt(EngineSession::OUTSIDE_EYE);
        session.render();
        session.expectSampleWeights(Bucket(Pixel(0, 0), Pixel(9, 9)), 16.f);
        auto const value = [&session](int const x, int const y) { return session.beauty(x, y).g; };
        if (antialiasing) {
            float inner = 0.f;
            float outer = 0.f;
            for (int y = 2; y <= 6; ++y) {
                inner += value(2, y);
                outer += value(1, y);
            }
            EXPECT_LT(inner, 4.9f);
            EXPECT_GT(outer, 0.f);
            continue;
        }
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 9; ++x) {
                bool const covered = x >= 2 && x <= 6 && y >= 2 && y <= 6;
                ASSERT_NEAR(value(x, y), covered ? 1.f : 0.f, 1e-4f) << x << ", " << y;
            }
        }
    }
}

// Without light (a dark environment and no emitter) the engine renders nothing, traces no photon
// map, logs one warning and no iteration; an empty region returns at once without a word.
TEST(PpmRendererTest, NoLightAndEmptyRegionRenderNothing) {
    {
        EngineSession dark(PPM, 8, 8, 2);
        dark.addLambertSphere(0.5f, 0.f);
        dark.prepareAt(EngineSession::OUTSIDE_EYE);
        dark.render();
        dark.expectSampleWeights(Bucket(), 0.f);
        EXPECT_EQ(dark.statistic(Statistic::PASSES), 0u);
        EXPECT_EQ(dark.logger.count(LogMessage::Type::Warning), 1);
        EXPECT_EQ(dark.logger.count(LogMessage::Type::Progress), 0);
    }
    {
        Furnace empty(8, 0);
        empty.setRegion(3, 3, 3, 8);
        empty.prepareAt(EngineSession::FURNACE_EYE);
        empty.render();
        empty.expectSampleWeights(Bucket(), 0.f);
        EXPECT_EQ(empty.statistic(Statistic::PASSES), 0u);
        EXPECT_TRUE(empty.logger.messages().empty());
    }
}

// A cancelled session renders nothing and stays cancelled.
TEST(PpmRendererTest, CancelRendersNothing) {
    Furnace furnace(8, 0);
    furnace.prepareAt(EngineSession::FURNACE_EYE);
    furnace.session.runState.store(RunState::CANCELLED);
    furnace.render();
    furnace.expectSampleWeights(Bucket(), 0.f);
    EXPECT_EQ(furnace.session.runState.load(), RunState::CANCELLED);
}

// A time limit that passes while the photon map is traced runs no camera pass and stops the
// session, as the progressive engine does at its limit: a map of 200,000 light paths outlasts a
// limit of 1 ms.
TEST(PpmRendererTest, TimeLimitDuringThePhotonMapRunsNoCameraPass) {
    Furnace furnace(8, 0, 200000);
    furnace.setInt(SettingId::ProgressiveTimeLimit, 1);
    furnace.prepareAt(EngineSession::FURNACE_EYE);
    furnace.render();
    furnace.expectSampleWeights(Bucket(), 0.f);
    EXPECT_EQ(furnace.statistic(Statistic::PASSES), 0u);
    for (LogMessage const& message : furnace.logger.messages()) {
        EXPECT_EQ(std::string(String::toNative(message.text()).cStr()).find("Path tracing"), std::string::npos);
    }
    EXPECT_EQ(furnace.session.runState.load(), RunState::STOPPED);
}
