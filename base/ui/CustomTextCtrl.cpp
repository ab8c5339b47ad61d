#include "base/ui/CustomTextCtrl.h"

#include <wx/wupdlock.h>

namespace Tessra {

CustomTextCtrl::CustomTextCtrl(wxWindow* const parent, int const id, wxString const& value, wxPoint const& pos,
                               wxSize const& size, long const style)
    : wxTextCtrl(parent, id, value, pos, size, style & ~long(wxTE_RICH | wxTE_RICH2), wxDefaultValidator,
                 wxTextCtrlNameStr) {
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CustomTextCtrl::onMouseCaptureLost, this);
}

CustomTextCtrl::~CustomTextCtrl() {
    if (HasCapture()) {
        ReleaseMouse();
    }
}

void CustomTextCtrl::onMouseCaptureLost(wxMouseCaptureLostEvent&) {
    if (HasCapture()) {
        ReleaseMouse();
    }
}

void CustomTextCtrl::AppendText(wxString const& text) {
    // The caret and selection are read before the freeze and set after it: the toolkit swaps a
    // frozen text view's text out, which hides the selection and drops it when the text comes back.
    long const oldEnd = GetLastPosition();
    long from = 0;
    long to = 0;
    GetSelection(&from, &to);
    {
        // No repaint while the text grows.
        wxWindowUpdateLocker const frozen(this);
        wxTextCtrl::AppendText(text);
    }
    if (from == to && (!HasFocus() || to == oldEnd)) {
        long const newEnd = GetLastPosition();
        SetSelection(newEnd, newEnd);
        scrollToBottom();
    } else {
        SetSelection(from, to);
    }
    Update();
}

void CustomTextCtrl::scrollToBottom() {
    wxScrollEvent event(wxEVT_SCROLL_BOTTOM, GetId(), 0, 0);
    event.SetEventObject(this);
    GetEventHandler()->ProcessEvent(event);
    // The scroll event alone does not move a native text view.
    ShowPosition(GetLastPosition());
}

int CustomTextCtrl::getTextLength() const {
    return int(GetLastPosition());
}

int CustomTextCtrl::getCharIndexAtPosition(wxPoint const& point, int* const line) const {
    long index = 0;
    if (HitTest(point, &index) == wxTE_HT_UNKNOWN) {
        index = 0;
    }
    if (line) {
        long column = 0;
        long row = 0;
        HitTest(point, &column, &row);
        *line = int(row);
    }
    return int(index);
}

int CustomTextCtrl::getFirstCharIndexForLine(int const line) const {
    return int(XYToPosition(0, line));
}

int CustomTextCtrl::getLineAtCharIndex(int const index) const {
    long column = 0;
    long row = 0;
    if (!PositionToXY(index, &column, &row)) {
        return 0;
    }
    return int(row);
}

} // namespace Tessra
