/*
 * Runs submitResult from the dialog to the posted form against a local HTTPS server, then checks
 * the message box, the button and the launched command. The fixture keeps one server for the whole
 * suite, while each test gets its own frame and button. Dialog handlers have to be registered
 * before submitResult is called, because they act while it is still running. A replaced command
 * runner records the follow-up page instead of opening it. The final test needs none of this and
 * checks two text helpers alone.
 */
#include "standalone/ui/ResultSubmission.h"

#include "base/common/Md5.h"
#include "base/ui/CustomButton.h"
#include "base/ui/GUIUtils.h"
#include "standalone/ui/SubmissionDialog.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

// After the message dialog header, which declares its base class.
#include <wx/generic/msgdlgg.h>

namespace Tessra {
namespace {

// GoogleTest takes ownership of the environment, so nothing here deletes it.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// Used twice: configured() hands it to the code under test, and the expected signature is computed
// with it.
constexpr char const* KEY = "00112233445566778899aabbccddeeff00112233";
constexpr char const* FOLLOW_UP = "https://example.org/link/2014";

using Fields = std::vector<std::pair<std::string, std::string>>;

// The commands the launcher was asked to run, instead of running them.
std::vector<std::string> gLaunched;
// Joins the arguments with single blanks, so a program and its one argument become "program
// argument". Returning true reports a successful launch to the caller.
bool recordCommand(Array<String> const& command) {
    std::string line;
    for (int k = 0; k < command.size(); ++k) {
        line += (k ? " " : "") + std::string(String::toNative(command[k]).cStr());
    }
    gLaunched.push_back(line);
    return true;
}

// What the last message box said.
struct MessageBox {
    // Both texts stay empty when no box was handled, as after a cancelled dialog.
    std::string text;
    std::string title;
};

std::string utf8(String const& s) {
    return String::toNative(s).cStr();
}

// Because the server outlives each test, its request and connection counts keep growing. Tests
// therefore compare with a count taken beforehand and never with a fixed number.
class ResultSubmissionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<Testing::HttpsTestServer>("tessraResultSubmissionTest"); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        REQUIRE_WINDOWS();
        ASSERT_TRUE(server->started()) << server->startError();
        // A reply set by an earlier test would otherwise still be in force on the shared server.
        server->setReply("ok");
        previousRunner = Utils::setCommandRunner(&recordCommand);
        gLaunched.clear();
        frame = std::make_unique<Testing::TestFrame>();
        // The frame is the parent, and wxWidgets destroys child windows with their parent, hence
        // the plain pointer that is never deleted here.
        button = new CustomButton(frame->get(), SKIN, 1, "Submit results", wxBitmap(), wxBitmap(),
                                  SharedPtr<Function<void()>>(), CustomButton::PUSH,
                                  Flags<TovelBorderState>(TovelBorderState::ENABLED));
    }
    void TearDown() override { Utils::setCommandRunner(previousRunner); }

    // The lookup captures url and ca by copy, so it does not depend on this function's locals
    // after the return. Names it does not know yield no value.
    ServicesConfig configured() const {
        std::string const url = "https://" + server->host() + "/customer-zone/automatic";
        std::string const ca = server->caFile();
        return ServicesConfig(
            [url, ca](String const& name) -> Optional<String> {
                std::string const n = name.asciiStr();
                if (n == "TESSRA_RESULTS_URL")
                    return String(url.c_str());
                if (n == "TESSRA_RESULTS_KEY")
                    return String(KEY);
                if (n == "TESSRA_RESULTS_CAINFO")
                    return String::fromUtf8(ca.c_str());
                if (n == "TESSRA_RESULTS_FOLLOWUP_URL")
                    return String(FOLLOW_UP);
                return NULL_OPTIONAL;
            },
            FilePath(String("/nonexistent/services.conf")));
    }

