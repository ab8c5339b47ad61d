#include "bench/renderer/support/CpuUse.h"
#include "bench/renderer/support/SceneSessions.h"
#include "renderer/gi/irradianceCache/IcGiSolver.h"
#include "renderer/gi/irradianceCache/IcMultirefOctree.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/renderers/ProgressiveRenderer.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "tests/support/RefusingGiSolver.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace Tessra;

namespace {

using OctreeSolver = IcGiSolver<IrradianceCache<IcMultirefOctree>>;

constexpr int IRRADIANCE_CACHE = 5;

double secondsSince(std::chrono::steady_clock::time_point const start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Renders the frame the session is set up for, from a cleared frame buffer; returns the seconds.
double renderFrame(Bench::BenchSession& session, int const passes, int const milliseconds) {
    session.settings.setValue<SettingId::ProgressivePassLimit>(passes);
    session.settings.setValue<SettingId::ProgressiveTimeLimit>(milliseconds);
    session.frameBuffer.initFb(&session.settings, Stack<SharedPtr<IRenderElement>>());
    ProgressiveRenderer renderer(EngineParts::of(session.session));
    auto const start = std::chrono::steady_clock::now();
    renderer.render();
    return secondsSince(start);
}

// Every bounce path-traced by the shading core itself.
void refuseLookups(Bench::BenchSession& session) {
    SharedPtr<Abstract::PrimaryGiSolver> const refusing(makeSharedPtr<Testing::RefusingGiSolver>());
    session.shading.installSolvers(refusing, refusing);
}

// The mean of the three channels of every pixel of the beauty.
std::vector<double> image(Bench::BenchSession const& session) {
    Pixel const size = session.frameBuffer.getImageSize();
    std::vector<double> pixels;
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            Rgb const& p = session.frameBuffer.film().pixels(0)[std::int64_t(y) * size.x + x];
            pixels.push_back((double(p.r) + double(p.g) + double(p.b)) / 3.);
        }
    }
    return pixels;
}

// The root of the mean squared difference to the reference over the reference's mean.
double relativeError(std::vector<double> const& seen, std::vector<double> const& reference) {
    double squares = 0.;
    double sum = 0.;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        squares += (seen[i] - reference[i]) * (seen[i] - reference[i]);
        sum += reference[i];
    }
    return std::sqrt(squares / double(seen.size())) / (sum / double(seen.size()));
}

class Library {
public:
    Library() {
        PropertyDescriptor::init();
        EmbreeSceneAcc::initLib();
    }
    ~Library() {
        EmbreeSceneAcc::cleanupLib();
        PropertyDescriptor::shutdown();
    }
};

