/*
 * Times batched sampling of one triangle light from a fixed receiver, under a cosine and a
 * power-cosine profile. The registered functions pick only the profile; the shared template builds
 * the light, the random pairs and the output arrays before the timed loop. The context holds raw
 * pointers into those arrays, so they must keep their size and stay alive until the loop ends.
 */
#include "renderer/lights/TriangleLightProjectionBidir.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace Tessra {
namespace {

// The vertices run counter-clockwise seen from +z, which agrees with the up normals.
TransformedTriangle unitTriangle() {
    Dir const up(0.f, 0.f, 1.f);
    WorldTriangle const world{{Pos(-1.f, -1.f, 0.f), Pos(1.f, -1.f, 0.f), Pos(0.f, 1.f, 0.f)}, {up, up, up}};
    std::int32_t const mapBase[3] = {0, 1, 2};
    return TransformedTriangle(world, mapBase);
}

// One getSamples call of `batch` samples from a receiver at the distance given in tenths; a near
// receiver with a focused profile mixes in light-side draws.
template <typename S>
void bidirectionalSamples(benchmark::State& state, S const& profile) {
    std::size_t const batch = std::size_t(state.range(0));
    float const height = float(state.range(1)) / 10.f;
    TransformedTriangle const triangle = unitTriangle();
    TriangleLightProjectionBidir<TransformedTriangle, S> const light(&triangle, profile, WideRGB(1.f),
                                                                     AnimatedType<Pos>(), false);
    std::vector<Vector2> randoms(batch);
    std::mt19937 engine(1);
    // The bound is the largest float below 1, so even a draw rounded up to it stays under 1.
    std::uniform_real_distribution<float> uniform(0.f, 0.99999994f);
    for (Vector2& pair : randoms) {
        // Drawn in its own statement because C++ leaves the evaluation order of constructor
        // arguments open; the first draw thus always becomes x.
        float const x = uniform(engine);
        pair = Vector2(x, uniform(engine));
    }
    std::vector<Pos> positions(batch);
    std::vector<ColorPdf> samples(batch);
    std::vector<std::uint8_t> flags(batch);
    LightContext context;
    context.position = Pos(0.2f, -0.1f, height);
    context.normal = Dir(0.f, 0.f, -1.f);
    context.pointType = FrontSide;
    context.randoms = randoms.data();
    context.outPositions = positions.data();
    context.outSamples = samples.data();
    context.outFlags = flags.data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(light.getSamples(context, int(batch)));
        benchmark::ClobberMemory();
    }
    // Items are samples, so runs with batches of 1 and 16 compare per sample.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(batch));
}

void diffuseTriangle(benchmark::State& state) {
    bidirectionalSamples(state, CosineDirSampler{false});
}
BENCHMARK(diffuseTriangle)->Args({1, 5})->Args({16, 5})->Args({16, 300});

void focusedTriangle(benchmark::State& state) {
    bidirectionalSamples(state, PowerCosSampler{false, 60.f});
}
BENCHMARK(focusedTriangle)->Args({1, 5})->Args({16, 5})->Args({16, 300});

} // namespace
} // namespace Tessra
