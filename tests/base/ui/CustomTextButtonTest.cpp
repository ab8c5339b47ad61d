/*
 * Checks a piece of text that behaves like a link: its colour in each state, its click callback
 * and the address it opens. SetUp puts `recordLaunch` in place of the library's command runner, so
 * a click on an address is noted in `gLaunched` and starts no program, and TearDown puts the
 * previous runner back. Cases move the pointer through the driver and yield until the hover state,
 * a callback or a launch shows up.
 */
#include "base/ui/CustomTextButton.h"
#include "base/ui/GUIUtils.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Tessra;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

wxColour const NORMAL(10, 10, 200);
wxColour const HOVER(200, 10, 10);
wxColour const VISITED(10, 200, 10);

// The commands the library would have run.
std::vector<std::vector<std::string>> gLaunched;

// A free function handed over by address cannot reach the fixture, which is why the log is global.
// Returning true reports the launch as successful.
bool recordLaunch(Array<String> const& command) {
    std::vector<std::string> words;
    for (String const& word : command) {
        words.emplace_back(String::toNative(word).cStr());
    }
    gLaunched.push_back(words);
    return true;
}

class TextButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WINDOWS();
        // The log is global and outlives a case, so entries of an earlier one must go.
        gLaunched.clear();
        previousRunner = Utils::setCommandRunner(&recordLaunch);
    }
    void TearDown() override { Utils::setCommandRunner(previousRunner); }

    CustomTextButton* make(SharedPtr<Function<void()>> const& callback) {
        button = new CustomTextButton(frame.get(), wxID_ANY, "A link text", callback, wxPoint(20, 20), wxDefaultSize);
        button->setNormalColour(NORMAL);
        button->setHoverColour(HOVER);
        button->setVisitedColour(VISITED);
        frame.showAndSettle();
        // Takes the pointer off the button, so that a case starts unhovered wherever the pointer
        // was before.
        driver.moveTo(*frame.get(), wxPoint(300, 300));
        return button;
    }

    // Returns only once the button has noticed the change, so its colour can be checked right
    // away.
    void hover(bool const over) {
        if (over) {
            driver.moveTo(*button, wxPoint(5, 5));
        } else {
            driver.moveTo(*frame.get(), wxPoint(300, 300));
        }
        ASSERT_TRUE(Testing::yieldUntil([&] { return button->isHovered() == over; }));
    }

    wxColour shown() const { return button->GetForegroundColour(); }

    Testing::TestFrame frame;
    Testing::UiDriver driver;
    CustomTextButton* button = nullptr;
    Utils::CommandRunner previousRunner = nullptr;
};

} // namespace

TEST_F(TextButtonTest, ColoursFollowHoverAndVisited) {
    // An empty callback is enough here, as nothing is clicked.
    make(SharedPtr<Function<void()>>());
    EXPECT_EQ(shown(), NORMAL);

    // Setting a colour of another state shows nothing until that state comes.
    button->setHoverColour(wxColour(1, 2, 3));
    EXPECT_EQ(shown(), NORMAL);
    button->setHoverColour(HOVER);
    hover(true);
    EXPECT_EQ(shown(), HOVER);
    EXPECT_TRUE(button->GetCursor().IsOk());
    button->setNormalColour(wxColour(4, 5, 6));
    EXPECT_EQ(shown(), HOVER);
    button->setNormalColour(NORMAL);

    // Marked visited while hovered: the hover colour stays until the pointer leaves.
    button->setVisited(true);
    EXPECT_EQ(shown(), HOVER);
    hover(false);
    EXPECT_EQ(shown(), VISITED);
    button->setVisitedColour(wxColour(7, 8, 9));
    // The button is visited and not hovered, so a new visited colour shows at once.
    EXPECT_EQ(shown(), wxColour(7, 8, 9));
    button->setVisited(false);
    EXPECT_EQ(shown(), NORMAL);
}

TEST_F(TextButtonTest, ACallbackRunsOnEachReleaseOverTheText) {
    int runs = 0;
    make(makeWrapperFunctionPtr([&runs] { ++runs; }));
    driver.click(*button, wxPoint(5, 5));
    ASSERT_TRUE(Testing::yieldUntil([&] { return runs == 1; }));
    // An empty callback removes the old one; the click after it must leave the count at 1.
    button->setClickCallback(SharedPtr<Function<void()>>());
    driver.click(*button, wxPoint(6, 5));
    Testing::yieldFor(100);
    EXPECT_EQ(runs, 1);
}

TEST_F(TextButtonTest, AnAddressButtonLaunchesOnEveryClickAndStaysUnvisited) {
    button = new CustomTextButton(frame.get(), wxID_ANY, "Learn more", "https://example.org/a?b=c d");
    button->Move(20, 20);
    frame.showAndSettle();
    for (int click = 1; click <= 2; ++click) {
        driver.click(*button, wxPoint(5, 5));
        ASSERT_TRUE(Testing::yieldUntil([&] { return int(gLaunched.size()) == click; }));
    }
    // The address is passed as a single argument with its space unchanged, not split into two
    // words.
    std::vector<std::string> const expected = {"xdg-open", "https://example.org/a?b=c d"};
    EXPECT_EQ(gLaunched[0], expected);
    EXPECT_EQ(gLaunched[1], expected);
    EXPECT_FALSE(button->isVisited());

    // Only web addresses are opened.
    button->setHyperlink("file:///etc/passwd");
    driver.click(*button, wxPoint(5, 5));
    Testing::yieldFor(100);
    EXPECT_EQ(gLaunched.size(), 2u);
}
