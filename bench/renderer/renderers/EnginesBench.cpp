#include "bench/renderer/support/BenchCamera.h"
#include "bench/renderer/support/CpuUse.h"
#include "bench/renderer/support/ImageError.h"
#include "bench/renderer/support/SceneSessions.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/gi/pointKdTree/PointKdTree.h"
#include "renderer/renderers/AbstractRenderer.h"
#include "renderer/renderers/VcmRecords.h"
#include "renderer/renderers/VcmRenderer.h"
#include "renderer/core/ComponentsFactory.h"
#include "renderer/frameBuffer/GetRegionFlags.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "tests/support/RefusingGiSolver.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

// The render engines side by side in the million-triangle room of the progressive benchmark, all
// through the renderer's own pinhole camera of the room's view: rays per second (statistic 0 over
// the render time) of the progressive engine (2), the plain path tracer (0), the light tracer
// (1), the VPL engine (4) and progressive photon mapping (5), on one worker and on all of them.
// The last two also render a one-pixel region, whose time is that of their per-pass GI
// precomputation: its share of the full render's time is the precomputation's share. Progressive
// photon mapping also reports its camera passes alone, timed by its iteration messages.
namespace Tessra {
namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;
constexpr int PASSES = 4;
// The plain path tracer and the light tracer trace a few rays per sample where the progressive
// engine traces 33: with as many passes their render on all workers would last a fifth of a second,
// much of it the workers' start and the last round of chunks. With these passes each engine's render
// lasts about as long as the progressive engine's, so all rates are steady-state rates.
constexpr int PLAIN_ENGINE_PASSES = 32;

// The passes of the engine's render in BM_EngineRender.
int enginePasses(RenderEngineType const engine) {
    bool const plain = engine == RenderEngineType::SimplePT || engine == RenderEngineType::LightTracer;
    return plain ? PLAIN_ENGINE_PASSES : PASSES;
}

// Light tracing into a small region of a large image: every worker's splats land in few pixels.
constexpr int LARGE_WIDTH = 1024;
constexpr int LARGE_HEIGHT = 768;
constexpr int SMALL_REGION = 64;
constexpr int SMALL_REGION_PASSES = 64;

// Photons per iteration of progressive photon mapping: the default of five million would make each
// iteration's photon map dwarf its camera pass at this image size.
constexpr int PPM_PHOTONS = 200000;

// Splits a photon-mapping render into its photon maps and its camera passes by the engine's
// iteration messages ("[Iteration N] Computing photon map", "[Iteration N] Path tracing"): each
// message ends the span before it and starts one of its kind; finish() ends the last. The engine
// logs them on the session's thread while no worker runs, so the rays counted at a message are
// those of the spans before it.
class IterationClock : public Abstract::Logger {
public:
    explicit IterationClock(Stats const& stats) : mStats(stats) {}

    void log(LogMessage const& message) override {
        bool const camera = message.text().find(String("Path tracing")) != String::nPos;
        bool const photons = message.text().find(String("Computing photon map")) != String::nPos;
        if (message.type() != LogMessage::Type::Progress || (!camera && !photons)) {
            return;
        }
        finish();
        mOpen = true;
        mCamera = camera;
        mStart = std::chrono::steady_clock::now();
        mStartCpu = Bench::CpuUse::now();
        mStartRays = mStats.getStatistic(Statistic::RAYS);
    }

    // Ends the running span, if any.
    void finish() {
        if (!mOpen) {
            return;
        }
        double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
        std::uint64_t const rays = mStats.getStatistic(Statistic::RAYS) - mStartRays;
        if (mCamera) {
            cameraCpuSeconds += (Bench::CpuUse::now() - mStartCpu).seconds;
        }
        (mCamera ? cameraSeconds : photonSeconds) += seconds;
        (mCamera ? cameraRays : photonRays) += rays;
        mOpen = false;
    }

