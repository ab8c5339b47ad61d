#include "base/ui/AssertAlert.h"

#include "tests/support/ModalDialogs.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <wx/radiobox.h>
#include <wx/textctrl.h>
#include <wx/thread.h>

namespace Tessra {
namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

constexpr int ALERT_TIMEOUT_MS = 30000;

void failAt(char const* file, int line) {
    assertImpl(file, line, "x > 0", String("message"));
}

// What the alert showed and where it ran.
struct Seen {
    std::string text;
    bool onUserInterfaceThread = false;
};

// Answers the next alert as a user would: selects `choice`, then presses the button `id`
// (wxID_CANCEL stands for closing the alert without a button).
void answerNextAlert(int const choice, int const id, Seen* seen = nullptr) {
    Testing::actOnModal<AssertAlertDialog>(
        [=](AssertAlertDialog& alert) {
            if (seen) {
                seen->text = alert.getText()->GetValue().utf8_string();
                seen->onUserInterfaceThread = wxThread::IsMain();
            }
            alert.getChoice()->SetSelection(choice);
            alert.GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_BUTTON, id));
        },
        ALERT_TIMEOUT_MS);
}

// Counts the alerts raised while it lives; each is dismissed unseen with "Continue".
class CountedAlerts : public Testing::AnsweredDialogs<AssertAlertDialog> {
public:
    CountedAlerts() : AnsweredDialogs(wxID_OK, [](AssertAlertDialog&) { return Note(); }) {}
    int count() const { return int(seen.size()); }
};

int alertsOf(char const* file, int line) {
    CountedAlerts alerts;
    failAt(file, line);
    return alerts.count();
}

class AssertAlertTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_WINDOWS(); }
};

// "Dismiss" with "Continue" alerts again at the next failure, an alert closed without a button
// too, whatever is selected; "Ignore this" silences that site only.
TEST_F(AssertAlertTest, DismissAnswersWithTheSelectedChoice) {
    Seen seen;
    answerNextAlert(AssertAlertDialog::CHOICE_CONTINUE, wxID_OK, &seen);
    failAt("alert/Continue.cpp", 10);
    EXPECT_EQ(seen.text, "File: alert/Continue.cpp\nLine: 10\nCondition: x > 0\nmessage");
    EXPECT_EQ(alertsOf("alert/Continue.cpp", 10), 1);

    answerNextAlert(AssertAlertDialog::CHOICE_IGNORE_THIS, wxID_CANCEL);
    failAt("alert/Closed.cpp", 20);
    EXPECT_EQ(alertsOf("alert/Closed.cpp", 20), 1);

    answerNextAlert(AssertAlertDialog::CHOICE_IGNORE_THIS, wxID_OK);
    failAt("alert/Ignored.cpp", 30);
    EXPECT_EQ(alertsOf("alert/Ignored.cpp", 30), 0);
    EXPECT_EQ(alertsOf("alert/Other.cpp", 30), 1) << "the same line of another file still alerts";
}

// A worker's assertion shows the alert on the user-interface thread and waits for its answer.
TEST_F(AssertAlertTest, AnotherThreadsAlertShowsOnTheUserInterfaceThread) {
    Seen seen;
    answerNextAlert(AssertAlertDialog::CHOICE_IGNORE_THIS, wxID_OK, &seen);
    std::atomic<bool> returned{false};
    std::thread worker([&returned] {
        failAt("alert/Worker.cpp", 40);
        returned = true;
    });
    EXPECT_TRUE(Testing::yieldUntil([&returned] { return returned.load(); }, ALERT_TIMEOUT_MS));
    worker.join();
    EXPECT_TRUE(seen.onUserInterfaceThread);
    EXPECT_EQ(seen.text, "File: alert/Worker.cpp\nLine: 40\nCondition: x > 0\nmessage");
    EXPECT_EQ(alertsOf("alert/Worker.cpp", 40), 0) << "the worker's answer holds for the site";
}

// The two buttons that end the process, each in a process of its own.
TEST_F(AssertAlertTest, CrashAbortsAndKillExitsWithStatus1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            answerNextAlert(AssertAlertDialog::CHOICE_CONTINUE, AssertAlertDialog::ID_KILL);
            failAt("alert/Kill.cpp", 50);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            answerNextAlert(AssertAlertDialog::CHOICE_CONTINUE, AssertAlertDialog::ID_CRASH);
            failAt("alert/Crash.cpp", 60);
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

// Last in this program: after "Ignore all" no assertion alerts again, in this process.
TEST_F(AssertAlertTest, IgnoreAllSilencesEveryLaterAssertion) {
    answerNextAlert(AssertAlertDialog::CHOICE_IGNORE_ALL, wxID_OK);
    failAt("alert/All.cpp", 70);
    EXPECT_EQ(alertsOf("alert/Any.cpp", 80), 0);
    EXPECT_EQ(alertsOf("alert/All.cpp", 70), 0);
}

} // namespace
} // namespace Tessra
