/*
 * Times work done by the window's history and statistics pages against a yardstick: a render pass,
 * a fixed period or a full-size dump. Two benchmarks build a SidebarBenchSession and use its
 * members directly; the statistics one needs only a bare frame and made-up numbers. Inside the
 * loops the code clocks the compared sections itself and sums their seconds, and the counters are
 * means or ratios of those sums. The time that the library prints per iteration also holds the
 * untimed clean-up, so the comparison is in the counters.
 */
#include "base/Lib.h"
#include "base/ui/EnviroConfig.h"
#include "renderer/renderElements/RenderElementData.h"
#include "renderer/renderElements/RenderElementFactory.h"
#include "renderer/core/Core.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/scene/Scene.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/stats/Stats.h"
#include "renderer/ui/VfbWindow/HistoryTab.h"
#include "renderer/ui/VfbWindow/RenderHistory.h"
#include "renderer/ui/VfbWindow/StatsTab.h"
#include "renderer/ui/VfbWindow/VfbFrame.h"
#include "renderer/ui/VfbWindow/WxVfb.h"
#include "tests/support/FixedStats.h"
#include "tests/support/MapSettings.h"
#include "tests/support/QuadScene.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/RecordingVfbHost.h"
#include "tests/support/SessionLibraryStart.h"
#include "tests/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace Tessra;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr Pixel FULL_HD(1920, 1080);
constexpr int ELEMENTS = 3;
// Only divides the measured time; no timer is set from it.
constexpr double STATS_PERIOD_MS = 1000.;
constexpr int LISTED_FILES = 500;

