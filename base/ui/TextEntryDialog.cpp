/*
 * Lays out a prompt of message, text field and optional buttons in one column, scaled with the
 * font, and turns clicks and keys into the result of ShowModal. The constructor does all the
 * building; afterwards control passes through onCommand for buttons and onCharHook for keys, and
 * both end the modal loop. The typed text stays in the control until getInputValue reads it.
 */
#include "base/ui/TextEntryDialog.h"

#include "base/system/Utils.h"
#include "base/ui/CustomButton.h"
#include "base/ui/WxUiUtils.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace Tessra {

namespace {

constexpr int TEXT_MIN_WIDTH = 250;
constexpr int CONTROL_MIN_HEIGHT = 24;
constexpr int BUTTON_MIN_WIDTH = 80;
constexpr int BORDER = 5;

} // namespace

TextEntryDialog::TextEntryDialog(wxWindow* const parent, EnviroConfig const& config, wxString const& message,
                                 wxString const& caption, wxString const& value, long const style, wxPoint const& pos)
    : wxDialog(parent, wxID_ANY, caption, pos, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, wxDialogNameStr) {
    float const scale = Utils::getFontScale();
    // Truncates to whole pixels: at a scale of 1.5 the width 250 becomes 375 and the border 5
    // becomes 7.
    auto const scaled = [scale](int const pixels) { return int(float(pixels) * scale); };
    int const border = scaled(BORDER);

    text = new wxTextCtrl(this, wxID_ANY, value, wxDefaultPosition, wxDefaultSize, 0);
    text->SetMinSize(wxSize(scaled(TEXT_MIN_WIDTH), scaled(CONTROL_MIN_HEIGHT)));
    auto* const label = new wxStaticText(this, wxID_ANY, message, wxDefaultPosition, wxDefaultSize, 0);

    auto* const column = new wxBoxSizer(wxVERTICAL);
    auto* const buttons = new wxBoxSizer(wxHORIZONTAL);
    column->Add(label, 0, wxALL, border);
    column->Add(text, 0, wxEXPAND | wxALL, border);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxTOP | wxBOTTOM, border);

    struct ButtonKind {
        long styleBit;
        int id;
        char const* label;
    };
    // The style bits select buttons only and do not reach wxDialog. With neither bit set the row
    // stays empty and the keyboard alone ends the dialog.
    for (ButtonKind const& kind : {ButtonKind{wxOK, wxID_OK, "OK"}, ButtonKind{wxCANCEL, wxID_CANCEL, "Cancel"}}) {
        if (!(style & kind.styleBit)) {
            continue;
        }
        auto* const button =
            new CustomButton(this, config, kind.id, wxString(kind.label), wxNullBitmap, wxNullBitmap,
                             SharedPtr<Function<void()>>(), CustomButton::PUSH, TovelBorderState::ENABLED);
        button->SetMinSize(wxSize(scaled(BUTTON_MIN_WIDTH), scaled(CONTROL_MIN_HEIGHT)));
        buttons->Add(button, 0, wxALL, border);
    }

    // Fitting needs every child in the sizer, and centring below needs the fitted size.
    SetSizerAndFit(column);
    Bind(wxEVT_BUTTON, &TextEntryDialog::onCommand, this);
    Bind(wxEVT_CHAR_HOOK, &TextEntryDialog::onCharHook, this);
    Centre(wxBOTH);
    Utils::applySkinRecursive(this, config);
}

TextEntryDialog::~TextEntryDialog() = default;

// Reads the live control, so call it before the dialog is destroyed. Text typed before a cancel is
// returned too; check ShowModal's result first.
wxString TextEntryDialog::getInputValue() const {
    return text->GetValue();
}

void TextEntryDialog::onCommand(wxCommandEvent& event) {
    int const id = event.GetId();
    // EndModal is valid only while ShowModal runs; otherwise the event goes on to other handlers.
    if ((id == wxID_OK || id == wxID_CANCEL) && IsModal()) {
        EndModal(id);
        return;
    }
    event.Skip();
}

void TextEntryDialog::onCharHook(wxKeyEvent& event) {
    int const key = event.GetKeyCode();
    if (key == WXK_ESCAPE) {
        // The skinned buttons take no focus, so the toolkit finds no cancel button of its own.
        if (IsModal()) {
            EndModal(wxID_CANCEL);
        }
        return;
    }
    if (key == WXK_RETURN && IsModal()) {
        EndModal(wxID_OK);
    }
    // This hook sees keys before the focused control does: without Skip, typing would never reach
    // the text field.
    event.Skip();
}

} // namespace Tessra
