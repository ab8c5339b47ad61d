#include "renderer/gi/photonMap/PhotonHandler.h"
#include "renderer/gi/photonMap/PhotonKernels.h"
#include "renderer/gi/photonMap/PhotonMap.h"
#include "renderer/gi/photonMap/PhotonMapGiSolver.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "tests/renderer/gi/LitBox.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

namespace {

constexpr int PHOTON_MAP = 2;

PhotonMapConfig smallConfig(int const emitted, bool const storeDirect = true, int const depth = -1) {
    PhotonMapConfig config;
    config.emitted = emitted;
    config.lookupCount = 50;
    config.storeDirect = storeDirect;
    config.depth = depth;
    config.filter = 1;
    config.showProgress = false;
    config.showPrevisualizations = false;
    return config;
}

int depthOf(Particle const& photon) {
    return std::bit_cast<std::int32_t>(photon.direction.w);
}

// The photons of one build of the lit box.
struct PhotonBox : LitBox {
    PhotonBox() : LitBox(16, 12, PHOTON_MAP) { prepareBox(); }

    // Prepares the frame again and makes a map over its parts: the map keeps the frame's sampler,
    // which a new preparation replaces.
    void prepareBox() {
        mMap.reset();
        LitBox::prepareBox();
        mMap.emplace(solverParts());
    }

    std::vector<Particle> build(PhotonMapConfig const& config) {
        map().build(config);
        return map().particles();
    }

    PhotonMap& map() { return *mMap; }

private:
    std::optional<PhotonMap> mMap;
};

TEST(PhotonMapTest, BuildsStorePhotonsByDepthInPathOrderWhateverTheWorkers) {
    PhotonBox box;
    // With depth 3 a path stores at vertices 0 to 2, without storeDirect from vertex 1 on.
    for (bool const storeDirect : {true, false}) {
        std::vector<Particle> const photons = box.build(smallConfig(20000, storeDirect, 3));
        ASSERT_GT(photons.size(), 10000u);
        int lowest = 99;
        int highest = -1;
        for (Particle const& photon : photons) {
            lowest = std::min(lowest, depthOf(photon));
            highest = std::max(highest, depthOf(photon));
        }
        EXPECT_EQ(lowest, storeDirect ? 0 : 1);
        EXPECT_EQ(highest, 2);
        EXPECT_EQ(box.map().pathsStarted(), 20000);
        EXPECT_EQ(box.statistic(Statistic::PHOTONS), photons.size());
        EXPECT_EQ(box.map().tree().points().size(), photons.size());
    }

    // A build depends on the frame's seed only: one worker or all give the same photons, and a
    // rebuild leaves only its own.
    std::vector<Particle> allWorkers;
    {
        box.prepareBox();
        allWorkers = box.build(smallConfig(30000));
        std::vector<Particle> const fewer = box.build(smallConfig(10000));
        EXPECT_LT(fewer.size(), allWorkers.size());
        EXPECT_EQ(box.map().particles().size(), fewer.size());
    }
    PhotonBox single;
    {
        WorkerLimit const one(1);
        std::vector<Particle> const serial = single.build(smallConfig(30000));
        ASSERT_EQ(serial.size(), allWorkers.size());
        EXPECT_EQ(std::memcmp(serial.data(), allWorkers.data(), serial.size() * sizeof(Particle)), 0);
    }
}

// One worker's handler that stores 25,000 photons hands them over as 10,000, 10,000 and, when its
// task ends, 5,000.
TEST(PhotonMapTest, HandlerHandsOverEveryTenThousandAndAtTheTaskEnd) {
    PhotonBox box;
    box.build(smallConfig(1000));
    box.map().handedOver().takeInPathOrder();
    PhotonHandler handler(&box.map(), box.solverParts(), 0, Flags<ContextFlag>(ContextFlag::LIGHT_PATH));
    handler.prepareNewPath(0);
    // The first vertex: a ray from the light down onto the floor.
    ShadeContext& vertex = handler.currentVertex();
    vertex.ray = LimitedRay(Ray(Pos(0.f, 0.f, 0.9f), Dir(0.f, 0.f, -1.f)), 0.f, 100.f);
    ASSERT_TRUE(box.raytracing.intersect(vertex));
    ShadeResult ignored;
    box.shading.sContext(vertex, ignored);
    ASSERT_TRUE(vertex.bsdf.metricsValid);
    for (int i = 1; i <= 25000; ++i) {
        handler.processVertex(WideRGB(1.f));
        if (i % 10000 == 0) {
            EXPECT_TRUE(handler.buffer().empty()) << i;
        }
    }
    EXPECT_EQ(handler.buffer().size(), 5000u);
    handler.finishTask();
    std::vector<PhotonMap::Piece> const pieces = box.map().handedOver().takeInPathOrder();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].photons.size(), 10000u);
    EXPECT_EQ(pieces[1].photons.size(), 10000u);
    EXPECT_EQ(pieces[2].photons.size(), 5000u);
    EXPECT_EQ(pieces[2].sequence, 2);
    EXPECT_EQ(depthOf(pieces[0].photons[0]), 0);
    EXPECT_NEAR(pieces[0].photons[0].position.z, -1.f, 1e-4f);
}

