/*
 * Checks a button that opens a column of entries beneath it when the press is held. `make` builds
 * it from a list of labels: the first belongs to the button itself and the rest become entries.
 * Callbacks log their label in `ran`, while button events that reach the frame log their id in
 * `events`. A plain click fills both logs and a chosen entry only `ran`, which is how the cases
 * tell them apart. The mouse is played through the driver, so a case yields until the expected
 * state comes before it checks.
 */
#include "base/ui/CustomDropdownButton.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Tessra;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

constexpr int X = 30;
constexpr int Y = 20;

class DropdownTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_WINDOWS(); }

    // A drop-down button of `labels` at (X, Y); every callback logs its label.
    CustomDropdownButton* make(std::vector<char const*> const& labels,
                               CustomDropdownButton::DropdownButtonBehavior const behaviour) {
        Array<int> ids(int(labels.size()));
        Array<wxString> texts(int(labels.size()));
        Array<SharedPtr<Function<void()>>> callbacks(int(labels.size()));
        for (int i = 0; i < ids.size(); ++i) {
            // The button gets id 100 and entry i gets 101 + i, since entries are counted without
            // the first label.
            ids[i] = 100 + i;
            texts[i] = labels[std::size_t(i)];
            // Each callback captures its own copy of the label, because it runs long after this
            // loop has ended.
            std::string const label = labels[std::size_t(i)];
            callbacks[i] = makeWrapperFunctionPtr([this, label] { ran.push_back(label); });
        }
        button =
            new CustomDropdownButton(frame.get(), SKIN, ids, texts, wxNullBitmap, wxNullBitmap, callbacks, behaviour);
        button->Move(X, Y);
        frame->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { events.push_back(event.GetId()); });
        frame.showAndSettle();
        return button;
    }

    // Press on the button and hold until the entries show.
    void holdOpen() {
        driver.moveTo(*button, wxPoint(30, 12));
        driver.press();
        ASSERT_TRUE(Testing::yieldUntil([this] { return button->getEntry(0)->IsShown(); }));
    }

    // Needs `holdOpen` first, as the mouse button must still be down. The index counts entries, so
    // 1 means the third label given to `make`. The release waits until the entry is hovered, and
    // the helper returns once the main button is no longer pressed.
    void releaseOnEntry(int const index) {
        CustomButton& entry = *button->getEntry(index);
        driver.moveTo(entry, wxPoint(30, 12));
        ASSERT_TRUE(Testing::yieldUntil([&] { return entry.getState().has(TovelBorderState::HOVERED); }));
        driver.release();
        ASSERT_TRUE(Testing::yieldUntil([this] { return !button->isPressed(); }));
    }

    Testing::TestFrame frame;
    Testing::UiDriver driver;
    CustomDropdownButton* button = nullptr;
    std::vector<std::string> ran;
    std::vector<int> events;
};

} // namespace

TEST_F(DropdownTest, AHoldShowsTheEntriesBelowAndAReleaseOnOneRunsItAlone) {
    make({"Main", "A", "B", "C"}, CustomDropdownButton::PUSH);
    ASSERT_EQ(button->getEntryCount(), 3);
    EXPECT_EQ(button->GetSize(), wxSize(73, 24));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(button->getEntry(i)->IsShown());
    }
    wxStopWatch const held;
    holdOpen();
    // The stopwatch starts before the pointer moves, so it can only overstate the hold; the 10 ms
    // allow for timer inaccuracy.
    EXPECT_GE(held.Time(), CustomDropdownButton::HOLD_MS - 10);
    int const height = button->GetSize().y;
    for (int i = 0; i < 3; ++i) {
        CustomButton const& entry = *button->getEntry(i);
        EXPECT_TRUE(entry.IsShown());
        // With a height of 24 the entries stand at y = 44, 68 and 92, all at the button's x.
        EXPECT_EQ(entry.GetPosition(), wxPoint(X, Y + (i + 1) * height)) << i;
        EXPECT_EQ(entry.GetSize(), wxSize(73, 24));
    }
    Testing::saveArtifact(Testing::captureWindow(*frame.get()), "open");

    releaseOnEntry(1);
    EXPECT_EQ(ran, std::vector<std::string>{"B"});
    EXPECT_TRUE(events.empty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(button->getEntry(i)->IsShown());
    }
}

