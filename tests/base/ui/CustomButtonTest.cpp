/*
 * Clicks a real button on a shown frame with a simulated mouse and compares its state, colours and
 * captured pixels with the skin. Each test calls make() first, which places the button and binds a
 * recorder on the frame; the button's events travel up to it. `clicks` holds what the event
 * handler saw and `callbacks` counts the runs of the button's own callback, so the two together
 * show order and number. Mouse input arrives through the event loop, so tests yield until the
 * state changes before they check it.
 */
#include "base/ui/CustomButton.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>
#include <vector>
#include <wx/dcmemory.h>

using namespace Tessra;
using Testing::PixelGrid;

namespace {

// The variable exists so that the call runs during static initialisation, before any test starts.
// GoogleTest owns the environment and deletes it.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

constexpr int BUTTON_ID = 4711;
constexpr int WIDTH = 120;
constexpr int HEIGHT = 28;
// A spot of the button's background away from its frame and label.
wxPoint const BACKGROUND_SPOT(5, 5);

// One flat colour lets a test recognise the bitmap by a single captured pixel.
wxBitmap solidBitmap(int const width, int const height, RgbBytes const colour) {
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), colour.r, colour.g, colour.b);
    return wxBitmap(image, 24);
}

// A button on a shown frame, with what its parent and its callback saw of each click.
class ButtonTest : public ::testing::Test {
protected:
    // Copies the state at the moment of the event, because a later click changes the button.
    // `object` is only compared, so it may outlive its window.
    struct Click {
        bool toggled;
        wxColour background;
        wxColour foreground;
        wxObject* object;
    };

    void SetUp() override { REQUIRE_WINDOWS(); }

    CustomButton* make(CustomButton::ButtonBehavior const behaviour, Flags<TovelBorderState> const flags,
                       wxString const& label = "Label", wxBitmap const& bitmap = wxNullBitmap,
                       wxBitmap const& disabledBitmap = wxNullBitmap) {
        // The parent frame owns the button and deletes it with its other children, so the fixture
        // keeps a plain pointer.
        button = new CustomButton(frame.get(), SKIN, BUTTON_ID, label, bitmap, disabledBitmap,
                                  makeWrapperFunctionPtr([this] { ++callbacks; }), behaviour, flags);
        // The last test relies on this position when it aims at the button in the frame's
        // coordinates.
        button->SetSize(10, 10, WIDTH, HEIGHT);
        Utils::applySkinRecursive(button, SKIN);
        // The handler does not skip the event, so after a second make() only the newest recorder
        // sees it. On the first click both counts are 0 at the check inside; on the second both
        // are 1, as the first callback has run by then.
        frame->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
            EXPECT_EQ(event.GetId(), BUTTON_ID);
            // The event comes before the callback.
            EXPECT_EQ(callbacks, int(clicks.size()));
            clicks.push_back(Click{button->isToggled(), button->GetBackgroundColour(), button->GetForegroundColour(),
                                   event.GetEventObject()});
        });
        frame.showAndSettle();
        return button;
    }

    RgbBytes backgroundPixel() {
        return PixelGrid(Testing::captureWindow(*button)).at(BACKGROUND_SPOT.x, BACKGROUND_SPOT.y);
    }

    // A click, waited for until its callback ran.
    void clickButton() {
        // Taken before the click, so that an earlier click cannot satisfy the wait: with one
        // callback behind it, the wait ends at two.
        int const before = callbacks;
        driver.click(*button, wxPoint(WIDTH / 2, HEIGHT / 2));
        ASSERT_TRUE(Testing::yieldUntil([&] { return callbacks > before; }));
    }

    Testing::TestFrame frame;
    Testing::UiDriver driver;
    CustomButton* button = nullptr;
    std::vector<Click> clicks;
    int callbacks = 0;
};

} // namespace

TEST_F(ButtonTest, APressShowsTheActiveBackgroundAndTheReleaseClicks) {
    make(CustomButton::PUSH, TovelBorderState::ENABLED);
    EXPECT_EQ(backgroundPixel(), SKIN.background);

    driver.moveTo(*button, wxPoint(WIDTH / 2, HEIGHT / 2));
    driver.press();
    ASSERT_TRUE(Testing::yieldUntil([this] { return button->isPressed(); }));
    EXPECT_EQ(button->GetBackgroundColour(), toWxColour(SKIN.active));
    EXPECT_TRUE(button->HasCapture());
    // Captured while the mouse button is still down, since the release brings the normal
    // background back.
    wxBitmap const pressed = Testing::captureWindow(*button);
    Testing::saveArtifact(pressed, "pressed");
    EXPECT_EQ(PixelGrid(pressed).at(BACKGROUND_SPOT.x, BACKGROUND_SPOT.y), SKIN.active);

    driver.release();
    ASSERT_TRUE(Testing::yieldUntil([this] { return !button->isPressed(); }));
    EXPECT_EQ(backgroundPixel(), SKIN.background);
    EXPECT_FALSE(button->HasCapture());
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].object, button);
    EXPECT_EQ(callbacks, 1);
}

