// Silent against windowed renders of the bundled scene (480 x 270, two passes), interleaved in
// one benchmark: each iteration runs the scene once silently, once in the frame-buffer window
// refreshed every 1000 ms (the default) and once refreshed every 100 ms, each a render run of its
// own as the program makes it. Counters: the render phase's time of each form (silentMs,
// window1000Ms, window100Ms), their ratios to the silent one, and the share of the windowed frame's
// wall time (from the window showing the frame rendering to its end) that the user-interface
// thread spent on its processor: the refresh timer's work (stamp, refresh, paint) and the event
// loop itself; the X server's own drawing is not counted. Needs a display: run under Xvfb, e.g.
// xvfb-run -a -s "-screen 0 1280x1024x24".

#include "renderer/api/ICore.h"
#include "renderer/api/IStats.h"
#include "renderer/frameBuffer/IFrameBuffer.h"
#include "renderer/ui/VfbWindow/VfbFrame.h"
#include "standalone/RenderRun.h"
#include "standalone/StandaloneApp.h"
#include "standalone/StandaloneParams.h"
#include "standalone/frameBuffers/StandaloneEnvironment.h"
#include "tests/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace Tessra {
namespace {

// Each render: a few seconds on an 8-core machine, long enough for several 1000 ms refreshes.
constexpr int WIDTH = 480;
constexpr int HEIGHT = 270;
constexpr int PASSES = 2;
constexpr int DEFAULT_REFRESH_MS = 1000;
constexpr int FAST_REFRESH_MS = 100;

std::filesystem::path executableFolder() {
    char self[4096] = {};
    ssize_t const length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    return std::filesystem::path(std::string(self, length > 0 ? std::size_t(length) : 0)).parent_path();
}

double threadCpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

// Closes the frame-buffer window once its frame has been seen rendering and has ended, as a user
// would after the render, and measures this thread's processor time meanwhile.
class CloseAfterRender : public wxTimer {
public:
    // Every timer event makes the toolkit send idle events through the whole window, which is
    // user-interface work of its own: polling seldom keeps this measurement's share small.
    static constexpr int POLL_MS = 200;

    CloseAfterRender() { Start(POLL_MS); }
    ~CloseAfterRender() override { Stop(); }

    // The share of the frame's wall time this thread was on the processor.
    double uiShare() const { return mWallSeconds > 0.0 ? mCpuSeconds / mWallSeconds : 0.0; }

    void Notify() override {
        for (wxWindow* const window : wxTopLevelWindows) {
            auto* const frame = dynamic_cast<VfbFrame*>(window);
            if (!frame || !frame->IsShown()) {
                continue;
            }
            if (!mSeenRendering && frame->rendering) {
                mSeenRendering = true;
                mStart = std::chrono::steady_clock::now();
                mCpuStart = threadCpuSeconds();
            } else if (mSeenRendering && !frame->rendering) {
                mCpuSeconds = threadCpuSeconds() - mCpuStart;
                mWallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
                auto* const event = new wxCloseEvent(wxEVT_CLOSE_WINDOW, frame->GetId());
                event->SetEventObject(frame);
                event->SetCanVeto(true);
                frame->GetEventHandler()->QueueEvent(event);
                Stop();
            }
            return;
        }
    }

private:
    bool mSeenRendering = false;
    std::chrono::steady_clock::time_point mStart;
    double mCpuStart = 0.0;
    double mCpuSeconds = 0.0;
    double mWallSeconds = 0.0;
};

struct Measured {
    double renderMs = 0.0;
    double uiShare = 0.0;
};

// One render run of the bundled scene: silent when `refreshMs` is 0, otherwise in the window with
// that refresh period.
Measured renderOnce(int const refreshMs) {
    std::filesystem::path const pack = executableFolder().parent_path() / "standalone" / "resources" / "packed.data";
    Testing::TemporaryFolder const folder("tessra-windowed-bench");
    std::filesystem::path const conf = folder.path() / "windowed.conf";
    std::ofstream(conf) << "int image.width = " << WIDTH << "\nint image.height = " << HEIGHT
                        << "\nint progressive.passLimit = " << PASSES
                        << "\nint system.vfbUpdateInterval = " << refreshMs << "\n";
    Measured measured;
    StandaloneParams params;
    params.silent = refreshMs == 0;
    params.scene = FilePath(String::fromNative(pack.string().c_str()));
    params.environment = StandaloneEnvironment::getInstance();
    params.arguments = Array<String>{String("-c"), String::fromNative(conf.string().c_str())};
    params.afterRender = [&](ICore& core, IFrameBuffer&) {
        measured.renderMs = double(core.getStats()->getRenderPhaseTime(RenderPhase::RENDERING));
    };
    CloseAfterRender const user;
    runRender(params);
    if (!params.environment->frameCompleted) {
        throw std::runtime_error("a frame did not end by itself");
    }
    measured.uiShare = user.uiShare();
    return measured;
}

void silentAgainstWindowed(benchmark::State& state) {
    Measured silent;
    Measured slow;
    Measured fast;
    auto add = [](Measured& sum, Measured const& one) {
        sum.renderMs += one.renderMs;
        sum.uiShare += one.uiShare;
    };
    for (auto _ : state) {
        add(silent, renderOnce(0));
        add(slow, renderOnce(DEFAULT_REFRESH_MS));
        add(fast, renderOnce(FAST_REFRESH_MS));
    }
    double const iterations = double(state.iterations());
    state.counters["silentMs"] = silent.renderMs / iterations;
    state.counters["window1000Ms"] = slow.renderMs / iterations;
    state.counters["window100Ms"] = fast.renderMs / iterations;
    state.counters["ratio1000"] = slow.renderMs / silent.renderMs;
    state.counters["ratio100"] = fast.renderMs / silent.renderMs;
    state.counters["uiShare1000"] = slow.uiShare / iterations;
    state.counters["uiShare100"] = fast.uiShare / iterations;
}
BENCHMARK(silentAgainstWindowed)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace Tessra

int main(int argc, char** argv) {
    using namespace Tessra;
    benchmark::Initialize(&argc, argv);
    char const* const display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::cerr << "ERROR: the windowed renders need a display; run under Xvfb" << std::endl;
        return 1;
    }
    int status = 0;
    try {
        ApplicationScope const application;
        benchmark::RunSpecifiedBenchmarks();
    } catch (std::exception const& error) {
        std::cerr << "ERROR: " << error.what() << std::endl;
        status = 1;
    }
    benchmark::Shutdown();
    return status;
}