    // Runs the submission: answers the submission dialog with the nickname and e-mail (or cancels
    // it when `cancel`), and records what the message box afterwards says.
    MessageBox submit(String const& stats, double speed, ServicesConfig const& services, std::string const& nickname,
                      std::string const& email, bool cancel = false) {
        // Filled by reference from the inner handler, so it has to live until submitResult has
        // returned.
        MessageBox shown;
        // The handlers are nested: the one for the message box is registered from inside the
        // submission dialog, before the submit event is sent. A cancelled dialog returns earlier
        // and registers none.
        Testing::actOnModal<SubmissionDialog>([&shown, nickname, email, cancel](SubmissionDialog& dialog) {
            if (cancel) {
                dialog.EndModal(wxID_CANCEL);
                return;
            }
            // The bytes are UTF-8. A plain conversion from char const* would depend on the current
            // locale and could spoil the accented letter.
            dialog.getNameText()->SetValue(wxString::FromUTF8(nickname.c_str()));
            dialog.getEmailText()->SetValue(wxString::FromUTF8(email.c_str()));
            Testing::actOnModal<wxGenericMessageDialog>([&shown](wxGenericMessageDialog& box) {
                shown.text = box.GetMessage().utf8_string();
                shown.title = box.GetTitle().utf8_string();
                box.EndModal(wxID_OK);
            });
            // ProcessEvent handles the event at once instead of queueing it, so both fields and
            // the box handler must be ready by now.
            wxCommandEvent submitPressed(wxEVT_BUTTON, wxID_OK);
            dialog.GetEventHandler()->ProcessEvent(submitPressed);
        });
        submitResult(frame->get(), SKIN, stats, speed, *button, services);
        return shown;
    }

    // Requests are numbered from 1, which makes the count the number of the latest one. At least
    // one request must have arrived.
    Fields lastForm() const { return Testing::decodeForm(server->request(server->requestCount()).body); }
    bool buttonEnabled() const { return button->getState().has(TovelBorderState::ENABLED); }

    // Static because the suite-wide set-up runs before any fixture object exists.
    static std::unique_ptr<Testing::HttpsTestServer> server;
    Utils::CommandRunner previousRunner = nullptr;
    std::unique_ptr<Testing::TestFrame> frame;
    CustomButton* button = nullptr;
};

std::unique_ptr<Testing::HttpsTestServer> ResultSubmissionTest::server;

TEST_F(ResultSubmissionTest, PostsTheSixFieldsSignedAndOpensTheFollowUpPage) {
    wchar_t const report[] = {L'<', L'r', L'>', L'\u00e9', L'\u20ac', L'<', L'/', L'r', L'>', 0};
    // Upper case here, lower case in SetUp: both spellings have to be accepted.
    server->setReply("OK");
    int const before = server->requestCount();
    MessageBox const box = submit(String(report), 2.933333, configured(), "N\xc3\xa9na & co", "a@b.c");

    ASSERT_EQ(server->requestCount(), before + 1);
    Testing::ReceivedRequest const request = server->request(before + 1);
    EXPECT_EQ(request.path, "/customer-zone/automatic");
    // Both characters beyond ASCII arrive as blanks, and the signature covers exactly that text.
    std::string const blanked = "<r>  </r>";
    // Fields is a vector, so the order of the six fields is compared too. The signature is the MD5
    // of the blanked text followed directly by the key. The nickname keeps its accented letter,
    // unlike the stats, and its "&" must be escaped or it would split the form. The speed 2.933333
    // is cut to six significant digits.
    Fields const expected = {
        {"stats", blanked},
        {"signature", MD5(blanked + KEY).hexdigest()},
        {"benchName", "N\xc3\xa9na & co"},
        {"benchEmail", "a@b.c"},
        {"benchCpuSpeedGHz", "2.93333"},
        {"version", "Linux"},
    };
    EXPECT_EQ(lastForm(), expected);

    EXPECT_EQ(box.title, "Success");
    EXPECT_EQ(box.text, "Done!\nThe result has been successfully submitted to our server.");
    // Comparing with a one-element vector also proves that the page was opened only once.
    EXPECT_EQ(gLaunched, std::vector<std::string>{std::string("xdg-open ") + FOLLOW_UP});
    EXPECT_FALSE(buttonEnabled());
}