TEST_F(ButtonTest, AToggleButtonTogglesOnAndOffOneEventAndCallbackPerClick) {
    make(CustomButton::TOGGLE, TovelBorderState::ENABLED);
    clickButton();
    ASSERT_EQ(clicks.size(), 1u);
    // The recorder reads the button during the event, so this and the two colours show that the
    // toggle is complete before the parent hears of it.
    EXPECT_TRUE(clicks[0].toggled);
    EXPECT_EQ(clicks[0].background, toWxColour(SKIN.accent));
    EXPECT_EQ(clicks[0].foreground, toWxColour(SKIN.accentForeground));
    wxBitmap const on = Testing::captureWindow(*button);
    Testing::saveArtifact(on, "toggled");
    PixelGrid const onPixels(on);
    EXPECT_EQ(onPixels.at(BACKGROUND_SPOT.x, BACKGROUND_SPOT.y), SKIN.accent);
    // The label is drawn in the accent foreground.
    EXPECT_GT(onPixels.count(SKIN.accentForeground, 2, 2, WIDTH - 2, HEIGHT - 2), 5);

    clickButton();
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_FALSE(clicks[1].toggled);
    EXPECT_EQ(clicks[1].background, toWxColour(SKIN.background));
    EXPECT_EQ(clicks[1].foreground, toWxColour(SKIN.foreground));
    EXPECT_EQ(callbacks, 2);
    EXPECT_EQ(backgroundPixel(), SKIN.background);
}

TEST_F(ButtonTest, AReleaseOutsideSendsNothing) {
    make(CustomButton::TOGGLE, TovelBorderState::ENABLED);
    // The press must start inside the button, or the release outside would prove nothing.
    driver.moveTo(*button, wxPoint(20, 10));
    driver.press();
    ASSERT_TRUE(Testing::yieldUntil([this] { return button->isPressed(); }));
    // 40 pixels beyond the right and bottom edges, at (160, 68) for a button of 120 by 28. The
    // button holds the mouse capture while pressed, so it still learns of the release.
    driver.moveTo(*button, wxPoint(WIDTH + 40, HEIGHT + 40));
    driver.release();
    // Waits until the release has been handled; before that, the empty `clicks` would say nothing.
    ASSERT_TRUE(Testing::yieldUntil([this] { return !button->isPressed(); }));
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ(callbacks, 0);
    EXPECT_FALSE(button->isToggled());
    EXPECT_EQ(button->GetBackgroundColour(), toWxColour(SKIN.background));
}

TEST_F(ButtonTest, APressWithoutEnabledCapturesNothingAndTheReleaseIsIgnored) {
    make(CustomButton::PUSH, Flags<TovelBorderState>());
    driver.moveTo(*button, wxPoint(WIDTH / 2, HEIGHT / 2));
    driver.press();
    // No change is expected, so there is no condition to wait for. The event loop runs for a while
    // instead, to give a wrong reaction the time to show.
    Testing::yieldFor(50);
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);
    EXPECT_EQ(button->GetBackgroundColour(), toWxColour(SKIN.background));
    driver.release();
    Testing::yieldFor(50);
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ(callbacks, 0);
}

TEST_F(ButtonTest, TheLabelIsCentredRightOfTheBitmap) {
    RgbBytes const red{255, 0, 0};
    // Width 0 stands for no bitmap, where the label is centred in the whole button.
    for (int const bitmapWidth : {0, 20}) {
        SCOPED_TRACE(bitmapWidth);
        wxBitmap const bitmap = bitmapWidth ? solidBitmap(bitmapWidth, 20, red) : wxNullBitmap;
        make(CustomButton::PUSH, TovelBorderState::ENABLED, "HHHH", bitmap);
        // The label's width in the button's 12-pixel font.
        wxBitmap scratch(1, 1, 24);
        wxMemoryDC dc(scratch);
        wxFont font = button->GetFont();
        // The width of 0 lets wxWidgets choose the one that fits the height. The font must match
        // the button's own, or the computed label position would be off.
        font.SetPixelSize(wxSize(0, CustomButton::LABEL_PIXEL_HEIGHT));
        dc.SetFont(font);
        int const textWidth = dc.GetTextExtent("HHHH").x;
        dc.SelectObject(wxNullBitmap);

        wxBitmap const shot = Testing::captureWindow(*button);
        Testing::saveArtifact(shot, bitmapWidth ? "with-bitmap" : "without-bitmap");
        PixelGrid const pixels(shot);
        // The label is centred in the space the bitmap leaves. With a text 40 pixels wide it
        // starts at 0 + (120 - 40) / 2 = 40 without a bitmap and at 20 + (120 - 20 - 40) / 2 = 50
        // with one.
        int const expected = bitmapWidth + (WIDTH - bitmapWidth - textWidth) / 2;
        // The first column of ink right of the bitmap, over the label's rows.
        int first = -1;
        // The margins keep the button's frame from counting as ink. If no ink is found, `first`
        // stays -1 and fails the lower bound below.
        for (int x = bitmapWidth + 2; x < WIDTH - 2 && first < 0; ++x) {
            for (int y = 4; y < HEIGHT - 4; ++y) {
                if (!(pixels.at(x, y) == SKIN.background)) {
                    first = x;
                    break;
                }
            }
        }
        // The glyph's own side bearing puts the first ink a pixel or two right of the text origin.
        EXPECT_GE(first, expected);
        EXPECT_LE(first, expected + 2);
        if (bitmapWidth) {
            EXPECT_EQ(pixels.at(2, 2), red);
        }
        // The next pass puts its button at the same place on the same frame, so this one has to go
        // first.
        button->Destroy();
    }
}