// A frame without light traces nothing: an empty map, an empty tree and no estimate.
TEST(PhotonMapTest, NoLightGivesAnEmptyMapAndNoEstimate) {
    RenderSession dark(16, 12);
    dark.addFurnace(0.f, 0.5f);
    dark.prepare(Pos(0.f, 0.f, 0.f));
    PhotonMapGiSolver solver(dark.solverParts(), smallConfig(5000));
    solver.precompute();
    EXPECT_TRUE(solver.photonMap().particles().empty());
    EXPECT_EQ(solver.photonMap().pathsStarted(), 0);
    ASSERT_EQ(solver.photonMap().tree().nodes().size(), 1u);
    ShadeContext context = dark.cameraRay(Pos(0.f, 0.f, 0.f), Dir(0.f, 0.f, -1.f));
    ASSERT_TRUE(dark.raytracing.intersect(context));
    ShadeResult result;
    dark.shading.sContext(context, result);
    BsdfComponents const estimate = solver.photonEstimate(context);
    EXPECT_EQ(estimate.diffuse.g, 0.f);
}

// The fixed radius holds lookupCount photons carrying 2% of the power: with 50, a power of 100 and
// 5,000,000 paths it is sqrt(50 x 100 / 5,000,000 / 0.02) = sqrt(0.05). The progressive radius
// starts at its initial value and shrinks by sqrt((n + alpha) / (n + 1)).
TEST(PhotonMapTest, RadiiFollowThePowerAndThePasses) {
    RenderSession empty(8, 8);
    empty.prepare();
    empty.lighting.setPathLights(empty.lighting.pathLights(), 100.f);
    PhotonMapGiSolver fixed(empty.solverParts(), smallConfig(5000000));
    fixed.precompute();
    EXPECT_NEAR(fixed.radius(), 0.2236068f, 1e-6f);
    EXPECT_EQ(fixed.photonMap().pathsStarted(), 5000000);

    PhotonMapConfig config = smallConfig(1000);
    config.progressive = true;
    config.initialRadius = 2.f;
    config.alpha = 0.666f;
    PhotonMapGiSolver progressive(empty.solverParts(), config);
    progressive.precompute();
    EXPECT_EQ(progressive.radius(), 2.f);
    progressive.precompute();
    EXPECT_NEAR(progressive.radius(), 1.8254f, 1e-4f);
    EXPECT_EQ(progressive.passCount(), 2);
}

// Every kernel integrates to r^2 over the disc of radius r (the Gaussian over the plane): the
// estimate divides by r^2 only. A kernel outside the table stops.
TEST(PhotonMapTest, KernelsIntegrateToTheSquaredRadius) {
    float const radius = 0.7f;
    for (unsigned int kernel = 0; kernel <= 4; ++kernel) {
        double const extent = kernel == 4 ? 12. * radius : radius;
        int const steps = 200000;
        double integral = 0.;
        for (int i = 0; i < steps; ++i) {
            double const d = (double(i) + 0.5) * extent / steps;
            integral += double(photonKernelWeight(kernel, float(d), radius)) * 2. * M_PI * d * extent / steps;
        }
        EXPECT_NEAR(integral / (radius * radius), 1., 1e-3) << kernel;
    }
    EXPECT_NE(messageOf([&] { photonKernelWeight(5, 0.1f, radius); }).find("STOP@"), std::string::npos);
}

// A closed box whose walls emit 1 and reflect 0.5 has radiance 2 everywhere: emission 1 plus the
// photons' estimate of the reflected 0.5 x 2. With storeDirect off the direct half comes from light
// samples and the photons give the rest. Path tracing without a cache (primary 0) stops after one
// bounce: 1 + 0.5 x 1 = 1.5. All of it holds inside a sphere emitting on both sides too, where
// photons land on the back of the surface and the light samples' receivers lie on the emitter.
TEST(PhotonMapTest, FurnaceRendersTwo) {
    auto const addShape = [](RenderSession& session, bool const sphere) {
        if (sphere) {
            session.addSphereFurnace(1.f, 0.5f);
        } else {
            session.addFurnace(1.f, 0.5f);
        }
    };
    for (bool const sphere : {false, true}) {
        for (bool const storeDirect : {true, false}) {
            RenderSession furnace(32, 24);
            furnace.setInt(SettingId::ShadingPrimarySolver, PHOTON_MAP);
            furnace.setInt(SettingId::ProgressivePassLimit, 4);
            furnace.setInt(SettingId::GiPhotonsEmitted, 100000);
            furnace.setBool(SettingId::GiPhotonsStoreDirect, storeDirect);
            furnace.setBool(SettingId::SystemShowPrevisualizations, false);
            addShape(furnace, sphere);
            furnace.prepare(Pos(0.f, 0.f, 0.f));
            furnace.shading.precompute();
            furnace.render();
            EXPECT_NEAR(furnace.meanBeauty(), 2.0, 0.06) << sphere << storeDirect;
        }
        RenderSession plain(32, 24);
        plain.setInt(SettingId::ProgressivePassLimit, 4);
        addShape(plain, sphere);
        plain.prepare(Pos(0.f, 0.f, 0.f));
        plain.shading.precompute();
        plain.render();
        EXPECT_NEAR(plain.meanBeauty(), 1.5, 0.03) << sphere;
    }
}

// The lit box through the photon map against the same box path-traced by the renderer's own
// kernels, block by block. The kernel estimate is biased (it blurs over the gathering disc): 5%.
TEST(PhotonMapTest, BoxAgreesWithPathTracingBlockByBlock) {
    constexpr int WIDTH = 36;
    constexpr int HEIGHT = 24;
    std::vector<double> const expected = LitBox::pathTracedBlocks(WIDTH, HEIGHT, 64);
    LitBox mapped(WIDTH, HEIGHT, PHOTON_MAP);
    mapped.setInt(SettingId::ProgressivePassLimit, 16);
    mapped.setInt(SettingId::GiPhotonsEmitted, 400000);
    mapped.setInt(SettingId::GiPhotonsLookupCount, 100);
    mapped.prepareBox();
    mapped.shading.precompute();
    mapped.render();
    mapped.expectBlocksNear(expected, 0.05, 0.05);
}

} // namespace
