#include "renderer/shading/ParticleTracer.h"
#include "renderer/shading/FrameBudget.h"
#include "renderer/shading/ParticleTracerMedia.h"
#include "tests/renderer/shading/ShadingCoreFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

namespace {

// ---- Scheduling: handlers that trace nothing ------------------------------------------------

// What the handlers of one run saw, shared by all of them.
struct CountingOwner {
    explicit CountingOwner(std::int64_t const indices) : seen(std::size_t(indices)) {}

    std::atomic<std::int64_t> prepared{0};
    std::atomic<int> handlers{0};
    std::atomic<int> foreignCalls{0};
    std::atomic<int> otherCalls{0};
    // Handlers whose task ended.
    std::atomic<int> finished{0};
    std::vector<std::atomic<int>> seen;
    std::mutex mutex;
    std::set<int> threadIndices;
    std::set<std::uint32_t> flagBits;
    // When set: called with every path index before it is prepared.
    std::function<void(long long)> onPath;
};

// Prepares no path at all: every start has weight zero.
class CountingHandler : public TracerHandlerParent {
public:
    CountingHandler(CountingOwner* const owner, SolverParts const& parts, int const threadIndex,
                    Flags<ContextFlag> const flags)
        : TracerHandlerParent(parts, threadIndex, flags), mOwner(owner) {
        ++owner->handlers;
        std::lock_guard<std::mutex> const lock(owner->mutex);
        owner->threadIndices.insert(threadIndex);
        owner->flagBits.insert(flags.value());
    }

    WideRGB prepareNewPath(long long const index) {
        if (Scheduler::getWorkerThreadIndex().valueOr(-1) != threadIndex) {
            ++mOwner->foreignCalls;
        }
        if (mOwner->onPath) {
            mOwner->onPath(index);
        }
        ++mOwner->prepared;
        if (index >= 0 && index < std::int64_t(mOwner->seen.size())) {
            ++mOwner->seen[std::size_t(index)];
        }
        restartPath();
        return WideRGB(0.f);
    }

    bool processVertex(WideRGB const&) {
        ++mOwner->otherCalls;
        return true;
    }

    void finishPath() { ++mOwner->otherCalls; }

