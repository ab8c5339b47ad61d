#pragma once

#include "base/common/Assert.h"

#include <wx/dialog.h>

class wxButton;
class wxRadioBox;
class wxTextCtrl;

namespace Tessra {

// The alert of a failed assertion: the header, the assertion's text (file, line, condition,
// message) in a read-only field, the choice "Continue", "Ignore this" or "Ignore all", and the
// buttons "Dismiss" (the default), "Crash app (get dump)" and "Kill app". ShowModal returns the
// button's id (wxID_CANCEL when the alert is closed otherwise); answerOf turns it into the answer.
// User-interface thread only.
class AssertAlertDialog : public wxDialog {
public:
    static constexpr int ID_CRASH = wxID_HIGHEST + 1;
    static constexpr int ID_KILL = wxID_HIGHEST + 2;
    // The positions of the choices.
    static constexpr int CHOICE_CONTINUE = 0;
    static constexpr int CHOICE_IGNORE_THIS = 1;
    static constexpr int CHOICE_IGNORE_ALL = 2;

    AssertAlertDialog(String const& header, String const& text);

    // "Dismiss" answers with the selected choice; the other buttons with their own action; an
    // alert closed without a button continues.
    AssertAnswer answerOf(int returnCode) const;

    wxRadioBox* getChoice() const { return choice; }
    wxTextCtrl* getText() const { return textField; }

private:
    wxRadioBox* choice;
    wxTextCtrl* textField;
};

// Installs the window alert of failed assertions when the toolkit has a display, and removes it.
// Called at the end of wxStartup and at the start of wxShutdown.
void installAssertAlert();
void removeAssertAlert();

} // namespace Tessra
