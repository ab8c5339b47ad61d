#include "bench/renderer/support/CpuUse.h"
#include "bench/renderer/support/SceneSessions.h"
#include "renderer/gi/radianceCache/RadianceCacheGiSolver.h"
#include "renderer/renderers/ProgressiveRenderer.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/settings/PropertyDescriptor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

using namespace Tessra;

namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr int RENDER_PASSES = 4;

// The lit box in a render session with the built-in settings: the radiance cache as primary GI
// solver, its precomputation of one million paths, previsualization on, adaptivity off.
class RadianceBox : public Bench::BoxSession {
public:
    RadianceBox() : BoxSession(Pixel(WIDTH, HEIGHT), RENDER_PASSES, 1) {}

    // A new frame's solver, precomputed; returns the seconds the precomputation took and adds the
    // process's CPU use over it to `cpu`.
    double precompute(Bench::CpuUse& cpu) {
        stats.reset();
        shading.onFrame(SolverParts::of(session), settingsGiSolverChoice());
        auto const start = std::chrono::steady_clock::now();
        Bench::CpuUse const cpuStart = Bench::CpuUse::now();
        shading.precompute();
        cpu += Bench::CpuUse::now() - cpuStart;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// The precomputation of the box at 640 x 480 with the default settings, on all workers: its time,
// the records it made, the records and ray-tracing queries made per second of wall time and of
// CPU time, the workers kept busy (CPU seconds per second) and their sleeps per second.
void BM_RadianceCachePrecompute(benchmark::State& state) {
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    {
        RadianceBox box;
        double seconds = 0.;
        Bench::CpuUse cpu;
        std::uint64_t records = 0;
        std::uint64_t rays = 0;
        for (auto _ : state) {
            double const took = box.precompute(cpu);
            seconds += took;
            records += box.stats.getStatistic(Statistic::RADIANCE_CACHE_RECORDS);
            rays += box.stats.getStatistic(Statistic::RAYS);
            state.SetIterationTime(took);
        }
        state.counters["workers"] = double(box.scheduler.parallelWorkerThreadsCount());
        state.counters["records"] = double(records) / double(state.iterations());
        state.counters["records/s"] = double(records) / seconds;
        state.counters["Mrays/s"] = double(rays) / seconds * 1e-6;
        state.counters["CPU s/s"] = cpu.seconds / seconds;
        state.counters["records/CPU s"] = double(records) / cpu.seconds;
        state.counters["Mrays/CPU s"] = double(rays) / cpu.seconds * 1e-6;
        state.counters["sleeps/s"] = double(cpu.voluntarySwitches) / seconds;
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
}
BENCHMARK(BM_RadianceCachePrecompute)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A progressive render of the precomputed box: cache lookups per second (every getGi of the
// solver, statistic 5) and the share the cache could not answer.
void BM_RadianceCacheRenderLookups(benchmark::State& state) {
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    {
        RadianceBox box;
        Bench::CpuUse unused;
        box.precompute(unused);
        double seconds = 0.;
        std::uint64_t lookups = 0;
        std::uint64_t rejected = 0;
        for (auto _ : state) {
            std::uint64_t const lookupsBefore = box.stats.getStatistic(Statistic::RADIANCE_CACHE_LOOKUPS);
            std::uint64_t const rejectedBefore = box.stats.getStatistic(Statistic::RADIANCE_CACHE_REJECTED);
            ProgressiveRenderer renderer(EngineParts::of(box.session));
            auto const start = std::chrono::steady_clock::now();
            renderer.render();
            double const took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            seconds += took;
            lookups += box.stats.getStatistic(Statistic::RADIANCE_CACHE_LOOKUPS) - lookupsBefore;
            rejected += box.stats.getStatistic(Statistic::RADIANCE_CACHE_REJECTED) - rejectedBefore;
            state.SetIterationTime(took);
        }
        state.counters["lookups/s"] = double(lookups) / seconds;
        state.counters["rejected %"] = lookups > 0 ? 100. * double(rejected) / double(lookups) : 0.;
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
}
BENCHMARK(BM_RadianceCacheRenderLookups)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