    void finishTask() { ++mOwner->finished; }

private:
    CountingOwner* mOwner;
};

using CountingTracer = ParticleTracer<CountingOwner, CountingHandler>;

ParticleTracerConfig countingConfig(std::int64_t const paths, std::int32_t const timeLimitMs = 0) {
    ParticleTracerConfig config;
    config.pathCount = paths;
    config.timeLimitMs = timeLimitMs;
    return config;
}

TEST(ParticleTracerTest, EveryPathIndexIsPreparedExactlyOnceByTheWorkersOwnHandlers) {
    ShadingSession world;
    int const workers = TestScheduler::instance()->parallelWorkerThreadsCount();
    for (std::int64_t const paths : {std::int64_t(1), std::int64_t(10000), std::int64_t(45001)}) {
        CountingOwner owner(paths);
        ParticleTracerConfig config = countingConfig(paths);
        config.fromCamera = false;
        CountingTracer tracer(world.solverParts(), &owner, config);
        tracer.trace();

        EXPECT_EQ(owner.prepared.load(), paths);
        int repeated = 0;
        for (std::atomic<int> const& count : owner.seen) {
            repeated += count.load() != 1;
        }
        EXPECT_EQ(repeated, 0) << paths;
        // Zero starting weights: nothing is traced and no other handler operation runs.
        EXPECT_EQ(owner.otherCalls.load(), 0);
        EXPECT_EQ(owner.foreignCalls.load(), 0);
        EXPECT_EQ(owner.handlers.load(), workers);
        // Every task ends by handing its handler the end of its task.
        EXPECT_EQ(owner.finished.load(), workers);
        // A worker that finished its task early may run another one: its calls stay its own.
        ASSERT_FALSE(owner.threadIndices.empty());
        EXPECT_GE(*owner.threadIndices.begin(), 0);
        EXPECT_LT(*owner.threadIndices.rbegin(), workers);
        EXPECT_EQ(owner.flagBits, std::set<std::uint32_t>{std::uint32_t(ContextFlag::LIGHT_PATH)});
        EXPECT_EQ(world.session.runState.load(), RunState::RUNNING);
    }
}

TEST(ParticleTracerTest, CameraPathsCarryNoLightPathFlag) {
    ShadingSession world;
    CountingOwner owner(5);
    CountingTracer tracer(world.solverParts(), &owner, countingConfig(5));
    tracer.trace();
    EXPECT_EQ(owner.flagBits, std::set<std::uint32_t>{0u});
}

TEST(ParticleTracerTest, AStoppedSessionTracesNothing) {
    ShadingSession world;
    for (RunState::Value const state : {RunState::STOPPED, RunState::CANCELLED}) {
        world.session.runState = state;
        CountingOwner owner(100);
        CountingTracer tracer(world.solverParts(), &owner, countingConfig(100));
        tracer.trace();
        EXPECT_EQ(owner.prepared.load(), 0);
        EXPECT_EQ(world.session.runState.load(), state);
    }
}

// An unlimited run ends by its time limit, which stops the session, and not before: the limit has
// passed by the frame clock, which the tracer's limit reads, when the run returns, however busy the
// machine (the test's budget starts before the tracer's). A run that stopped at once would end
// before its limit passed; one that ignored its limit would never end, which fails the test by its
// timeout. How many paths it traced depends on the machine's load (none where no worker ran before
// the limit passed) and is not asserted.
TEST(ParticleTracerTest, TimeLimitStopsAnUnlimitedRun) {
    constexpr std::int32_t TIME_LIMIT_MS = 200;
    ShadingSession world;
    CountingOwner owner(0);
    CountingTracer tracer(world.solverParts(), &owner, countingConfig(0, TIME_LIMIT_MS));
    FrameBudget limit;
    limit.startTimeLimit(TIME_LIMIT_MS);
    tracer.trace();
    EXPECT_TRUE(limit.timePassed());
    EXPECT_EQ(world.session.runState.load(), RunState::STOPPED);
}

// A cancel during a run whose time limit has long passed stays a cancel. The first path outlasts
// the limit before it cancels: every worker that claims a chunk meanwhile finds the limit passed and
// stops the run, and the first worker's own next check comes after the cancel. (The limit is long
// enough for a path to start before it passes: every check comes before a chunk's first path.)
TEST(ParticleTracerTest, TimeLimitNeverOverridesACancel) {
    constexpr std::int32_t TIME_LIMIT_MS = 200;
    constexpr auto FIRST_PATH_LENGTH = std::chrono::milliseconds(3 * TIME_LIMIT_MS);
    ShadingSession world;
    CountingOwner owner(0);
    InternalInterface& session = world.session;
    std::atomic<bool> cancelled{false};
    owner.onPath = [&session, &cancelled, FIRST_PATH_LENGTH](long long) {
        if (!cancelled.exchange(true)) {
            std::this_thread::sleep_for(FIRST_PATH_LENGTH);
            session.runState = RunState::CANCELLED;
        }
    };
    CountingTracer tracer(world.solverParts(), &owner, countingConfig(0, TIME_LIMIT_MS));
    tracer.trace();
    EXPECT_TRUE(cancelled.load());
    EXPECT_EQ(world.session.runState.load(), RunState::CANCELLED);
}

// The run state is read before every path: a stop ends the run within the chunk.
TEST(ParticleTracerTest, StopEndsTheRunBeforeTheNextPath) {
    ShadingSession world;
    CountingOwner owner(1000000);
    InternalInterface& session = world.session;
    owner.onPath = [&session](long long const index) {
        if (index == 10) {
            session.runState = RunState::STOPPED;
        }
    };
    CountingTracer tracer(world.solverParts(), &owner, countingConfig(1000000));
    tracer.trace();
    int const workers = TestScheduler::instance()->parallelWorkerThreadsCount();
    // Every worker may have been inside one path when the stop came.
    EXPECT_LE(owner.prepared.load(), 11 + workers);
}

TEST(ParticleTracerTest, AHandlerExceptionReachesTheCaller) {
    ShadingSession world;
    CountingOwner owner(50000);
    owner.onPath = [](long long const index) {
        if (index == 12345) {
            throw std::runtime_error("handler failed");
        }
    };
    CountingTracer tracer(world.solverParts(), &owner, countingConfig(50000));
    EXPECT_THROW(tracer.trace(), std::runtime_error);
}

// ---- The vertex stack -----------------------------------------------------------------------

TEST(ParticleTracerTest, VertexStackGrowsBeyondItsReserveAndKeepsTheParentChain) {
    ShadingSession world;
    world.setInt(SettingId::ShadingMaxRayDepth, 3);
    UniformSampler sampler;
    TracerHandlerParent stack(world.solverParts(), 2, Flags<ContextFlag>(ContextFlag::LIGHT_PATH));
    ASSERT_EQ(stack.capacity(), 4);
    ShadeContext& first = stack.restartPath();
    EXPECT_EQ(first.time, 0.5f);
    EXPECT_EQ(first.threadId, 2);
    EXPECT_EQ(first.rayType, RayType::BASE);
    EXPECT_EQ(first.weight, 1.f);
    EXPECT_EQ(first.rayPdf, 1000.f);
    EXPECT_EQ(first.throughput.w, 1.f);
    // The vertices shade with the frame parts the handler was made with.
    EXPECT_EQ(first.parts.raytracingCore, &world.raytracing);
    EXPECT_EQ(first.parts.shadingCore, &world.shading);
    first.sampler = &sampler;
    first.weight = 0.25f;
    first.hit.setPosition(Pos(1.f, 2.f, 3.f));
    first.hit.setDistance(4.f);

    for (int i = 1; i < 20; ++i) {
        ShadeContext& vertex = stack.pushVertex();
        vertex.hit.setPosition(Pos(float(i), 0.f, 0.f));
        vertex.hit.setDistance(std::numeric_limits<float>::infinity());
    }
    ASSERT_EQ(stack.vertexCount(), 20);
    EXPECT_GE(stack.capacity(), 20);
    for (int i = 1; i < 20; ++i) {
        ShadeContext const& vertex = stack.vertex(i);
        EXPECT_EQ(vertex.parent, &stack.vertex(i - 1)) << i;
        EXPECT_EQ(vertex.rayDepth, i);
        EXPECT_EQ(vertex.sampler, &sampler);
        EXPECT_EQ(vertex.weight, 0.25f);
        EXPECT_EQ(vertex.threadId, 2);
        EXPECT_TRUE(vertex.flags.has(ContextFlag::LIGHT_PATH));
        EXPECT_EQ(vertex.parts.raytracingCore, &world.raytracing);
    }
    // The ray starts at the parent's hit when that is finite, at the origin otherwise.
    EXPECT_EQ(stack.vertex(1).ray.origin.y, 2.f);
    EXPECT_EQ(stack.vertex(2).ray.origin.x, 0.f);

    // A new path reuses the stack: one blank vertex, no allocation.
    int const capacity = stack.capacity();
    ShadeContext& restarted = stack.restartPath();
    EXPECT_EQ(stack.vertexCount(), 1);
    EXPECT_EQ(restarted.parent, nullptr);
    EXPECT_EQ(restarted.weight, 1.f);
    stack.pushVertex();
    EXPECT_EQ(stack.capacity(), capacity);
    EXPECT_EQ(stack.currentVertex().parent, &stack.vertex(0));
}

// ---- Paths through a scene ------------------------------------------------------------------

// Sends every direction back along the normal that faces the incoming ray, with weight exactly
// `albedo`: paths bounce between facing planes for ever.
class BackscatterBsdf : public Abstract::Bsdf {
public:
    explicit BackscatterBsdf(float const albedo) : mAlbedo(albedo) {}

