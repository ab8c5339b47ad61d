#include "bench/renderer/support/SceneSessions.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/renderers/ProgressiveRenderer.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "tests/support/RefusingGiSolver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// How the default render's error against a converged reference falls with render time and passes,
// and how much of it more passes do not remove (the floor the radiance cache's interpolation
// leaves): a grey box at 256 x 256 with the built-in settings against the same box with every
// bounce path-traced.
//
// The reference is two independent halves (other seeds) kept in the build folder, so it is made
// once; their difference gives its own noise, which is taken off every error below. The floor comes
// from two renders of N and 4N passes: an error that is floor + c / passes gives
// floor = (4 e(4N) - e(N)) / 3.

using namespace Tessra;

namespace {

constexpr int SIZE = 256;
// The workers of every render: the machine is shared, so the figures name them.
constexpr int WORKERS = 4;
// Passes of each reference half, every bounce path-traced.
constexpr int REFERENCE_PASSES = 256;
constexpr int REFERENCE_SEEDS[2] = {91, 92};
// The built-in seed of the default renders.
constexpr int RENDER_SEED = 1234;
// The longer render of the floor's pair has this many times the passes.
constexpr int FLOOR_PASS_FACTOR = 4;
// Keeps dark pixels from dominating the relative error.
constexpr double RELATIVE_EPSILON = 0.01;

using Image = std::vector<float>;

// The box's session with the worker count above, the primary GI solver `solver` and adaptivity
// on or off.
struct Box : Bench::GreyBoxSession {
    // Adaptivity is on in the built-in settings; the bench session turns it off.
    Box(int const solver, bool const adaptive) : GreyBoxSession(Pixel(SIZE, SIZE), 0, solver) {
        scheduler.setParallelWorkerThreadsCount(WORKERS);
        settings.setValue<SettingId::AdaptivityEnable>(adaptive);
    }

    // A new frame with the seed: new GI solvers and samplers, a cleared frame buffer. A render that
    // ran out of time stopped the session; the frame runs again.
    void newFrame(int const seed) {
        settings.setValue<SettingId::SystemRandomSeed>(seed);
        session.runState.store(RunState::RUNNING);
        stats.reset();
        setUpFrame();
        // initFb keeps the image at an unchanged size; like the host before each further render,
        // clear it, rather than count on the cache's previsualized fill to do so.
        frameBuffer.clearFb(settings.getRenderRegion(), false);
    }

    // Renders `passes` passes, or for `milliseconds` when passes is 0; returns the passes made.
    int render(int const passes, std::int64_t const milliseconds) {
        settings.setValue<SettingId::ProgressivePassLimit>(passes);
        settings.setValue<SettingId::ProgressiveTimeLimit>(int(milliseconds));
        std::uint64_t const before = stats.getStatistic(Statistic::PASSES);
        ProgressiveRenderer renderer(EngineParts::of(session));
        renderer.render();
        return int(stats.getStatistic(Statistic::PASSES) - before);
    }

