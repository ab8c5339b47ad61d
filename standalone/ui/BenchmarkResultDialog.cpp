// Before the text button's header: the toolkit's generic static text header hides the platform's
// wxStaticText from every later include.
#include <wx/stattext.h>

#include "standalone/ui/BenchmarkResultDialog.h"

#include "base/io/TextInputStream.h"
#include "base/system/Utils.h"
#include "base/ui/CustomButton.h"
#include "base/ui/CustomTextButton.h"
#include "base/ui/EmbeddedImages.h"
#include "base/ui/WindowImages.h"
#include "base/ui/WxUiUtils.h"
#include "standalone/ui/BenchmarkResultMessage.h"
#include "standalone/ui/PushButton.h"
#include "standalone/ui/ResultSubmission.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/icon.h>
#include <wx/sizer.h>

namespace Tessra {

namespace {

// The scene section is cut off here, once, so the message on screen, the copied text and the
// posted form all start from the same shortened report. This runs in the constructor's initialiser
// list, so a failed read leaves before any control has been created.
String readReport(FilePath const& statsFile) {
    Io::TextInputStream stream(statsFile);
    return withoutSceneSection(stream.readAll());
}

} // namespace

BenchmarkResultDialog::BenchmarkResultDialog(wxWindow* const parent, EnviroConfig const& skin,
                                             FilePath const& statsFile, double const cpuSpeedGHz)
    : wxDialog(parent, wxID_ANY, wxString("Tessra 1.3 Benchmark Result"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE),
      statsText(readReport(statsFile)),
      skin(skin),
      cpuSpeedGHz(cpuSpeedGHz),
      services(ServicesConfig::load()) {
    wxIcon icon;
    icon.CopyFromBitmap(_wxConvertMemoryToBitmap(TESSRA_LOGO_ICON, TESSRA_LOGO_ICON_SIZE, wxBITMAP_TYPE_ANY));
    SetIcon(icon);

    // The fixed sizes follow the font scale and are cut to whole pixels: at 1.5 a button is 180 x
    // 36, the dialog 495 x 337 and the border 7.
    float const scale = Utils::getFontScale();
    wxSize const buttonSize(int(120 * scale), int(24 * scale));
    wxSize const dialogSize(int(330 * scale), int(225 * scale));
    int const border = int(5 * scale);
    int const itemFlags = wxALL | wxALIGN_CENTER_HORIZONTAL;

    // The controls are created with the dialog as parent, so wxWidgets deletes them with it; the
    // member pointers do not own them.
    auto* const sizer = new wxBoxSizer(wxVERTICAL);
    messageText = new wxStaticText(this, wxID_ANY, toWxString(makeBenchmarkResultMessage(statsText, cpuSpeedGHz)),
                                   wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    sizer->Add(messageText, 0, itemFlags, border);
    copyButton = pushButton(this, skin, COPY_ID, "Copy to clipboard", buttonSize);
    sizer->Add(copyButton, 0, itemFlags, border);
    submitButton = pushButton(this, skin, SUBMIT_ID, "Submit results", buttonSize);
    sizer->Add(submitButton, 0, itemFlags, border);
    if (!services.canSubmitResults()) {
        submitButton->Enable(false);
        Optional<String> const& reason = services.getSubmissionOffReason();
        submitButton->setTooltip(reason ? toWxString(*reason) : wxString(NOT_CONFIGURED_TIP));
    }
    if (services.getForumUrl().hasValue()) {
        forumLink = new CustomTextButton(this, wxID_ANY, String("Tessra 1.3 Benchmark - Forum Thread"), String());
        forumLink->setHyperlink(services.getForumUrl().value());
        sizer->Add(forumLink, 0, itemFlags, border);
    }

    // The dialog has a fixed size instead of being fitted to its content. SetSizer alone moves
    // nothing, so Layout places the controls in the size just set.
    SetSize(dialogSize);
    SetMinSize(dialogSize);
    SetSizer(sizer);
    Layout();

    // Command events travel up from the child that sent them, so one binding for any id serves all
    // the buttons and onButton tells them apart.
    Bind(wxEVT_BUTTON, &BenchmarkResultDialog::onButton, this, wxID_ANY);
    Bind(wxEVT_CHAR_HOOK, &BenchmarkResultDialog::onCharHook, this);

    Centre(wxBOTH);
    // Comes after the controls are created, because a pass over the window tree can reach only
    // children that already exist.
    Utils::applySkinRecursive(this, skin);
}

BenchmarkResultDialog::~BenchmarkResultDialog() = default;

// The submission runs to its end inside this handler. A cancelled or refused one leaves the button
// enabled for another try; an accepted one disables it. Ids other than these two are skipped so
// that wxWidgets' own handling still sees them.
void BenchmarkResultDialog::onButton(wxCommandEvent& event) {
    switch (event.GetId()) {
    case SUBMIT_ID:
        submitResult(this, skin, statsText, cpuSpeedGHz, *submitButton, services);
        return;
    case COPY_ID:
        copyToClipboard();
        return;
    default:
        event.Skip();
        return;
    }
}

// The hook gets a key before the focused control does, so every key except Escape has to be
// skipped on or it would be lost.
void BenchmarkResultDialog::onCharHook(wxKeyEvent& event) {
    // The skinned buttons take no focus; Escape closes the dialog as the close box does.
    if (event.GetKeyCode() == WXK_ESCAPE) {
        Close();
        return;
    }
    event.Skip();
}

void BenchmarkResultDialog::copyToClipboard() {
    // Open fails when the clipboard cannot be had; the click then does nothing. After a successful
    // Open, Close must follow or the clipboard stays held.
    if (!wxTheClipboard->Open()) {
        return;
    }
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(toWxString(makeBenchmarkResultMessage(statsText, cpuSpeedGHz))));
    // Handed to the desktop's clipboard keeper, where one runs, so that the text outlives the program.
    wxTheClipboard->Flush();
    wxTheClipboard->Close();
}

} // namespace Tessra
