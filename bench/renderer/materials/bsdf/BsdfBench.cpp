/*
 * Times drawing and evaluating directions for the modular BSDF, with one lobe kind per run, and
 * for the Lambert BSDF without lobes. Each benchmark takes its surface from benchContext and its
 * arrays from a Batch, then makes one call on 64 directions per iteration. Sampling reads the
 * random pairs and writes over the batch's directions, while evaluation reads the directions the
 * Batch constructor made.
 */
#include "renderer/scene/materialModel/BsdfMath.h"
#include "renderer/materials/bsdf/LambertBsdf.h"
#include "renderer/materials/bsdf/LobeSetup.h"
#include "renderer/materials/bsdf/ModularBsdf.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace Tessra {
namespace {

constexpr int BATCH = 64;
Dir const UP(0.f, 0.f, 1.f);

// Lobe kinds by argument: 0 Phong, 1 Ward, 2 Ashikhmin, 3 GGX (roughness 0.3), 4 refraction.
BsdfContext benchContext(int const kind) {
    BsdfContext ctx;
    ctx.geometryNormal = UP;
    ctx.shadingNormal = UP;
    ctx.diffuse = WideRGB(0.3f);
    Matrix33 const frame = BsdfMath::frameAround(UP);
    Flags<BsdfFlags> const flags(static_cast<std::uint32_t>(BsdfFlags::EnergyCompensation));
    // Kind 4 has its own setup function; kinds 0 to 3 are passed on unchanged as the lobe type, so
    // the benchmark arguments must keep to that numbering.
    if (kind == 4) {
        LobeSetup::addRefractionLobe(ctx, true, 0.3f, 1.5f, WideRGB(0.6f), frame, flags);
    } else {
        LobeSetup::addReflectionLobe(ctx, kind, 0.3f, 0.5f, WideRGB(0.6f), frame, flags, 1.5f);
    }
    return ctx;
}

struct Batch {
    Vector2 u[BATCH];
    Dir dirs[BATCH];
    BsdfComponents values[BATCH];
    float pdfs[BATCH];

    // Fills only the inputs, u and dirs. The pdfs stay uninitialized until a BSDF call writes
    // them, so nothing may read them earlier.
    Batch() {
        std::mt19937 engine(1);
        std::uniform_real_distribution<float> uniform(0.f, 0.999f);
        for (int i = 0; i < BATCH; ++i) {
            u[i] = Vector2(uniform(engine), uniform(engine));
            // A uniform height z and a uniform angle phi give directions spread evenly by area
            // over the upper hemisphere. The radius r puts them on the unit sphere: z = 0.6 gives
            // r = 0.8. As z stays below 1, the square root's argument stays positive.
            float const phi = 6.2831855f * uniform(engine);
            float const z = uniform(engine);
            float const r = std::sqrt(1.f - z * z);
            dirs[i] = Dir(r * std::cos(phi), r * std::sin(phi), z);
        }
    }
};

// About 25 degrees off UP, so the lobes are measured at a moderately oblique view.
Dir const WO = normalize(Dir(0.4f, 0.1f, 0.9f));

// Directions drawn per second: sample on batches of 64 (each sample is also evaluated).
void sampleLobe(benchmark::State& state) {
    ModularBsdf const bsdf(nullptr);
    BsdfContext const ctx = benchContext(int(state.range(0)));
    Batch batch;
    for (auto _ : state) {
        int const m = bsdf.sample(ctx, WO, Iterator<Vector2 const>(batch.u), BATCH, Iterator<Dir>(batch.dirs),
                                  Iterator<BsdfComponents>(batch.values), Iterator<float>(batch.pdfs));
        benchmark::DoNotOptimize(m);
    }
    // Counts the 64 directions asked for, whatever number sample returns in m.
    state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(sampleLobe)->DenseRange(0, 4)->ArgName("lobe");

// Directions evaluated per second: transportedCos on batches of 64.
void evaluateLobe(benchmark::State& state) {
    ModularBsdf const bsdf(nullptr);
    BsdfContext const ctx = benchContext(int(state.range(0)));
    Batch batch;
    for (auto _ : state) {
        bsdf.transportedCos(ctx, WO, Iterator<Dir const>(batch.dirs), BATCH, Iterator<BsdfComponents>(batch.values),
                            Iterator<float>(batch.pdfs));
        // The results go only into arrays, so one element is handed to the library to keep the
        // compiler from dropping the work.
        benchmark::DoNotOptimize(batch.pdfs[0]);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(evaluateLobe)->DenseRange(0, 4)->ArgName("lobe");

void sampleLambert(benchmark::State& state) {
    LambertBsdf const bsdf(nullptr);
    BsdfContext ctx = benchContext(0);
    // benchContext has already added a Phong lobe; a count of zero discards it and leaves the
    // diffuse colour of 0.3.
    ctx.lobeCount = 0;
    Batch batch;
    for (auto _ : state) {
        int const m = bsdf.sample(ctx, WO, Iterator<Vector2 const>(batch.u), BATCH, Iterator<Dir>(batch.dirs),
                                  Iterator<BsdfComponents>(batch.values), Iterator<float>(batch.pdfs));
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(sampleLambert);

void evaluateLambert(benchmark::State& state) {
    LambertBsdf const bsdf(nullptr);
    BsdfContext ctx = benchContext(0);
    // Drops the lobe as in sampleLambert, so both Lambert figures are for the same surface.
    ctx.lobeCount = 0;
    Batch batch;
    for (auto _ : state) {
        bsdf.transportedCos(ctx, WO, Iterator<Dir const>(batch.dirs), BATCH, Iterator<BsdfComponents>(batch.values),
                            Iterator<float>(batch.pdfs));
        benchmark::DoNotOptimize(batch.pdfs[0]);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(evaluateLambert);

} // namespace
} // namespace Tessra
