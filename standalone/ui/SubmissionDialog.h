#pragma once

#include "base/string/String.h"
#include "base/ui/EnviroConfig.h"

#include <wx/bitmap.h>
#include <wx/dialog.h>

class wxStaticBitmap;
class wxTextCtrl;

namespace Tessra {

class CustomButton;

// The modal dialog that asks for the nickname shown on the leaderboard and an optional e-mail
// address for the newsletter before a result is submitted. It ends with wxID_OK from "Submit" or
// Return, only while the e-mail is empty or has the form "*@*.*", and with wxID_CANCEL from
// "Cancel", Escape or the close box. While the e-mail does not fit, an error icon stands beside it
// and "Submit" is disabled. User-interface thread only.
class SubmissionDialog : public wxDialog {
public:
    SubmissionDialog(wxWindow* parent, EnviroConfig const& skin);
    ~SubmissionDialog() override;

    // Empty, or holding an at sign with a full stop somewhere after it.
    bool isEmailValid() const;

    String getNickname() const;
    String getEmail() const;

    wxTextCtrl* getNameText() const { return nameText; }
    wxTextCtrl* getEmailText() const { return emailText; }
    wxStaticBitmap* getEmailMarker() const { return emailMarker; }
    CustomButton* getSubmitButton() const { return submitButton; }
    CustomButton* getCancelButton() const { return cancelButton; }

private:
    void onButton(wxCommandEvent& event);
    void onCharHook(wxKeyEvent& event);
    void onEmailText(wxCommandEvent& event);

    EnviroConfig skin;
    wxTextCtrl* emailText = nullptr;
    wxTextCtrl* nameText = nullptr;
    wxStaticBitmap* emailMarker = nullptr;
    wxStaticBitmap* nameMarker = nullptr;
    CustomButton* submitButton = nullptr;
    CustomButton* cancelButton = nullptr;
    wxBitmap errorBitmap;
    wxBitmap blankBitmap;
};

} // namespace Tessra
