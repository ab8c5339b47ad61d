#include "tests/renderer/gi/LitBox.h"
#include "tests/renderer/gi/radianceCache/BoxReference.h"
#include "tests/renderer/renderers/EngineFixtures.h"
#include "tests/renderer/renderers/LitBoxBlocks.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/FilmProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

// The scenes that the engines shading with light-path GI, the VPL engine ("shading.renderEngine" 4)
// and progressive photon mapping (5), must render like the reference.
namespace {

constexpr RenderEngineType VPL = RenderEngineType::VPL;
constexpr RenderEngineType PPM = RenderEngineType::PPM;

char const* nameOf(RenderEngineType const engine) {
    return engine == VPL ? "VPL" : "PPM";
}

// Modest GI per pass: VPL batches of 100 (runs of 10,000 light paths), 100,000 photons an iteration.
void useSmallPasses(RenderSession& session) {
    session.setInt(SettingId::GiVplProgressiveBatch, 100);
    session.setInt(SettingId::GiPpmPhotonsPerIter, 100000);
}

constexpr int WIDTH = 36;
constexpr int HEIGHT = 24;
constexpr int BLOCKS_X = 4;
constexpr int BLOCKS_Y = 3;
constexpr int RUNS = 4;

BlockStatistics renderLitBox(RenderEngineType const engine, int const passes, float const clamping) {
    return litBoxBlocks(WIDTH, HEIGHT, BLOCKS_X, BLOCKS_Y, RUNS, [engine, passes, clamping](LitBox& box) {
        useSmallPasses(box);
        box.setInt(SettingId::ShadingRenderEngine, int(engine));
        box.setInt(SettingId::ProgressivePassLimit, passes);
        box.setFloat(SettingId::GiVplClamping, clamping);
    });
}

} // namespace

// A convex Lambert sphere of albedo 0.5 under a uniform environment of 1 sees only the environment
// and reflects half of it; the background is the environment.
TEST(LightPathEnginesTest, LambertSphereUnderUniformEnvironment) {
    for (RenderEngineType const engine : {VPL, PPM}) {
        EngineSession session(engine, 32, 32, 64);
        useSmallPasses(session);
        session.addLambertSphere(0.5f, 1.f);
        session.prepareAt(EngineSession::OUTSIDE_EYE);
        Bitmap<Rgb, false> const image = session.renderImage();
        // The sphere covers a disc of about 5.7 pixels' radius around the centre.
        EXPECT_NEAR(blockMean(image, 13, 13, 19, 19), 0.5, 0.015) << nameOf(engine);
        EXPECT_NEAR(blockMean(image, 0, 0, 4, 4), 1., 1e-5) << nameOf(engine);
    }
}

// The lit box against its independent path tracer, block by block: without clamping the VPL engine
// and the photon-mapping engine agree within 3 standard errors (of both) plus 5%; the default VPL
// clamping of 50 may only lose light, so no block lies above the reference by more than 3
// standard errors.
TEST(LightPathEnginesTest, LitBoxAgreesWithTheIndependentReference) {
    constexpr int EVERY_BOUNCE = 1000;
    BoxReference::Blocks const reference = BoxReference::render(WIDTH, HEIGHT, BLOCKS_X, BLOCKS_Y, 2048, EVERY_BOUNCE);
    struct Case {
        RenderEngineType engine;
        int passes;
        float clamping;
    };
    for (Case const c : {Case{VPL, 32, 0.f}, Case{PPM, 12, 0.f}, Case{VPL, 32, 50.f}}) {
        BlockStatistics const rendered = renderLitBox(c.engine, c.passes, c.clamping);
        for (int b = 0; b < BLOCKS_X * BLOCKS_Y; ++b) {
            double const error =
                std::sqrt(rendered.errors[b] * rendered.errors[b] + reference.errors[b] * reference.errors[b]);
            double const expected = reference.means[b];
            if (c.clamping == 0.f) {
                EXPECT_NEAR(rendered.means[b], expected, 3. * error + 0.05 * expected)
                    << nameOf(c.engine) << ", block " << b % BLOCKS_X << ", " << b / BLOCKS_X;
            } else {
                EXPECT_LE(rendered.means[b], expected + 3. * error)
                    << nameOf(c.engine) << " clamped, block " << b % BLOCKS_X << ", " << b / BLOCKS_X;
            }
        }
    }
}

