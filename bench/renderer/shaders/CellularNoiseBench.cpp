#include "renderer/shaders/CellularNoise.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace Tessra {
namespace {

// Lookups scattered over a block of space, as a noise map on a large surface makes them.
void BM_CellularEvaluatorEval(benchmark::State& state) {
    CellularEvaluator const evaluator(float(state.range(0)));
    std::vector<Pos> points;
    std::uint32_t seed = 7u;
    for (int i = 0; i < 4096; ++i) {
        float coordinates[3];
        for (float& coordinate : coordinates) {
            seed = seed * 1664525u + 1013904223u;
            coordinate = float(seed >> 8) / 16777216.f * 64.f - 32.f;
        }
        points.emplace_back(coordinates[0], coordinates[1], coordinates[2]);
    }
    for (auto _ : state) {
        for (Pos const& point : points) {
            benchmark::DoNotOptimize(evaluator.eval(point));
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(points.size()));
}
BENCHMARK(BM_CellularEvaluatorEval)->Arg(1)->Arg(3)->Arg(8);

} // namespace
} // namespace Tessra
