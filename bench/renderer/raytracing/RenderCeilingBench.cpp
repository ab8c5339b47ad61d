#include "bench/renderer/support/BareRoomRays.h"
#include "bench/renderer/support/SceneSessions.h"
#include "renderer/renderers/ProgressiveRenderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <memory>

// The cost of every layer between Embree and the progressive renderer, on the million-triangle
// room and on the box with the subdivided sphere: per iteration, on the same workers, the bare
// loop of BareRoomRays.h over the true ceiling (one geometry, Embree's default flags, no
// callbacks), over the renderer's geometries with the default settings' scene flags, the same with
// a near-limit filter on every geometry, then a progressive render of the same scene (every query
// of the ray-tracing core counts, statistic RAYS). "renderer/ceiling" is the renderer's share.
namespace Tessra {
namespace {

using namespace Bench;

constexpr int PASSES = BARE_PASSES;
// A depth of 17 gives about the 33 rays per sample of the renderer's paths in the room.
constexpr int DEPTH = 17;

double secondsSince(std::chrono::steady_clock::time_point const start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processor time of every thread of the process so far: on a loaded machine rays per
// processor second compare the layers fairly where rays per second do not.
double processorSeconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

// Args: the scene (0 the room, 1 the box with the sphere) and worker threads (0 for all).
void BM_RenderCeiling(benchmark::State& state) {
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    auto const kind = BareSceneKind(state.range(0));
    {
        BareRoom const ceiling(kind, BareLayers::Ceiling);
        BareRoom const flags(kind, BareLayers::SessionFlags);
        BareRoom const filters(kind, BareLayers::SessionFilters);
        Pixel const size(BARE_WIDTH, BARE_HEIGHT);
        std::unique_ptr<RoomSession> room;
        std::unique_ptr<MeshBoxSession> box;
        BenchSession* session = nullptr;
        if (kind == BareSceneKind::Room) {
            room = std::make_unique<RoomSession>(size, PASSES, 0);
            session = room.get();
        } else {
            box = std::make_unique<MeshBoxSession>(size, PASSES);
            session = box.get();
        }
        Scheduler& scheduler = session->scheduler;
        if (state.range(1) > 0) {
            scheduler.setParallelWorkerThreadsCount(int(state.range(1)));
        }
        BareRoom const* const bare[] = {&ceiling, &flags, &filters};
        double bareSeconds[3] = {0., 0., 0.};
        double bareProcessor[3] = {0., 0., 0.};
        double bareRays[3] = {0., 0., 0.};
        double renderSeconds = 0.;
        double renderProcessor = 0.;
        double renderRays = 0.;
        for (auto _ : state) {
            for (int layer = 0; layer < 3; ++layer) {
                double const processor = processorSeconds();
                auto const start = std::chrono::steady_clock::now();
                bareRays[layer] += double(traceBareRoom(*bare[layer], scheduler, DEPTH));
                bareSeconds[layer] += secondsSince(start);
                bareProcessor[layer] += processorSeconds() - processor;
            }
            session->stats.reset();
            ProgressiveRenderer renderer(EngineParts::of(session->session));
            double const processor = processorSeconds();
            auto const start = std::chrono::steady_clock::now();
            renderer.render();
            double const elapsed = secondsSince(start);
            renderProcessor += processorSeconds() - processor;
            renderSeconds += elapsed;
            renderRays += double(session->stats.getStatistic(Statistic::RAYS));
            state.SetIterationTime(elapsed);
        }
        double const ceilingRate = bareRays[0] / bareSeconds[0];
        double const renderRate = renderRays / renderSeconds;
        state.counters["workers"] = double(scheduler.parallelWorkerThreadsCount());
        state.counters["triangles"] = double(ceiling.triangles);
        state.counters["ceiling Mrays/s"] = ceilingRate * 1e-6;
        state.counters["flags Mrays/s"] = bareRays[1] / bareSeconds[1] * 1e-6;
        state.counters["filters Mrays/s"] = bareRays[2] / bareSeconds[2] * 1e-6;
        state.counters["renderer Mrays/s"] = renderRate * 1e-6;
        state.counters["renderer/ceiling"] = renderRate / ceilingRate;
        // The same per processor second (all threads), which the machine's load disturbs less.
        double const ceilingPerProcessor = bareRays[0] / bareProcessor[0];
        double const renderPerProcessor = renderRays / renderProcessor;
        state.counters["ceiling Mrays/cpu-s"] = ceilingPerProcessor * 1e-6;
        state.counters["flags Mrays/cpu-s"] = bareRays[1] / bareProcessor[1] * 1e-6;
        state.counters["filters Mrays/cpu-s"] = bareRays[2] / bareProcessor[2] * 1e-6;
        state.counters["renderer Mrays/cpu-s"] = renderPerProcessor * 1e-6;
        state.counters["renderer/ceiling cpu"] = renderPerProcessor / ceilingPerProcessor;
        state.counters["rays/sample"] = renderRays / (double(state.iterations()) * BARE_WIDTH * BARE_HEIGHT * PASSES);
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
}
BENCHMARK(BM_RenderCeiling)
    ->ArgNames({"scene", "workers"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Tessra
