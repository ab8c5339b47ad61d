#pragma once

#include "base/common/AutoPtr.h"

#include <cstdint>
#include <wx/popupwin.h>
#include <wx/timer.h>

namespace Tessra {

// The system's own tooltip: a small popup shown 10 pixels right of and 5 below the pointer once the
// pointer has rested over the owner window for the delay, hidden again when the pointer leaves the
// owner or the left button is released over it (the owner still gets its events). Whoever creates
// it destroys it; its timer and its handlers on the owner go with it. User-interface thread only.
class Tooltip : public wxPopupWindow {
public:
    static constexpr std::int64_t DEFAULT_DELAY_MS = 600;

    Tooltip(wxWindow* owner, wxString const& text);
    ~Tooltip() override;

    // The new text shows, at its size, from the next paint.
    void setText(wxString const& text);
    // Applies from the next start of the wait.
    void setDelay(std::int64_t milliseconds);

    wxString const& getText() const { return text; }

    // The tooltip of an owner that keeps one in `slot`: made with `text` on the first call, given
    // the new text on later ones.
    static void attach(AutoPtr<Tooltip>& slot, wxWindow* owner, wxString const& text);

private:
    void OnPaint(wxPaintEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnEnter(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);

    // The client size that holds the text with a 3-pixel margin on every side.
    wxSize fittingSize();
    void restartWait();
    void hideNow();

    wxWindow* owner;
    wxString text;
    wxTimer delayTimer;
    std::int64_t delay = DEFAULT_DELAY_MS;
};

} // namespace Tessra
