// Before the text button's header, which hides the platform's wxStaticText from later includes.
#include <wx/stattext.h>

#include "standalone/ui/BenchmarkResultDialog.h"

#include "base/ui/CustomButton.h"
#include "base/ui/CustomTextButton.h"
#include "base/ui/GUIUtils.h"
#include "standalone/ui/BenchmarkResultMessage.h"
#include "standalone/ui/SubmissionDialog.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

// After the message dialog header, which declares its base class.
#include <wx/generic/msgdlgg.h>

namespace Tessra {
namespace {

// Registered before the tests start, as googletest requires, and owned by it from then on.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

constexpr char const* KEY = "00112233445566778899aabbccddeeff00112233";
constexpr char const* FORUM = "https://example.org/link/2012";
// Every variable a test here sets must be in this list, because the fixture clears exactly these
// before and after each test. One left out would leak into the tests that follow.
constexpr char const* SETTINGS[] = {"TESSRA_RESULTS_URL",          "TESSRA_RESULTS_KEY", "TESSRA_RESULTS_CAINFO",
                                    "TESSRA_RESULTS_FOLLOWUP_URL", "TESSRA_FORUM_URL",   "TESSRA_HELPDESK_URL",
                                    "TESSRA_HELPDESK_LABEL"};

std::vector<std::string> gLaunched;
// Stands in for the real command runner, so no browser is started. The words are joined with
// single spaces, which turns a program and its argument into one line to compare. Returning true
// reports the launch as done.
bool recordCommand(Array<String> const& command) {
    std::string line;
    for (int k = 0; k < command.size(); ++k) {
        line += (k ? " " : "") + std::string(String::toNative(command[k]).cStr());
    }
    gLaunched.push_back(line);
    return true;
}

std::string utf8(String const& s) {
    return String::toNative(s).cStr();
}

// A report whose "<scene>" starts at 100 and whose "</scene>" ends at 499.
std::string const HEAD = "<tessra_report>" + std::string(100 - 15, ' ');
// The two tags take 7 and 8 characters, so 385 letters between them make 400. With the 100
// characters of HEAD, the scene ends at index 499.
std::string const SCENE = "<scene>" + std::string(400 - 15, 's') + "</scene>";
// The 12 passes given here reappear in the message text that the first test looks for.
std::string const TAIL = "<stats><stat name=\"passes\">12</stat></stats>"
                         "<times><time name=\"render\">3723000</time></times></tessra_report>";

// Gives each test its own resources folder with a report in it, an environment without any of the
// settings, and a command runner that records. A test that needs a setting must set it before it
// builds the dialog.
class BenchmarkResultDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WINDOWS();
        // No services.conf of this machine is read: the resources folder is the test's own.
        setenv("TESSRA_RESOURCES_DIR", folder.path().c_str(), 1);
        for (char const* const name : SETTINGS) {
            unsetenv(name);
        }
        // The runner is global to the process, so the earlier one is kept here and put back in
        // TearDown.
        previousRunner = Utils::setCommandRunner(&recordCommand);
        gLaunched.clear();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a dialog reads it.
        std::ofstream(folder.path() / "stats.xml") << HEAD + SCENE + TAIL;
    }
    void TearDown() override {
        Utils::setCommandRunner(previousRunner);
        for (char const* const name : SETTINGS) {
            unsetenv(name);
        }
    }

    FilePath report() const { return folder.filePath("stats.xml"); }
    static bool enabled(CustomButton const& button) { return button.getState().has(TovelBorderState::ENABLED); }

    Testing::TemporaryFolder folder{"tessraBenchmarkResultDialogTest"};
    Utils::CommandRunner previousRunner = nullptr;
};

// Failures come back as marker texts, so a failed comparison shows whether the clipboard could not
// be opened or held no text. It is closed again before returning because yieldUntil calls this
// repeatedly, and each call has to open it anew.
std::string clipboardText() {
    if (!wxTheClipboard->Open()) {
        return "<clipboard not open>";
    }
    wxTextDataObject data;
    bool const got = wxTheClipboard->GetData(data);
    wxTheClipboard->Close();
    return got ? data.GetText().utf8_string() : "<no text>";
}

