/*
 * Asks for a leaderboard name and an optional e-mail address before a result is posted. The
 * constructor builds the whole window, and each change of the e-mail text then updates the marker
 * beside it and the Submit button. Clicks and keys both end the modal loop with wxID_OK or
 * wxID_CANCEL, and the same validity check guards each way to wxID_OK. The caller shows the dialog
 * modally and reads the two texts while the object still exists.
 */
#include "standalone/ui/SubmissionDialog.h"

#include "base/system/Utils.h"
#include "base/ui/CustomButton.h"
#include "base/ui/EmbeddedImages.h"
#include "base/ui/WindowImages.h"
#include "base/ui/WxUiUtils.h"
#include "standalone/ui/PushButton.h"

#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace Tessra {

namespace {

constexpr int BLANK_MARKER_SIZE = 24;
constexpr double NOTE_FONT_FACTOR = 0.9;

// An image of the marker's size with every pixel transparent: the marker's place when it shows
// nothing.
wxBitmap transparentBitmap(int const size) {
    wxImage image(size, size);
    image.InitAlpha();
    unsigned char* const alpha = image.GetAlpha();
    // wxImage keeps alpha apart from the colours, one byte per pixel, so size * size bytes cover
    // it: 576 for a marker of 24. With alpha at 0 the colours do not show.
    std::fill(alpha, alpha + size * size, static_cast<unsigned char>(0));
    // A depth of 32 bits leaves room for the alpha channel.
    return wxBitmap(image, 32);
}

wxStaticText* boldLabel(wxWindow* const parent, char const* const text) {
    auto* const label =
        new wxStaticText(parent, wxID_ANY, wxString::FromUTF8(text), wxDefaultPosition, wxDefaultSize, 0);
    // GetFont returns a copy, so the changed font has to be set back on the label.
    wxFont font = label->GetFont();
    font.SetWeight(wxFONTWEIGHT_BOLD);
    label->SetFont(font);
    return label;
}

} // namespace

