/*
 * Exercises the submission dialog in its real modal loop: the e-mail check, the ways to close it,
 * and its labels. ShowModal blocks, so each test registers its action first and the action then
 * runs inside the loop. Button presses and keys are queued and take effect only when that loop
 * handles them. Results are read from the dialog object after the loop has ended.
 */
#include "standalone/ui/SubmissionDialog.h"

#include "base/ui/CustomButton.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>

#include <wx/statbmp.h>
#include <wx/textctrl.h>

namespace Tessra {
namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// The error icon is 20 pixels wide, the blank marker 24.
constexpr int ERROR_ICON_WIDTH = 20;

// QueueEvent takes ownership, so the event must come from new and must not be deleted here.
void postKey(wxWindow& dialog, int const keyCode) {
    auto* const key = new wxKeyEvent(wxEVT_CHAR_HOOK);
    key->m_keyCode = keyCode;
    key->SetEventObject(&dialog);
    dialog.GetEventHandler()->QueueEvent(key);
}

void postButton(wxWindow& dialog, int const id) {
    dialog.GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_BUTTON, id));
}

// The marker's bitmap is swapped and not hidden, so its width tells the two states apart.
bool showsError(SubmissionDialog const& dialog) {
    return dialog.getEmailMarker()->GetBitmap().GetWidth() == ERROR_ICON_WIDTH;
}

// Shows the dialog modally and runs `act` from inside its loop once it is on the screen.
int showAndAct(SubmissionDialog& dialog, std::function<void(SubmissionDialog&)> const& act) {
    // Has to come before ShowModal, which returns only once the dialog has ended.
    Testing::actOnModal<SubmissionDialog>(act);
    return dialog.ShowModal();
}

class SubmissionDialogTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_WINDOWS(); }
};

TEST_F(SubmissionDialogTest, TheEmailMustBeEmptyOrHaveAnAtSignAndALaterFullStop) {
    SubmissionDialog dialog(nullptr, SKIN);
    int const answer = showAndAct(dialog, [](SubmissionDialog& shown) {
        struct Case {
            char const* email;
            bool valid;
        };
        // In "a.b@c" the full stop stands before the at sign, so it does not count. This case must
        // stay last: the steps below rely on its invalid text still being in the field.
        for (Case const c :
             {Case{"", true}, Case{"a@b.c", true}, Case{"ab", false}, Case{"a@b", false}, Case{"a.b@c", false}}) {
            SCOPED_TRACE(c.email);
            shown.getEmailText()->SetValue(c.email);
            EXPECT_EQ(shown.isEmailValid(), c.valid);
            EXPECT_EQ(showsError(shown), !c.valid);
            EXPECT_EQ(shown.getSubmitButton()->getState().has(TovelBorderState::ENABLED), c.valid);
        }
        // An OK that still arrives, from the button or from Return, leaves the dialog open.
        postButton(shown, wxID_OK);
        postKey(shown, WXK_RETURN);
        // Lets the queued button and key events run. Without it the dialog would still be modal
        // merely because nothing had been handled yet.
        Testing::yieldFor(50);
        EXPECT_TRUE(shown.IsModal());
        Testing::saveArtifact(Testing::captureWindow(shown), "invalid");

        shown.getEmailText()->AppendText(".c");
        EXPECT_FALSE(showsError(shown));
        EXPECT_TRUE(shown.getSubmitButton()->getState().has(TovelBorderState::ENABLED));
        shown.getNameText()->SetValue(wxString::FromUTF8("N\xc3\xa9na"));
        // Handled after this action returns. If the address were still refused, ShowModal would
        // not end.
        postButton(shown, wxID_OK);
    });
    EXPECT_EQ(answer, wxID_OK);
    EXPECT_EQ(std::string(String::toNative(dialog.getEmail()).cStr()), "a.b@c.c");
    EXPECT_EQ(std::string(String::toNative(dialog.getNickname()).cStr()), "N\xc3\xa9na");
}

TEST_F(SubmissionDialogTest, CancelEscapeAndTheCloseBoxCancelReturnSubmits) {
    struct Case {
        char const* name;
        std::function<void(SubmissionDialog&)> act;
        int answer;
    };
    Case const cases[] = {
        {"cancel button", [](SubmissionDialog& d) { postButton(d, wxID_CANCEL); }, wxID_CANCEL},
        {"escape", [](SubmissionDialog& d) { postKey(d, WXK_ESCAPE); }, wxID_CANCEL},
        {"close box", [](SubmissionDialog& d) { d.Close(); }, wxID_CANCEL},
        {"return", [](SubmissionDialog& d) { postKey(d, WXK_RETURN); }, wxID_OK},
        {"click on submit",
         [](SubmissionDialog& d) { Testing::UiDriver().click(*d.getSubmitButton(), wxPoint(10, 10)); }, wxID_OK},
    };
    // Every case ends its dialog, so each gets a new one. The click goes through the mouse, unlike
    // the queued button events.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SubmissionDialog dialog(nullptr, SKIN);
        EXPECT_EQ(showAndAct(dialog, c.act), c.answer);
    }
}

TEST_F(SubmissionDialogTest, LayoutAndLabels) {
    SubmissionDialog dialog(nullptr, SKIN);
    EXPECT_EQ(dialog.GetTitle(), "Submit your results");
    EXPECT_EQ(dialog.getSubmitButton()->getLabelText(), "Submit");
    EXPECT_EQ(dialog.getCancelButton()->getLabelText(), "Cancel");
    // These ids are also the answers ShowModal gives in the tests above.
    EXPECT_EQ(dialog.getSubmitButton()->GetId(), wxID_OK);
    EXPECT_EQ(dialog.getCancelButton()->GetId(), wxID_CANCEL);
    EXPECT_GE(dialog.getNameText()->GetSize().x, 250);
    // An untouched dialog has an empty e-mail, which counts as valid.
    EXPECT_FALSE(showsError(dialog));
    EXPECT_EQ(dialog.GetBackgroundColour(), toWxColour(SKIN.background));
}

} // namespace
} // namespace Tessra
