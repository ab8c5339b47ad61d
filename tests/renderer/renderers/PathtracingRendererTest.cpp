#include "renderer/renderers/PathtracingRenderer.h"
#include "renderer/renderElements/RenderElementData.h"
#include "renderer/renderElements/RenderElementFactory.h"
#include "tests/renderer/renderers/EngineFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/FilmProbe.h"

#include <gtest/gtest.h>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

// Every pass gives every region pixel exactly one sample; the statistics count the passes and the
// samples, and a render that ends by its pass limit leaves the session running.
TEST(PathtracingRendererTest, PassLimitGivesEveryPixelItsSamples) {
    EngineFurnace furnace(SIMPLE_PT, 16, 16, 3);
    furnace.prepare();
    furnace.render();
    EXPECT_EQ(furnace.statistic(Statistic::PASSES), 3u);
    EXPECT_EQ(furnace.statistic(Statistic::SAMPLES), 768u);
    furnace.expectSampleWeights(Bucket(Pixel(0, 0), Pixel(16, 16)), 3.f);
    EXPECT_EQ(furnace.session.runState.load(), RunState::RUNNING);
}

// A camera ray of weight 0 starts no path but still adds a black sample of weight 1.
TEST(PathtracingRendererTest, BlackCameraWeightAddsBlackSamples) {
    EngineFurnace furnace(SIMPLE_PT, 8, 8, 2);
    furnace.prepare(EngineSession::FURNACE_EYE, WideRGB(0.f));
    furnace.render();
    EXPECT_EQ(furnace.statistic(Statistic::SAMPLES), 128u);
    EXPECT_EQ(furnace.statistic(Statistic::RAYS), 0u);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(furnace.beauty(x, y).w, 2.f) << x << ", " << y;
            ASSERT_EQ(furnace.beauty(x, y).g, 0.f) << x << ", " << y;
            ASSERT_EQ(FilmProbe::alphaSums(furnace.frameBuffer)(x, y), 2.f) << x << ", " << y;
        }
    }
}

// "shading.maxRayDepth" 1 leaves the camera ray and one bounce: at most two rays a path, and the
// furnace's series stops after its second term, E (1 + a) = 1.5.
TEST(PathtracingRendererTest, MaxRayDepthOneTracesTwoRaysAtMost) {
    EngineFurnace furnace(SIMPLE_PT, 32, 32, 32);
    furnace.setInt(SettingId::ShadingMaxRayDepth, 1);
    furnace.prepare();
    furnace.render();
    std::uint64_t const paths = furnace.statistic(Statistic::SAMPLES);
    std::uint64_t const rays = furnace.statistic(Statistic::RAYS);
    EXPECT_GT(rays, paths);
    EXPECT_LE(rays, 2 * paths);
    EXPECT_NEAR(furnace.meanBeauty(), 1.5, 0.015);
}

// Every sample has alpha 1, over the background too, and a user element gets nothing.
TEST(PathtracingRendererTest, AlphaIsOneAndElementsStayUntouched) {
    EngineSession session(SIMPLE_PT, 16, 16, 2);
    session.addLambertSphere(0.5f, 1.f);
    session.prepareAt(EngineSession::OUTSIDE_EYE);
    RenderElementData data;
    data.typeName = "Alpha";
    data.name = "alpha";
    Stack<SharedPtr<IRenderElement>> elements;
    elements.push(createRenderElement(data));
    session.frameBuffer.initFb(&session.settings, elements);
    ASSERT_EQ(FilmProbe::channelCount(session.frameBuffer), 2);
    session.render();
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(FilmProbe::alphaSums(session.frameBuffer)(x, y), 2.f) << x << ", " << y;
            ASSERT_EQ(FilmProbe::channel(session.frameBuffer, 1)(x, y).w, 0.f) << x << ", " << y;
        }
    }
}

// The pre-filter moves a sample's camera ray, never its pixel: a one-pixel region under a filter
// five pixels wide keeps every sample in that pixel.
TEST(PathtracingRendererTest, OnePixelRegionKeepsItsFilteredSamples) {
    EngineFurnace furnace(SIMPLE_PT, 16, 16, 20);
    furnace.setFloat(SettingId::ImagePrefilterWidth, 5.f);
    furnace.setRegion(5, 6, 6, 7);
    furnace.prepare();
    furnace.render();
    furnace.expectSampleWeights(Bucket(Pixel(5, 6), Pixel(6, 7)), 20.f);
}