    void getMetrics(ShadeContext& context, TextureCache&) const override {
        BsdfContext& metrics = context.bsdf;
        metrics.diffuse = WideRGB(mAlbedo);
        metrics.deltaMax = 0.f;
        metrics.deltaMean = 0.f;
        metrics.scatterMax = mAlbedo;
        metrics.scatterMean = mAlbedo;
    }
    int sample(BsdfContext const& ctx, Dir const& wo, Iterator<Vector2 const>, int const n, Iterator<Dir> const dirs,
               Iterator<BsdfComponents> const values, Iterator<float> const pdfs) const override {
        Dir const normal = ctx.geometryNormal;
        for (int i = 0; i < n; ++i) {
            dirs[i] = dot(normal, wo) >= 0.f ? normal : -normal;
            pdfs[i] = 0.31830987f;
            values[i] = BsdfComponents();
            values[i].diffuse = WideRGB(mAlbedo * pdfs[i]);
        }
        return n;
    }
    void transportedCos(BsdfContext const&, Dir const&, Iterator<Dir const>, int const n,
                        Iterator<BsdfComponents> const values, Iterator<float> const pdfs) const override {
        for (int i = 0; i < n; ++i) {
            values[i] = BsdfComponents();
            pdfs[i] = 0.f;
        }
    }
    int deltaSample(BsdfContext const&, Dir const&, Iterator<float const>, int, Iterator<Dir>,
                    Iterator<WideRGB>) const override {
        return 0;
    }

private:
    float mAlbedo;
};

SharedPtr<SceneMaterial> backscatter(float const albedo) {
    SharedPtr<SceneMaterial> material = sceneMaterial(0.f);
    material->bsdf = makeAutoPtr<BackscatterBsdf>(albedo);
    return material;
}

// One vertex as the handler saw it.
struct SeenVertex {
    int depth;
    HitType type;
    float distance;
    WideRGB weight;
};

// The ray that every path starts with and what the handlers saw.
struct SceneOwner {
    Pos origin{0.f, 0.f, 0.f};
    Dir direction{0.f, 0.f, 1.f};
    // processVertex answers false at this depth.
    int stopDepth = 1000;
    std::vector<SeenVertex> seen;
    int finished = 0;
};

class SceneHandler : public TracerHandlerParent {
public:
    SceneHandler(SceneOwner* const owner, SolverParts const& parts, int const threadIndex,
                 Flags<ContextFlag> const flags)
        : TracerHandlerParent(parts, threadIndex, flags), mOwner(owner) {}

