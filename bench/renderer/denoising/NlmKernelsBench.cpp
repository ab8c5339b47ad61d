// The denoiser's kernels on full-HD images: the three-strength filters of both levels, the SURE
// filter of the fast error estimate, and the halving and enlarging between the levels. Ratios are
// counters: `speedup` (one worker to all), `ceilingRatio` (interior patch terms per second and core
// over those of a one-thread loop on L1-resident data) and `memcpyRatio` (memory traffic per
// second over that of a parallel copy of the input).

#include "base/math/Float4Functions.h"
#include "base/thread/Scheduler.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/denoising/Feature.h"
#include "renderer/denoising/FeatureStack.h"
#include "renderer/denoising/NlmMultiFilter.h"
#include "renderer/denoising/NlmSureFilter.h"
#include "renderer/denoising/ProgressSegment.h"
#include "renderer/denoising/Scaling.h"
#include "tests/renderer/denoising/FilterSession.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <utility>

namespace Tessra {
namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;

// A render-like noisy image with the variance of its pixel means and three guides (normals,
// diffuse colour, a hybrid with a scalar lane) of a scene of boxes, at a given size.
struct Frame {
    explicit Frame(Pixel const size) : image(size), variance(size), samples(size) {
        std::mt19937 random(19);
        std::normal_distribution<float> normal(0.f, 1.f);
        samples.fill(16.f);
        for (int g = 0; g < 3; ++g) {
            values[g].resize(size);
            squares[g].resize(size);
        }
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                int const box = (x / 160 + 3 * (y / 120)) % 5;
                float const shade = 0.2f + 0.15f * float(box) + 0.1f * std::sin(0.02f * float(x + y));
                float const sigma = 0.1f * shade;
                image(x, y) = Rgb(shade + sigma * normal(random), 0.9f * shade + sigma * normal(random),
                                  0.7f * shade + sigma * normal(random));
                float const v = sigma * sigma;
                variance(x, y) = Rgb(v, 0.81f * v, 0.49f * v);
                Float4 const guides[3] = {Float4(float(box % 2), float(box % 3) * 0.5f, 0.3f, 0.f),
                                          Float4(0.5f + 0.1f * float(box), 0.4f, 0.3f, 0.f),
                                          Float4(shade, 0.5f, 0.2f, 0.01f * float(x % 97))};
                for (int g = 0; g < 3; ++g) {
                    Float4 const value = guides[g] + Float4(0.01f * normal(random));
                    values[g](x, y) = value;
                    squares[g](x, y) = value * value + Float4(0.0001f * 15.f);
                }
            }
        }
    }

    // Builds the three features on the scheduler of `segment`.
    void addFeatures(ProgressSegment* const segment) {
        char const* const names[3] = {"visibleNormals", "visibleDiffuse", "hybrid"};
        for (int g = 0; g < 3; ++g) {
            FeatureSettings<Float4> const settings{Float4(11.111111f), Float4(0.002f), Float4(1.f), names[g], false};
            features.add(values[g], squares[g], settings, samples, g == 2).create(segment);
        }
    }

    NlmBitmap<Rgb> image;
    NlmBitmap<Rgb> variance;
    NlmBitmap<Float4> values[3];
    NlmBitmap<Float4> squares[3];
    NlmBitmap<float> samples;
    FeatureStack features;
};

// A render session of its own with a scheduler on all cores.
Testing::FilterSession& session() {
    static Testing::FilterSession instance;
    return instance;
}

// The frame of the given size, made with its features on first use.
Frame& frame(Pixel const size) {
    static std::map<std::pair<int, int>, std::unique_ptr<Frame>> frames;
    std::unique_ptr<Frame>& made = frames[{size.x, size.y}];
    if (!made) {
        made = std::make_unique<Frame>(size);
        made->addFeatures(&session().segment);
    }
    return *made;
}

