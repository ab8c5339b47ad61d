/*
 * Checks a multi-line text control that follows its end as text is appended, and its lookups
 * between lines, characters and points. Whether an append scrolls depends on focus and caret, so
 * the fixture adds a second text control to hold the focus and counts the scroll events that `log`
 * sends.
 */
#include "base/ui/CustomTextCtrl.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>

using namespace Tessra;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

class LogControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WINDOWS();
        // Asks for a rich style on purpose, so that a case can show that it is dropped while the
        // multi-line style stays.
        log = new CustomTextCtrl(frame.get(), wxID_ANY, "line 1\nline 2\n", wxPoint(10, 10), wxSize(300, 80),
                                 wxTE_MULTILINE | wxTE_RICH2);
        other = new wxTextCtrl(frame.get(), wxID_ANY, "", wxPoint(10, 200), wxSize(100, 30));
        log->Bind(wxEVT_SCROLL_BOTTOM, [this](wxScrollEvent& event) {
            EXPECT_EQ(event.GetEventObject(), log);
            ++scrolls;
        });
        frame.showAndSettle();
    }

    // Waits until the focus has really arrived, because the outcome of an append depends on it.
    void focus(wxWindow& window) {
        window.SetFocus();
        ASSERT_TRUE(Testing::yieldUntil([&] { return window.HasFocus(); }));
    }

    Testing::TestFrame frame;
    CustomTextCtrl* log = nullptr;
    wxTextCtrl* other = nullptr;
    int scrolls = 0;
};

} // namespace

TEST_F(LogControlTest, RichStylesAreDropped) {
    EXPECT_EQ(log->GetWindowStyleFlag() & (wxTE_RICH | wxTE_RICH2), 0);
    EXPECT_NE(log->GetWindowStyleFlag() & wxTE_MULTILINE, 0);
}

TEST_F(LogControlTest, AnUnfocusedControlFollowsTheEnd) {
    focus(*other);
    // Puts the caret away from the end, so that finding it there afterwards is the append's doing.
    log->SetInsertionPoint(2);
    log->AppendText("line 3\n");
    EXPECT_EQ(log->GetInsertionPoint(), log->GetLastPosition());
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(log->GetValue(), "line 1\nline 2\nline 3\n");
}

TEST_F(LogControlTest, AFocusedControlFollowsOnlyFromTheEnd) {
    focus(*log);
    log->SetInsertionPointEnd();
    log->AppendText("a\n");
    EXPECT_EQ(log->GetInsertionPoint(), log->GetLastPosition());
    EXPECT_EQ(scrolls, 1);

    // The caret elsewhere stays.
    log->SetInsertionPoint(3);
    log->AppendText("b\n");
    EXPECT_EQ(log->GetInsertionPoint(), 3);
    EXPECT_EQ(scrolls, 1);
    long from = 0;
    long to = 0;
    // So does a selection.
    log->SetSelection(2, 5);
    log->AppendText("c\n");
    log->GetSelection(&from, &to);
    EXPECT_EQ(from, 2);
    EXPECT_EQ(to, 5);
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(log->getTextLength(), int(log->GetLastPosition()));
}

TEST_F(LogControlTest, LooksUpLinesCharactersAndPoints) {
    log->ChangeValue("abc\ndefg\nhi");
    EXPECT_EQ(log->getTextLength(), 11);
    EXPECT_EQ(log->getFirstCharIndexForLine(1), 4);
    EXPECT_EQ(log->getFirstCharIndexForLine(2), 9);
    EXPECT_EQ(log->getLineAtCharIndex(5), 1);
    EXPECT_EQ(log->getLineAtCharIndex(10), 2);
    EXPECT_EQ(log->getLineAtCharIndex(1000), 0);

    EXPECT_EQ(log->getCharIndexAtPosition(wxPoint(1, 1), nullptr), 0);
    // A point's line is the line of its character; the lookup without a line gives the same index.
    for (int y = 0; y < log->GetClientSize().y; y += 3) {
        int line = -1;
        int const index = log->getCharIndexAtPosition(wxPoint(20, y), &line);
        EXPECT_EQ(log->getCharIndexAtPosition(wxPoint(20, y), nullptr), index) << y;
        EXPECT_EQ(line, log->getLineAtCharIndex(index)) << y;
    }
}