// A time limit ends a render without a pass limit within a pass or an iteration of it, and stops
// the session as the progressive engine does at its limit.
TEST(LightPathEnginesTest, TimeLimitEndsTheRender) {
    for (RenderEngineType const engine : {VPL, PPM}) {
        EngineSession session(engine, 16, 16, 0);
        useSmallPasses(session);
        session.setInt(SettingId::GiPpmPhotonsPerIter, 10000);
        session.setInt(SettingId::ProgressiveTimeLimit, 300);
        session.addFurnace();
        session.prepareAt(EngineSession::FURNACE_EYE);
        auto const start = std::chrono::steady_clock::now();
        session.render();
        double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(seconds, 0.3) << nameOf(engine);
        // How soon after the limit the render ends depends on the machine's load and is not
        // asserted: a render that ignored its limit would never end, which fails the test by its
        // timeout.
        // No pass count is asserted: on a loaded machine the first precompute can outlast the limit,
        // and then the engine rightly runs no pass.
        EXPECT_EQ(session.session.runState.load(), RunState::STOPPED) << nameOf(engine);
    }
}

// The time limit is tested before every chunk of a camera pass, so a pass that would outlast it by
// far (a large image) is cut short: pixels are left without a sample and the session is stopped.
TEST(LightPathEnginesTest, TimeLimitCutsALongPassShort) {
    constexpr int SIZE = 1024;
    for (RenderEngineType const engine : {VPL, PPM}) {
        EngineSession session(engine, SIZE, SIZE, 0);
        useSmallPasses(session);
        session.setInt(SettingId::GiPpmPhotonsPerIter, 10000);
        session.setInt(SettingId::ProgressiveTimeLimit, 100);
        session.addFurnace();
        session.prepareAt(EngineSession::FURNACE_EYE);
        session.render();
        EXPECT_EQ(session.session.runState.load(), RunState::STOPPED) << nameOf(engine);
        int unsampled = 0;
        for (int y = 0; y < SIZE; ++y) {
            for (int x = 0; x < SIZE; ++x) {
                unsampled += FilmProbe::channel(session.frameBuffer, 0)(x, y).w == 0.f;
            }
        }
        EXPECT_GT(unsampled, 0) << nameOf(engine);
    }
}

// With independent random numbers ("system.randomSampler" 7) the box furnace's RMS error against its
// radiance of 2 falls with the passes: the unbiased VPL engine (no clamping) by 1.7 to 2.4 from 8 to
// 32 passes, as one over the square root of the passes; progressive photon mapping, whose shrinking
// radius trades bias for noise, at every doubling from 4 to 32 iterations. The box, not the
// sphere: inside a sphere every VPL lights every point alike (cos x cos / d^2 = 1 / (4 r^2)), so
// the VPL image is already at the noise floor of its other parts after a few passes.
TEST(LightPathEnginesTest, FurnaceErrorFallsWithThePasses) {
    auto const error = [](RenderEngineType const engine, int const passes) {
        EngineSession session(engine, 16, 16, passes);
        useSmallPasses(session);
        session.setInt(SettingId::GiPpmPhotonsPerIter, 20000);
        session.setFloat(SettingId::GiVplClamping, 0.f);
        session.setInt(SettingId::SystemRandomSampler, 7);
        session.addFurnace();
        session.prepareAt(EngineSession::FURNACE_EYE);
        return rmsError(session.renderImage(), 2.);
    };
    double const ratio = error(VPL, 8) / error(VPL, 32);
    EXPECT_GE(ratio, 1.7);
    EXPECT_LE(ratio, 2.4);

    double previous = error(PPM, 4);
    for (int const passes : {8, 16, 32}) {
        double const current = error(PPM, passes);
        EXPECT_LT(current, previous) << passes;
        previous = current;
    }
}

// A cancel during an unlimited render ends it and stays a cancel.
TEST(LightPathEnginesTest, CancelStaysCancelled) {
    for (RenderEngineType const engine : {VPL, PPM}) {
        EngineSession session(engine, 32, 32, 0);
        useSmallPasses(session);
        session.addFurnace();
        session.prepareAt(EngineSession::FURNACE_EYE);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            session.session.runState.store(RunState::CANCELLED);
        });
        session.render();
        canceller.join();
        EXPECT_EQ(session.session.runState.load(), RunState::CANCELLED) << nameOf(engine);
    }
}