double secondsOf(auto&& run) {
    auto const start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Pixel-pair patch terms per second of one thread evaluating the term of the filters, lane for
// lane as they do (one SIMD word per pixel pair), over 512 pixels that stay in L1.
double termCeiling() {
    static double const termsPerSecond = [] {
        constexpr int PIXELS = 512;
        std::mt19937 random(3);
        std::uniform_real_distribution<float> unit(0.1f, 1.f);
        alignas(16) Rgb image[PIXELS];
        alignas(16) Rgb variance[PIXELS];
        for (int i = 0; i < PIXELS; ++i) {
            image[i] = Rgb(unit(random), unit(random), unit(random));
            variance[i] = Rgb(0.01f * unit(random));
        }
        Float4 const alpha(2.f);
        Float4 const epsilon(0.f);
        Float4 const cap(1000.f);
        Float4 const zero = _mm_setzero_ps();
        constexpr int ROUNDS = 20000;
        Float4 total = zero;
        double const seconds = secondsOf([&] {
            for (int round = 0; round < ROUNDS; ++round) {
                int const shift = 1 + round % 31;
                for (int u = 0; u < PIXELS - 32; ++u) {
                    int const v = u + shift;
                    Float4 const iu = image[u].toFloat4();
                    Float4 const vu = variance[u].toFloat4();
                    Float4 const vv = variance[v].toFloat4();
                    Float4 const d = iu - image[v].toFloat4();
                    Float4 const numerator = d * d - alpha * (vu + min(vu, vv));
                    total = total + max(numerator / (epsilon + vu + min(vv, cap * vu)), zero);
                }
            }
        });
        benchmark::DoNotOptimize(total);
        return double(ROUNDS) * (PIXELS - 32) / seconds;
    }();
    return termsPerSecond;
}

struct Timing {
    // Mean seconds of a pass.
    double one;
    double all;
    int workers;
};

// Runs `pass` with one worker and then with all in every iteration, the iteration's time being the
// latter's, and sets the counters workers, ms/MP (all workers), ms/MP 1 worker and speedup.
template <typename Pass>
Timing timeOneAndAll(benchmark::State& state, Pass const& pass, Pixel const size) {
    double one = 0.0;
    double all = 0.0;
    int workers = 0;
    for (auto _ : state) {
        session().setWorkers(1);
        one += secondsOf(pass);
        workers = session().setWorkers(0);
        double const seconds = secondsOf(pass);
        all += seconds;
        state.SetIterationTime(seconds);
    }
    double const iterations = double(state.iterations());
    double const megapixels = double(size.x) * size.y * 1e-6;
    state.counters["workers"] = workers;
    state.counters["ms/MP"] = 1e3 * all / iterations / megapixels;
    state.counters["ms/MP 1 worker"] = 1e3 * one / iterations / megapixels;
    state.counters["speedup"] = one / all;
    return {one / iterations, all / iterations, workers};
}

template <int SMALL, int LARGE>
bool runMulti(Frame& f, bool const withFeatures, float const featureScale, NlmBitmap<MultiWeight<3>>& out,
              NlmBitmap<float>& sums) {
    NlmMultiFilter<19, SMALL, LARGE, 3> filter(f.image.data(), f.variance.data(), 2.f, 0.f, 1.f, f.image.size());
    filter.features = withFeatures ? &f.features : nullptr;
    filter.featureScale = featureScale;
    return filter.getFilteredImage(f.image, out, sums, &session().segment);
}

// One pass of a level's three-strength filter: with one worker, then with all. Args: the level
// (2: full resolution, 13 x 13 window; 1: half, 17 x 17) and the features (0 or 3).
void multiFilter(benchmark::State& state) {
    int const level = int(state.range(0));
    bool const withFeatures = state.range(1) != 0;
    Pixel const size = level == 2 ? Pixel(WIDTH, HEIGHT) : Pixel(WIDTH / 2, HEIGHT / 2);
    Frame& f = frame(size);
    NlmBitmap<MultiWeight<3>> out(size);
    NlmBitmap<float> sums;
    auto const pass = [&] {
        bool const done = level == 2 ? runMulti<5, 7>(f, withFeatures, 1.f, out, sums)
                                     : runMulti<1, 3>(f, withFeatures, 100.f, out, sums);
        benchmark::DoNotOptimize(done);
    };
    auto const [one, all, workers] = timeOneAndAll(state, pass, size);
    int const window = level == 2 ? 13 : 17;
    int const patch = level == 2 ? 7 : 3;
    double const interior = double(size.x - 18) * double(size.y - 18);
    double const termsPerSecondAndCore = interior * window * window * patch * patch / all / workers;
    state.counters["ceilingRatio"] = termsPerSecondAndCore / termCeiling();
    state.counters["terms/s/core"] = termsPerSecondAndCore;
}
BENCHMARK(multiFilter)
    ->ArgNames({"level", "features"})
    ->Args({2, 0})
    ->Args({2, 3})
    ->Args({1, 3})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// The SURE filter of the fast error estimate (5 x 5 window, 3 x 3 patches, features on), one
// worker and all. Args: the image size; 320 x 240 is that of the progressive renderer's benchmark,
// whose time per pass this filter's time is compared with.
void sureFilter(benchmark::State& state) {
    Pixel const size(int(state.range(0)), int(state.range(1)));
    Frame& f = frame(size);
    NlmBitmap<Rgb> filtered(size);
    NlmBitmap<Rgb> derivative;
    auto const pass = [&] {
        NlmSureFilter<7, 3, 0> filter(f.image.data(), f.variance.data(), 2.f, 1e-6f, 2.7777777f, size);
        filter.features = &f.features;
        benchmark::DoNotOptimize(filter.getFilteredImage(f.image, filtered, derivative, &session().segment));
    };
    timeOneAndAll(state, pass, size);
}
BENCHMARK(sureFilter)
    ->ArgNames({"width", "height"})
    ->Args({WIDTH, HEIGHT})
    ->Args({WIDTH / 2, HEIGHT / 2})
    ->Args({320, 240})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Seconds of a copy of `bytes` bytes in rows spread over all workers.
double parallelCopySeconds(void const* const source, void* const target, std::size_t const rowBytes, int const rows) {
    auto const* const from = static_cast<char const*>(source);
    auto* const to = static_cast<char*>(target);
    return secondsOf([&] {
        parallelFor<int>(0, rows, 1, TASK_PRIORITY_NORMAL, session().scheduler, Optional<long long>(),
                         [&](int const y) {
                             std::memcpy(to + std::size_t(y) * rowBytes, from + std::size_t(y) * rowBytes, rowBytes);
                         });
    });
}

// The scalers against a parallel copy of their input; traffic counts the bytes read and written
// (a copy reads and writes its input's size). Arg: 0 halving colours, 1 halving a Float4 variance
// with squared weights, 2 enlarging a half-size image to full size.
void scaling(benchmark::State& state) {
    int const kind = int(state.range(0));
    session().setWorkers(0);
    NlmBitmap<Rgb> const& colour = frame(Pixel(WIDTH, HEIGHT)).image;
    NlmBitmap<Float4> const& guide = frame(Pixel(WIDTH, HEIGHT)).values[0];
    NlmBitmap<Rgb> const& half = frame(Pixel(WIDTH / 2, HEIGHT / 2)).image;
    std::size_t const pixelBytes = 16;
    std::int64_t const inputPixels = kind == 2 ? half.pixelCount() : colour.pixelCount();
    std::int64_t const outputPixels = kind == 2 ? colour.pixelCount() : half.pixelCount();
    void const* const input = kind == 0   ? static_cast<void const*>(colour.data())
                              : kind == 1 ? static_cast<void const*>(guide.data())
                                          : static_cast<void const*>(half.data());
    NlmBitmap<Rgb> copy(Pixel(int(inputPixels), 1));
    int const rows = kind == 2 ? HEIGHT / 2 : HEIGHT;
    double copySeconds = 0.0;
    double seconds = 0.0;
    for (auto _ : state) {
        copySeconds += parallelCopySeconds(input, copy.data(), std::size_t(inputPixels / rows) * pixelBytes, rows);
        double const run = secondsOf([&] {
            if (kind == 0) {
                benchmark::DoNotOptimize(Scaling::gaussian<Rgb, 2, 1>(colour, &session().segment).data());
            } else if (kind == 1) {
                benchmark::DoNotOptimize(Scaling::gaussian<Float4, 2, 2>(guide, &session().segment).data());
            } else {
                benchmark::DoNotOptimize(Scaling::bilinear(half, colour.size(), &session().segment).data());
            }
        });
        seconds += run;
        state.SetIterationTime(run);
    }
    double const traffic = double(inputPixels + outputPixels) * pixelBytes;
    double const copyTraffic = 2.0 * double(inputPixels) * pixelBytes;
    state.counters["GB/s"] = traffic * double(state.iterations()) / seconds * 1e-9;
    state.counters["memcpy GB/s"] = copyTraffic * double(state.iterations()) / copySeconds * 1e-9;
    state.counters["memcpyRatio"] = (traffic / seconds) / (copyTraffic / copySeconds);
}
BENCHMARK(scaling)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(20)->Unit(
    benchmark::kMillisecond);

} // namespace
} // namespace Tessra
