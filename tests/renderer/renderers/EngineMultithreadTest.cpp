#include "renderer/renderers/OrderedSplats.h"
#include "renderer/renderers/SampleSequencer.h"
#include "renderer/renderers/Splatting.h"
#include "tests/renderer/renderers/EngineFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/FilmProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

// The engines' shared state under many workers: the per-slot sample order, the splatting plane,
// and images that must not depend on the number of workers.
namespace {

// The furnace with a fixed random sampler and seed.
struct Furnace : EngineFurnace {
    Furnace(RenderEngineType const engine, int const width, int const height, int const passes)
        : EngineFurnace(engine, width, height, passes) {
        setInt(SettingId::SystemRandomSampler, 3);
        setInt(SettingId::SystemRandomSeed, 1234);
    }
};

// The furnace's read-out image rendered with `workers` parallel workers.
Bitmap<Rgb, false> furnaceImage(RenderEngineType const engine, int const workers, int const width, int const height,
                                int const passes) {
    WorkerLimit const limit(workers);
    Furnace furnace(engine, width, height, passes);
    furnace.prepareAt(EngineSession::FURNACE_EYE);
    return furnace.renderImage();
}

int allWorkers() {
    return TestScheduler::instance()->parallelWorkerThreadsCount();
}

// The engines whose workers hold the frame buffer's gate per chunk.
constexpr RenderEngineType GATED_ENGINES[] = {SIMPLE_PT, LIGHT_TRACER, RenderEngineType::VPL, RenderEngineType::PPM,
                                              RenderEngineType::Progressive};

// Small batches of lights and photons for the engines that make them before a pass.
void lightAndPhotonBatches(Furnace& furnace) {
    furnace.setInt(SettingId::GiVplProgressiveBatch, 100);
    furnace.setInt(SettingId::GiPpmPhotonsPerIter, 1000);
}

// The frame buffer's gate held as a merge of a slave's results holds it, until open(): a chunk's
// hold of the test's own, and behind it a clear that waits for it and keeps every new hold of
// the gate waiting behind its own (the lock prefers writers). Opened however the test ends.
class ClosedGate {
public:
    explicit ClosedGate(FrameBuffer& frameBuffer) : mGate(frameBuffer.film().gate()) {
        std::promise<void> held;
        mChunk = std::jthread([&frameBuffer, &held, release = mRelease.get_future()] {
            Film::ChunkHold const hold = frameBuffer.film().holdForChunk();
            held.set_value();
            release.wait();
        });
        held.get_future().wait();
        mMerge = std::jthread([&frameBuffer] { frameBuffer.clearFb(Bucket(), false); });
        // Read on this thread, which holds nothing.
        while (mGate.admitsNewSharedHold()) {
            std::this_thread::yield();
        }
    }
    ~ClosedGate() { open(); }

    // The holds of the gate asked for and not yet granted: the clear's, and those of the render.
    int holdsWaiting() const noexcept { return mGate.holdsWaiting(); }

    // Ends the chunk's hold; the clear runs, and the holds behind it are granted.
    void open() {
        if (!mOpened) {
            mOpened = true;
            mRelease.set_value();
        }
        mChunk = std::jthread();
        mMerge = std::jthread();
    }

private:
    AccumulationGate const& mGate;
    std::promise<void> mRelease;
    bool mOpened = false;
    std::jthread mChunk;
    std::jthread mMerge;
};

} // namespace

// Samples taken in increasing global order by many threads reach every slot in sample order.
TEST(EngineMultithreadTest, SequencerKeepsEachSlotInSampleOrder) {
    constexpr int SLOTS = 7;
    constexpr int TOTAL = 7 * 3000;
    SampleSequencer sequencer;
    sequencer.reset(SLOTS);
    RunState const running;
    std::atomic<int> next{0};
    std::vector<std::vector<int>> seen(SLOTS);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int n = next.fetch_add(1); n < TOTAL; n = next.fetch_add(1)) {
                ASSERT_TRUE(sequencer.enter(n % SLOTS, std::uint64_t(n / SLOTS), running));
                seen[n % SLOTS].push_back(n / SLOTS);
                sequencer.leave(n % SLOTS, std::uint64_t(n / SLOTS));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int s = 0; s < SLOTS; ++s) {
        ASSERT_EQ(seen[s].size(), std::size_t(TOTAL / SLOTS));
        for (int k = 0; k < TOTAL / SLOTS; ++k) {
            ASSERT_EQ(seen[s][k], k) << "slot " << s;
        }
    }
}

