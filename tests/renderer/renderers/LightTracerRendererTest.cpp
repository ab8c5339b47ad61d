#include "renderer/renderers/LightTracerRenderer.h"
#include "renderer/renderers/Splatting.h"
#include "tests/renderer/directLighting/SolverTestSupport.h"
#include "tests/renderer/renderers/EngineFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/FilmProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <thread>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

namespace {

// A light-tracing session over the furnace, whose walls are its lights.
struct Furnace : EngineFurnace {
    Furnace(int const width, int const height, int const passes) : EngineFurnace(LIGHT_TRACER, width, height, passes) {}

    // The engine, made and run here so that its counters can be read.
    AutoPtr<LightTracerRenderer> renderEngine() {
        auto engine = makeAutoPtr<LightTracerRenderer>(EngineParts::of(session));
        engine->render();
        return engine;
    }
};

std::size_t countOf(std::vector<std::string> const& texts, std::string const& text) {
    return std::size_t(std::count(texts.begin(), texts.end(), text));
}

} // namespace

// P passes over the whole image start P x width x height light paths, count P passes and as many
// samples, and weigh the splats by exactly 1 / P.
TEST(LightTracerRendererTest, PassLimitCountsWholeImages) {
    Furnace furnace(16, 16, 3);
    furnace.prepareAt(EngineSession::FURNACE_EYE);
    AutoPtr<LightTracerRenderer> const engine = furnace.renderEngine();
    EXPECT_EQ(engine->pathCount(), 768);
    EXPECT_EQ(furnace.statistic(Statistic::PASSES), 3u);
    EXPECT_EQ(furnace.statistic(Statistic::SAMPLES), 768u);
    EXPECT_EQ(furnace.frameBuffer.film().splatWeight(0), 1.f / 3.f);
    EXPECT_EQ(furnace.session.runState.load(), RunState::RUNNING);
}

// A region's budget is its own pixels x P, while passes and the splats' weight count whole images:
// 2 x 64 paths for an 8 x 8 region of a 32 x 32 image make no whole pass and a weight of
// 1024 / 128 = 8.
TEST(LightTracerRendererTest, RegionBudgetCountsAgainstTheWholeImage) {
    Furnace furnace(32, 32, 2);
    furnace.setRegion(8, 8, 16, 16);
    furnace.prepareAt(EngineSession::FURNACE_EYE);
    AutoPtr<LightTracerRenderer> const engine = furnace.renderEngine();
    EXPECT_EQ(engine->pathCount(), 128);
    EXPECT_EQ(furnace.statistic(Statistic::PASSES), 0u);
    EXPECT_EQ(furnace.frameBuffer.film().splatWeight(8), 8.f);
}

// A light that emits nothing ends its paths at once: they count as paths (and so in passes and in
// the splats' weight) but not as samples, and nothing is splatted.
TEST(LightTracerRendererTest, DarkLightCountsPathsButNoSamples) {
    EngineSession session(LIGHT_TRACER, 16, 16, 2);
    session.prepareAt(EngineSession::OUTSIDE_EYE);
    std::unique_ptr<Testing::TestLight> const dark = Testing::countingLight(1.f, Pos(0.f, 0.f, 0.f));
    LightList lights;
    lights.push(ObjEntry<Abstract::Light>{dark.get(), 1.f, 1.f});
    session.lighting.setPathLights(std::move(lights), 1.f);
    session.render();
    EXPECT_EQ(session.statistic(Statistic::PASSES), 2u);
    EXPECT_EQ(session.statistic(Statistic::SAMPLES), 0u);
    EXPECT_EQ(session.statistic(Statistic::RAYS), 0u);
    EXPECT_EQ(session.frameBuffer.film().splatWeight(0), 0.5f);
    EXPECT_EQ(blockMean(readImage(session), 0, 0, 16, 16), 0.);
}

// A scene without light traces nothing: a black, opaque image, splats of weight 0 and one warning.
TEST(LightTracerRendererTest, SceneWithoutLightRendersBlackAndWarnsOnce) {
    EngineSession session(LIGHT_TRACER, 16, 16, 2);
    session.scene.setBackground(ColorOrMap(Rgb(0.f)));
    GeometryGroup& box = session.addGroup();
    addClosedBox(box);
    session.addInstance(box, diffuseMaterial(Rgb(0.5f)));
    session.prepareAt(EngineSession::FURNACE_EYE);
    // Paths of an earlier frame do not count in this one.
    {
        Film::ChunkHold const hold = session.frameBuffer.film().holdForChunk();
        session.frameBuffer.film().countSplatPaths(5);
    }
    session.render();
    EXPECT_EQ(session.statistic(Statistic::SAMPLES), 0u);
    EXPECT_EQ(session.frameBuffer.film().splatWeight(0), 0.f);
    EXPECT_EQ(blockMean(readImage(session), 0, 0, 16, 16), 0.);
    EXPECT_EQ(FilmProbe::alphaSums(session.frameBuffer)(3, 4), 1.f);
    std::vector<LogMessage::Type> const types = session.logger.types();
    EXPECT_EQ(std::count(types.begin(), types.end(), LogMessage::Type::Warning), 1);
    EXPECT_EQ(countOf(session.logger.lines(), "The scene has no light: the light tracer renders a black image"), 1u);
}

