#pragma once

#include "base/ui/EnviroConfig.h"

#include <wx/dialog.h>

class wxTextCtrl;

namespace Tessra {

// The skinned modal dialog that asks for one line of text: a message, a text field with an initial
// value and, by the style's wxOK and wxCANCEL bits, "OK" and "Cancel" buttons. Return ends it with
// wxID_OK (also without an "OK" button), Escape with wxID_CANCEL. The caller shows it with
// ShowModal and reads the text with getInputValue. User-interface thread only.
class TextEntryDialog : public wxDialog {
public:
    TextEntryDialog(wxWindow* parent, EnviroConfig const& config, wxString const& message, wxString const& caption,
                    wxString const& value, long style, wxPoint const& pos);
    ~TextEntryDialog() override;

    wxString getInputValue() const;

private:
    void onCommand(wxCommandEvent& event);
    void onCharHook(wxKeyEvent& event);

    wxTextCtrl* text;
};

} // namespace Tessra
