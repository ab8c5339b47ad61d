/*
 * Times a whole progressive render of a small room and reports its ray throughput. The property
 * descriptors and the Embree library are started before the room session is built and shut down
 * after the inner scope has destroyed it. Each iteration clears the statistics, makes a new
 * renderer on the same session and adds its rays and seconds to running totals, from which the
 * counters are worked out after the loop.
 */
#include "bench/renderer/support/SceneSessions.h"
#include "renderer/renderers/ProgressiveRenderer.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/settings/PropertyDescriptor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

using namespace Tessra;

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;
constexpr int PASSES = 4;

// Rays per second (every query of the ray-tracing core, statistic 0) of a progressive render of
// PASSES passes. Arg: worker threads, 0 for all.
void BM_ProgressiveRender(benchmark::State& state) {
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    {
        Bench::RoomSession room(Pixel(WIDTH, HEIGHT), PASSES, 0);
        int const workers = int(state.range(0));
        if (workers > 0) {
            room.scheduler.setParallelWorkerThreadsCount(workers);
        }
        double seconds = 0.;
        std::uint64_t rays = 0;
        for (auto _ : state) {
            room.stats.reset();
            ProgressiveRenderer renderer(EngineParts::of(room.session));
            auto const start = std::chrono::steady_clock::now();
            renderer.render();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            rays += room.stats.getStatistic(Statistic::RAYS);
            // UseManualTime makes this the reported time, so resetting the statistics and
            // constructing the renderer are left out of it.
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        state.counters["workers"] = double(room.scheduler.parallelWorkerThreadsCount());
        state.counters["Mrays/s"] = double(rays) / seconds * 1e-6;
        // One iteration takes 320 x 240 x 4 = 307,200 samples, so two iterations divide the ray
        // total by 614,400.
        state.counters["rays/sample"] = double(rays) / (double(state.iterations()) * WIDTH * HEIGHT * PASSES);
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
}
BENCHMARK(BM_ProgressiveRender)->Arg(1)->Arg(0)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
