#pragma once

#include <wx/textctrl.h>

namespace Tessra {

// A text control for text that grows at its end, such as a log: AppendText keeps the view at the
// end while the user is not working in the text, and keeps the user's caret or selection where it
// was while the user is. User-interface thread only.
class CustomTextCtrl : public wxTextCtrl {
public:
    // The rich-text styles (wxTE_RICH, wxTE_RICH2) are dropped; every other style bit is kept.
    CustomTextCtrl(wxWindow* parent, int id, wxString const& value, wxPoint const& pos, wxSize const& size, long style);
    ~CustomTextCtrl() override;

    // Appends `text`. Without a selection, and with the control unfocused or its caret at the old
    // end, the caret moves to the new end and the view follows it; otherwise the caret or selection
    // stays. The control repaints once, after the change.
    void AppendText(wxString const& text) override;

    // Sends wxEVT_SCROLL_BOTTOM through the control's own handler and shows the last position.
    void scrollToBottom();
    // The number of character positions.
    int getTextLength() const;
    // The character index under a point in client coordinates (0 when there is none); when `line`
    // is not null, the line under the point goes there.
    int getCharIndexAtPosition(wxPoint const& point, int* line) const;
    int getFirstCharIndexForLine(int line) const;
    // The line that holds a character index, 0 when there is none.
    int getLineAtCharIndex(int index) const;

private:
    void onMouseCaptureLost(wxMouseCaptureLostEvent& event);
};

} // namespace Tessra
