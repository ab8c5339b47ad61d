#include "tests/renderer/gi/LitBox.h"
#include "tests/renderer/gi/radianceCache/BoxReference.h"
#include "tests/renderer/renderers/EngineFixtures.h"
#include "tests/renderer/renderers/LitBoxBlocks.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

// The scenes that both camera-path and light-path engines must render alike: the plain path
// tracer ("shading.renderEngine" 0) and the light tracer (1).
namespace {

constexpr RenderEngineType ENGINES[] = {SIMPLE_PT, LIGHT_TRACER};

double seconds(std::chrono::steady_clock::time_point const start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// Inside a closed box whose walls emit E and reflect a diffuse albedo a, the radiance is
// E (1 + a + a^2 + ...) = E / (1 - a) everywhere: 2 for E = 1 and a = 0.5. A sample has a
// relative spread of about 0.7, so 65,536 samples hold the mean to about 0.3%. The same holds
// inside a sphere emitting on both sides, whose light leaves and reflects on the surface's back.
TEST(EngineScenesTest, FurnaceReadsEmissionOverOneMinusAlbedo) {
    for (bool const sphere : {false, true}) {
        for (RenderEngineType const engine : ENGINES) {
            EngineFurnace session(engine, 32, 32, 64, sphere ? FurnaceShape::Sphere : FurnaceShape::Box);
            session.prepareAt(EngineSession::FURNACE_EYE);
            Bitmap<Rgb, false> const image = session.renderImage();
            EXPECT_NEAR(blockMean(image, 0, 0, 32, 32), 2., 0.04)
                << engineName(engine) << (sphere ? " in the sphere" : " in the box");
        }
    }
}

// An emitter of radiance 1 reads 1; behind a black veil of opacity 0.5 it reads half: the path
// tracer passes the veil with probability 0.5, the light tracer dims its connections by the
// veil's transmission.
TEST(EngineScenesTest, VeilOfHalfOpacityHalvesTheEmitter) {
    for (RenderEngineType const engine : ENGINES) {
        for (bool const veiled : {false, true}) {
            EngineSession session(engine, 32, 32, 64);
            session.addEmitterBehindVeil(veiled);
            session.prepareAt(EngineSession::OUTSIDE_EYE);
            Bitmap<Rgb, false> const image = session.renderImage();
            // The emitter fills the middle half of the image.
            double const expected = veiled ? 0.5 : 1.;
            EXPECT_NEAR(blockMean(image, 10, 10, 22, 22), expected, 0.02 * expected)
                << engineName(engine) << (veiled ? " veiled" : " bare");
        }
    }
}

// A convex Lambert sphere of albedo 0.5 under a uniform environment of 1 sees only the environment
// and reflects half of it. The background is the environment for camera paths; the light tracer
// never sees the environment directly, so it stays black there.
TEST(EngineScenesTest, LambertSphereUnderUniformEnvironment) {
    for (RenderEngineType const engine : ENGINES) {
        EngineSession session(engine, 32, 32, engine == SIMPLE_PT ? 64 : 256);
        session.addLambertSphere(0.5f, 1.f);
        session.prepareAt(EngineSession::OUTSIDE_EYE);
        Bitmap<Rgb, false> const image = session.renderImage();
        // The sphere covers a disc of about 5.7 pixels' radius around the centre.
        EXPECT_NEAR(blockMean(image, 13, 13, 19, 19), 0.5, 0.01) << engineName(engine);
        double const background = engine == SIMPLE_PT ? 1. : 0.;
        EXPECT_NEAR(blockMean(image, 0, 0, 4, 4), background, 1e-5) << engineName(engine);
        EXPECT_NEAR(blockMean(image, 28, 28, 32, 32), background, 1e-5) << engineName(engine);
    }
}

// The lit box of the radiance-cache tests against its independent path tracer, block by block:
// eight renders of different seeds give each block's mean and standard error, and a block may
// differ from the reference by 3 standard errors (of both) plus 1%. Measured: the path tracer,
// which finds the small light only by chance, within 3.7% at standard errors of 1.3 to 3.8%; the
// light tracer within 1.3% at 0.3 to 0.8%.
TEST(EngineScenesTest, LitBoxAgreesWithTheIndependentReference) {
    constexpr int WIDTH = 36;
    constexpr int HEIGHT = 24;
    constexpr int BLOCKS_X = 4;
    constexpr int BLOCKS_Y = 3;
    constexpr int RUNS = 8;
    constexpr int EVERY_BOUNCE = 1000;
    BoxReference::Blocks const reference = BoxReference::render(WIDTH, HEIGHT, BLOCKS_X, BLOCKS_Y, 2048, EVERY_BOUNCE);
    for (RenderEngineType const engine : ENGINES) {
        int const passes = engine == SIMPLE_PT ? 256 : 64;
        BlockStatistics const rendered =
            litBoxBlocks(WIDTH, HEIGHT, BLOCKS_X, BLOCKS_Y, RUNS, [engine, passes](LitBox& box) {
                box.setInt(SettingId::ShadingRenderEngine, int(engine));
                box.setInt(SettingId::ProgressivePassLimit, passes);
            });
        for (int b = 0; b < BLOCKS_X * BLOCKS_Y; ++b) {
            double const mean = rendered.means[b];
            double const error = std::hypot(rendered.errors[b], reference.errors[b]);
            EXPECT_NEAR(mean, reference.means[b], 3. * error + 0.01 * reference.means[b])
                << engineName(engine) << ", block " << b % BLOCKS_X << ", " << b / BLOCKS_X << ", error "
                << error / reference.means[b];
        }
    }
}

// With independent random numbers ("system.randomSampler" 7) the furnace's RMS error against its
// radiance of 2 falls as one over the square root of the passes: by 2 from 4 to 16 passes.
TEST(EngineScenesTest, FurnaceErrorFallsWithTheSquareRootOfThePasses) {
    for (RenderEngineType const engine : ENGINES) {
        double errors[2] = {};
        for (int const k : {0, 1}) {
            EngineFurnace session(engine, 32, 32, k == 0 ? 4 : 16);
            session.setInt(SettingId::SystemRandomSampler, 7);
            session.prepareAt(EngineSession::FURNACE_EYE);
            errors[k] = rmsError(session.renderImage(), 2.);
        }
        double const ratio = errors[0] / errors[1];
        EXPECT_GE(ratio, 1.7) << engineName(engine);
        EXPECT_LE(ratio, 2.4) << engineName(engine);
    }
}

// A time limit ends an unlimited render once it has passed and marks the session stopped. How soon
// after the limit the render ends, and how many passes it rendered by then, depend on the machine's
// load and are not asserted: a render that ignored its limit would never end, which fails the test
// by its timeout.
TEST(EngineScenesTest, TimeLimitStopsTheRender) {
    for (RenderEngineType const engine : ENGINES) {
        EngineFurnace session(engine, 64, 64, 0);
        session.setInt(SettingId::ProgressiveTimeLimit, 1000);
        session.prepareAt(EngineSession::FURNACE_EYE);
        auto const start = std::chrono::steady_clock::now();
        session.render();
        EXPECT_GE(seconds(start), 0.99) << engineName(engine);
        EXPECT_EQ(session.session.runState.load(), RunState::STOPPED) << engineName(engine);
    }
}

// A cancel ends a render whatever its limits, and neither a limit nor the workers turn it into a
// stop. The furnace's walls cancel the run the first time the render shades them (CancellingColour):
// a render that heeds the cancel ends the paths under way and starts none, keeping less than a pass
// of samples; one that ignored it until its limit would keep every pass of its pass limit, or, with
// no pass limit, run on until the test's timeout (CANCEL_LIMITS).
TEST(EngineScenesTest, CancelStaysCancelled) {
    constexpr int SIZE = 64;
    for (RenderEngineType const engine : ENGINES) {
        for (CancelLimits const& limits : CANCEL_LIMITS) {
            SCOPED_TRACE(std::string(engineName(engine)) + ", " + limits.name);
            EngineSession session(engine, SIZE, SIZE, limits.passes);
            CancellingColour const walls(session.session.runState, 0.5f);
            session.addFurnace(1.f, 0.5f, walls.map());
            session.setInt(SettingId::ProgressiveTimeLimit, limits.timeMs);
            session.prepareAt(EngineSession::FURNACE_EYE);
            walls.arm();
            session.render();
            EXPECT_TRUE(walls.cancelled());
            EXPECT_EQ(session.session.runState.load(), RunState::CANCELLED);
            EXPECT_LT(session.statistic(Statistic::SAMPLES), std::uint64_t(SIZE * SIZE));
        }
    }
}

// An empty render region returns at once, even without a pass or time limit, and adds nothing.
TEST(EngineScenesTest, EmptyRegionReturnsAtOnce) {
    for (RenderEngineType const engine : ENGINES) {
        EngineFurnace session(engine, 16, 16, 0);
        session.setRegion(5, 5, 5, 9);
        session.prepareAt(EngineSession::FURNACE_EYE);
        session.render();
        EXPECT_EQ(session.statistic(Statistic::SAMPLES), 0u) << engineName(engine);
        EXPECT_EQ(session.statistic(Statistic::RAYS), 0u) << engineName(engine);
        EXPECT_EQ(session.session.runState.load(), RunState::RUNNING) << engineName(engine);
    }
}
