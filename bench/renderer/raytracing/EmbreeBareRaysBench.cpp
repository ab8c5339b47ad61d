#include "bench/renderer/support/BareRoomRays.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

// The floor of the progressive renderer's rays per second (bench/renderer/support/BareRoomRays.h).
namespace Tessra {
namespace {

using namespace Bench;

// Rays per second of BARE_PASSES passes over a BARE_WIDTH x BARE_HEIGHT image, one jittered sample per pixel and
// pass, rows in parallel. Args: worker threads (0 for all) and the most surface hits of a path.
void BM_EmbreeBareRays(benchmark::State& state) {
    BareRoom const room;
    Scheduler scheduler("EmbreeBareRaysBench", Scheduler::WORKER_PRIORITY_NORMAL);
    if (state.range(0) > 0) {
        scheduler.setParallelWorkerThreadsCount(int(state.range(0)));
    }
    int const depth = int(state.range(1));
    double seconds = 0.;
    std::int64_t rays = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        std::int64_t const traced = traceBareRoom(room, scheduler, depth);
        double const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        rays += traced;
    }
    state.counters["workers"] = double(scheduler.parallelWorkerThreadsCount());
    state.counters["triangles"] = double(room.triangles);
    state.counters["Mrays/s"] = double(rays) / seconds * 1e-6;
    state.counters["rays/sample"] = double(rays) / (double(state.iterations()) * BARE_WIDTH * BARE_HEIGHT * BARE_PASSES);
}
// A depth of 17 gives about the 33 rays per sample of the progressive renderer benchmark's paths.
BENCHMARK(BM_EmbreeBareRays)
    ->ArgNames({"workers", "depth"})
    ->Args({1, 17})
    ->Args({8, 17})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Tessra
