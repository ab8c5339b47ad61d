/*
 * Follows a tooltip through its life on a real button: waiting for the pointer to rest, showing,
 * moving, hiding and dying with its owner. The fixture places the button in a frame and parks the
 * pointer away from it; each test then moves the pointer or sends events, and lets the event loop
 * run so that the timers can fire. Waits for something to happen use yieldUntil, while fixed
 * yields show that nothing happened.
 */
#include "base/ui/Tooltip.h"
#include "base/ui/CustomButton.h"
#include "base/ui/CustomComboBox.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>
#include <wx/utils.h>

using namespace Tessra;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

class TooltipTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WINDOWS();
        // The frame is the parent and deletes the button, so the fixture keeps a plain pointer.
        // The callback counts the clicks that reach the button.
        button = new CustomButton(frame.get(), SKIN, wxID_ANY, "Owner", wxNullBitmap, wxNullBitmap,
                                  makeWrapperFunctionPtr([this] { ++callbacks; }), CustomButton::PUSH,
                                  TovelBorderState::ENABLED);
        button->SetSize(20, 20, 200, 60);
        button->setTooltip("A tip");
        frame.showAndSettle();
        // The button covers x 20 to 219 and y 20 to 79 of the frame, so this point is outside it
        // and no wait is running when a test begins.
        driver.moveTo(*frame.get(), wxPoint(400, 300));
        Testing::yieldFor(20);
    }

    Tooltip& tooltip() const { return *button->getTooltip(); }
    bool shown() const { return tooltip().IsShown(); }

    Testing::TestFrame frame;
    Testing::UiDriver driver;
    CustomButton* button = nullptr;
    int callbacks = 0;
};

} // namespace

TEST_F(TooltipTest, RestingShowsItBesideThePointer) {
    ASSERT_NE(button->getTooltip(), nullptr);
    EXPECT_EQ(tooltip().getText(), "A tip");
    driver.moveTo(*button, wxPoint(50, 20));
    // The watch starts after the move, when part of the delay may already have passed; hence the
    // 20 ms of slack below.
    wxStopWatch const rest;
    ASSERT_TRUE(Testing::yieldUntil([this] { return shown(); }));
    EXPECT_GE(rest.Time(), Tooltip::DEFAULT_DELAY_MS - 20);
    EXPECT_EQ(tooltip().GetScreenPosition(), wxGetMousePosition() + wxPoint(10, 5));
    // Big enough for its text.
    EXPECT_GT(tooltip().GetClientSize().x, tooltip().GetTextExtent("A tip").x);

    // Shown, it stays put while the pointer moves, and jumps to the pointer after the next rest.
    wxPoint const first = tooltip().GetScreenPosition();
    driver.moveTo(*button, wxPoint(90, 30));
    Testing::yieldFor(100);
    EXPECT_EQ(tooltip().GetScreenPosition(), first);
    ASSERT_TRUE(Testing::yieldUntil([&] { return tooltip().GetScreenPosition() != first; }));
    // The expected place comes from the point moved to, not from the mouse position: (90, 30) plus
    // the offset (10, 5) is (100, 35) in the button's coordinates.
    EXPECT_EQ(tooltip().GetScreenPosition(), button->ClientToScreen(wxPoint(90, 30)) + wxPoint(10, 5));

    // Leaving the owner hides it.
    driver.moveTo(*frame.get(), wxPoint(400, 300));
    ASSERT_TRUE(Testing::yieldUntil([this] { return !shown(); }));
}

TEST_F(TooltipTest, MotionPostponesIt) {
    driver.moveTo(*button, wxPoint(10, 20));
    // Moving a pixel every 100 ms keeps restarting the 600 ms wait.
    for (int i = 1; i <= 10; ++i) {
        driver.moveTo(*button, wxPoint(10 + i, 20));
        Testing::yieldFor(100);
        // Ten steps take about a second in all, longer than the delay, so a wait that motion did
        // not restart would have shown the tip by now.
        ASSERT_FALSE(shown()) << i;
    }
    ASSERT_TRUE(Testing::yieldUntil([this] { return shown(); }));
}

TEST_F(TooltipTest, ALeftClickHidesItAndTheOwnerStillGetsTheClick) {
    driver.moveTo(*button, wxPoint(50, 20));
    ASSERT_TRUE(Testing::yieldUntil([this] { return shown(); }));
    driver.press();
    driver.release();
    // Once the callback has run, the tip must already be hidden, which is why the next check does
    // not wait.
    ASSERT_TRUE(Testing::yieldUntil([this] { return callbacks == 1; }));
    EXPECT_FALSE(shown());
}

TEST_F(TooltipTest, SetTextAndDelayApply) {
    button->setTooltip("A much longer tip than before");
    EXPECT_EQ(tooltip().getText(), "A much longer tip than before");
    tooltip().setDelay(50);
    driver.moveTo(*button, wxPoint(50, 20));
    wxStopWatch const rest;
    ASSERT_TRUE(Testing::yieldUntil([this] { return shown(); }));
    EXPECT_LT(rest.Time(), Tooltip::DEFAULT_DELAY_MS);
    // Measured against only the start of the new text, which is still longer than the old one, so
    // a window left at its former size would fail.
    EXPECT_GT(tooltip().GetClientSize().x, tooltip().GetTextExtent("A much longer tip").x);
}

TEST_F(TooltipTest, ATimerThatFiresAfterThePointerLeftShowsNothing) {
    tooltip().setDelay(100);
    // The owner hears of the pointer but the pointer is elsewhere when the wait ends.
    wxMouseEvent enter(wxEVT_ENTER_WINDOW);
    // The event is made by hand while the real pointer stays where SetUp left it, so the wait
    // starts without the pointer over the button. The 300 ms that follow are three times the
    // delay.
    enter.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(enter);
    Testing::yieldFor(300);
    EXPECT_FALSE(shown());
}

TEST_F(TooltipTest, ItDiesWithItsOwnerAndNoHandlerOutlivesIt) {
    tooltip().setDelay(30);
    driver.moveTo(*button, wxPoint(50, 20));
    // Destroyed while its 30 ms wait may still be pending. Clearing the pointer keeps the fixture
    // from reaching the deleted button.
    button->Destroy();
    button = nullptr;
    // The pending wait and the owner's events reach nothing that is gone.
    Testing::yieldFor(100);
    auto* const text = new CustomStaticText(frame.get(), wxID_ANY, "text", 0, wxDefaultSize);
    text->setTooltip("static tip");
    ASSERT_NE(text->getTooltip(), nullptr);
    text->getTooltip()->setDelay(20);
    text->SetSize(20, 100, 100, 20);
    driver.moveTo(*text, wxPoint(10, 5));
    ASSERT_TRUE(Testing::yieldUntil([&] { return text->getTooltip()->IsShown(); }));
    text->Destroy();
    // Gives events and timers left over from the deleted text a chance to run before the test
    // ends.
    Testing::yieldFor(50);
}