TEST_F(BenchmarkResultDialogTest, ShowsTheReportWithoutItsSceneAndCopiesWhatItShows) {
    BenchmarkResultDialog dialog(nullptr, SKIN, report(), 3.4);
    // Guards the lengths worked out for the sample texts: 100 for the head and 400 for the scene.
    ASSERT_EQ(std::string(HEAD + SCENE).size(), 500u);
    EXPECT_EQ(utf8(dialog.getStatsText()), HEAD + TAIL);
    std::string const shown = dialog.getMessageText()->GetLabel().utf8_string();
    EXPECT_EQ(shown, utf8(makeBenchmarkResultMessage(dialog.getStatsText(), 3.4)));
    EXPECT_NE(shown.find("Knot Scene 12 passes"), std::string::npos) << shown;
    EXPECT_EQ(dialog.GetTitle(), "Tessra 1.3 Benchmark Result");
    EXPECT_EQ(dialog.getCopyButton()->getLabelText(), "Copy to clipboard");
    EXPECT_EQ(dialog.getSubmitButton()->getLabelText(), "Submit results");

    dialog.Show();
    // The window has to be on the screen before it can be captured or clicked.
    ASSERT_TRUE(Testing::yieldUntil([&] { return dialog.IsShownOnScreen(); }));
    Testing::saveArtifact(Testing::captureWindow(dialog), "shown");
    // The button must work more than once, so the second press has to leave the same text on the
    // clipboard.
    for (int press = 0; press < 2; ++press) {
        Testing::UiDriver().click(*dialog.getCopyButton(), wxPoint(10, 10));
        EXPECT_TRUE(Testing::yieldUntil([&] { return clipboardText() == shown; })) << clipboardText();
    }
}

TEST_F(BenchmarkResultDialogTest, AReportWithoutASceneIsKeptWhole) {
    // Replaces the report that SetUp wrote, before the dialog is built. With no scene element
    // there is nothing to cut, so the text must come back unchanged.
    std::ofstream(folder.path() / "stats.xml", std::ios::trunc) << HEAD + TAIL;
    BenchmarkResultDialog const dialog(nullptr, SKIN, report(), 0.0);
    EXPECT_EQ(utf8(dialog.getStatsText()), HEAD + TAIL);
}

TEST_F(BenchmarkResultDialogTest, OpensAt330By225AndCannotBeMadeSmaller) {
    BenchmarkResultDialog dialog(nullptr, SKIN, report(), 0.0);
    dialog.Show();
    ASSERT_TRUE(Testing::yieldUntil([&] { return dialog.IsShownOnScreen(); }));
    EXPECT_EQ(dialog.GetSize(), wxSize(330, 225));
    // Asks for less than the minimum in both directions. The short wait below lets the window
    // system answer before the size is read.
    dialog.SetSize(wxSize(200, 100));
    Testing::yieldFor(50);
    EXPECT_GE(dialog.GetSize().x, 330);
    EXPECT_GE(dialog.GetSize().y, 225);
}

TEST_F(BenchmarkResultDialogTest, WithoutConfigurationSubmittingIsOffAndThereIsNoForumLink) {
    BenchmarkResultDialog dialog(nullptr, SKIN, report(), 0.0);
    EXPECT_FALSE(enabled(*dialog.getSubmitButton()));
    ASSERT_NE(dialog.getSubmitButton()->getTooltip(), nullptr);
    EXPECT_EQ(dialog.getSubmitButton()->getTooltip()->getText(), BenchmarkResultDialog::NOT_CONFIGURED_TIP);
    EXPECT_EQ(dialog.getForumLink(), nullptr);
    // A press that still arrives does nothing.
    wxCommandEvent pressed(wxEVT_BUTTON, BenchmarkResultDialog::SUBMIT_ID);
    // The event goes straight to the dialog's handler, past the disabled button, so the handler
    // itself must notice that no service is configured.
    dialog.GetEventHandler()->ProcessEvent(pressed);
    EXPECT_TRUE(gLaunched.empty());
}