    WideRGB prepareNewPath(long long) {
        ShadeContext& first = restartPath();
        first.sampler = &mSampler;
        first.rayType = RayType::DIRECT;
        first.ray = LimitedRay(Ray(mOwner->origin, mOwner->direction), 0.f, std::numeric_limits<float>::infinity());
        return WideRGB(1.f);
    }

    bool processVertex(WideRGB const& weight) {
        ShadeContext const& vertex = currentVertex();
        float const distance = vertex.primitive || vertex.material ? vertex.hit.distance() : -1.f;
        mOwner->seen.push_back(SeenVertex{vertex.rayDepth, vertex.hitType(), distance, weight});
        return vertex.rayDepth != mOwner->stopDepth;
    }

    void finishPath() { ++mOwner->finished; }

private:
    SceneOwner* mOwner;
    UniformSampler mSampler{3};
};

using SceneTracer = ParticleTracer<SceneOwner, SceneHandler>;

// Two facing backscattering planes at z = -1 and z = 1, 1000 wide, and the owner's rays between.
class Corridor : public ShadingSession {
public:
    explicit Corridor(float const albedo = 1.f) {
        GeometryGroup& floor = addGroup();
        addSquare(floor, -1.f, 1000.f);
        addInstance(floor, backscatter(albedo));
        GeometryGroup& ceiling = addGroup();
        addSquare(ceiling, 1.f, 1000.f, true);
        addInstance(ceiling, backscatter(albedo));
    }

