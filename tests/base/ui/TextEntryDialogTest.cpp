/*
 * Checks a modal text entry dialog from within its own event loop. The tests that need an answer
 * hand their input to showAndAct, which queues it, blocks in the modal loop and returns the code
 * the dialog ended with; only then are that code and the remaining text compared. Text, Return and
 * clicks go through the driver, while Escape is queued straight at the dialog.
 */
#include "base/ui/TextEntryDialog.h"
#include "base/ui/CustomButton.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/UiTesting.h"

#include <functional>
#include <gtest/gtest.h>
#include <wx/textctrl.h>

using namespace Tessra;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// Shows `dialog` modally and, once it is on the screen, runs `act` from inside its modal loop.
int showAndAct(TextEntryDialog& dialog, std::function<void()> const& act) {
    // Queued before ShowModal because that call blocks until the dialog ends, so nothing after it
    // could feed the dialog. `act` is copied into the queued call; the dialog is held by reference
    // and outlives it on the caller's stack.
    dialog.CallAfter([&dialog, act] {
        ASSERT_TRUE(Testing::yieldUntil([&] { return dialog.IsShownOnScreen(); }));
        Testing::yieldFor(30);
        act();
    });
    return dialog.ShowModal();
}

CustomButton* buttonOf(wxWindow& dialog, int const id) {
    // Null both when no window has the id and when the window found is of another class.
    return dynamic_cast<CustomButton*>(dialog.FindWindow(id));
}

wxTextCtrl* fieldOf(wxWindow& dialog) {
    for (wxWindow* const child : dialog.GetChildren()) {
        if (auto* const field = dynamic_cast<wxTextCtrl*>(child)) {
            return field;
        }
    }
    return nullptr;
}

void postKey(wxWindow& dialog, int const keyCode) {
    // The event is on the heap because QueueEvent takes ownership of it and deletes it after
    // delivery.
    wxKeyEvent* const key = new wxKeyEvent(wxEVT_CHAR_HOOK);
    key->m_keyCode = keyCode;
    key->SetEventObject(&dialog);
    dialog.GetEventHandler()->QueueEvent(key);
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_WINDOWS(); }
    Testing::UiDriver driver;
};

} // namespace

TEST_F(DialogTest, TheStyleChoosesTheButtons) {
    struct Case {
        long style;
        bool ok;
        bool cancel;
    };
    for (Case const& c : {Case{wxOK | wxCANCEL, true, true}, Case{wxOK, true, false}, Case{wxCANCEL, false, true},
                          Case{0, false, false}}) {
        SCOPED_TRACE(c.style);
        TextEntryDialog dialog(nullptr, SKIN, "Message", "Caption", "value", c.style, wxDefaultPosition);
        EXPECT_EQ(buttonOf(dialog, wxID_OK) != nullptr, c.ok);
        EXPECT_EQ(buttonOf(dialog, wxID_CANCEL) != nullptr, c.cancel);
        if (c.ok) {
            EXPECT_EQ(buttonOf(dialog, wxID_OK)->getLabelText(), "OK");
        }
        EXPECT_EQ(dialog.GetTitle(), "Caption");
        EXPECT_EQ(dialog.getInputValue(), "value");
        EXPECT_EQ(dialog.GetBackgroundColour(), toWxColour(SKIN.background));
        ASSERT_NE(fieldOf(dialog), nullptr);
        EXPECT_GE(fieldOf(dialog)->GetSize().x, 250);
    }
}

TEST_F(DialogTest, ReturnEndsWithOkEvenWithoutAnOkButton) {
    TextEntryDialog dialog(nullptr, SKIN, "Name?", "Caption", "", wxCANCEL, wxDefaultPosition);
    int const answer = showAndAct(dialog, [&] {
        fieldOf(dialog)->SetFocus();
        driver.moveTo(*fieldOf(dialog), wxPoint(5, 5));
        driver.type("abc");
        // Typed characters arrive through the event loop, so Return has to wait until all three
        // are in the field; sent earlier, it could end the dialog with only part of the text.
        ASSERT_TRUE(Testing::yieldUntil([&] { return dialog.getInputValue() == "abc"; }));
        Testing::saveArtifact(Testing::captureWindow(dialog), "typed");
        driver.key(WXK_RETURN);
    });
    EXPECT_EQ(answer, wxID_OK);
    EXPECT_EQ(dialog.getInputValue(), "abc");
}

TEST_F(DialogTest, EscapeEndsWithCancel) {
    TextEntryDialog dialog(nullptr, SKIN, "Name?", "Caption", "kept", wxOK | wxCANCEL, wxDefaultPosition);
    EXPECT_EQ(showAndAct(dialog, [&] { postKey(dialog, WXK_ESCAPE); }), wxID_CANCEL);
    // The caller decides to ignore the text after a cancel.
    EXPECT_EQ(dialog.getInputValue(), "kept");
}

TEST_F(DialogTest, TheButtonsEndTheDialogAndOtherCommandsDoNot) {
    for (int const id : {wxID_OK, wxID_CANCEL}) {
        TextEntryDialog dialog(nullptr, SKIN, "Name?", "Caption", "", wxOK | wxCANCEL, wxDefaultPosition);
        int const answer = showAndAct(dialog, [&] {
            // A foreign command first: the dialog stays.
            wxCommandEvent other(wxEVT_BUTTON, wxID_APPLY);
            // ProcessEvent runs the handlers before it returns, so the check on the next line
            // already sees their effect.
            dialog.GetEventHandler()->ProcessEvent(other);
            EXPECT_TRUE(dialog.IsModal());
            driver.click(*buttonOf(dialog, id), wxPoint(10, 10));
        });
        EXPECT_EQ(answer, id);
    }
}