TEST_F(ButtonTest, EnableAnswersWhetherItChangedAndADisabledButtonLooksDisabled) {
    RgbBytes const green{0, 200, 0};
    RgbBytes const grey{90, 90, 90};
    // The two bitmaps differ in colour, so the pixel at (4, 4) tells which of them is drawn.
    make(CustomButton::PUSH, TovelBorderState::ENABLED, "Label", solidBitmap(12, 12, green), solidBitmap(12, 12, grey));
    EXPECT_EQ(PixelGrid(Testing::captureWindow(*button)).at(4, 4), green);
    // Kept from before the button is disabled, as the reference for the label's colour.
    PixelGrid const enabled(Testing::captureWindow(*button));

    EXPECT_TRUE(button->Enable(false));
    // The button is already disabled, so the second call changes nothing and answers false.
    EXPECT_FALSE(button->Enable(false));
    EXPECT_FALSE(button->getState().has(TovelBorderState::ENABLED));
    // The native window stays enabled: the button still sees the mouse and ignores presses.
    EXPECT_TRUE(button->IsEnabled());
    wxBitmap const disabledShot = Testing::captureWindow(*button);
    Testing::saveArtifact(disabledShot, "disabled");
    PixelGrid const disabled(disabledShot);
    EXPECT_EQ(disabled.at(4, 4), grey);
    // The label is dimmed: none of its pixels keeps the full foreground colour.
    EXPECT_GT(enabled.count(SKIN.foreground, 14, 2, WIDTH - 2, HEIGHT - 2), 0);
    // The count starts at x = 14, right of the 12-pixel bitmap. The check on the enabled picture
    // guards this one: without it, a label never drawn in the full colour would pass.
    EXPECT_EQ(disabled.count(SKIN.foreground, 14, 2, WIDTH - 2, HEIGHT - 2), 0);

    EXPECT_TRUE(button->Enable(true));
    EXPECT_EQ(PixelGrid(Testing::captureWindow(*button)).at(4, 4), green);
}

TEST_F(ButtonTest, FocusMarksTheButtonHoveredWithoutTakingTheKeyboard) {
    // The frame may already have given its only control the focus when it was shown: what counts is
    // the state after SetFocus.
    make(CustomButton::PUSH, TovelBorderState::ENABLED);
    button->SetFocus();
    EXPECT_TRUE(button->HasFocus());
    EXPECT_TRUE(button->getState().has(TovelBorderState::HOVERED));
    // The button reports the focus through HasFocus, while the window that receives the keys is
    // another one or none.
    EXPECT_NE(wxWindow::FindFocus(), button);
    EXPECT_FALSE(button->AcceptsFocus());
}

// A push button can be toggled by code as well. The colours are read right after each call, with
// no turn of the event loop between.
TEST_F(ButtonTest, SetToggledShowsItsColoursWithoutNotifying) {
    make(CustomButton::PUSH, TovelBorderState::ENABLED);
    button->setToggled(true);
    EXPECT_EQ(button->GetBackgroundColour(), toWxColour(SKIN.accent));
    EXPECT_EQ(button->GetForegroundColour(), toWxColour(SKIN.accentForeground));
    button->setToggled(false);
    EXPECT_EQ(button->GetBackgroundColour(), toWxColour(SKIN.background));
    EXPECT_EQ(button->GetForegroundColour(), toWxColour(SKIN.foreground));
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ(callbacks, 0);
}

TEST_F(ButtonTest, AClickThatDestroysTheButtonStillRunsTheCallback) {
    make(CustomButton::PUSH, TovelBorderState::ENABLED);
    // Bound later, so it runs before the fixture's recorder, which it stops.
    frame->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // wxWidgets deletes a child window at once, so the object is gone while its click is still
        // being handled. The callback has to run all the same, and it touches only the fixture.
        button->Destroy();
        button = nullptr;
    });
    // Aimed through the frame, because the button does not survive the click: its origin (10, 10)
    // plus half its size gives (70, 24).
    driver.click(*frame.get(), wxPoint(10 + WIDTH / 2, 10 + HEIGHT / 2));
    ASSERT_TRUE(Testing::yieldUntil([this] { return callbacks == 1; }));
    EXPECT_EQ(button, nullptr);
}