    double cameraSeconds = 0.;
    double cameraCpuSeconds = 0.;
    double photonSeconds = 0.;
    std::uint64_t cameraRays = 0;
    std::uint64_t photonRays = 0;

private:
    Stats const& mStats;
    bool mOpen = false;
    bool mCamera = false;
    std::chrono::steady_clock::time_point mStart;
    Bench::CpuUse mStartCpu;
    std::uint64_t mStartRays = 0;
};

// The room of the engine, with the photon count above.
void configureEngine(Bench::RoomSession& room) {
    room.settings.setValue<SettingId::GiPpmPhotonsPerIter>(PPM_PHOTONS);
}

// Renders the room `state.iterations()` times and reports rays per second.
void renderRoom(benchmark::State& state, Bench::RoomSession& room, int const workers) {
    if (workers > 0) {
        room.scheduler.setParallelWorkerThreadsCount(workers);
    }
    room.session.setCamera(Bench::makeRoomPerspectiveCamera(room.session.imageSize));
    double seconds = 0.;
    Bench::CpuUse cpu;
    std::uint64_t rays = 0;
    std::uint64_t samples = 0;
    IterationClock iterations(room.stats);
    room.session.logger = &iterations;
    for (auto _ : state) {
        room.stats.reset();
        AutoPtr<Abstract::Renderer> const renderer = ComponentsFactory::getRenderer(EngineParts::of(room.session));
        auto const start = std::chrono::steady_clock::now();
        Bench::CpuUse const cpuStart = Bench::CpuUse::now();
        renderer->render();
        iterations.finish();
        cpu += Bench::CpuUse::now() - cpuStart;
        double const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += elapsed;
        rays += room.stats.getStatistic(Statistic::RAYS);
        samples += room.stats.getStatistic(Statistic::SAMPLES);
        state.SetIterationTime(elapsed);
    }
    state.counters["workers"] = double(room.scheduler.parallelWorkerThreadsCount());
    state.counters["Mrays/s"] = double(rays) / seconds * 1e-6;
    state.counters["rays/sample"] = double(rays) / double(samples);
    // On a loaded machine the workers get fewer cores than asked: rays per CPU second then tell
    // whether they slowed each other down.
    state.counters["CPU s/s"] = cpu.seconds / seconds;
    state.counters["Mrays/CPU s"] = double(rays) / cpu.seconds * 1e-6;
    state.counters["sleeps/s"] = double(cpu.voluntarySwitches) / seconds;
    room.session.logger = nullptr;
    if (iterations.cameraSeconds > 0.) {
        // Statistic 0 of the camera passes over their time; the photon maps' share of the render.
        state.counters["camera Mrays/s"] = double(iterations.cameraRays) / iterations.cameraSeconds * 1e-6;
        state.counters["camera Mrays/CPU s"] = double(iterations.cameraRays) / iterations.cameraCpuSeconds * 1e-6;
        state.counters["photon share"] = iterations.photonSeconds / seconds;
    }
}

// Args: engine, worker threads (0 for all).
void BM_EngineRender(benchmark::State& state) {
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    {
        auto const engine = RenderEngineType(state.range(0));
        Bench::RoomSession room(Pixel(WIDTH, HEIGHT), enginePasses(engine), 0, engine);
        configureEngine(room);
        renderRoom(state, room, int(state.range(1)));
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
}
BENCHMARK(BM_EngineRender)
    ->ArgNames({"engine", "workers"})
    ->Args({2, 1})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({4, 1})
    ->Args({5, 1})
    ->Args({4, 0})
    ->Args({5, 0})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// The VPL (4) and photon-mapping (5) engines on all workers over a one-pixel region: the per-pass
// GI precomputation alone.
void BM_EnginePrecomputeOnly(benchmark::State& state) {
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    {
        Bench::RoomSession room(Pixel(WIDTH, HEIGHT), PASSES, 0, RenderEngineType(state.range(0)));
        configureEngine(room);
        room.settings.setValue<SettingId::ImageRegionStartX>(WIDTH / 2);
        room.settings.setValue<SettingId::ImageRegionStartY>(HEIGHT / 2);
        room.settings.setValue<SettingId::ImageRegionEndX>(WIDTH / 2 + 1);
        room.settings.setValue<SettingId::ImageRegionEndY>(HEIGHT / 2 + 1);
        renderRoom(state, room, 0);
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
}
BENCHMARK(BM_EnginePrecomputeOnly)
    ->ArgNames({"engine"})
    ->Arg(4)
    ->Arg(5)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// The light tracer on all workers into a 64 x 64 region of a 1024 x 768 image.
void BM_LightTracerSmallRegion(benchmark::State& state) {
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    {
        Bench::RoomSession room(Pixel(LARGE_WIDTH, LARGE_HEIGHT), SMALL_REGION_PASSES, 0,
                                RenderEngineType::LightTracer);
        int const x0 = (LARGE_WIDTH - SMALL_REGION) / 2;
        int const y0 = (LARGE_HEIGHT - SMALL_REGION) / 2;
        room.settings.setValue<SettingId::ImageRegionStartX>(x0);
        room.settings.setValue<SettingId::ImageRegionStartY>(y0);
        room.settings.setValue<SettingId::ImageRegionEndX>(x0 + SMALL_REGION);
        room.settings.setValue<SettingId::ImageRegionEndY>(y0 + SMALL_REGION);
        renderRoom(state, room, 0);
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
}
BENCHMARK(BM_LightTracerSmallRegion)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// The VCM engine (3) in the room against the progressive engine, interleaved in one run: "mode" -1
// is the progressive engine, 0 to 5 the VCM mode. One batch holds all passes, so the merging mode
// traces one photon batch of as many light paths before them.
void BM_VcmRender(benchmark::State& state) {
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    {
        int const mode = int(state.range(0));
        Bench::RoomSession room(Pixel(WIDTH, HEIGHT), PASSES, 0,
                                mode < 0 ? RenderEngineType::Progressive : RenderEngineType::VCM);
        configureEngine(room);
        if (mode >= 0) {
            room.settings.setValue<SettingId::GiVcmMode>(VcmMode(mode));
            room.settings.setValue<SettingId::GiPhotonsEmitted>(WIDTH * HEIGHT * PASSES);
        }
        renderRoom(state, room, int(state.range(1)));
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
}
BENCHMARK(BM_VcmRender)
    ->ArgNames({"mode", "workers"})
    ->Args({-1, 0})
    ->Args({0, 0})
    ->Args({4, 0})
    ->Args({5, 0})
    ->Args({-1, 0})
    ->Args({4, 1})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// What a batch of full VCM spends between its passes: joining the chunks' photons and building the
// kd-tree over them, for a batch's worth of photons spread through a room-sized box (about two
// stored vertices per light path of 5,000,000). Also the photons' memory.
void BM_VcmPhotonTree(benchmark::State& state) {
    std::size_t const count = std::size_t(state.range(0));
    constexpr std::size_t CHUNK_PHOTONS = 10000;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-10.f, 10.f);
    std::vector<std::vector<VcmPhoton>> chunks((count + CHUNK_PHOTONS - 1) / CHUNK_PHOTONS);
    for (std::size_t i = 0; i < count; ++i) {
        VcmPhoton photon;
        photon.position = Pos(coordinate(random), coordinate(random), coordinate(random));
        chunks[i / CHUNK_PHOTONS].push_back(photon);
    }
    Scheduler scheduler("bench", Scheduler::WORKER_PRIORITY_NORMAL);
    PointKdTree<Kd3PositionFunctionTraits> tree;
    std::vector<VcmPhoton> photons;
    for (auto _ : state) {
        photons.clear();
        photons.reserve(count);
        for (std::vector<VcmPhoton> const& chunk : chunks) {
            photons.insert(photons.end(), chunk.begin(), chunk.end());
        }
        tree.build(photons.cbegin(), photons.cend(), 20, &scheduler);
        benchmark::DoNotOptimize(tree.nodes().data());
    }
    state.counters["photon MB"] = double(count * sizeof(VcmPhoton)) / 1e6;
    state.counters["tree MB"] =
        double(tree.points().size() * sizeof(tree.points()[0]) + tree.nodes().size() * sizeof(tree.nodes()[0])) / 1e6;
}
BENCHMARK(BM_VcmPhotonTree)->Arg(10000000)->Iterations(2)->Unit(benchmark::kMillisecond);

constexpr int BOX_WIDTH = 64;
constexpr int BOX_HEIGHT = 48;
constexpr int EQUAL_TIME_MS = 3000;
constexpr int REFERENCE_MS = 20000;

// The render time of the last imageAfter, in seconds.
double renderSeconds = 0.;

// The session's image after `milliseconds` of rendering with the engine (its GI precomputation
// included), as the mean of the three channels per pixel; every bounce of the progressive engine
// path-traced.
template <typename Session>
std::vector<double> imageAfter(Session& box, RenderEngineType const engine, int const milliseconds) {
    box.settings.template setValue<SettingId::ShadingRenderEngine>(engine);
    box.settings.template setValue<SettingId::SystemShowPrevisualizations>(false);
    box.settings.template setValue<SettingId::ProgressiveTimeLimit>(milliseconds);
    box.shading.onFrame(SolverParts::of(box.session), settingsGiSolverChoice());
    AutoPtr<Abstract::Renderer> const renderer = ComponentsFactory::getRenderer(EngineParts::of(box.session));
    if (engine == RenderEngineType::Progressive) {
        // Every bounce path-traced by the shading core.
        SharedPtr<Abstract::PrimaryGiSolver> const refusing(makeSharedPtr<Testing::RefusingGiSolver>());
        box.shading.installSolvers(refusing, refusing);
    }
    auto const start = std::chrono::steady_clock::now();
    renderer->render();
    renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The image as the frame buffer reads it out: each pixel's samples over their weight.
    Bitmap<Rgb, false> const read = box.frameBuffer.getRegion(-1, Flags<GetRegionFlags>(), Bucket());
    std::vector<double> image;
    for (int y = 0; y < read.height(); ++y) {
        for (int x = 0; x < read.width(); ++x) {
            Rgb const& pixel = read(x, y);
            image.push_back((double(pixel.r) + double(pixel.g) + double(pixel.b)) / 3.);
        }
    }
    return image;
}

// The lit box's image at 64 x 48, VPLs without clamping.
std::vector<double> boxImage(RenderEngineType const engine, int const milliseconds) {
    Bench::BoxSession box(Pixel(BOX_WIDTH, BOX_HEIGHT), 0, 0);
    box.settings.setValue<SettingId::GiVplClamping>(0.f);
    box.settings.setValue<SettingId::GiPpmPhotonsPerIter>(PPM_PHOTONS);
    return imageAfter(box, engine, milliseconds);
}

// The progressive, VPL and photon-mapping engines with EQUAL_TIME_MS each against REFERENCE_MS of
// the progressive engine, on the lit box at 64 x 48 on all workers.
void BM_EqualTimeError(benchmark::State& state) {
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    {
        std::vector<double> const reference = boxImage(RenderEngineType::Progressive, REFERENCE_MS);
        for (auto _ : state) {
            state.counters["reference s"] = renderSeconds;
            state.counters["progressive"] =
                Bench::relativeRmsError(boxImage(RenderEngineType::Progressive, EQUAL_TIME_MS), reference);
            state.counters["progressive s"] = renderSeconds;
            state.counters["VPL"] = Bench::relativeRmsError(boxImage(RenderEngineType::VPL, EQUAL_TIME_MS), reference);
            state.counters["VPL s"] = renderSeconds;
            state.counters["PPM"] = Bench::relativeRmsError(boxImage(RenderEngineType::PPM, EQUAL_TIME_MS), reference);
            state.counters["PPM s"] = renderSeconds;
        }
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
}
BENCHMARK(BM_EqualTimeError)->Iterations(1)->Unit(benchmark::kMillisecond);

// The VCM runs on the caustic box trace 4 passes per batch, so that the merging radius shrinks
// over many batches within the render time; the default 5,000,000 photons would spend the whole
// time on the photon batch at this image size.
constexpr int CAUSTIC_PASSES_PER_BATCH = 4;
constexpr int CAUSTIC_REFERENCE_MS = 30000;
constexpr int PROGRESSIVE = -1;

// The caustic box at 64 x 48 after `milliseconds` of the progressive engine (mode -1, every bounce
// path-traced) or of VCM in the mode.
std::vector<double> causticImage(int const mode, int const milliseconds) {
    Bench::CausticBoxSession box(Pixel(BOX_WIDTH, BOX_HEIGHT), 0);
    if (mode == PROGRESSIVE) {
        return imageAfter(box, RenderEngineType::Progressive, milliseconds);
    }
    box.settings.setValue<SettingId::GiVcmMode>(VcmMode(mode));
    box.settings.setValue<SettingId::GiPhotonsEmitted>(BOX_WIDTH * BOX_HEIGHT * CAUSTIC_PASSES_PER_BATCH);
    return imageAfter(box, RenderEngineType::VCM, milliseconds);
}

// Equal time on the caustic box: the relative RMS error of BDPT (mode 4) and full VCM (mode 5)
// against CAUSTIC_REFERENCE_MS of full VCM, over the progressive engine's error, each EQUAL_TIME_MS
// on all workers. The three engines run in turn, twice, and each error is the mean of its two
// runs; the reference's own noise adds to every error alike.
void BM_VcmCausticEqualTime(benchmark::State& state) {
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    {
        std::vector<double> const reference = causticImage(5, CAUSTIC_REFERENCE_MS);
        state.counters["reference s"] = renderSeconds;
        constexpr int ROUNDS = 2;
        constexpr int MODES[] = {PROGRESSIVE, 4, 5};
        for (auto _ : state) {
            double errors[3] = {};
            for (int round = 0; round < ROUNDS; ++round) {
                for (int k = 0; k < 3; ++k) {
                    errors[k] += Bench::relativeRmsError(causticImage(MODES[k], EQUAL_TIME_MS), reference) / ROUNDS;
                }
            }
            state.counters["progressive"] = errors[0];
            state.counters["BDPT"] = errors[1];
            state.counters["VCM"] = errors[2];
            state.counters["BDPT/progressive"] = errors[1] / errors[0];
            state.counters["VCM/progressive"] = errors[2] / errors[0];
        }
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
}
BENCHMARK(BM_VcmCausticEqualTime)->Iterations(1)->Unit(benchmark::kMillisecond);

// A host log that notes when each progress message arrives.
class TimedLog : public Abstract::Logger {
public:
    void log(LogMessage const& message) override {
        if (message.type() == LogMessage::Type::Progress) {
            std::lock_guard<std::mutex> const lock(mMutex);
            times.push_back(std::chrono::steady_clock::now());
        }
    }

    std::vector<std::chrono::steady_clock::time_point> times;

private:
    std::mutex mMutex;
};

// Full VCM with the default 5,000,000 photons on the caustic box at 1000 x 1000 (5 passes a
// batch; on a small image the photons would crowd every merging disc), all workers, as one photon
// batch and one batch of passes: the share of the batch's time that goes to joining its
// photons and building their kd-tree, and the memory they take. The join and build are timed again
// over the renderer's last photons, the batch's, the way the renderer does them; the batch's time
// runs from its "Pass" message to the end of the render. At its peak, at the start of a join, the
// chunks' photons, the joined array and the previous tree are all held.
void BM_VcmPhotonShare(benchmark::State& state) {
    constexpr std::int64_t PHOTONS = 5000000;
    constexpr unsigned int LEAF_SIZE = 20;
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    {
        constexpr int SIZE = 1000;
        Bench::CausticBoxSession box(Pixel(SIZE, SIZE), 0);
        std::int64_t const pixels = std::int64_t(SIZE) * SIZE;
        std::int64_t const passes = VcmRenderer::iterationsPerBatch(PHOTONS, pixels);
        box.settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::VCM);
        box.settings.setValue<SettingId::SystemShowPrevisualizations>(false);
        box.settings.setValue<SettingId::GiVcmMode>(VcmMode::VCM);
        box.settings.setValue<SettingId::GiPhotonsEmitted>(std::int32_t(PHOTONS));
        box.settings.setValue<SettingId::ProgressivePassLimit>(std::int32_t(passes));
        box.shading.onFrame(SolverParts::of(box.session), settingsGiSolverChoice());
        for (auto _ : state) {
            TimedLog log;
            box.session.logger = &log;
            VcmRenderer renderer(EngineParts::of(box.session));
            renderer.render();
            auto const end = std::chrono::steady_clock::now();
            box.session.logger = nullptr;
            double const photonBatch = std::chrono::duration<double>(log.times.at(1) - log.times.at(0)).count();
            double const batch = std::chrono::duration<double>(end - log.times.at(1)).count();

            // The batch's photons in blocks of one chunk's share, joined and built again.
            std::vector<VcmPhoton> const& kept = renderer.photons();
            std::size_t const chunks =
                std::size_t((passes * pixels + VcmRenderer::CHUNK_SAMPLES - 1) / VcmRenderer::CHUNK_SAMPLES);
            std::size_t const perChunk = (kept.size() + chunks - 1) / chunks;
            std::vector<std::vector<VcmPhoton>> blocks;
            for (std::size_t first = 0; first < kept.size(); first += perChunk) {
                blocks.emplace_back(kept.begin() + std::ptrdiff_t(first),
                                    kept.begin() + std::ptrdiff_t(std::min(kept.size(), first + perChunk)));
            }
            std::vector<VcmPhoton> joined;
            auto const joinStart = std::chrono::steady_clock::now();
            std::size_t count = 0;
            for (std::vector<VcmPhoton> const& block : blocks) {
                count += block.size();
            }
            joined.reserve(count);
            for (std::vector<VcmPhoton>& block : blocks) {
                joined.insert(joined.end(), block.begin(), block.end());
                std::vector<VcmPhoton>().swap(block);
            }
            auto const buildStart = std::chrono::steady_clock::now();
            PointKdTree<Kd3PositionFunctionTraits> tree;
            tree.build(joined.cbegin(), joined.cend(), LEAF_SIZE, &box.scheduler);
            auto const buildEnd = std::chrono::steady_clock::now();
            double const join = std::chrono::duration<double>(buildStart - joinStart).count();
            double const build = std::chrono::duration<double>(buildEnd - buildStart).count();

            double const photonMb = double(count * sizeof(VcmPhoton)) / 1e6;
            double const treeMb = double(tree.points().size() * sizeof(tree.points()[0]) +
                                         tree.nodes().size() * sizeof(tree.nodes()[0])) /
                                  1e6;
            state.counters["passes"] = double(passes);
            state.counters["Mphotons"] = double(count) * 1e-6;
            state.counters["photon batch s"] = photonBatch;
            state.counters["batch s"] = batch;
            state.counters["join s"] = join;
            state.counters["build s"] = build;
            state.counters["share %"] = 100. * (join + build) / batch;
            state.counters["photon MB"] = photonMb;
            state.counters["tree MB"] = treeMb;
            state.counters["peak MB"] = 2. * photonMb + treeMb;
        }
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
}
BENCHMARK(BM_VcmPhotonShare)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Tessra
