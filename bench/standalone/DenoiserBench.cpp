// The full denoiser on a real render: the bundled benchmark scene is rendered once with its own
// settings (960 x 540, 12 passes) and the full denoiser's elements, adaptivity off and no denoising
// after the end; then, on that frame buffer, the denoising with 1 and with all workers and one
// quick recompute of the adaptive-sampling importance. The render's time is printed first, for the
// ratios; the counter "maxMemoryPerPixel" is the denoiser's peak working memory per pixel.

#include "base/common/Exception.h"
#include "base/thread/Scheduler.h"
#include "renderer/api/ICore.h"
#include "renderer/api/IStats.h"
#include "renderer/frame/RunState.h"
#include "renderer/denoising/NonLocalMeans.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "standalone/RenderRun.h"
#include "standalone/StandaloneApp.h"
#include "standalone/StandaloneParams.h"
#include "standalone/frameBuffers/StandaloneEnvironment.h"
#include "tests/support/MapSettings.h"
#include "tests/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

namespace Tessra {
namespace {

// The rendered frame the benchmarks read; set while the render run's frame buffer exists.
FrameBuffer const* gFrameBuffer = nullptr;

std::filesystem::path executableFolder() {
    char self[4096] = {};
    ssize_t const length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    return std::filesystem::path(std::string(self, length > 0 ? std::size_t(length) : 0)).parent_path();
}

// The settings, a scheduler of `workers` workers and the run state that the denoiser takes.
struct DenoiseSession {
    explicit DenoiseSession(int const workers) {
        scheduler.setParallelWorkerThreadsCount(workers);
    }

    NonLocalMeans make() {
        return NonLocalMeans(settings, &scheduler, runState, nullptr, 5u, Bucket(Pixel(0, 0), gFrameBuffer->getImageSize()),
                             Flags<NlmFeature>(0xffffu));
    }

    Testing::MapSettings settings;
    Scheduler scheduler{"DenoiserBench", Scheduler::WORKER_PRIORITY_NORMAL};
    RunState runState;
};

void denoise(benchmark::State& state) {
    DenoiseSession session(int(state.range(0)));
    NonLocalMeans denoiser = session.make();
    std::int64_t const pixels = std::int64_t(gFrameBuffer->getImageSize().x) * gFrameBuffer->getImageSize().y;
    std::int64_t peak = 0;
    for (auto _ : state) {
        std::int64_t const base = currentMemory.load();
        maxMemory = base;
        Optional<NlmBitmap<Rgb>> const result = denoiser.filterImage(gFrameBuffer, 1.f);
        if (!result) {
            state.SkipWithError("the denoising gave nothing");
            return;
        }
        peak = maxMemory.load() - base;
    }
    state.counters["maxMemoryPerPixel"] = double(peak) / double(pixels);
    state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(denoise)->ArgName("workers")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void quickRecompute(benchmark::State& state) {
    DenoiseSession session(8);
    NonLocalMeans denoiser = session.make();
    for (auto _ : state) {
        benchmark::DoNotOptimize(denoiser.recomputeImportance(gFrameBuffer, Abstract::Adaptivity::RecomputeMode::Update));
    }
}
BENCHMARK(quickRecompute)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace Tessra

int main(int argc, char** argv) {
    using namespace Tessra;
    benchmark::Initialize(&argc, argv);
    std::filesystem::path const pack = executableFolder().parent_path() / "standalone" / "resources" / "packed.data";
    Testing::TemporaryFolder const folder("tessra-denoiser-bench");
    std::filesystem::path const conf = folder.path() / "denoiser.conf";
    std::ofstream(conf) << "int denoise.filterType = 2\nbool denoise.filterAfterEnd = false\n"
                           "bool adaptivity.enable = false\n";
    int status = 0;
    try {
        ApplicationScope const application;
        StandaloneParams params;
        params.silent = true;
        params.scene = FilePath(String::fromNative(pack.string().c_str()));
        params.environment = StandaloneEnvironment::getInstance();
        params.arguments = Array<String>{String("-c"), String::fromNative(conf.string().c_str())};
        params.afterRender = [](ICore& core, IFrameBuffer& frameBuffer) {
            std::cout << "render of the bundled scene: "
                      << core.getStats()->getRenderPhaseTime(RenderPhase::RENDERING) << " ms, "
                      << core.getStats()->getStatistic(Statistic::PASSES) << " passes" << std::endl;
            gFrameBuffer = &dynamic_cast<FrameBuffer&>(frameBuffer);
            benchmark::RunSpecifiedBenchmarks();
            gFrameBuffer = nullptr;
        };
        runRender(params);
    } catch (std::exception const& error) {
        std::cerr << "ERROR: " << error.what() << std::endl;
        status = 1;
    }
    benchmark::Shutdown();
    return status;
}