// The precomputation on the million-triangle room at 160 x 120, one path per pixel, from 1 to 8
// workers: records and hemisphere rays (each fully shaded) per second, and the ray-tracing
// queries per second it made.
void BM_IcPrecomputeRoom(benchmark::State& state) {
    Library const library;
    Bench::RoomSession room(Pixel(160, 120), 1, IRRADIANCE_CACHE);
    room.settings.setValue<SettingId::SystemShowPrevisualizations>(false);
    room.scheduler.setParallelWorkerThreadsCount(int(state.range(0)));
    double seconds = 0.;
    Bench::CpuUse cpu;
    std::uint64_t records = 0;
    std::uint64_t samples = 0;
    std::uint64_t rays = 0;
    for (auto _ : state) {
        room.stats.reset();
        room.shading.onFrame(SolverParts::of(room.session), settingsGiSolverChoice());
        auto const start = std::chrono::steady_clock::now();
        Bench::CpuUse const cpuStart = Bench::CpuUse::now();
        room.shading.precompute();
        cpu += Bench::CpuUse::now() - cpuStart;
        double const took = secondsSince(start);
        seconds += took;
        records += room.stats.getStatistic(Statistic::IRRADIANCE_CACHE_RECORDS);
        samples += dynamic_cast<OctreeSolver&>(*room.shading.primarySolver()).factorySamples();
        rays += room.stats.getStatistic(Statistic::RAYS);
        state.SetIterationTime(took);
    }
    state.counters["workers"] = double(room.scheduler.parallelWorkerThreadsCount());
    state.counters["records"] = double(records) / double(state.iterations());
    state.counters["records/s"] = double(records) / seconds;
    state.counters["samples/s"] = double(samples) / seconds;
    state.counters["Mrays/s"] = double(rays) / seconds * 1e-6;
    state.counters["CPU s/s"] = cpu.seconds / seconds;
    state.counters["records/CPU s"] = double(records) / cpu.seconds;
    state.counters["sleeps/s"] = double(cpu.voluntarySwitches) / seconds;
}
BENCHMARK(BM_IcPrecomputeRoom)->DenseRange(1, 8)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Path tracing of the same room, every bounce traced by the shading core: ray-tracing queries per
// second, from 1 to 8 workers.
void BM_PathTraceRoom(benchmark::State& state) {
    Library const library;
    Bench::RoomSession room(Pixel(160, 120), 4, IRRADIANCE_CACHE);
    room.scheduler.setParallelWorkerThreadsCount(int(state.range(0)));
    refuseLookups(room);
    double seconds = 0.;
    Bench::CpuUse cpu;
    std::uint64_t rays = 0;
    for (auto _ : state) {
        room.stats.reset();
        Bench::CpuUse const cpuStart = Bench::CpuUse::now();
        double const took = renderFrame(room, 4, 0);
        cpu += Bench::CpuUse::now() - cpuStart;
        seconds += took;
        rays += room.stats.getStatistic(Statistic::RAYS);
        state.SetIterationTime(took);
    }
    state.counters["workers"] = double(room.scheduler.parallelWorkerThreadsCount());
    state.counters["Mrays/s"] = double(rays) / seconds * 1e-6;
    state.counters["CPU s/s"] = cpu.seconds / seconds;
    state.counters["Mrays/CPU s"] = double(rays) / cpu.seconds * 1e-6;
}
BENCHMARK(BM_PathTraceRoom)->Arg(1)->Arg(8)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The error of the cache against path tracing in equal time: a reference path-traced at
// `referencePasses` passes; the cache precomputed and rendered at 8 passes in time T; path tracing
// given the time T. Both errors are relative RMS differences to the reference over the image.
template <typename Session>
void equalTimeError(benchmark::State& state, Pixel const size, int const referencePasses) {
    Library const library;
    Session reference(size, referencePasses, IRRADIANCE_CACHE);
    refuseLookups(reference);
    renderFrame(reference, referencePasses, 0);
    std::vector<double> const truth = image(reference);

    Session cached(size, 8, IRRADIANCE_CACHE);
    cached.settings.template setValue<SettingId::SystemShowPrevisualizations>(false);
    Session traced(size, 8, IRRADIANCE_CACHE);
    refuseLookups(traced);
    for (auto _ : state) {
        cached.shading.onFrame(SolverParts::of(cached.session), settingsGiSolverChoice());
        auto const start = std::chrono::steady_clock::now();
        cached.shading.precompute();
        double const precompute = secondsSince(start);
        double const seconds = precompute + renderFrame(cached, 8, 0);
        renderFrame(traced, 0, int(seconds * 1000.));
        state.SetIterationTime(seconds);
        state.counters["precompute s"] = precompute;
        state.counters["seconds"] = seconds;
        state.counters["records"] = double(cached.stats.getStatistic(Statistic::IRRADIANCE_CACHE_RECORDS));
        state.counters["IC error %"] = 100. * relativeError(image(cached), truth);
        state.counters["PT error %"] = 100. * relativeError(image(traced), truth);
        state.counters["PT passes"] = double(traced.stats.getStatistic(Statistic::PASSES));
        state.counters["reference passes"] = double(referencePasses);
    }
}

// Reference pass counts: several times the passes path tracing gets in the equal time, so that
// the reference's own noise adds little to either error, yet short enough for a shared machine.
constexpr int BOX_REFERENCE_PASSES = 512;
constexpr int ROOM_REFERENCE_PASSES = 256;

void BM_IcEqualTimeErrorBox(benchmark::State& state) {
    equalTimeError<Bench::BoxSession>(state, Pixel(160, 120), BOX_REFERENCE_PASSES);
}
BENCHMARK(BM_IcEqualTimeErrorBox)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IcEqualTimeErrorRoom(benchmark::State& state) {
    equalTimeError<Bench::RoomSession>(state, Pixel(160, 120), ROOM_REFERENCE_PASSES);
}
BENCHMARK(BM_IcEqualTimeErrorRoom)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
