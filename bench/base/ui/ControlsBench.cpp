// Making, laying out and skinning a panel of skinned controls against the same layout of the
// toolkit's native controls. Needs a display (run under a virtual X server).

#include "base/Lib.h"
#include "base/ui/CustomButton.h"
#include "base/ui/CustomComboBox.h"
#include "base/ui/CustomSpinner.h"
#include "base/ui/WxStartup.h"
#include "base/ui/WxUiUtils.h"

#include <benchmark/benchmark.h>
#include <functional>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>

using namespace Tessra;

namespace {

// These counts and sizes are shared by both benchmarks, which keeps the two panels alike. Forty
// buttons in eight columns make five rows.
constexpr int BUTTONS = 40;
constexpr int SPINNERS = 5;
constexpr int COMBOS = 2;
constexpr int COLUMNS = 8;
constexpr int SPINNER_TEXT_WIDTH = 50;
constexpr int COMBO_WIDTH = 200;
constexpr int CHOICES = 4;

wxString const LABELS[CHOICES] = {"Beauty", "Alpha", "Normals", "Depth"};

// The one shown frame the panels are made in, or null without a display.
wxFrame* benchFrame() {
    // Initialized before the frame below, whose initializer reads it; the library has to be
    // started before any window is made. Both statics are set once, so a missing display is
    // remembered and not tried again.
    static bool const started = Lib::startup();
    static wxFrame* const frame = [] {
        if (!started || !displayOpened()) {
            return static_cast<wxFrame*>(nullptr);
        }
        auto* const made = new wxFrame(nullptr, wxID_ANY, "controls", wxPoint(0, 0), wxSize(1000, 700));
        made->Show();
        // Handles the events from showing the frame now, so that they do not run inside the first
        // timed iteration.
        wxTheApp->Yield(true);
        return made;
    }();
    return frame;
}

// A panel in the benchmark's layout: a grid of buttons above a row of spinners and combo boxes.
using Filler = std::function<void(wxWindow* panel, wxGridSizer* grid, wxBoxSizer* row)>;

// Times creation, layout and, if asked for, skinning of one panel per iteration. The filler must
// create its controls as children of the panel and put them into the two given sizers; ownership
// then follows from wxWidgets, and destroying the panel releases everything.
void makePanels(benchmark::State& state, Filler const& fill, bool const skin) {
    wxFrame* const frame = benchFrame();
    if (!frame) {
        // Skipping only marks the run as failed; the return is what keeps the null frame from
        // being used.
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        auto* const panel = new wxWindow(frame, wxID_ANY);
        auto* const column = new wxBoxSizer(wxVERTICAL);
        auto* const grid = new wxGridSizer(COLUMNS);
        auto* const row = new wxBoxSizer(wxHORIZONTAL);
        fill(panel, grid, row);
        column->Add(grid, 0, wxEXPAND);
        column->Add(row, 0, wxEXPAND);
        // Called once the sizers are filled, since the fitted size depends on their content. The
        // panel takes over the column sizer, and with it the two nested ones.
        panel->SetSizerAndFit(column);
        panel->Layout();
        if (skin) {
            Utils::applySkinRecursive(panel, SKIN);
        }
        // Tearing down is not measured. The events it leaves behind are handled before the clock
        // resumes, so they neither pile up nor count towards the next panel.
        state.PauseTiming();
        panel->Destroy();
        wxTheApp->Yield(true);
        state.ResumeTiming();
    }
    // 40 + 5 + 2 = 47 controls per panel; divide the time by it for the cost of one.
    state.counters["controls"] = BUTTONS + SPINNERS + COMBOS;
}

void skinnedControls(benchmark::State& state) {
    String const labels[CHOICES] = {"Beauty", "Alpha", "Normals", "Depth"};
    // Matched to the labels by position, so -1 belongs to "Beauty" and 1 to "Depth".
    int const ids[CHOICES] = {-1, -2, 0, 1};
    makePanels(
        state,
        [&](wxWindow* const panel, wxGridSizer* const grid, wxBoxSizer* const row) {
            for (int i = 0; i < BUTTONS; ++i) {
                // Labels repeat every four buttons: button 5 gets "Alpha". The callback pointer is
                // null, as nothing is clicked here.
                auto* const button =
                    new CustomButton(panel, SKIN, i, LABELS[i % CHOICES], wxNullBitmap, wxNullBitmap,
                                     SharedPtr<Function<void()>>(), CustomButton::PUSH, TovelBorderState::ENABLED);
                grid->Add(button, 0, wxEXPAND | wxALL, 1);
            }
            for (int i = 0; i < SPINNERS; ++i) {
                row->Add(new CustomSpinner(panel, i, SPINNER_TEXT_WIDTH, 0.f, 10.f, 1.f, 2), 0, wxALL, 1);
            }
            for (int i = 0; i < COMBOS; ++i) {
                auto* const combo = new CustomComboBox(panel, i, COMBO_WIDTH);
                combo->setData(labels, ids, CHOICES);
                // Selects by id, not by position: -1 is the first entry, the same "Beauty" that
                // the native side picks with index 0.
                combo->selectId(-1, false);
                row->Add(combo, 0, wxALL, 1);
            }
        },
        true);
}

// Mirrors the skinned panel control by control, with the same counts, labels and margins. A change
// to one filler needs its counterpart in the other, or the times stop being comparable.
void nativeControls(benchmark::State& state) {
    makePanels(
        state,
        [](wxWindow* const panel, wxGridSizer* const grid, wxBoxSizer* const row) {
            for (int i = 0; i < BUTTONS; ++i) {
                grid->Add(new wxButton(panel, i, LABELS[i % CHOICES]), 0, wxEXPAND | wxALL, 1);
            }
            for (int i = 0; i < SPINNERS; ++i) {
                // The last four numbers are minimum, maximum, initial value and increment: 0 to
                // 10, starting at 1, in steps of 0.01. Two digits are needed to make such a step
                // visible, 1.00 to 1.01.
                auto* const spinner = new wxSpinCtrlDouble(panel, i, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                                           wxSP_ARROW_KEYS, 0.0, 10.0, 1.0, 0.01);
                spinner->SetDigits(2);
                row->Add(spinner, 0, wxALL, 1);
            }
            for (int i = 0; i < COMBOS; ++i) {
                auto* const choice =
                    new wxChoice(panel, i, wxDefaultPosition, wxSize(COMBO_WIDTH, -1), CHOICES, LABELS);
                choice->SetSelection(0);
                row->Add(choice, 0, wxALL, 1);
            }
        },
        false);
}

} // namespace

// Real time also includes waiting for the display server, which works outside this process and
// would be missing from its CPU time.
BENCHMARK(skinnedControls)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(nativeControls)->Unit(benchmark::kMillisecond)->UseRealTime();