double secondsSince(Clock::time_point const start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A core rendering the lit box into a 1920 x 1080 frame buffer with three elements, one pass on all
// workers, its window open and its render history in a temporary folder.
class SidebarBenchSession {
public:
    SidebarBenchSession() {
        // Constructed by the first session and kept until the program exits, so later sessions
        // share it.
        static Testing::StartedSessionLibraries const libraries;
        VfbFrame::environment().screenSize = [] { return Pixel(1280, 1024); };
        // Adaptivity and denoising are off so that neither adds its time to the pass used as the
        // yardstick.
        settings.setValue<SettingId::AdaptivityEnable>(false);
        settings.setValue<SettingId::DenoiseFilterType>(DenoisingMode::None);
        settings.setValue<SettingId::ImageWidth>(FULL_HD.x);
        settings.setValue<SettingId::ImageHeight>(FULL_HD.y);
        // This limit is what lets renderPass() count one renderFrame() call as one pass.
        settings.setValue<SettingId::ProgressivePassLimit>(1);
        settings.setValue<SettingId::SystemWorkingDirectory>(String::fromUtf8(folder.path().c_str()));
        settings.setProperty(SettingId::ShadingPrimarySolver, Abstract::Settings::Property::makeInt(0));
        GeometryGroup& walls = Testing::addGroup(scene);
        Testing::addClosedBox(walls);
        Testing::addInstance(walls, Testing::diffuseMaterial(Rgb(0.7f)), &walls);
        GeometryGroup& light = Testing::addGroup(scene);
        Testing::addCeilingLight(light);
        Testing::addInstance(light, Testing::diffuseMaterial(Rgb(0.f), 12.f), &light);
        Stack<SharedPtr<IRenderElement>> elements;
        for (int i = 0; i < ELEMENTS; ++i) {
            RenderElementData data;
            data.typeName = "Albedo";
            // Gives albedo0, albedo1 and albedo2: the elements share a type and differ in name.
            data.name = String::fromUtf8(("albedo" + std::to_string(i)).c_str());
            elements.push(createRenderElement(data));
        }
        frameBuffer->initFb(&settings, elements);
        core.beginSession(&scene, &settings, frameBuffer, &logger, ICore::AdditionalInfo());
        // No render runs between these two calls; they open the window, so that frame() can be
        // read after them.
        core.getWxVfb()->renderStarted(frameBuffer, &settings, &host, SKIN, false);
        core.getWxVfb()->renderFinished();
        frame = dynamic_cast<WxVfb&>(*core.getWxVfb()).frame();
    }

    // The session ends first because beginSession() was given pointers to the frame buffer and the
    // scene destroyed next. The settings and the logger are members and outlive this body.
    ~SidebarBenchSession() {
        core.endSession();
        core.destroyFb(frameBuffer);
        core.destroyScene(&scene);
    }

    double renderPass() {
        auto const start = Clock::now();
        core.renderFrame();
        return secondsSince(start);
    }

    // Declared first and so destroyed last, after the core that works in it. The core in turn has
    // to precede scene and frameBuffer, whose initialisers call it.
    Testing::TemporaryFolder const folder{"tessra-sidebar-bench"};
    Core core{"SidebarBench"};
    Scene& scene = *dynamic_cast<Scene*>(core.createScene());
    FrameBuffer* frameBuffer = dynamic_cast<FrameBuffer*>(core.createFb());
    Testing::MapSettings settings;
    Testing::RecordingLogger logger;
    Testing::RecordingVfbHost host;
    VfbFrame* frame = nullptr;
};

// Storing a snapshot (EXR dump and thumbnail) of the 1920 x 1080 render with three elements against
// one progressive pass of that render on all cores, interleaved.
void BM_SnapshotAgainstPass(benchmark::State& state) {
    SidebarBenchSession session;
    double pass = 0.;
    double snapshot = 0.;
    for (auto _ : state) {
        pass += session.renderPass();
        auto const start = Clock::now();
        session.frame->historyTab->store();
        snapshot += secondsSince(start);
        // Emptied after the time is taken, so every store starts from a cleared history and the
        // clearing is not charged to the snapshot.
        session.frame->historyTab->history().clear();
    }
    state.counters["pass_s"] = pass / double(state.iterations());
    state.counters["snapshot_s"] = snapshot / double(state.iterations());
    // Both are sums over the same iterations, so the count cancels out: 6 s of passes and 3 s of
    // snapshots give 0.5.
    state.counters["snapshot_per_pass"] = snapshot / pass;
}
BENCHMARK(BM_SnapshotAgainstPass)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

// One Stats refresh against its one-second period, with the values of a running render.
void BM_StatsRefresh(benchmark::State& state) {
    // No session is built here, so the libraries have to be started separately.
    static Testing::StartedSessionLibraries const libraries;
    auto* const frame = new wxFrame(nullptr, wxID_ANY, "Stats");
    Testing::FixedStats stats;
    stats.counters[Statistic::RAYS] = 123456789012ull;
    stats.counters[Statistic::SAMPLES] = 987654321ull;
    stats.counters[Statistic::NOISE_ESTIMATE] = 57;
    auto* const page = new StatsTab(frame, &stats, EnviroConfig());
    frame->Show();
    // Lets the toolkit handle the events of showing the frame before any refresh is timed.
    wxTheApp->Yield(true);
    // Every refresh sees a second of rendering more, so the times, counts and rates change.
    std::int64_t now = 0;
    // The page reads this variable instead of a real clock, so a second can pass per iteration
    // without waiting. It is captured by reference and must outlive the page's use of it.
    page->clock = [&now] { return now; };
    double total = 0.;
    for (auto _ : state) {
        now += 1000;
        stats.times[RenderPhase::RENDERING] = now;
        stats.counters[Statistic::RAYS] += 45678901ull;
        stats.counters[Statistic::SAMPLES] += 1234567ull;
        stats.counters[Statistic::PASSES] += 1;
        // The new values are set before the clock starts, so only refresh() is timed. The loop
        // does not yield, so painting that the toolkit defers to its events is left out.
        auto const start = Clock::now();
        page->refresh();
        total += secondsSince(start);
    }
    // Seconds become milliseconds per refresh, then a fraction of the period: 0.1 s over 200
    // refreshes is 0.5 ms each, a share of 0.0005.
    state.counters["share_of_period"] = total * 1000. / double(state.iterations()) / STATS_PERIOD_MS;
    // Destroying a top-level window is deferred to the event loop. The yield lets that happen
    // while stats and now, which the page refers to, still exist.
    frame->Destroy();
    wxTheApp->Yield(true);
}
BENCHMARK(BM_StatsRefresh)->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Listing and sizing a history folder of 500 item files (a 1 x 1 dump added) against writing one
// 1920 x 1080 dump with three elements, interleaved.
void BM_ListingAgainstDump(benchmark::State& state) {
    SidebarBenchSession session;
    // This is the subfolder of the working directory given to `listing`; `dumping` works in the
    // parent folder, apart from these files.
    fs::path const history = session.folder.path() / "listing" / "history";
    fs::create_directories(history);
    for (int i = 0; i < LISTED_FILES; ++i) {
        char name[64];
        // The names run from 1000-10_00_pass1.exr to 1499-10_00_pass1.exr, so no file overwrites
        // another.
        std::snprintf(name, sizeof(name), "%04d-10_00_pass1.exr", 1000 + i);
        // The temporary stream closes at the end of the statement, so the one byte is written
        // before anything lists the folder.
        std::ofstream(history / name) << "x";
    }
    // A single pixel without elements keeps the writing part of addItem() small, which leaves
    // mostly the work on the folder in the listing time.
    Testing::MapSettings tiny;
    tiny.setValue<SettingId::AdaptivityEnable>(false);
    tiny.setValue<SettingId::DenoiseFilterType>(DenoisingMode::None);
    tiny.setValue<SettingId::ImageWidth>(1);
    tiny.setValue<SettingId::ImageHeight>(1);
    Stats tinyStats;
    FrameBuffer tinyBuffer(&tinyStats, false);
    tinyBuffer.initFb(&tiny, Stack<SharedPtr<IRenderElement>>());
    Testing::FixedStats stats;
    RenderHistory listing;
    listing.setWorkingDirectory(FilePath(String::fromUtf8((session.folder.path() / "listing").c_str())));
    RenderHistory dumping;
    dumping.setWorkingDirectory(FilePath(String::fromUtf8(session.folder.path().c_str())));
    double list = 0.;
    double dump = 0.;
    for (auto _ : state) {
        auto start = Clock::now();
        listing.addItem(&tinyBuffer, stats, Bitmap<RgbBytes, false>(), 9999);
        list += secondsSince(start);
        // Each clear() falls between two timed sections, and start is taken anew after it, so
        // neither side pays for it.
        listing.clear();
        start = Clock::now();
        dumping.addItem(session.frameBuffer, stats, Bitmap<RgbBytes, false>(), 9999);
        dump += secondsSince(start);
        dumping.clear();
    }
    state.counters["listing_ms"] = list * 1000. / double(state.iterations());
    state.counters["dump_ms"] = dump * 1000. / double(state.iterations());
    state.counters["listing_per_dump"] = list / dump;
}
BENCHMARK(BM_ListingAgainstDump)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
