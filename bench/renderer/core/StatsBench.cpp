#include "renderer/stats/Stats.h"

#include <benchmark/benchmark.h>

namespace Tessra {
namespace {

Stats& sharedStats() {
    static Stats stats;
    return stats;
}

// One ray counted per iteration, every benchmark thread into the slot of its own index.
void countRay(benchmark::State& state) {
    Stats& stats = sharedStats();
    int const index = state.thread_index();
    for (auto _ : state) {
        stats.add(Statistic::RAYS, index);
    }
    benchmark::DoNotOptimize(stats.getStatistic(Statistic::RAYS));
}
BENCHMARK(countRay)->ThreadRange(1, 8);

// Threads without a worker index all count into the one extra slot.
void countRayOutsideWorkers(benchmark::State& state) {
    Stats& stats = sharedStats();
    for (auto _ : state) {
        stats.add(Statistic::RAYS, -1);
    }
}
BENCHMARK(countRayOutsideWorkers)->ThreadRange(1, 8);

void sumOverThreads(benchmark::State& state) {
    Stats& stats = sharedStats();
    for (auto _ : state) {
        benchmark::DoNotOptimize(stats.getStatistic(Statistic::RAYS));
    }
}
BENCHMARK(sumOverThreads);

} // namespace
} // namespace Tessra
