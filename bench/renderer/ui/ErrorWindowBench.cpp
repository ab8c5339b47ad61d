#include "base/Lib.h"
#include "bench/renderer/support/SceneSessions.h"
#include "renderer/api/LogMessage.h"
#include "renderer/renderers/ProgressiveRenderer.h"
#include "renderer/core/Core.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/ui/ErrorWindow/ErrorWindow.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

using namespace Tessra;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;
constexpr int PASSES = 24;
constexpr int WARNINGS = 50;
constexpr int WARNING_ID = 4711;
// The warnings arrive spread over the start of the render.
constexpr auto WARNING_SPACING = std::chrono::milliseconds(4);
// The list is emptied, untimed, before it nears its cap of 50 rows.
constexpr int ROWS_BEFORE_CLEARING = 40;
char const ROW_TEXT[] =
    "The texture \"wood_floor_diffuse.png\" could not be read; the material uses its colour instead.";

double secondsSince(Clock::time_point const start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The library with the error window, started once for the program (the toolkit is not restarted).
bool startWindows() {
    static bool const started = [] {
        Lib::startup();
        ErrorWindow::init();
        return wxTheApp && wxTheApp->IsGUI();
    }();
    return started;
}

void emptyWindow() {
    if (ErrorWindow* const window = ErrorWindow::getInstance()) {
        window->removeAllLines();
    }
    wxTheApp->Yield(true);
}

// Seconds of one progressive render of the lit box while 50 warnings reach the error window
// through showLogMessage from another thread; the UI thread runs its loop meanwhile.
double renderWithWarnings(Bench::BoxSession& box, Core& core) {
    std::atomic<bool> done{false};
    Clock::time_point const start = Clock::now();
    std::thread render([&box, &done] {
        ProgressiveRenderer renderer(EngineParts::of(box.session));
        renderer.render();
        done = true;
    });
    std::thread warnings([&core] {
        for (int index = 0; index < WARNINGS; ++index) {
            core.showLogMessage(LogMessage(LogMessage::Type::Warning, WARNING_ID, ROW_TEXT, String()));
            std::this_thread::sleep_for(WARNING_SPACING);
        }
    });
    while (!done) {
        wxTheApp->Yield(true);
        wxMilliSleep(1);
    }
    double const seconds = secondsSince(start);
    render.join();
    warnings.join();
    return seconds;
}

// The render with the warnings listed against the same render with their id ignored (no window
// work), interleaved; "ratio" is listed / ignored.
void BM_RenderWithWarnings(benchmark::State& state) {
    if (!startWindows()) {
        state.SkipWithError("no display");
        return;
    }
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    {
        Bench::BoxSession box(Pixel(WIDTH, HEIGHT), PASSES, 0);
        Core core("ErrorWindowBench");
        double listed = 0.;
        double ignored = 0.;
        for (auto _ : state) {
            ErrorWindow::resetIgnoredMessageIds();
            double const withWindow = renderWithWarnings(box, core);
            emptyWindow();
            ErrorWindow::ignoreMessageId(WARNING_ID);
            double const without = renderWithWarnings(box, core);
            listed += withWindow;
            ignored += without;
            state.SetIterationTime(withWindow + without);
        }
        ErrorWindow::resetIgnoredMessageIds();
        state.counters["listed_s"] = listed / double(state.iterations());
        state.counters["ignored_s"] = ignored / double(state.iterations());
        state.counters["ratio"] = listed / ignored;
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
}
BENCHMARK(BM_RenderWithWarnings)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// One row added to the open window against one plain multi-line text control with the same text,
// each with the event handling it causes; "ratio" is row / text control.
void BM_AddRowAgainstTextCtrl(benchmark::State& state) {
    if (!startWindows()) {
        state.SkipWithError("no display");
        return;
    }
    ErrorWindow::addMessage(LogMessage(LogMessage::Type::Warning, 1, ROW_TEXT, String()));
    auto* const frame = new wxFrame(nullptr, wxID_ANY, "plain", wxPoint(700, 60), wxSize(650, 400));
    frame->Show();
    double row = 0.;
    double plain = 0.;
    for (auto _ : state) {
        if (ErrorWindow::getInstance()->getMessageCount() >= ROWS_BEFORE_CLEARING) {
            emptyWindow();
        }
        Clock::time_point const rowStart = Clock::now();
        ErrorWindow::addMessage(LogMessage(LogMessage::Type::Warning, 1, ROW_TEXT, String()));
        wxTheApp->Yield(true);
        double const rowSeconds = secondsSince(rowStart);

        Clock::time_point const plainStart = Clock::now();
        auto* const text = new wxTextCtrl(frame, wxID_ANY, ROW_TEXT, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
        wxTheApp->Yield(true);
        double const plainSeconds = secondsSince(plainStart);
        text->Destroy();

        row += rowSeconds;
        plain += plainSeconds;
        state.SetIterationTime(rowSeconds + plainSeconds);
    }
    frame->Destroy();
    emptyWindow();
    state.counters["row_ms"] = row * 1e3 / double(state.iterations());
    state.counters["textctrl_ms"] = plain * 1e3 / double(state.iterations());
    state.counters["ratio"] = row / plain;
}
BENCHMARK(BM_AddRowAgainstTextCtrl)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