TEST_F(DropdownTest, AShortClickIsThePlainButton) {
    make({"Main", "A"}, CustomDropdownButton::PUSH);
    driver.click(*button, wxPoint(30, 12));
    ASSERT_TRUE(Testing::yieldUntil([this] { return !ran.empty(); }));
    EXPECT_EQ(ran, std::vector<std::string>{"Main"});
    EXPECT_EQ(events, std::vector<int>{100});
    // Outlasts the hold time, to show that a press already released does not open the entries
    // afterwards.
    Testing::yieldFor(CustomDropdownButton::HOLD_MS + 50);
    EXPECT_FALSE(button->getEntry(0)->IsShown());
}

TEST_F(DropdownTest, SwapOnSelectExchangesLabelAndCallbackWithTheChosenEntry) {
    make({"Main", "A", "B"}, CustomDropdownButton::SWAP_ON_SELECT);
    holdOpen();
    releaseOnEntry(1);
    EXPECT_EQ(ran, std::vector<std::string>{"B"});
    // The label and the callback move together: "B" is now on the button and "Main" on entry 1,
    // and the plain click below runs "B".
    EXPECT_EQ(button->getLabelText(), "B");
    EXPECT_EQ(button->getEntry(1)->getLabelText(), "Main");
    // Window ids stay.
    EXPECT_EQ(button->GetId(), 100);
    EXPECT_EQ(button->getEntry(1)->GetId(), 102);

    // Emptied so that the wait below ends on the new click and not on the earlier choice.
    ran.clear();
    driver.click(*button, wxPoint(30, 12));
    ASSERT_TRUE(Testing::yieldUntil([this] { return !ran.empty(); }));
    EXPECT_EQ(ran, std::vector<std::string>{"B"});
}

TEST_F(DropdownTest, ASingleLabelHasNoEntries) {
    make({"Only"}, CustomDropdownButton::TOGGLE);
    EXPECT_EQ(button->getEntryCount(), 0);
    driver.moveTo(*button, wxPoint(30, 12));
    driver.press();
    // The press outlasts the hold time, yet without entries it still ends as a plain click: the
    // callback runs, the event is sent and the toggle flips.
    Testing::yieldFor(CustomDropdownButton::HOLD_MS + 50);
    driver.release();
    ASSERT_TRUE(Testing::yieldUntil([this] { return !ran.empty(); }));
    EXPECT_EQ(ran, std::vector<std::string>{"Only"});
    EXPECT_EQ(events, std::vector<int>{100});
    EXPECT_TRUE(button->isToggled());
}

TEST_F(DropdownTest, AQuickReleaseOnAHiddenEntrysSpotStillChoosesIt) {
    make({"Main", "A", "B"}, CustomDropdownButton::PUSH);
    driver.moveTo(*button, wxPoint(30, 12));
    driver.press();
    // Measured from the button's top, y is 60. Rows of 24 put the first entry at 24 to 47 and the
    // second at 48 to 71, so this is the spot of "B". Nothing waits for the entries to show before
    // the release.
    driver.moveTo(*button, wxPoint(30, 12 + 2 * 24));
    driver.release();
    ASSERT_TRUE(Testing::yieldUntil([this] { return !button->isPressed(); }));
    EXPECT_EQ(ran, std::vector<std::string>{"B"});
    EXPECT_TRUE(events.empty());
}

TEST_F(DropdownTest, TheMarkerShowsTheStateAndTheEntriesGoWithTheButton) {
    make({"Main", "A"}, CustomDropdownButton::PUSH);
    Testing::PixelGrid const enabled(Testing::captureWindow(*button));
    // The marker's inside, a pixel up and left of its right-angle corner.
    EXPECT_EQ(enabled.at(73 - 4, 24 - 4), SKIN.accent);
    button->Enable(false);
    wxBitmap const disabledShot = Testing::captureWindow(*button);
    Testing::saveArtifact(disabledShot, "disabled");
    EXPECT_EQ(Testing::PixelGrid(disabledShot).at(73 - 4, 24 - 4), (RgbBytes{135, 135, 135}));

    // A weak reference turns null when its window is destroyed, so it can be tested after the
    // button is gone, where a plain pointer would dangle.
    wxWeakRef<CustomButton> const entry(button->getEntry(0));
    button->Destroy();
    EXPECT_FALSE(entry);
}