    // The beauty's linear RGB, row by row.
    Image image() const {
        Image pixels;
        pixels.reserve(std::size_t(SIZE) * SIZE * 3);
        for (int y = 0; y < SIZE; ++y) {
            for (int x = 0; x < SIZE; ++x) {
                Rgb const& pixel = frameBuffer.film().pixels(0)[std::int64_t(y) * SIZE + x];
                pixels.insert(pixels.end(), {pixel.r, pixel.g, pixel.b});
            }
        }
        return pixels;
    }
};

double seconds(std::chrono::steady_clock::time_point const start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Reference {
    Image halves[2];
    double seconds = 0.;

    float mean(std::size_t const i) const { return 0.5f * (halves[0][i] + halves[1][i]); }

    // Mean over pixels and channels of (a - b)^2 / (reference^2 + epsilon).
    double relative(Image const& a, Image const& b) const {
        double sum = 0.;
        for (std::size_t i = 0; i < a.size(); ++i) {
            double const r = mean(i);
            double const d = double(a[i]) - double(b[i]);
            sum += d * d / (r * r + RELATIVE_EPSILON);
        }
        return sum / double(a.size());
    }

    // The relative error of an image against the reference, less the reference's own noise: the
    // mean of two independent halves has a quarter of their squared difference as its variance.
    double error(Image const& image) const { return relative(image, average()) - ownError(); }

    double ownError() const { return 0.25 * relative(halves[0], halves[1]); }

    Image average() const {
        Image both(halves[0].size());
        for (std::size_t i = 0; i < both.size(); ++i) {
            both[i] = mean(i);
        }
        return both;
    }
};

std::string referencePath() {
    return std::string(TESSRA_BENCH_BUILD_DIR) + "/grey-box-reference-" + std::to_string(SIZE) + "-" +
           std::to_string(REFERENCE_PASSES) + ".bin";
}

// The reference from the build folder, rendered and stored there first when it is missing.
Reference const& reference() {
    static Reference const made = [] {
        Reference ref;
        std::size_t const count = std::size_t(SIZE) * SIZE * 3;
        std::ifstream in(referencePath(), std::ios::binary);
        if (in) {
            in.read(reinterpret_cast<char*>(&ref.seconds), sizeof(double));
            for (Image& half : ref.halves) {
                half.resize(count);
                in.read(reinterpret_cast<char*>(half.data()), std::streamsize(count * sizeof(float)));
            }
            if (in) {
                return ref;
            }
        }
        auto const start = std::chrono::steady_clock::now();
        for (int h = 0; h < 2; ++h) {
            Box box(0, false);
            box.newFrame(REFERENCE_SEEDS[h]);
            // Every bounce path-traced by the shading core: both GI solvers refuse.
            SharedPtr<Abstract::PrimaryGiSolver> const refusing(makeSharedPtr<Testing::RefusingGiSolver>());
            box.shading.installSolvers(refusing, refusing);
            box.render(REFERENCE_PASSES, 0);
            ref.halves[h] = box.image();
        }
        ref.seconds = seconds(start);
        std::ofstream out(referencePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(&ref.seconds), sizeof(double));
        for (Image const& half : ref.halves) {
            out.write(reinterpret_cast<char const*>(half.data()), std::streamsize(count * sizeof(float)));
        }
        return ref;
    }();
    return made;
}

// Runs the benchmark's iterations over a box with the default settings and reports the reference.
template <typename Measure>
void withDefaultBox(benchmark::State& state, bool const adaptive, Measure&& measure) {
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    {
        Reference const& ref = reference();
        Box box(1, adaptive);
        for (auto _ : state) {
            measure(ref, box);
        }
        state.counters["workers"] = WORKERS;
        state.counters["adaptivity"] = adaptive;
        state.counters["reference_s"] = ref.seconds;
        state.counters["reference_passes"] = 2 * REFERENCE_PASSES;
        state.counters["reference_relMSE"] = ref.ownError();
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
}

// A new frame whose cache is precomputed; returns the seconds that took.
double precomputedFrame(Box& box, benchmark::State& state) {
    auto const start = std::chrono::steady_clock::now();
    box.newFrame(RENDER_SEED);
    box.shading.precompute();
    double const took = seconds(start);
    state.counters["precompute_s"] = took;
    state.counters["records"] = double(box.stats.getStatistic(Statistic::RADIANCE_CACHE_RECORDS));
    return took;
}

// Two frames, each with its own cache, of `passes` and FLOOR_PASS_FACTOR x `passes` passes: the
// errors of both and the floor they give. (The workers race while they fill a cache, so no two
// caches are alike, even with one seed.)
void measureFloor(benchmark::State& state, Reference const& ref, Box& box, int const passes) {
    auto const start = std::chrono::steady_clock::now();
    precomputedFrame(box, state);
    box.render(passes, 0);
    double const fewer = ref.error(box.image());
    precomputedFrame(box, state);
    box.render(FLOOR_PASS_FACTOR * passes, 0);
    double const more = ref.error(box.image());
    state.SetIterationTime(seconds(start));
    state.counters["relMSE"] = fewer;
    state.counters["relMSE_4x"] = more;
    state.counters["floor"] = (FLOOR_PASS_FACTOR * more - fewer) / (FLOOR_PASS_FACTOR - 1);
}

// Args: seconds of the whole render, the cache's precomputation included; adaptivity (1 on, the
// built-in value).
void BM_DefaultRenderErrorByTime(benchmark::State& state) {
    std::int64_t const budgetMs = state.range(0) * 1000;
    withDefaultBox(state, state.range(1) != 0, [&](Reference const& ref, Box& box) {
        auto const start = std::chrono::steady_clock::now();
        double const precompute = precomputedFrame(box, state);
        std::int64_t const left = std::max<std::int64_t>(1, budgetMs - std::int64_t(precompute * 1000.));
        state.counters["passes"] = box.render(0, left);
        state.SetIterationTime(seconds(start));
        state.counters["relMSE"] = ref.error(box.image());
        std::uint64_t const lookups = box.stats.getStatistic(Statistic::RADIANCE_CACHE_LOOKUPS);
        state.counters["refused"] = double(box.stats.getStatistic(Statistic::RADIANCE_CACHE_REJECTED)) /
                                    double(std::max<std::uint64_t>(lookups, 1));
    });
}
BENCHMARK(BM_DefaultRenderErrorByTime)
    ->ArgsProduct({{10, 30, 90}, {1, 0}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Args: passes; adaptivity. The errors and floor of measureFloor, independent of the machine's load.
void BM_DefaultRenderErrorByPasses(benchmark::State& state) {
    int const passes = int(state.range(0));
    withDefaultBox(state, state.range(1) != 0,
                   [&](Reference const& ref, Box& box) { measureFloor(state, ref, box, passes); });
}
BENCHMARK(BM_DefaultRenderErrorByPasses)
    ->ArgsProduct({{8, 32}, {1, 0}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
