#include "base/thread/Scheduler.h"
#include "renderer/frame/RunState.h"
#include "renderer/denoising/Feature.h"
#include "renderer/denoising/ProgressSegment.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace Tessra {
namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
constexpr float SAMPLES = 16.f;

// A full-HD normals guide as a render leaves it: smooth surfaces with edges, a little sampling noise
// in every pixel, and the mean of the squared samples beside it.
struct Guide {
    Guide() : value(Pixel(WIDTH, HEIGHT)), squares(Pixel(WIDTH, HEIGHT)), samples(Pixel(WIDTH, HEIGHT)) {
        std::mt19937 random(21);
        std::normal_distribution<float> noise(0.f, 0.02f);
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                float const u = float(x) / WIDTH;
                float const v = float(y) / HEIGHT;
                bool const wall = (x / 240 + y / 180) % 2 == 0;
                Float4 const normal = wall ? Float4(std::sin(3.f * u), std::cos(2.f * v), 0.5f, 0.f)
                                           : Float4(0.f, 1.f, 0.f, 0.f);
                Float4 const jitter(noise(random), noise(random), noise(random), 0.f);
                value(x, y) = normal + jitter;
                squares(x, y) = value(x, y) * value(x, y) + Float4(0.0004f * SAMPLES);
            }
        }
        samples.fill(SAMPLES);
    }

    NlmBitmap<Float4> value;
    NlmBitmap<Float4> squares;
    NlmBitmap<float> samples;
};

Guide const& guide() {
    static Guide const instance;
    return instance;
}

// Builds and creates one feature per iteration from a fresh copy of the guide; the copy and the
// constructor's variance pass are not timed. Arguments: the prefilter flag and the worker count
// (0 for all cores).
void featureCreateFullHd(benchmark::State& state) {
    Scheduler scheduler{"FeatureBench", Scheduler::WORKER_PRIORITY_NORMAL};
    if (state.range(1) > 0) {
        scheduler.setParallelWorkerThreadsCount(int(state.range(1)));
    }
    RunState runState;
    FeatureSettings<Float4> const settings{Float4(2.7777777f), Float4(0.002f), Float4(1.f), "visibleNormals",
                                           state.range(0) != 0};
    Guide const& source = guide();
    NlmBitmap<Float4> value(source.value.size());
    NlmBitmap<Float4> squares(source.value.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(source.value.data(), source.value.data() + source.value.pixelCount(), value.data());
        std::copy(source.squares.data(), source.squares.data() + source.squares.pixelCount(), squares.data());
        Feature<Float4> feature(value, squares, settings, source.samples, false);
        ProgressSegment segment;
        segment.taskScheduler = &scheduler;
        segment.runState = &runState;
        state.ResumeTiming();
        benchmark::DoNotOptimize(feature.create(&segment));
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
    state.counters["workers"] = double(scheduler.parallelWorkerThreadsCount());
}
BENCHMARK(featureCreateFullHd)
    ->ArgNames({"prefilter", "workers"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace Tessra
