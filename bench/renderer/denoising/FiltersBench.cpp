#include "base/thread/Scheduler.h"
#include "renderer/api/Settings.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/denoising/GaussianSeparable.h"
#include "renderer/denoising/ImagePreFilters.h"
#include "renderer/denoising/NlmOutlierRemoval.h"
#include "tests/renderer/denoising/FilterSession.h"
#include "tests/support/BuiltinSettings.h"
#include "tests/support/MapSettings.h"

#include <benchmark/benchmark.h>

#include <random>

namespace Tessra {
namespace {

// One pre-filter offset per iteration, over a fixed table of random pairs.
template <typename Shape>
void preFilterSample(benchmark::State& state) {
    // The pre-filter width at its default, 2.
    Testing::registerBuiltinSettings();
    Testing::MapSettings const settings;
    Shape const shape(&settings);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(0.f, 1.f);
    Vector2 pairs[1024];
    for (Vector2& pair : pairs) {
        pair = Vector2(uniform(random), uniform(random));
    }
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(shape.sample(pairs[i++ & 1023]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(preFilterSample<NoImagePreFilter>);
BENCHMARK(preFilterSample<BoxImagePreFilter>);
BENCHMARK(preFilterSample<TentImagePreFilter>);
BENCHMARK(preFilterSample<ParabolicImagePreFilter>);
BENCHMARK(preFilterSample<SymmetricTentImagePreFilter>);
BENCHMARK(preFilterSample<HannImagePreFilter>);
BENCHMARK(preFilterSample<BlackmanHarrisImagePreFilter>);

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;

// A session on a scheduler of its own, with a noisy full-HD image and its variance. The full-HD
// benchmarks take the number of workers as their argument (1 and 8, for the speed-up).
struct NoisyFullHd : Testing::FilterSession {
    NoisyFullHd() : image(Pixel(WIDTH, HEIGHT)), variance(Pixel(WIDTH, HEIGHT)) {
        std::mt19937 random(9);
        std::uniform_real_distribution<float> uniform(0.f, 1.f);
        for (std::int64_t i = 0; i < image.pixelCount(); ++i) {
            // About one pixel in a thousand is a firefly.
            float const value = uniform(random) < 0.001f ? 200.f : 0.5f + 0.1f * uniform(random);
            image[i] = Rgb(value, value * 0.9f, value * 0.8f);
            variance[i] = Rgb(value * value * 0.05f);
        }
    }

    NlmBitmap<Rgb> image;
    NlmBitmap<Rgb> variance;
};

NoisyFullHd& session() {
    static NoisyFullHd instance;
    return instance;
}

template <typename T>
Bitmap<T, false> fullHd() {
    Bitmap<T, false> bitmap(Pixel(WIDTH, HEIGHT));
    for (std::int64_t i = 0; i < bitmap.pixelCount(); ++i) {
        if constexpr (std::is_same_v<T, float>) {
            bitmap[i] = float(i % 97);
        } else {
            bitmap[i] = Rgb(float(i % 97), float(i % 13), float(i % 7));
        }
    }
    return bitmap;
}

template <typename T, int TAPS>
void gaussianFullHd(benchmark::State& state) {
    // The sigmas of the callers: 0.75 for the colour variance, 3.75 for the 15-tap error smoothing.
    float const sigma = TAPS == 3 ? 0.75f : 3.75f;
    NoisyFullHd& s = session();
    s.setWorkers(int(state.range(0)));
    Bitmap<T, false> const input = fullHd<T>();
    GaussianSeparable<T, TAPS, 1, 1> const filter(sigma);
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter.getFilteredImage(input, &s.segment).data());
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}
BENCHMARK(gaussianFullHd<Rgb, 3>)->ArgName("workers")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(gaussianFullHd<float, 15>)->ArgName("workers")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

using OutlierRemoval = NlmOutlierRemoval<Rgb, 5, Rgb, Rgb>;
using OutlierKernel = NlmFilter<Rgb, 5, 3, Rgb, Rgb>;

// Into a separate image, as the uniform-error filter runs it.
void outlierRemovalFullHd(benchmark::State& state) {
    NoisyFullHd& s = session();
    s.setWorkers(int(state.range(0)));
    OutlierRemoval kernel(s.image.data(), s.variance.data(), 1.f, 1e-4f, 2.0408163f, s.image.size(), 5.f);
    NlmBitmap<Rgb> output(s.image.size());
    BatchFilter<Rgb, 5, OutlierKernel, Rgb> const rows{&kernel, s.image.data(), output.data(), s.image.size(), 0,
                                                       &s.segment};
    for (auto _ : state) {
        parallelFor<int>(0, HEIGHT, 1, TASK_PRIORITY_NORMAL, s.scheduler, Optional<long long>(), rows);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}
BENCHMARK(outlierRemovalFullHd)->ArgName("workers")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// In place, through the ring of row batches (each iteration filters a fresh copy).
void outlierRemovalInPlaceFullHd(benchmark::State& state) {
    NoisyFullHd& s = session();
    s.setWorkers(int(state.range(0)));
    NlmBitmap<Rgb> work(s.image.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(s.image.data(), s.image.data() + s.image.pixelCount(), work.data());
        state.ResumeTiming();
        OutlierRemoval kernel(work.data(), s.variance.data(), 1.f, 1e-4f, 2.0408163f, work.size(), 5.f);
        benchmark::DoNotOptimize(static_cast<OutlierKernel&>(kernel).filterInPlace(work, &s.segment));
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}
BENCHMARK(outlierRemovalInPlaceFullHd)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace Tessra