TEST_F(ResultSubmissionTest, OnlyOkInAnyCaseWithASuccessStatusIsAccepted) {
    struct Case {
        std::string reply;
        int status;
        bool accepted;
        char const* shown;
    };
    // A trailing line break already spoils "ok", and so does a status of 500. A refused reply is
    // shown word for word; only the empty one is replaced by a sentence naming the status.
    Case const cases[] = {
        {"OK", 200, true, nullptr},   {"Ok", 200, true, nullptr},
        {"ok\n", 200, false, "ok\n"}, {"no", 200, false, "no"},
        {"ok", 500, false, "ok"},     {"", 503, false, "The results service answered with HTTP status 503."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.reply + " " + std::to_string(c.status));
        // An accepted submission leaves the button disabled, so the state is reset or the next
        // case would start from the wrong one.
        button->Enable(true);
        gLaunched.clear();
        server->setReply(c.reply, c.status);
        MessageBox const box = submit(String("<r/>"), 0.0, configured(), "", "");
        EXPECT_EQ(box.title, c.accepted ? "Success" : "Error submitting the result.");
        // Accepted cases hold a null pointer in `shown`, which must not be compared with a
        // std::string.
        if (!c.accepted) {
            EXPECT_EQ(box.text, c.shown);
        }
        EXPECT_EQ(buttonEnabled(), !c.accepted);
        EXPECT_EQ(gLaunched.size(), c.accepted ? 1u : 0u);
        // An empty nickname and e-mail arrive empty.
        Fields const form = lastForm();
        // Stops the test here on a wrong size, since the next lines index into the form.
        ASSERT_EQ(form.size(), 6u);
        EXPECT_EQ(form[2], (std::pair<std::string, std::string>("benchName", "")));
        EXPECT_EQ(form[3], (std::pair<std::string, std::string>("benchEmail", "")));
        EXPECT_EQ(form[4], (std::pair<std::string, std::string>("benchCpuSpeedGHz", "0")));
    }
}

TEST_F(ResultSubmissionTest, AnUntrustedServerGetsNothingAndTheErrorIsShown) {
    // Its certificate does not chain to the CA file of the fixture's server, the one the
    // configuration below names.
    Testing::HttpsTestServer const rogue("tessraResultSubmissionRogue", Testing::HttpsTestServer::Trust::UNTRUSTED);
    ASSERT_TRUE(rogue.started()) << rogue.startError();
    std::string const url = "https://" + rogue.host() + "/customer-zone/automatic";
    std::string const ca = server->caFile();
    ServicesConfig const services(
        [url, ca](String const& name) -> Optional<String> {
            std::string const n = name.asciiStr();
            if (n == "TESSRA_RESULTS_URL")
                return String(url.c_str());
            if (n == "TESSRA_RESULTS_KEY")
                return String(KEY);
            if (n == "TESSRA_RESULTS_CAINFO")
                return String::fromUtf8(ca.c_str());
            return NULL_OPTIONAL;
        },
        FilePath(String("/nonexistent/services.conf")));
    MessageBox const box = submit(String("<r/>"), 1.0, services, "n", "");
    EXPECT_EQ(box.title, "Error submitting the result.");
    EXPECT_FALSE(box.text.empty());
    // Requests are counted, not connections: the client may connect, but the certificate check
    // fails before any form is sent.
    EXPECT_EQ(rogue.requestCount(), 0);
    EXPECT_TRUE(buttonEnabled());
}

TEST_F(ResultSubmissionTest, CancelOrNoConfigurationPostsNothing) {
    // Counting connections is stricter than counting requests, as even a connection that sends
    // nothing would show.
    int const connections = server->connectionCount();
    submit(String("<r/>"), 1.0, configured(), "", "", true);
    EXPECT_EQ(server->connectionCount(), connections);
    EXPECT_TRUE(buttonEnabled());

    // Without configuration it returns at once: no dialog opens and nothing connects.
    ServicesConfig const nothing([](String const&) -> Optional<String> { return NULL_OPTIONAL; },
                                 FilePath(String("/nonexistent/services.conf")));
    // Called directly because submit() would register a handler for a dialog that never opens.
    submitResult(frame->get(), SKIN, String("<r/>"), 1.0, *button, nothing);
    EXPECT_EQ(server->connectionCount(), connections);
}

TEST(ResultSubmissionFormTest, SpeedAndStatsTexts) {
    struct Case {
        double speed;
        char const* text;
    };
    // Six significant digits without trailing zeros: 2.933333 gives 2.93333, while 3.4 stays as it
    // is.
    for (Case const c : {Case{0.0, "0"}, Case{3.4, "3.4"}, Case{2.933333, "2.93333"}, Case{12.5, "12.5"}}) {
        EXPECT_EQ(utf8(speedFieldText(c.speed)), c.text);
    }
    // 0x7F is the last ASCII value and is kept. 0x80, 0xFF and 0x1F600 turn into one blank each,
    // which makes three before the "z".
    wchar_t const wide[] = {L'a', 0x7F, 0x80, 0xFF, 0x1F600, L'z', 0};
    EXPECT_EQ(utf8(postedStatsText(String(wide))), "a\x7f   z");
}

} // namespace
} // namespace Tessra