// A waiter whose predecessor never runs is released by a stop and by abandon(), and then its
// sample must not run.
TEST(EngineMultithreadTest, SequencerReleasesWaitersOnStopAndAbandon) {
    for (bool const abandon : {false, true}) {
        SampleSequencer sequencer;
        sequencer.reset(2);
        RunState runState;
        std::atomic<int> result{-1};
        std::thread waiter([&] { result = sequencer.enter(1, 1, runState) ? 1 : 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(result.load(), -1);
        if (abandon) {
            sequencer.abandon();
        } else {
            runState.store(RunState::CANCELLED);
            sequencer.wakeAll();
        }
        waiter.join();
        EXPECT_EQ(result.load(), 0) << abandon;
    }
}

// Splats of many threads into one pixel are all kept, and read-outs may run beside them.
TEST(EngineMultithreadTest, SplatsOfAllThreadsAreKept) {
    RenderSession session(4, 4);
    session.setInt(SettingId::ShadingRenderEngine, int(LIGHT_TRACER));
    session.prepare();
    ASSERT_TRUE(session.frameBuffer.film().splatting());
    // One path per pixel: the splats' weight is 1.
    {
        Film::ChunkHold const hold = session.frameBuffer.film().holdForChunk();
        session.frameBuffer.film().countSplatPaths(16);
    }
    constexpr int THREADS = 6;
    constexpr int SPLATS = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < SPLATS; ++i) {
                Splatting::add(session.frameBuffer.film(), Pixel(2, 1), Rgb(1.f, 2.f, 0.5f));
            }
        });
    }
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i) {
            Bitmap<Rgb, false> const image = readImage(session);
            ASSERT_LE(image(2, 1).r, float(THREADS * SPLATS));
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    reader.join();
    Rgb const& pixel = FilmProbe::splats(session.frameBuffer)(2, 1);
    EXPECT_EQ(pixel.r, float(THREADS * SPLATS));
    EXPECT_EQ(pixel.g, float(2 * THREADS * SPLATS));
    EXPECT_EQ(pixel.b, float(THREADS * SPLATS / 2));
}

// A region far smaller than the workers' chunks, rendered for many passes by every worker: no
// sample is lost to two workers adding to one pixel.
TEST(EngineMultithreadTest, PathTracerLosesNoSampleOnATinyRegion) {
    Furnace furnace(SIMPLE_PT, 16, 16, 4000);
    furnace.setRegion(6, 7, 9, 9);
    furnace.prepareAt(EngineSession::FURNACE_EYE);
    furnace.render();
    EXPECT_EQ(furnace.statistic(Statistic::PASSES), 4000u);
    furnace.expectSampleWeights(Bucket(Pixel(6, 7), Pixel(9, 9)), 4000.f);
}

// The path tracer's image is the same bit for bit with one worker and with all of them, on an
// image small enough that the workers' chunks hold several passes of one pixel.
TEST(EngineMultithreadTest, PathTracerImageDoesNotDependOnTheWorkers) {
    Bitmap<Rgb, false> const single = furnaceImage(SIMPLE_PT, 1, 40, 30, 40);
    Bitmap<Rgb, false> const all = furnaceImage(SIMPLE_PT, allWorkers(), 40, 30, 40);
    ASSERT_EQ(single.pixelCount(), all.pixelCount());
    EXPECT_EQ(std::memcmp(single.data(), all.data(), std::size_t(single.pixelCount()) * sizeof(Rgb)), 0);
}

// The light tracer's paths draw the same numbers whatever the workers, and their splats reach each
// pixel in path order: the image is the same bit for bit.
TEST(EngineMultithreadTest, LightTracerImageDoesNotDependOnTheWorkers) {
    Bitmap<Rgb, false> const single = furnaceImage(LIGHT_TRACER, 1, 32, 32, 48);
    Bitmap<Rgb, false> const all = furnaceImage(LIGHT_TRACER, allWorkers(), 32, 32, 48);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            ASSERT_GT(single(x, y).average(), 0.f) << x << ", " << y;
        }
    }
    EXPECT_EQ(std::memcmp(single.data(), all.data(), std::size_t(single.pixelCount()) * sizeof(Rgb)), 0);
}

// Chunks handed over in any order from any thread are added in chunk order, each with its light
// paths. The float sums tell the orders apart: 1 + 1e8 rounds to 1e8, so chunk order (1, 1e8, -1e8)
// gives 0 where the order of arrival (-1e8, 1e8, 1) would give 1. A chunk that never came holds the
// later ones back until the flush, which adds them in order.
TEST(EngineMultithreadTest, OrderedSplatsAddChunksInChunkOrder) {
    RenderSession session(4, 4);
    session.setInt(SettingId::ShadingRenderEngine, int(LIGHT_TRACER));
    session.prepare();
    FrameBuffer const& frameBuffer = session.frameBuffer;
    auto const splat = [](float const value) {
        return std::vector<Splatting::Splat>{Splatting::Splat{5, Rgb(value, value, value)}};
    };
    {
        OrderedSplats ordered(session.frameBuffer.film());
        std::thread late([&] { ordered.handOver(2, splat(-1e8f), 100); });
        late.join();
        std::thread middle([&] { ordered.handOver(1, splat(1e8f), 10); });
        middle.join();
        EXPECT_EQ(FilmProbe::splats(session.frameBuffer).data()[5].r, 0.f) << "nothing before chunk 0";
        EXPECT_EQ(frameBuffer.film().localSplatPaths(), 0) << "no path before chunk 0";
        ordered.handOver(0, splat(1.f), 1);
        EXPECT_EQ(FilmProbe::splats(session.frameBuffer).data()[5].r, 0.f);
        EXPECT_EQ(frameBuffer.film().localSplatPaths(), 111);
    }
    {
        OrderedSplats ordered(session.frameBuffer.film());
        ordered.handOver(0, splat(2.f), 1);
        ordered.handOver(2, splat(4.f), 100);
        EXPECT_EQ(FilmProbe::splats(session.frameBuffer).data()[5].r, 2.f) << "chunk 2 waits for chunk 1";
        EXPECT_EQ(frameBuffer.film().localSplatPaths(), 112) << "its paths wait with it";
        ordered.flush();
        EXPECT_EQ(frameBuffer.film().localSplatPaths(), 212);
        EXPECT_EQ(FilmProbe::splats(session.frameBuffer).data()[5].r, 6.f);
    }
}

