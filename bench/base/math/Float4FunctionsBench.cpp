/*
 * Measures the four-lane math functions, each over a prepared table of 1024 inputs. Every
 * benchmark picks an input range that suits its function and hands it, with a small lambda, to one
 * shared loop. That loop keeps each result alive so the calls are not optimized away, and the
 * table is built before timing starts.
 */
#include "base/math/Float4Functions.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace Tessra {
namespace {

constexpr int COUNT = 1024;

// Inputs spread over [low, high), four different lanes per call.
std::vector<Float4> makeInputs(const float low, const float high) {
    std::vector<Float4> inputs;
    inputs.reserve(COUNT);
    // One step per lane, 4096 in all, so high itself is left out. For -1 to 1 the step is 2 /
    // 4096, about 0.00049, and the last lane holds about 0.99951.
    const float step = (high - low) / (COUNT * 4);
    for (int i = 0; i < COUNT; ++i) {
        const float x = low + float(i * 4) * step;
        inputs.emplace_back(x, x + step, x + 2.f * step, x + 3.f * step);
    }
    return inputs;
}

// Taking the callable by its own type lets the compiler inline it, so no indirect call is added to
// the measured time.
template <typename Function>
void runOverInputs(benchmark::State& state, const std::vector<Float4>& inputs, Function function) {
    for (auto _ : state) {
        for (const Float4& x : inputs) {
            benchmark::DoNotOptimize(function(x));
        }
    }
    // One item is one call on four lanes.
    state.SetItemsProcessed(state.iterations() * COUNT);
}

void BM_log(benchmark::State& state) {
    // Starts above 0, where the logarithm is not finite. Spacing is linear, about 0.244 per lane,
    // so just five of the 4096 values lie below 1.
    runOverInputs(state, makeInputs(0.001f, 1000.f), [](const Float4& x) { return log(x); });
}

void BM_exp(benchmark::State& state) {
    // Results stay between about 2e-9 and 5e8, well inside the range of a float.
    runOverInputs(state, makeInputs(-20.f, 20.f), [](const Float4& x) { return exp(x); });
}

void BM_sincos(benchmark::State& state) {
    // Twenty radians cover a little over three periods, with both signs.
    runOverInputs(state, makeInputs(-10.f, 10.f), [](const Float4& x) { return sincos(x); });
}

void BM_sin(benchmark::State& state) {
    runOverInputs(state, makeInputs(-10.f, 10.f), [](const Float4& x) { return sin(x); });
}

void BM_cos(benchmark::State& state) {
    runOverInputs(state, makeInputs(-10.f, 10.f), [](const Float4& x) { return cos(x); });
}

void BM_atan(benchmark::State& state) {
    runOverInputs(state, makeInputs(-10.f, 10.f), [](const Float4& x) { return atan(x); });
}

void BM_acos(benchmark::State& state) {
    // The whole range in which acos is defined, except 1 itself.
    runOverInputs(state, makeInputs(-1.f, 1.f), [](const Float4& x) { return acos(x); });
}

void BM_log2Approx(benchmark::State& state) {
    runOverInputs(state, makeInputs(0.001f, 1000.f), [](const Float4& x) { return log2Approx(x); });
}

void BM_exp2Approx(benchmark::State& state) {
    runOverInputs(state, makeInputs(-20.f, 20.f), [](const Float4& x) { return exp2Approx(x); });
}

void BM_powApprox(benchmark::State& state) {
    // A different exponent in each lane, one of them negative, which is why the inputs start above
    // 0.
    const Float4 exponent(2.2f, 0.4545f, 3.f, -1.5f);
    runOverInputs(state, makeInputs(0.01f, 100.f), [&exponent](const Float4& x) { return powApprox(x, exponent); });
}

BENCHMARK(BM_log);
BENCHMARK(BM_exp);
BENCHMARK(BM_sincos);
BENCHMARK(BM_sin);
BENCHMARK(BM_cos);
BENCHMARK(BM_atan);
BENCHMARK(BM_acos);
BENCHMARK(BM_log2Approx);
BENCHMARK(BM_exp2Approx);
BENCHMARK(BM_powApprox);

} // namespace
} // namespace Tessra