TEST_F(BenchmarkResultDialogTest, TheForumLinkOpensTheConfiguredPage) {
    // Set before the dialog is built: without this address the dialog has no forum link at all, as
    // the previous test shows.
    setenv("TESSRA_FORUM_URL", FORUM, 1);
    BenchmarkResultDialog dialog(nullptr, SKIN, report(), 0.0);
    ASSERT_NE(dialog.getForumLink(), nullptr);
    EXPECT_EQ(dialog.getForumLink()->GetLabel(), "Tessra 1.3 Benchmark - Forum Thread");
    dialog.Show();
    ASSERT_TRUE(Testing::yieldUntil([&] { return dialog.IsShownOnScreen(); }));
    Testing::UiDriver().click(*dialog.getForumLink(), wxPoint(5, 5));
    // The click is delivered through the event loop, so the recorded command may arrive a little
    // later.
    EXPECT_TRUE(Testing::yieldUntil([] { return !gLaunched.empty(); }));
    EXPECT_EQ(gLaunched, std::vector<std::string>{std::string("xdg-open ") + FORUM});
}

TEST_F(BenchmarkResultDialogTest, EscapeClosesIt) {
    BenchmarkResultDialog dialog(nullptr, SKIN, report(), 0.0);
    // The action is arranged first because ShowModal does not return until the dialog is closed.
    Testing::actOnModal<BenchmarkResultDialog>([](BenchmarkResultDialog& shown) {
        auto* const key = new wxKeyEvent(wxEVT_CHAR_HOOK);
        key->m_keyCode = WXK_ESCAPE;
        // QueueEvent takes ownership of the event, which is why it is created with new and not
        // deleted here.
        shown.GetEventHandler()->QueueEvent(key);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
}

TEST_F(BenchmarkResultDialogTest, SubmitsTheReportWithoutItsSceneToTheConfiguredService) {
    Testing::HttpsTestServer const server("tessraBenchmarkResultDialogServer");
    ASSERT_TRUE(server.started()) << server.startError();
    // The address, key and certificate file all point to the local test server. They are set
    // before the dialog is built, and the submit button must then be enabled.
    setenv("TESSRA_RESULTS_URL", ("https://" + server.host() + "/customer-zone/automatic").c_str(), 1);
    setenv("TESSRA_RESULTS_KEY", KEY, 1);
    setenv("TESSRA_RESULTS_CAINFO", server.caFile().c_str(), 1);

    BenchmarkResultDialog dialog(nullptr, SKIN, report(), 0.0);
    EXPECT_TRUE(enabled(*dialog.getSubmitButton()));
    std::string title;
    // Three modal windows follow one another, and each call that opens one blocks. Every action
    // therefore arranges the next before it lets the current window go on: the result dialog's
    // action waits for the submission dialog, whose action enters the name and waits for the
    // message box. The box's action stores the title and arranges the closing of the result
    // dialog.
    Testing::actOnModal<BenchmarkResultDialog>([&title](BenchmarkResultDialog& shown) {
        Testing::actOnModal<SubmissionDialog>([&title](SubmissionDialog& asking) {
            asking.getNameText()->SetValue("tester");
            Testing::actOnModal<wxGenericMessageDialog>([&title](wxGenericMessageDialog& box) {
                title = box.GetTitle().utf8_string();
                box.EndModal(wxID_OK);
                // The submission is over: the result dialog is closed from its own loop.
                Testing::actOnModal<BenchmarkResultDialog>([](BenchmarkResultDialog& again) { again.Close(); });
            });
            asking.EndModal(wxID_OK);
        });
        wxCommandEvent pressed(wxEVT_BUTTON, BenchmarkResultDialog::SUBMIT_ID);
        // Returns only after the submission dialog and the message box have been dealt with, since
        // both run inside this event.
        shown.GetEventHandler()->ProcessEvent(pressed);
    });
    dialog.ShowModal();
    // The title is still empty if the message box never appeared, so this also shows that the
    // chain ran to its end.
    EXPECT_EQ(title, "Success");
    ASSERT_EQ(server.requestCount(), 1);
    std::vector<std::pair<std::string, std::string>> const form = Testing::decodeForm(server.request(1).body);
    ASSERT_EQ(form.size(), 6u);
    // The first field carries the report as the dialog shows it, with the scene cut out, and the
    // third carries the name typed above.
    EXPECT_EQ(form[0].second, HEAD + TAIL);
    EXPECT_EQ(form[2].second, "tester");
    // Once the results have been sent the button is off, so the same dialog does not offer to
    // submit them again.
    EXPECT_FALSE(enabled(*dialog.getSubmitButton()));
}

} // namespace
} // namespace Tessra