// A cancel releases the workers that wait for a pixel's previous sample.
TEST(EngineMultithreadTest, CancelReleasesWaitingWorkers) {
    Furnace furnace(SIMPLE_PT, 16, 16, 0);
    furnace.setRegion(0, 0, 2, 1);
    furnace.prepareAt(EngineSession::FURNACE_EYE);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        furnace.session.runState.store(RunState::CANCELLED);
    });
    furnace.render();
    canceller.join();
    EXPECT_EQ(furnace.session.runState.load(), RunState::CANCELLED);
    EXPECT_EQ(furnace.beauty(0, 0).w + furnace.beauty(1, 0).w, float(furnace.statistic(Statistic::SAMPLES)));
}

// A merge of a slave's results holds the frame buffer's accumulation gate exclusively for its
// change of the film: while it does, no worker of any engine adds a sample; once it ends, the frame
// renders whole. A render started behind it is seen waiting at the gate, for a worker's chunk or,
// where the engine starts its frame under the exclusive hold, for that start, with no sample added
// before.
TEST(EngineMultithreadTest, ARenderStartedBehindAMergeWaitsForItAndRendersWhole) {
    for (RenderEngineType const engine : GATED_ENGINES) {
        Furnace furnace(engine, 16, 16, 4);
        lightAndPhotonBatches(furnace);
        furnace.prepareAt(EngineSession::FURNACE_EYE);
        ClosedGate gate(furnace.frameBuffer);
        std::atomic<bool> rendered{false};
        std::jthread renderer([&] {
            furnace.render();
            rendered.store(true);
        });
        // The render is seen waiting beside the merge. A render that passes the gate by ends
        // instead, and has added its samples.
        while (gate.holdsWaiting() < 2 && !rendered.load()) {
            std::this_thread::yield();
        }
        EXPECT_FALSE(rendered.load()) << int(engine);
        EXPECT_EQ(furnace.statistic(Statistic::SAMPLES), 0u) << int(engine);
        gate.open();
        renderer.join();
        EXPECT_EQ(furnace.statistic(Statistic::PASSES), 4u) << int(engine);
    }
}

// A render whose frame is under way (its samples or light paths show) waits at the gate for its
// next chunk while a merge holds it: every engine asks for a hold while its frame runs, not only
// at its start or its end. The frame has no pass limit, and its time limit bounds only a render
// that passes the gate by: that one ends, or stops its run before it waits at its end.
TEST(EngineMultithreadTest, WorkersWaitForAMergeBetweenChunks) {
    // Far beyond the moment the gate closes, the render's first light.
    constexpr int TIME_LIMIT_MS = 10000;
    for (RenderEngineType const engine : GATED_ENGINES) {
        Furnace furnace(engine, 16, 16, 0);
        lightAndPhotonBatches(furnace);
        furnace.setInt(SettingId::ProgressiveTimeLimit, TIME_LIMIT_MS);
        furnace.prepareAt(EngineSession::FURNACE_EYE);
        std::atomic<bool> rendered{false};
        std::jthread renderer([&] {
            furnace.render();
            rendered.store(true);
        });
        // Step 1: the frame is under way, past its start: the furnace's light shows.
        while (!rendered.load() && blockMean(readImage(furnace), 0, 0, 16, 16) == 0.) {
            std::this_thread::yield();
        }
        // Step 2: the gate closes, and the render asks for a hold behind the merge's.
        ClosedGate gate(furnace.frameBuffer);
        while (gate.holdsWaiting() < 2 && !rendered.load()) {
            std::this_thread::yield();
        }
        EXPECT_FALSE(rendered.load()) << int(engine);
        EXPECT_TRUE(furnace.session.runState.isRunning()) << int(engine);
        // Step 3: the frame ends by a cancel, once the gate opens.
        furnace.session.runState.store(RunState::CANCELLED);
        gate.open();
        renderer.join();
    }
}