    // Traces `paths` paths on the calling thread and returns what the handler saw.
    SceneOwner run(ParticleTracerConfig const& config, int const paths = 1, SceneOwner owner = SceneOwner()) {
        frame();
        SceneTracer tracer(solverParts(), &owner, config);
        SceneHandler handler(&owner, solverParts(), 0, Flags<ContextFlag>());
        for (int i = 0; i < paths; ++i) {
            tracer.tracePath(handler, handler.prepareNewPath(i));
        }
        return owner;
    }
};

ParticleTracerConfig sceneConfig(int const minDepth, int const maxDepth) {
    ParticleTracerConfig config;
    config.minDepth = minDepth;
    config.maxDepth = maxDepth;
    config.pathCount = 1;
    return config;
}

TEST(ParticleTracerTest, ClosedRoomPathsEndAtTheDepthLimit) {
    struct Case {
        int minDepth;
        int maxDepth;
        int settingDepth;
        int firstDepth;
        int lastDepth;
    };
    for (Case const& test : {Case{0, 5, 25, 0, 4}, Case{1, 5, 25, 1, 4}, Case{0, 0, 7, 0, 6}, Case{0, -3, 3, 0, 2},
                             Case{0, 1, 25, 0, 0}}) {
        Corridor room;
        room.setInt(SettingId::ShadingMaxRayDepth, test.settingDepth);
        SceneOwner const owner = room.run(sceneConfig(test.minDepth, test.maxDepth));
        ASSERT_EQ(int(owner.seen.size()), test.lastDepth - test.firstDepth + 1) << test.maxDepth;
        EXPECT_EQ(owner.finished, 1);
        for (std::size_t k = 0; k < owner.seen.size(); ++k) {
            SeenVertex const& vertex = owner.seen[k];
            EXPECT_EQ(vertex.depth, test.firstDepth + int(k));
            EXPECT_EQ(vertex.type, HitType::SURFACE);
            EXPECT_NEAR(vertex.distance, vertex.depth == 0 ? 1.f : 2.f, 1e-4f);
            EXPECT_EQ(vertex.weight, WideRGB(1.f));
        }
    }
}

TEST(ParticleTracerTest, HandlerEndsThePath) {
    Corridor room;
    SceneOwner owner;
    owner.stopDepth = 2;
    owner = room.run(sceneConfig(0, 10), 1, owner);
    EXPECT_EQ(owner.seen.size(), 3u);
    EXPECT_EQ(owner.finished, 1);
}

TEST(ParticleTracerTest, ZeroStartingWeightCallsNothing) {
    Corridor room;
    room.frame();
    SceneOwner owner;
    SceneTracer tracer(room.solverParts(), &owner, sceneConfig(0, 5));
    SceneHandler handler(&owner, room.solverParts(), 0, Flags<ContextFlag>());
    handler.prepareNewPath(0);
    tracer.tracePath(handler, WideRGB(0.f, 0.f, 0.f));
    EXPECT_TRUE(owner.seen.empty());
    EXPECT_EQ(owner.finished, 0);
}

// Russian roulette on a grey room: the survivors' weights stay 1 on average per depth.
TEST(ParticleTracerTest, RouletteKeepsTheExpectedWeight) {
    Corridor room(0.5f);
    SceneOwner const owner = room.run(sceneConfig(0, 6), 4000);
    std::vector<double> weightSum(6, 0.);
    for (SeenVertex const& vertex : owner.seen) {
        weightSum[std::size_t(vertex.depth)] += double(vertex.weight.g);
    }
    // Every path reaches depth 0 with weight 1; at depth d the expected weight sum is 4000 x 0.5^d.
    EXPECT_EQ(weightSum[0], 4000.);
    for (int depth = 1; depth < 6; ++depth) {
        double const expected = 4000. * std::pow(0.5, depth);
        EXPECT_NEAR(weightSum[std::size_t(depth)] / expected, 1., 0.1) << depth;
    }
}

TEST(ParticleTracerTest, MissesReachTheHandlerOnlyWhenAsked) {
    for (bool const handleMisses : {false, true}) {
        ShadingSession empty;
        empty.frame();
        SceneOwner owner;
        ParticleTracerConfig config = sceneConfig(0, 5);
        config.handleMisses = handleMisses;
        SceneTracer tracer(empty.solverParts(), &owner, config);
        SceneHandler handler(&owner, empty.solverParts(), 0, Flags<ContextFlag>());
        tracer.tracePath(handler, handler.prepareNewPath(0));
        ASSERT_EQ(owner.seen.size(), handleMisses ? 1u : 0u);
        EXPECT_EQ(owner.finished, 1);
        if (handleMisses) {
            EXPECT_EQ(owner.seen[0].type, HitType::ENVIRONMENT);
        }
    }
}

// A pane at z = 0.5 in front of the ceiling: where the first vertex lies by its transparency.
TEST(ParticleTracerTest, TransparentSurfacesArePassedByTheirTransparency) {
    struct Case {
        float transparency;
        double passedShare;
        double tolerance;
    };
    for (Case const& test : {Case{1.f, 1., 0.}, Case{0.99995f, 1., 0.}, Case{0.5f, 0.5, 0.05},
                             Case{0.000005f, 0., 0.}, Case{0.f, 0., 0.}}) {
        for (bool const surfacesOnly : {true, false}) {
            Corridor room;
            room.addPanes({0.5f}, sceneMaterial(test.transparency));
            ParticleTracerConfig config = sceneConfig(0, 1);
            config.surfacesOnly = surfacesOnly;
            SceneOwner const owner = room.run(config, 1000);
            ASSERT_EQ(owner.seen.size(), 1000u);
            int passed = 0;
            for (SeenVertex const& vertex : owner.seen) {
                passed += vertex.distance > 0.75f;
                EXPECT_EQ(vertex.weight, WideRGB(1.f));
            }
            EXPECT_NEAR(passed / 1000., test.passedShare, test.tolerance) << test.transparency;
        }
    }
}

// A slab of a medium between z = 0.25 and 0.75 whose faces let everything through.
SharedPtr<SceneMaterial> mediumSlab(float const extinction, float const albedo) {
    SharedPtr<SceneMaterial> slab = sceneMaterial(1.f);
    slab->enclosesMedium = true;
    slab->medium.attenuationCoef = WideRGB(extinction);
    slab->medium.albedo = WideRGB(albedo);
    return slab;
}

TEST(ParticleTracerTest, MediaAttenuateThePathUnlessSurfacesOnly) {
    for (bool const surfacesOnly : {true, false}) {
        Corridor room;
        GeometryGroup& group = room.addGroup();
        ShadingSession::addSquare(group, 0.25f, 1000.f);
        ShadingSession::addSquare(group, 0.75f, 1000.f);
        room.addInstance(group, mediumSlab(2.f, 0.f));
        ParticleTracerConfig config = sceneConfig(0, 1);
        config.surfacesOnly = surfacesOnly;
        SceneOwner const owner = room.run(config);
        ASSERT_EQ(owner.seen.size(), 1u);
        EXPECT_NEAR(owner.seen[0].distance, 1.f, 1e-4f);
        EXPECT_NEAR(owner.seen[0].weight.g, surfacesOnly ? 1.f : std::exp(-1.f), 1e-4f);
    }
}

// A scattering slab: the share of paths that scatter inside is 1 - exp(-sigma x thickness), and
// paths that cross it keep weight 1 (the transmission cancels against its probability).
TEST(ParticleTracerTest, ScatteringMediaPlaceVerticesInside) {
    Corridor room;
    GeometryGroup& group = room.addGroup();
    ShadingSession::addSquare(group, 0.25f, 1000.f);
    ShadingSession::addSquare(group, 0.75f, 1000.f);
    room.addInstance(group, mediumSlab(2.f, 0.8f));
    ParticleTracerConfig config = sceneConfig(0, 1);
    config.surfacesOnly = false;
    config.mediaScattering = true;
    SceneOwner const owner = room.run(config, 4000);
    ASSERT_EQ(owner.seen.size(), 4000u);
    int inside = 0;
    for (SeenVertex const& vertex : owner.seen) {
        if (vertex.type == HitType::VOLUME) {
            ++inside;
            EXPECT_GT(vertex.distance, 0.25f);
            EXPECT_LT(vertex.distance, 0.75f);
        } else {
            EXPECT_NEAR(vertex.distance, 1.f, 1e-4f);
            EXPECT_NEAR(vertex.weight.g, 1.f, 1e-4f);
        }
    }
    EXPECT_NEAR(inside / 4000., 1. - std::exp(-1.), 0.03);
}

// ---- Guided sampling in media ----------------------------------------------------------------

TEST(ParticleTracerTest, KappaCoversTheAlbedoRange) {
    EXPECT_EQ(ParticleTracerMedia::kappaOf(1.f), 0.00059802f);
    EXPECT_EQ(ParticleTracerMedia::kappaOf(0.05f), 0.99999899f);
    EXPECT_EQ(ParticleTracerMedia::kappaOf(0.f), 0.99999899f);
    // Decreasing with the albedo, and nearly continuous where the two series meet at 0.56.
    float previous = 1.f;
    for (float albedo = 0.11f; albedo < 0.999f; albedo += 0.01f) {
        float const kappa = ParticleTracerMedia::kappaOf(albedo);
        EXPECT_GT(kappa, 0.f);
        EXPECT_LT(kappa, previous + 1e-3f) << albedo;
        previous = kappa;
    }
    EXPECT_NEAR(ParticleTracerMedia::kappaOf(0.5600001f), ParticleTracerMedia::kappaOf(0.56f), 0.01f);
}

// The guided directions' density is a density over the sphere: E[1 / pdf] = 4 pi.
TEST(ParticleTracerTest, GuidedDirectionDensityIsNormalised) {
    WideRGB const albedo(0.95f, 0.6f, 0.3f);
    ParticleTracerMedia::GuidedChannels const channels = ParticleTracerMedia::guidedChannels(albedo);
    Dir const normal = normalize(Dir(0.3f, -0.4f, 0.5f));
    UniformSampler numbers(5);
    double inverseSum = 0.;
    double cosineSum = 0.;
    int const samples = 200000;
    for (int i = 0; i < samples; ++i) {
        Vector2 u;
        numbers.getR2(RandomId::Other, 1, &u);
        float density = 0.f;
        Dir const direction = ParticleTracerMedia::sampleGuidedDirection(channels, WideRGB(1.f, 2.f, 1.f), albedo,
                                                                          normal, u, density);
        ASSERT_NEAR(length(direction), 1.f, 1e-4f);
        ASSERT_GT(density, 0.f);
        inverseSum += 1. / double(density);
        cosineSum += double(dot(direction, normal));
    }
    EXPECT_NEAR(inverseSum / samples / (4. * 3.14159265), 1., 0.02);
    // The guided directions lean towards the surface the path came through.
    EXPECT_GT(cosineSum / samples, 0.1);
}

} // namespace