SubmissionDialog::SubmissionDialog(wxWindow* const parent, EnviroConfig const& skin)
    : wxDialog(parent, wxID_ANY, wxString("Submit your results"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE),
      skin(skin) {
    // Both bitmaps are made before the markers, which start with the blank one. An empty e-mail is
    // valid, so the initial state needs no call of onEmailText.
    errorBitmap = _wxConvertMemoryToBitmap(EICON_ERROR, EICON_ERROR_SIZE, wxBITMAP_TYPE_ANY);
    blankBitmap = transparentBitmap(BLANK_MARKER_SIZE);

    float const scale = Utils::getFontScale();
    wxSize const fieldSize(int(250 * scale), int(24 * scale));
    wxSize const buttonSize(int(80 * scale), int(24 * scale));
    int const border = int(5 * scale);

    auto* const sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(boldLabel(this, "Please, tell us the (nick)name we should display in the leaderboard:"), 0, wxALL,
               border);

    auto* const nameRow = new wxBoxSizer(wxHORIZONTAL);
    nameText = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, fieldSize, 0);
    // This marker takes the same room as the one in the e-mail row, so the two text fields get
    // equal widths.
    nameMarker = new wxStaticBitmap(this, wxID_ANY, blankBitmap);
    nameRow->Add(nameText, 1, wxEXPAND | wxRIGHT, border);
    nameRow->Add(nameMarker, 0, wxEXPAND | wxLEFT | wxRIGHT, border);
    sizer->Add(nameRow, 0, wxEXPAND | wxALL, border);
    sizer->AddSpacer(border);

    sizer->Add(boldLabel(this, "Optionally, enter your email to subscribe to our newsletter and get regular updates\n"
                               "on Tessra Renderer development, upgrades, and special discounts."),
               0, wxALL, border);
    auto* const emailRow = new wxBoxSizer(wxHORIZONTAL);
    emailText = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, fieldSize, 0);
    emailMarker = new wxStaticBitmap(this, wxID_ANY, blankBitmap);
    emailRow->Add(emailText, 1, wxEXPAND | wxRIGHT, border);
    emailRow->Add(emailMarker, 0, wxEXPAND | wxLEFT | wxRIGHT, border);
    sizer->Add(emailRow, 0, wxEXPAND | wxALL, border);

    auto* const note = new wxStaticText(
        this, wxID_ANY,
        wxString("We hate spam. We won't share your email with anybody.\nYou can unsubscribe at any time."));
    wxFont noteFont = note->GetFont();
    // The size is cut to a whole point: 11 becomes 9.9 and then 9.
    noteFont.SetPointSize(int(noteFont.GetPointSize() * NOTE_FONT_FACTOR));
    note->SetFont(noteFont);
    sizer->Add(note, 0, wxLEFT | wxRIGHT | wxBOTTOM, border);

    auto* const buttonRow = new wxBoxSizer(wxHORIZONTAL);
    // These ids are what onButton switches on and what ShowModal returns, so submitResult's
    // comparison with wxID_OK depends on them.
    submitButton = pushButton(this, skin, wxID_OK, "Submit", buttonSize);
    cancelButton = pushButton(this, skin, wxID_CANCEL, "Cancel", buttonSize);
    buttonRow->Add(submitButton, 0, wxALL, border);
    buttonRow->Add(cancelButton, 0, wxALL, border);
    sizer->Add(buttonRow, 0, wxALIGN_RIGHT | wxTOP | wxBOTTOM, border);

    // Fits the window to its content, so the fonts and minimum sizes must be set before this line.
    SetSizerAndFit(sizer);

    Bind(wxEVT_BUTTON, &SubmissionDialog::onButton, this, wxID_ANY);
    Bind(wxEVT_CHAR_HOOK, &SubmissionDialog::onCharHook, this);
    // Bound to the e-mail field alone, so typing a name does not run the check. The handler uses
    // the marker and the Submit button, which both exist by now.
    emailText->Bind(wxEVT_TEXT, &SubmissionDialog::onEmailText, this, wxID_ANY);

    Centre(wxBOTH);
    Utils::applySkinRecursive(this, skin);

    // Tab order is a ring. These moves leave e-mail, Submit, Cancel, name, so Tab from the name
    // still goes to the e-mail. The name field is now behind the others, which is why it is given
    // the focus explicitly.
    emailText->MoveAfterInTabOrder(nameText);
    submitButton->MoveAfterInTabOrder(emailText);
    cancelButton->MoveAfterInTabOrder(submitButton);
    nameText->MoveAfterInTabOrder(cancelButton);
    nameText->SetFocus();
}

SubmissionDialog::~SubmissionDialog() = default;

bool SubmissionDialog::isEmailValid() const {
    wxString const email = emailText->GetValue();
    return email.empty() || email.Matches(wxString("*@*.*"));
}

String SubmissionDialog::getNickname() const {
    return fromWxString(nameText->GetValue());
}

String SubmissionDialog::getEmail() const {
    return fromWxString(emailText->GetValue());
}

// Runs on every change of the text, so the error mark shows while an address is still half typed
// and goes as soon as the pattern fits.
void SubmissionDialog::onEmailText(wxCommandEvent&) {
    bool const valid = isEmailValid();
    emailMarker->SetBitmap(valid ? blankBitmap : errorBitmap);
    submitButton->Enable(valid);
    Refresh();
}

void SubmissionDialog::onButton(wxCommandEvent& event) {
    switch (event.GetId()) {
    case wxID_CANCEL:
        EndModal(wxID_CANCEL);
        return;
    case wxID_OK:
        // The custom button's window stays enabled: a click event may still arrive.
        if (isEmailValid()) {
            EndModal(wxID_OK);
        }
        return;
    default:
        event.Skip();
        return;
    }
}

void SubmissionDialog::onCharHook(wxKeyEvent& event) {
    // The skinned buttons take no focus, so the keys that press them are handled here.
    int const key = event.GetKeyCode();
    // EndModal is valid only while the dialog is shown with ShowModal, so the dialog must not be
    // opened with Show.
    if (key == WXK_ESCAPE) {
        EndModal(wxID_CANCEL);
        return;
    }
    // Enter submits from either text field. With an invalid e-mail it is swallowed and the dialog
    // stays open; Enter with a modifier such as Ctrl is passed on like any other key.
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && event.GetModifiers() == wxMOD_NONE) {
        if (isEmailValid()) {
            EndModal(wxID_OK);
        }
        return;
    }
    event.Skip();
}

} // namespace Tessra
