/*
 * Measures what the render window costs: the rays per second of a render with and without it, one
 * paint of its image pane, and the weighting of a map by regions. Each benchmark builds a
 * VfbBenchSession, whose render() clears the previous result, renders and returns the ray rate. It
 * also leaves the time per pass in lastPassSeconds, which the region benchmark reads, so a render
 * has to come first there. The pane benchmark renders first too, to have an image, and then asks
 * window() for the frame.
 */
#include "base/Lib.h"
#include "base/ui/EnviroConfig.h"
#include "renderer/renderElements/RenderElementData.h"
#include "renderer/core/Core.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/scene/Scene.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/stats/Stats.h"
#include "renderer/ui/VfbWindow/DrawPane.h"
#include "renderer/ui/VfbWindow/MultiRegion.h"
#include "renderer/ui/VfbWindow/VfbFrame.h"
#include "renderer/ui/VfbWindow/WxVfb.h"
#include "tests/support/MapSettings.h"
#include "tests/support/QuadScene.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/RecordingVfbHost.h"
#include "tests/support/SessionLibraryStart.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/dcmemory.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace Tessra;

namespace {

using Clock = std::chrono::steady_clock;

constexpr Pixel FULL_HD(1920, 1080);
// Serves both as the pass limit of the render and as the divisor for lastPassSeconds, so the two
// stay in step.
constexpr int PASSES = 2;
// The host's refresh period.
constexpr auto REFRESH_PERIOD = std::chrono::milliseconds(100);
// The same period as a plain number for the share counter. REFRESH_PERIOD paces the repaint loop,
// so the two have to be changed together.
constexpr double REFRESH_PERIOD_MS = 100.;
// The pane of a frame on a 1280 x 1024 screen.
wxSize const PANE_SIZE(1024, 768);

double secondsSince(Clock::time_point const start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A core rendering the lit box into a 1920 x 1080 frame buffer on all workers, with a recording
// host for the window.
class VfbBenchSession {
public:
    // Opens no window: that is left to render(true) and window(), so a session can first render
    // without one.
    VfbBenchSession() {
        static Testing::StartedSessionLibraries const libraries;
        VfbFrame::environment().screenSize = [] { return Pixel(1280, 1024); };
        settings.setValue<SettingId::AdaptivityEnable>(false);
        settings.setValue<SettingId::DenoiseFilterType>(DenoisingMode::None);
        settings.setValue<SettingId::ImageWidth>(FULL_HD.x);
        settings.setValue<SettingId::ImageHeight>(FULL_HD.y);
        settings.setValue<SettingId::ProgressivePassLimit>(PASSES);
        settings.setProperty(SettingId::ShadingPrimarySolver, Abstract::Settings::Property::makeInt(0));
        GeometryGroup& walls = Testing::addGroup(scene);
        Testing::addClosedBox(walls);
        Testing::addInstance(walls, Testing::diffuseMaterial(Rgb(0.7f)), &walls);
        GeometryGroup& light = Testing::addGroup(scene);
        Testing::addCeilingLight(light);
        Testing::addInstance(light, Testing::diffuseMaterial(Rgb(0.f), 12.f), &light);
        frameBuffer->initFb(&settings, Stack<SharedPtr<IRenderElement>>());
        core.beginSession(&scene, &settings, frameBuffer, &logger, ICore::AdditionalInfo());
    }

    ~VfbBenchSession() {
        core.endSession();
        core.destroyFb(frameBuffer);
        core.destroyScene(&scene);
    }

    // Rays per second of one render; with the window, the render runs on a thread of its own
    // while this thread repaints the window every refresh period.
    double render(bool const withWindow) {
        // The ray count is divided by the seconds of this render alone, so counts of earlier
        // renders must go. Clearing the image as well gives both modes the same start, and neither
        // step is timed.
        core.stats().reset();
        frameBuffer->clearFb(Bucket(Pixel::ZERO, FULL_HD), false);
        auto const start = Clock::now();
        if (!withWindow) {
            core.renderFrame();
        } else {
            IWxVfb& vfb = *core.getWxVfb();
            // Called after the clock has started, so opening the window counts as part of its
            // cost.
            vfb.renderStarted(frameBuffer, &settings, &host, SKIN, true);
            std::atomic<bool> done{false};
            // The render moves to the other thread because window calls have to stay on the
            // toolkit's own thread. The flag is captured by reference, which the join below makes
            // valid.
            std::thread renderThread([this, &done] {
                core.renderFrame();
                done.store(true);
            });
            auto next = Clock::now() + REFRESH_PERIOD;
            while (!done.load()) {
                wxTheApp->Yield(true);
                if (Clock::now() >= next) {
                    vfb.refresh(true);
                    // Advances from the planned time, not the actual one: a repaint at 112 ms is
                    // followed by one due at 200 ms, not 212. After a long delay, successive
                    // rounds repaint until the schedule is caught up.
                    next += REFRESH_PERIOD;
                }
                // Leaves the processor to the render workers between polls. The end of the render
                // can be noticed about 5 ms late, which is included in the time.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            renderThread.join();
            vfb.renderFinished();
        }
        double const seconds = secondsSince(start);
        // With 2 passes, a render of 3 s gives 1.5 s. After render(true) the figure would include
        // the window's work.
        lastPassSeconds = seconds / PASSES;
        return double(core.stats().getStatistic(Statistic::RAYS)) / seconds;
    }

    // Opens the window on the current frame buffer without rendering; the two calls only bracket
    // an empty render. The frame is not handed over to the caller.
    VfbFrame& window() {
        core.getWxVfb()->renderStarted(frameBuffer, &settings, &host, SKIN, false);
        core.getWxVfb()->renderFinished();
        return *dynamic_cast<WxVfb&>(*core.getWxVfb()).frame();
    }

    // Has to be declared before scene and frameBuffer, whose initialisers call it.
    Core core{"VfbBench"};
    Scene& scene = *dynamic_cast<Scene*>(core.createScene());
    FrameBuffer* frameBuffer = dynamic_cast<FrameBuffer*>(core.createFb());
    Testing::MapSettings settings;
    Testing::RecordingLogger logger;
    Testing::RecordingVfbHost host;
    // Stays zero until render() has run; BM_ApplyImportance divides by it.
    double lastPassSeconds = 0.;
};

// A 1920 x 1080 progressive render on all cores with the window repainted every 100 ms against the
// same render without a window, the two interleaved in every iteration.
void BM_RenderWithAndWithoutWindow(benchmark::State& state) {
    VfbBenchSession session;
    double with = 0.;
    double without = 0.;
    for (auto _ : state) {
        without += session.render(false);
        with += session.render(true);
    }
    double const n = double(state.iterations());
    state.counters["rays_per_s_window"] = with / n;
    state.counters["rays_per_s_none"] = without / n;
    // Below 1 when the window slows the render: 90 million rays per second with it and 100 million
    // without give 0.9.
    state.counters["ratio"] = with / without;
}
BENCHMARK(BM_RenderWithAndWithoutWindow)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

// The pane's paint of the visible part of a 1920 x 1080 image, as a share of the refresh period
// and against a full readout of the visible area. Arg: the zoom.
void BM_PanePaint(benchmark::State& state) {
    VfbBenchSession session;
    session.render(false);
    VfbFrame& frame = session.window();
    DrawPane& pane = *frame.pane;
    wxSize const client = frame.GetClientSize();
    wxSize const paneClient = pane.GetClientSize();
    // The pane is sized through its frame, by keeping the room that the rest of the frame takes.
    // With a client area 1400 wide and a pane 1100 wide, the frame gets 1400 - 1100 + 1024 = 1324.
    frame.SetClientSize(client.GetWidth() - paneClient.GetWidth() + PANE_SIZE.GetWidth(),
                        client.GetHeight() - paneClient.GetHeight() + PANE_SIZE.GetHeight());
    // Lets the new layout take effect before the pane's size is read; the bitmap and the visible
    // area are derived from that size.
    wxTheApp->Yield(true);
    pane.zoom = int(state.range(0));
    pane.zoomChanged();
    wxSize const size = pane.GetClientSize();
    wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
    // The image area the pane shows: the client area times the zoom divisor, inside the image.
    int const div = pane.zoomDivisor();
    // A 1024 x 768 pane with divisor 1 gives x from 0 to 1024 and y from 312 to 1080. With divisor
    // 2 it would span 2048 x 1536, so the limits cut it to the whole image.
    Bucket const visible(Pixel(0, std::max(0, FULL_HD.y - size.GetHeight() * div)),
                         Pixel(std::min(FULL_HD.x, size.GetWidth() * div), FULL_HD.y));
    Flags<GetRegionFlags> const flags(0x27u);
    double paint = 0.;
    double readout = 0.;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            // The inner block ends the device context in each iteration, which releases the bitmap
            // so that the next context can select it.
            wxMemoryDC dc(bitmap);
            pane.render(dc);
        }
        paint += secondsSince(start);
        start = Clock::now();
        benchmark::DoNotOptimize(session.frameBuffer->getRegion(-1, flags, visible));
        readout += secondsSince(start);
    }
    double const n = double(state.iterations());
    state.counters["paint_ms"] = paint / n * 1e3;
    state.counters["readout_ms"] = readout / n * 1e3;
    state.counters["share_of_period"] = paint / n * 1e3 / REFRESH_PERIOD_MS;
    state.counters["paint_over_readout"] = paint / readout;
}
// Each zoom is a separate run with a session and a render of its own.
BENCHMARK(BM_PanePaint)->Arg(0)->Arg(-1)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// applyImportance of 10 regions over a 1920 x 1080 map, as a share of one progressive pass.
void BM_ApplyImportance(benchmark::State& state) {
    VfbBenchSession session;
    // Needed only for the time per pass, the yardstick below; its image is not used.
    session.render(false);
    double const pass = session.lastPassSeconds;
    MultiRegion regions(FULL_HD);
    for (int i = 0; i < 10; ++i) {
        // Each region is 300 x 200 and shifted by 150 x 80, so neighbours overlap. The last runs
        // from (1350, 720) to (1650, 920), still inside the image.
        regions.addRectangularRegion(Bucket(Pixel(150 * i, 80 * i), Pixel(150 * i + 300, 80 * i + 200)));
        regions.finalizeLast(0);
    }
    Bitmap<float, false> map(FULL_HD);
    Bucket const whole(Pixel::ZERO, FULL_HD);
    double seconds = 0.;
    for (auto _ : state) {
        // The map is passed to applyImportance() directly, so it is refilled, untimed, to give
        // every iteration the same input.
        std::fill(map.data(), map.data() + map.pixelCount(), 1.f);
        auto const start = Clock::now();
        benchmark::DoNotOptimize(regions.applyImportance(whole, map));
        seconds += secondsSince(start);
    }
    double const n = double(state.iterations());
    state.counters["apply_ms"] = seconds / n * 1e3;
    state.counters["pass_ms"] = pass * 1e3;
    // 0.1 s over 50 iterations is 2 ms each; against a pass of 1 s that is a share of 0.002.
    state.counters["share_of_pass"] = seconds / n / pass;
}
BENCHMARK(BM_ApplyImportance)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
