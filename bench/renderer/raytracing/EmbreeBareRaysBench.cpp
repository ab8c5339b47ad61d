#include "bench/renderer/support/BareRoomRays.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

// The floor of the progressive renderer's rays per second (bench/renderer/support/BareRoomRays.h).
namespace Tessra {
namespace {

using namespace Bench;

// Rays per second of BARE_PASSES passes over a BARE_WIDTH x BARE_HEIGHT image, one jittered sample per pixel and
// pass, rows in parallel. Args: worker threads (0 for all), the most surface hits of a path and whether every hit
// sends a shadow ray (1) or only the path's closest-hit rays are traced (0).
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
        std::int64_t const traced =
            traceBareRoom(room, scheduler, depth, state.range(2) != 0 ? BareShadowRays::On : BareShadowRays::Off);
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
// A depth of 17 gives about the 33 rays per sample of the progressive renderer benchmark's paths;
// without shadow rays, the rays the plain path tracer and the photon tracer trace: closest hits
// only (a depth of 2 is about the plain path tracer's 2.5 rays per camera sample).
BENCHMARK(BM_EmbreeBareRays)
    ->ArgNames({"workers", "depth", "shadows"})
    ->Args({1, 17, 1})
    ->Args({8, 17, 1})
    ->Args({1, 17, 0})
    ->Args({8, 17, 0})
    ->Args({1, 2, 0})
    ->Args({8, 2, 0})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Tessra