// Whatever the camera, an emitter of radiance 1 seen face on reads 1: a perspective camera's
// connections fall off with the squared distance (which its importance makes up for), an
// orthographic camera's do not.
TEST(LightTracerRendererTest, FalloffFollowsTheCameraKind) {
    for (bool const perspective : {true, false}) {
        for (float const height : {3.f, 1.f}) {
            EngineSession session(LIGHT_TRACER, 32, 32, 256);
            session.addEmitterBehindVeil(false);
            session.prepare(Pos(0.f, 0.f, height));
            if (perspective) {
                usePerspectiveCamera(session, Pos(0.f, 0.f, height));
            } else {
                useOrthographicCamera(session, Pos(0.f, 0.f, height), 2.f);
            }
            Bitmap<Rgb, false> const image = session.renderImage();
            // Every block pixel holds 64 or more splats of one value: the mean is held to about 1%.
            EXPECT_NEAR(blockMean(image, 10, 10, 22, 22), 1., 0.03)
                << (perspective ? "perspective " : "orthographic ") << height;
        }
    }
}

// Only region pixels get the black sample that makes them opaque; the rest of the image keeps
// no weight and no alpha.
TEST(LightTracerRendererTest, RegionPixelsAreOpaque) {
    Furnace furnace(16, 16, 1);
    furnace.setRegion(4, 4, 12, 10);
    furnace.prepareAt(EngineSession::FURNACE_EYE);
    furnace.render();
    furnace.expectSampleWeights(Bucket(Pixel(4, 4), Pixel(12, 10)), 1.f);
    EXPECT_EQ(FilmProbe::alphaSums(furnace.frameBuffer)(4, 4), 1.f);
    EXPECT_EQ(FilmProbe::alphaSums(furnace.frameBuffer)(11, 9), 1.f);
    EXPECT_EQ(FilmProbe::alphaSums(furnace.frameBuffer)(3, 4), 0.f);
    EXPECT_EQ(FilmProbe::alphaSums(furnace.frameBuffer)(12, 9), 0.f);
}

// Media are ignored by the light tracer, which says so once per frame.
TEST(LightTracerRendererTest, MediaDrawOneNotice) {
    Furnace furnace(8, 8, 1);
    SharedPtr<SceneMaterial> const slab = sceneMaterial(1.f);
    slab->enclosesMedium = true;
    furnace.addPanes({0.f}, slab);
    furnace.prepareAt(EngineSession::FURNACE_EYE);
    furnace.render();
    EXPECT_EQ(countOf(furnace.logger.lines(), "The light tracer ignores participating media and volume shaders"), 1u);
}

// The image shown during the frame weighs the splats by the paths counted so far.
TEST(LightTracerRendererTest, TheSplatsAreWeighedDuringTheFrame) {
    Furnace furnace(32, 32, 0);
    furnace.setInt(SettingId::ProgressiveTimeLimit, 700);
    furnace.prepareAt(EngineSession::FURNACE_EYE);
    float seen = -1.f;
    std::thread watcher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        seen = furnace.frameBuffer.film().splatWeight(0);
    });
    furnace.render();
    watcher.join();
    EXPECT_GT(seen, 0.f);
}

// Image positions are floored to pixels: -0.4 lies left of pixel 0; a position the camera cannot
// see (infinite or not a number) lies nowhere.
TEST(LightTracerRendererTest, ImagePositionsAreFloored) {
    Bucket const region(Pixel(0, 0), Pixel(16, 8));
    float const inf = std::numeric_limits<float>::infinity();
    float const nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vector2 position;
        bool inside;
        Pixel pixel;
    };
    Case const cases[] = {
        {Vector2(-0.4f, 0.5f), false, Pixel()},      {Vector2(0.f, 0.f), true, Pixel(0, 0)},
        {Vector2(15.99f, 7.5f), true, Pixel(15, 7)}, {Vector2(16.f, 0.f), false, Pixel()},
        {Vector2(3.5f, -0.01f), false, Pixel()},     {Vector2(inf, inf), false, Pixel()},
        {Vector2(nan, 2.f), false, Pixel()},
    };
    for (Case const& c : cases) {
        Pixel pixel(-7, -7);
        EXPECT_EQ(Splatting::pixelAt(c.position, region, pixel), c.inside) << c.position.x << ", " << c.position.y;
        if (c.inside) {
            EXPECT_EQ(pixel, c.pixel) << c.position.x << ", " << c.position.y;
        }
    }
}
