#include "bench/renderer/support/SceneSessions.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/renderers/ProgressiveRenderer.h"
#include "renderer/settings/PropertyDescriptor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

// What the accumulation gate costs a real render: a progressive render of the bench room by four
// workers, each holding its frame buffer's gate shared for every chunk of visits, against the gate
// alone: as many shared takes and releases of the same gate as the render makes, by four threads at
// once with nothing between them. The second is the most the gate can add to the first's wall
// time, so the render's speed with the gate against a build without it is at least
// 1 - (gate alone / render). Run both interleaved, so that they see the same load.
namespace Tessra {
namespace {

constexpr int WIDTH = 128;
constexpr int HEIGHT = 96;
constexpr int PASSES = 4;
constexpr int WORKERS = 4;
// The chunks that the render's workers take, one gate hold each.
constexpr std::int64_t CHUNKS =
    (std::int64_t(WIDTH) * HEIGHT * PASSES + ProgressiveRenderer::CHUNK_VISITS - 1) / ProgressiveRenderer::CHUNK_VISITS;

struct Room {
    Room() {
        PropertyDescriptor::init();
        EmbreeSceneAcc::initLib();
        session = new Bench::RoomSession(Pixel(WIDTH, HEIGHT), PASSES, 0);
        session->scheduler.setParallelWorkerThreadsCount(WORKERS);
    }
    Bench::RoomSession* session;
};

// Made once and kept to the end of the process, like the library state it needs.
Bench::RoomSession& room() {
    static Room const instance;
    return *instance.session;
}

void progressiveRender(benchmark::State& state) {
    Bench::RoomSession& session = room();
    for (auto _ : state) {
        session.stats.reset();
        ProgressiveRenderer renderer(EngineParts::of(session.session));
        auto const start = std::chrono::steady_clock::now();
        renderer.render();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["gate holds"] = double(CHUNKS);
    state.SetItemsProcessed(state.iterations() * std::int64_t(WIDTH) * HEIGHT * PASSES);
}

// One iteration per thread: its share of the render's gate holds.
void gateAlone(benchmark::State& state) {
    FrameBuffer const& frameBuffer = room().frameBuffer;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < CHUNKS / WORKERS; ++i) {
            Film::ChunkHold const hold = frameBuffer.film().holdForChunk();
            benchmark::ClobberMemory();
        }
    }
}

BENCHMARK(progressiveRender)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(gateAlone)->Threads(WORKERS)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(progressiveRender)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(gateAlone)->Threads(WORKERS)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(progressiveRender)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(gateAlone)->Threads(WORKERS)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace Tessra
