/*
 * Measures the uniform-error estimator on a synthetic full-HD frame, once for recomputing the
 * importance and once for filtering fireflies. Both benchmarks share the Setup instance behind
 * setup(), so the costly filling of the film happens once, outside the timed loops. Both report
 * pixels as items.
 */
#include "base/Lib.h"
#include "base/thread/Scheduler.h"
#include "renderer/api/Settings.h"
#include "renderer/frame/RunState.h"
#include "renderer/denoising/UniformError.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/stats/Stats.h"
#include "tests/support/BuiltinSettings.h"
#include "tests/support/MapSettings.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace Tessra {
namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;

// The built-in settings with a full-HD image, adaptivity on and the fireflies filter.
Testing::MapSettings frameSettings() {
    Testing::registerBuiltinSettings();
    Testing::MapSettings settings;
    settings.setValue<SettingId::ImageWidth>(WIDTH);
    settings.setValue<SettingId::ImageHeight>(HEIGHT);
    settings.setValue<SettingId::DenoiseFilterType>(DenoisingMode::Fireflies);
    settings.setValue<SettingId::AdaptivityEnable>(true);
    return settings;
}

// A full-HD frame of 8 noisy samples per pixel (2 in one pixel of ten) with its sampling
// statistics, and a uniform-error estimator over it on all cores.
struct Setup {
    Setup() {
        frameBuffer.initFb(&settings, Stack<SharedPtr<IRenderElement>>());
        auto const elements = frameBuffer.layout().allElements();
        std::vector<Rgb> values(std::size_t(elements.size()));
        int sqrBeauty = -1;
        // The film takes one value per layout element, in layout order, so the position is looked
        // up by name. The settings must yield an element called SqrBeauty, since the result
        // indexes values below.
        for (int e = 0; e < elements.size(); ++e) {
            if (elements[e]->getName() == String("SqrBeauty")) {
                sqrBeauty = e;
            }
        }
        // Points into the storage of values, so entries changed later are seen without a new
        // iterator, but the vector must not be resized.
        Iterator<Rgb const> const entries(values.data());
        // The fixed seed gives the same generator sequence in each run, which keeps timings
        // comparable.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> uniform(0.f, 1.f);
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                // On average 0.1 * 2 + 0.9 * 8 = 7.4 samples per pixel, or about 15 million
                // accumulate calls for the frame.
                int const samples = uniform(random) < 0.1f ? 2 : 8;
                float const level = x < WIDTH / 2 ? 0.2f : 0.8f;
                for (int s = 0; s < samples; ++s) {
                    // The factor runs from 0.5 to 1.5, so the left half varies between 0.1 and 0.3
                    // and the right half between 0.4 and 1.2, with four times the spread.
                    float const v = level * (0.5f + uniform(random));
                    Rgb const colour(v, v * 0.9f, v * 0.7f);
                    // The mean of the squares less the square of the mean gives the variance:
                    // samples 0.1 and 0.3 give 0.05 - 0.04 = 0.01.
                    values[std::size_t(sqrBeauty)] = Rgb(colour.r * colour.r, colour.g * colour.g, colour.b * colour.b);
                    values[std::size_t(sqrBeauty)].w = 1.f;
                    frameBuffer.film().accumulate(Pixel(x, y), colour, 1.f, 1.f, &entries);
                }
            }
        }
    }

    // Members are initialised in this order, so stats precedes the frame buffer that points to it,
    // and the scheduler and run state precede the estimator that receives them. The constructor
    // body runs after them all.
    Testing::MapSettings settings = frameSettings();
    Stats stats;
    FrameBuffer frameBuffer{&stats, false};
    Scheduler scheduler{"AdaptivityBench", Scheduler::WORKER_PRIORITY_NORMAL};
    RunState runState;
    UniformError estimator{&scheduler, runState, nullptr, 5, Bucket(Pixel(0, 0), Pixel(WIDTH, HEIGHT)), Flags<NlmFeature>()};
};

Setup& setup() {
    // Function statics are initialised as control first reaches them, so the library is started
    // before the Setup below is constructed, and both happen only once.
    static bool const started = Lib::startup();
    benchmark::DoNotOptimize(started);
    static Setup instance;
    return instance;
}

// One error recompute between batches: the frame-buffer snapshot, the variance and the smoothed,
// normalised importance.
void recomputeImportance(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.estimator.recomputeImportance(&s.frameBuffer, Abstract::Adaptivity::RecomputeMode::Update));
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(WIDTH) * HEIGHT);
}
// The estimator is given a scheduler with its own workers, so wall time is used; the calling
// thread's CPU time would miss work done on them.
BENCHMARK(recomputeImportance)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fireflies filter after the render.
void filterFireflies(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.estimator.filterImage(&s.frameBuffer, 1.f));
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(WIDTH) * HEIGHT);
}
BENCHMARK(filterFireflies)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace Tessra
