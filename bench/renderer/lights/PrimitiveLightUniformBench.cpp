/*
 * Times the uniform light sampler on a triangle and a sphere: radiance estimates over many
 * receivers, and batched sampling from a single one. The estimates share a template that prepares
 * the light and the receivers outside the loop, then steps through the receivers in a ring so that
 * successive calls see different positions and normals. Fixed engine seeds repeat the same inputs
 * on every run of a build.
 */
#include "renderer/lights/PrimitiveLightUniform.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace Tessra {
namespace {

WorldTriangle const TRIANGLE{{Pos(-1.f, -1.f, 0.f), Pos(1.f, -1.f, 0.f), Pos(0.f, 1.f, 0.f)},
                             {Dir(0.f, 0.f, 1.f), Dir(0.f, 0.f, 1.f), Dir(0.f, 0.f, 1.f)}};

TransformedTriangle makeTriangle() {
    std::int32_t const mapCoords[3] = {-1, -1, -1};
    return TransformedTriangle(TRIANGLE, mapCoords);
}

// Receivers spread over a box above and around the light, with unit normals.
struct Receivers {
    explicit Receivers(int const count) {
        std::mt19937 engine(1);
        std::uniform_real_distribution<float> uniform(-1.f, 1.f);
        for (int i = 0; i < count; ++i) {
            // x and y span -4 to 4 and z spans -1 to 5, so about one receiver in six lies behind
            // the triangle's plane at z = 0.
            positions.emplace_back(4.f * uniform(engine), 4.f * uniform(engine), 3.f * uniform(engine) + 2.f);
            // The z component falls between -2.5 and -0.5 before normalizing, so the vector can't
            // have zero length and every normal points downwards.
            normals.push_back(normalize(Dir(uniform(engine), uniform(engine), uniform(engine) - 1.5f)));
        }
    }

    std::vector<Pos> positions;
    std::vector<Dir> normals;
};

template <typename P, typename S>
void estimate(benchmark::State& state, P const& primitive, S const& profile) {
    // The light takes the primitive's address. Callers pass temporaries, which live until this
    // call returns and so outlast the light.
    PrimitiveLightUniform<P, S> const light(&primitive, profile, WideRGB(1.f, 0.5f, 0.25f), AnimatedType<Pos>(), false);
    Receivers const receivers(1024);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(light.radianceEstimate(0.5f, receivers.positions[i], receivers.normals[i]));
        // The mask wraps the index without a branch: 1023 + 1 = 1024, and 1024 & 1023 = 0. It
        // works only for a power of two, and must change together with the receiver count above.
        i = (i + 1) & 1023;
    }
    state.SetItemsProcessed(state.iterations());
}

void radianceEstimateTriangleDiffuse(benchmark::State& state) {
    estimate(state, makeTriangle(), CosineDirSampler{});
}

void radianceEstimateTrianglePowerCos(benchmark::State& state) {
    PowerCosSampler profile;
    profile.exponent = 37.f;
    estimate(state, makeTriangle(), profile);
}

void radianceEstimateSphereDiffuse(benchmark::State& state) {
    estimate(state, TransformedSphere(AnimatedType<Pos>(Pos(0.f, 0.f, 0.f)), AnimatedType<float>(0.5f)),
             CosineDirSampler{});
}

// A batch of 16 uniform samples for one receiver, per call.
void getSamplesTriangleDiffuse(benchmark::State& state) {
    // A named local rather than a temporary, since the light is given its address and is used
    // until the end of the loop.
    TransformedTriangle const triangle = makeTriangle();
    PrimitiveLightUniform<TransformedTriangle, CosineDirSampler> const light(&triangle, CosineDirSampler{},
                                                                            WideRGB(1.f), AnimatedType<Pos>(), false);
    constexpr int COUNT = 16;
    std::mt19937 engine(2);
    std::uniform_real_distribution<float> uniform(0.f, 0.99f);
    std::vector<Vector2> randoms(COUNT);
    for (Vector2& pair : randoms) {
        pair = Vector2(uniform(engine), uniform(engine));
    }
    std::vector<Pos> positions(COUNT);
    std::vector<ColorPdf> samples(COUNT);
    std::vector<std::uint8_t> flags(COUNT);
    LightContext context;
    context.position = Pos(0.3f, 0.2f, 1.5f);
    context.normal = Dir(0.f, 0.f, -1.f);
    context.pointType = FrontSide;
    context.randoms = randoms.data();
    context.outPositions = positions.data();
    context.outSamples = samples.data();
    context.outFlags = flags.data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(light.getSamples(context, COUNT));
        benchmark::ClobberMemory();
    }
    // One item is a whole call here, so the rate in samples is 16 times the reported one.
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(radianceEstimateTriangleDiffuse);
BENCHMARK(radianceEstimateTrianglePowerCos);
BENCHMARK(radianceEstimateSphereDiffuse);
BENCHMARK(getSamplesTriangleDiffuse);

} // namespace
} // namespace Tessra
