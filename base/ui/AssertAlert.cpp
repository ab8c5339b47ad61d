#include "base/ui/AssertAlert.h"

#include "base/ui/WxUiUtils.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>

namespace Tessra {

namespace {

constexpr int MARGIN = 10;
constexpr int TEXT_WIDTH = 520;
constexpr int TEXT_HEIGHT = 140;
// How long a thread other than the user-interface thread waits for that thread to take its alert
// into the event loop. A user-interface thread that is busy or waits for the asserting thread
// takes nothing; the alert then goes to standard error instead of hanging both threads.
constexpr auto UI_THREAD_WAIT = std::chrono::seconds(5);

AssertAnswer runAlert(String const& header, String const& text) {
    AssertAlertDialog dialog(header, text);
    return dialog.answerOf(dialog.ShowModal());
}

// The alert of another thread, handed to the user-interface thread. `taken` is decided once under
// the lock: either the user-interface thread takes the alert, or the asserting thread gives up.
struct PendingAlert {
    String header;
    String text;
    std::mutex lock;
    bool taken = false;
    bool abandoned = false;
    std::promise<AssertAnswer> answer;
};

bool showAlert(String const& header, String const& text, AssertAnswer& answer) {
    // Step 1: on the user-interface thread the alert runs its own modal loop.
    if (wxThread::IsMain()) {
        answer = runAlert(header, text);
        return true;
    }
    // Step 2: any other thread hands the alert to the user-interface thread's event loop.
    wxAppConsole* const app = wxAppConsole::GetInstance();
    if (!app) {
        return false;
    }
    auto const pending = std::make_shared<PendingAlert>();
    pending->header = header;
    pending->text = text;
    std::future<AssertAnswer> reply = pending->answer.get_future();
    app->CallAfter([pending] {
        {
            std::lock_guard<std::mutex> const guard(pending->lock);
            if (pending->abandoned) {
                return;
            }
            pending->taken = true;
        }
        pending->answer.set_value(runAlert(pending->header, pending->text));
    });
    // Step 3: wait for the user-interface thread to take it, then as long as the user takes.
    if (reply.wait_for(UI_THREAD_WAIT) != std::future_status::ready) {
        std::lock_guard<std::mutex> const guard(pending->lock);
        if (!pending->taken) {
            pending->abandoned = true;
            return false;
        }
    }
    answer = reply.get();
    return true;
}

} // namespace

AssertAlertDialog::AssertAlertDialog(String const& header, String const& text)
    : wxDialog(nullptr, wxID_ANY, "Tessra", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP) {
    auto* const column = new wxBoxSizer(wxVERTICAL);
    auto* const headerText = new wxStaticText(this, wxID_ANY, toWxString(header));
    headerText->Wrap(TEXT_WIDTH);
    column->Add(headerText, 0, wxALL, MARGIN);

    textField = new wxTextCtrl(this, wxID_ANY, toWxString(text), wxDefaultPosition, wxSize(TEXT_WIDTH, TEXT_HEIGHT),
                               wxTE_MULTILINE | wxTE_READONLY);
    column->Add(textField, 1, wxEXPAND | wxLEFT | wxRIGHT, MARGIN);

    wxString const choices[] = {"Continue", "Ignore this", "Ignore all"};
    choice = new wxRadioBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 3, choices, 1,
                            wxRA_SPECIFY_ROWS);
    choice->SetSelection(CHOICE_CONTINUE);
    column->Add(choice, 0, wxALL, MARGIN);

    auto* const buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* const kill = new wxButton(this, ID_KILL, "Kill app");
    auto* const crash = new wxButton(this, ID_CRASH, "Crash app (get dump)");
    auto* const dismiss = new wxButton(this, wxID_OK, "Dismiss");
    buttons->Add(kill, 0, wxRIGHT, MARGIN);
    buttons->Add(crash, 0, wxRIGHT, MARGIN);
    buttons->AddStretchSpacer();
    buttons->Add(dismiss);
    column->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, MARGIN);
    dismiss->SetDefault();
    SetEscapeId(wxID_CANCEL);
    for (int const id : {int(wxID_OK), ID_CRASH, ID_KILL}) {
        Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { EndModal(id); }, id);
    }
    SetSizerAndFit(column);
    CentreOnScreen();
}

AssertAnswer AssertAlertDialog::answerOf(int const returnCode) const {
    switch (returnCode) {
    case ID_CRASH:
        return AssertAnswer::CRASH;
    case ID_KILL:
        return AssertAnswer::KILL;
    case wxID_OK:
        switch (choice->GetSelection()) {
        case CHOICE_IGNORE_THIS:
            return AssertAnswer::IGNORE_THIS;
        case CHOICE_CONTINUE:
            return AssertAnswer::CONTINUE;
        default:
            return AssertAnswer::IGNORE_ALL;
        }
    default:
        return AssertAnswer::CONTINUE;
    }
}

void installAssertAlert() {
    wxAppConsole* const app = wxAppConsole::GetInstance();
    if (app && app->IsGUI()) {
        setAssertAlert(showAlert);
    }
}

void removeAssertAlert() {
    setAssertAlert(nullptr);
}

} // namespace Tessra
