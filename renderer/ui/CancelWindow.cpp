/*
 * Shows a small window from which the user can stop a wait, and closes it again. Both entry points
 * only queue work on the wxWidgets main thread, so they return before the window is made or
 * destroyed. The shared state links the two sides: the queued calls store and clear its window
 * pointer, and the frame's event handlers set its cancelled flag.
 */
#include "renderer/ui/CancelWindow.h"

#include "base/ui/CustomComboBox.h"
#include "base/ui/EmbeddedImages.h"
#include "base/ui/WindowImages.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/thread.h>

namespace Tessra {

namespace {

constexpr int WINDOW_WIDTH = 400;
constexpr int WINDOW_HEIGHT = 300;
constexpr int GAP = 20;

// Holds a bare pointer to the flag and does not own it, so the flag must outlive every event the
// frame can still receive.
class CancelFrame : public wxFrame {
public:
    explicit CancelFrame(std::atomic<bool>* const cancelled)
        : wxFrame(nullptr, wxID_ANY, "Tessra Distributed Rendering", wxDefaultPosition,
                  wxSize(WINDOW_WIDTH, WINDOW_HEIGHT), wxCAPTION, wxFrameNameStr),
          mCancelled(cancelled) {
        wxIcon icon;
        icon.CopyFromBitmap(_wxConvertMemoryToBitmap(TESSRA_LOGO_ICON, TESSRA_LOGO_ICON_SIZE, wxBITMAP_TYPE_ANY));
        SetIcon(icon);
        auto* const sizer = new wxBoxSizer(wxVERTICAL);
        sizer->AddSpacer(GAP);
        auto* const text = new CustomStaticText(
            this, wxID_ANY, String("Collecting any extra data from slaves. Press cancel to discard the rest."), 0,
            wxDefaultSize);
        text->SetForegroundColour(wxColour(0, 0, 0, 255));
        sizer->Add(text, 0, wxALL | wxALIGN_CENTER, GAP);
        sizer->AddSpacer(GAP);
        sizer->Add(new wxButton(this, wxID_ANY, "Cancel"), 0, wxALIGN_CENTER, GAP);
        sizer->AddSpacer(GAP);
        // Resizes the frame to fit its contents, so the width and height given to the constructor
        // do not last.
        SetSizerAndFit(sizer);
        // Button events travel up from child to parent, so binding on the frame catches the click;
        // with a single button no id is needed.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { mCancelled->store(true); });
        // Show events also arrive when the window appears, hence the test: only hiding counts as
        // cancelling.
        Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
            if (!event.IsShown()) {
                mCancelled->store(true);
            }
            event.Skip();
        });
    }

private:
    std::atomic<bool>* mCancelled;
};

} // namespace

bool CancelWindow::show(SharedPtr<CancelWindowState> const& state) {
    // A console application has no display, a host without a running event loop would never make
    // the window, and the UI thread itself must not wait for its own loop.
    auto* const app = dynamic_cast<wxApp*>(wxAppConsole::GetInstance());
    if (!app || !(app->IsMainLoopRunning() || wxEventLoopBase::GetActive()) || wxIsMainThread()) {
        return false;
    }
    // The lambda copies the shared pointer, which keeps the state alive until the UI thread gets
    // to the call.
    app->CallAfter([state] {
        auto* const frame = new CancelFrame(&state->cancelled);
        state->window = frame;
        frame->Show(true);
    });
    return true;
}

void CancelWindow::close(SharedPtr<CancelWindowState> const& state) {
    if (auto* const app = dynamic_cast<wxApp*>(wxAppConsole::GetInstance())) {
        app->CallAfter([state] {
            // The pointer is read inside the queued call, after a show queued earlier has filled
            // it in; once cleared, a repeated close does nothing.
            if (auto* const frame = static_cast<CancelFrame*>(state->window)) {
                state->window = nullptr;
                frame->Destroy();
            }
        });
    }
}

} // namespace Tessra
