/*
 * Checks what TovelBorder paints and how it follows the pointer and its children, and how
 * applySkinRecursive colours a window tree. The border tests draw into a bitmap or capture a live
 * panel, then compare pixels through PixelGrid with the fixed colours below, so a change of those
 * colours has to be repeated here. The windows made with new belong to their wx parent and are
 * destroyed with it, hence no test deletes one.
 */
#include "base/ui/WxUiUtils.h"
#include "base/ui/CustomButton.h"
#include "base/ui/CustomTextButton.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/sizer.h>

using namespace Tessra;
using Testing::PixelGrid;

namespace {

// googletest takes ownership of the environment and sets it up only if it is added before
// RUN_ALL_TESTS, which the initialiser of a namespace-scope variable ensures. The pointer must not
// be deleted.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// Differs from each colour of the frame, so a pixel that still has it was not painted.
constexpr RgbBytes UNTOUCHED{1, 2, 3};
constexpr RgbBytes OUTER{54, 54, 54};
constexpr RgbBytes SELECTED{0, 114, 188};
constexpr RgbBytes INNER{37, 37, 37};
constexpr RgbBytes BOTTOM_OUTER{70, 70, 70};
constexpr RgbBytes BOTTOM_INNER{85, 85, 85};

// TovelBorder::draw over the whole of a width × height bitmap filled with UNTOUCHED.
wxBitmap drawn(Flags<TovelBorderState> const flags, int const width, int const height) {
    wxBitmap bitmap(width, height, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(toWxColour(UNTOUCHED)));
    dc.Clear();
    TovelBorder::draw(dc, Bucket(Pixel(0, 0), Pixel(width, height)), flags);
    // The bitmap has to leave the DC before it is used elsewhere, and the callers go on to save it
    // and read its pixels.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

// Whether the outline of the rectangle [x0, x1] × [y0, y1] (inclusive), without its bottom row
// when `withBottom` is false, is all `colour`.
bool outlineIs(PixelGrid const& grid, int const x0, int const y0, int const x1, int const y1, RgbBytes const colour,
               bool const withBottom) {
    for (int x = x0; x <= x1; ++x) {
        if (!(grid.at(x, y0) == colour) || (withBottom && !(grid.at(x, y1) == colour))) {
            return false;
        }
    }
    // Stops before y1, because the bottom row is left to the first loop: for rows 0 to 23 the
    // sides are checked on 0 to 22, so without withBottom even the corners of row 23 go unchecked.
    for (int y = y0; y < y1; ++y) {
        if (!(grid.at(x0, y) == colour) || !(grid.at(x1, y) == colour)) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(TovelBorderTest, DrawPaintsTheFrameOfEachFlagSet) {
    REQUIRE_WINDOWS();
    using S = TovelBorderState;
    constexpr int W = 73;
    constexpr int H = 24;
    struct Case {
        char const* name;
        Flags<S> flags;
        RgbBytes inner;
    };
    // The selected colour needs ENABLED and HOVERED together; either one alone leaves INNER. FLAT
    // drops the outer line and moves the inner one out to the edge.
    Case const cases[] = {
        {"enabled", S::ENABLED, INNER},
        {"enabled-hovered", S::ENABLED | S::HOVERED, SELECTED},
        {"hovered", S::HOVERED, INNER},
        {"flat", S::FLAT, INNER},
        {"flat-enabled-hovered", Flags<S>(S::FLAT) | S::ENABLED | S::HOVERED, SELECTED},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        wxBitmap const bitmap = drawn(c.flags, W, H);
        Testing::saveArtifact(bitmap, c.name);
        PixelGrid const grid(bitmap);
        if (c.flags.has(S::FLAT)) {
            // Only the inner rectangle, over the whole area, bottom row included.
            EXPECT_TRUE(outlineIs(grid, 0, 0, W - 1, H - 1, c.inner, true));
            // The end coordinates of count are exclusive: columns 1 to 71 and rows 1 to 22 give 71
            // × 22 = 1562 untouched pixels.
            EXPECT_EQ(grid.count(UNTOUCHED, 1, 1, W - 1, H - 1), (W - 2) * (H - 2));
            continue;
        }
        EXPECT_TRUE(outlineIs(grid, 0, 0, W - 1, H - 1, OUTER, false));
        // The inner outline spans columns 1 to 71 and rows 1 to 22 and is closed at the bottom,
        // which leaves 69 × 20 = 1380 pixels inside it.
        EXPECT_TRUE(outlineIs(grid, 1, 1, W - 2, H - 2, c.inner, true));
        // The lit bottom row.
        EXPECT_EQ(grid.at(0, H - 1), BOTTOM_OUTER);
        EXPECT_EQ(grid.at(W - 1, H - 1), BOTTOM_OUTER);
        EXPECT_EQ(grid.count(BOTTOM_INNER, 1, H - 1, W - 1, H), W - 2);
        EXPECT_EQ(grid.count(UNTOUCHED, 2, 2, W - 2, H - 2), (W - 4) * (H - 4));
    }
}

TEST(TovelBorderTest, HoverFollowsThePointerAndRepaints) {
    REQUIRE_WINDOWS();
    Testing::TestFrame frame;
    auto* const panel = new TovelBorder(TovelBorderState::ENABLED, frame.get(), wxID_ANY);
    panel->SetSize(10, 10, 73, 24);
    auto* const disabled = new TovelBorder(Flags<TovelBorderState>(), frame.get(), wxID_ANY);
    disabled->SetSize(10, 50, 73, 24);
    frame.showAndSettle();

    Testing::UiDriver driver;
    // Parks the pointer outside both panels, so that the next move is a real entry into the first
    // one wherever the pointer stood before.
    driver.moveTo(*frame.get(), wxPoint(300, 300));
    driver.moveTo(*panel, wxPoint(30, 12));
    ASSERT_TRUE(Testing::yieldUntil([&] { return panel->getState().has(TovelBorderState::HOVERED); }));
    wxBitmap const hovered = Testing::captureWindow(*panel);
    Testing::saveArtifact(hovered, "hovered");
    // Column 1 at row 5 lies on the left side of the inner outline, clear of its corners.
    EXPECT_EQ(PixelGrid(hovered).at(1, 5), SELECTED);

    driver.moveTo(*disabled, wxPoint(30, 12));
    ASSERT_TRUE(Testing::yieldUntil([&] { return disabled->getState().has(TovelBorderState::HOVERED); }));
    // Not waited for: once the second panel reports the hover, the first must already have lost
    // it.
    EXPECT_FALSE(panel->getState().has(TovelBorderState::HOVERED));
    EXPECT_EQ(PixelGrid(Testing::captureWindow(*panel)).at(1, 5), INNER);
    // Hovered without ENABLED: never the selected pen.
    EXPECT_EQ(PixelGrid(Testing::captureWindow(*disabled)).at(1, 5), INNER);
}

TEST(TovelBorderTest, AddChildFillsThePanelAndASecondChildTakesOver) {
    REQUIRE_WINDOWS();
    Testing::TestFrame frame;
    auto* const panel = new TovelBorder(TovelBorderState::ENABLED, frame.get(), wxID_ANY);
    auto* const first = new wxWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(40, 10));
    panel->addChild(first);
    EXPECT_EQ(panel->getChild(), first);
    // The panel takes the child's size plus 2 pixels on each side, 40 + 4 by 10 + 4. Layout below
    // goes the other way, from 100 by 30 to 96 by 26.
    EXPECT_EQ(panel->GetSize(), wxSize(44, 14));
    panel->SetSize(100, 30);
    panel->Layout();
    EXPECT_EQ(first->GetRect(), wxRect(2, 2, 96, 26));

    auto* const second = new wxWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(20, 20));
    panel->addChild(second);
    EXPECT_EQ(panel->getChild(), second);
    // The replaced child leaves the sizer but stays a child window, so the panel still destroys
    // it.
    EXPECT_EQ(first->GetParent(), panel);
    EXPECT_EQ(panel->GetSizer()->GetItem(first), nullptr);
    EXPECT_NE(panel->GetSizer()->GetItem(second), nullptr);
}

TEST(ApplySkinRecursiveTest, ColoursTheWholeTreeAndGivesLinksTheLinkColour) {
    REQUIRE_WINDOWS();
    Testing::TestFrame frame;
    EnviroConfig skin;
    skin.background = RgbBytes{10, 20, 30};
    skin.foreground = RgbBytes{40, 50, 60};
    skin.link = RgbBytes{70, 80, 90};
    auto* const inner = new wxWindow(frame.get(), wxID_ANY);
    auto* const deeper = new wxWindow(inner, wxID_ANY);
    auto* const link =
        new CustomTextButton(deeper, wxID_ANY, "link", SharedPtr<Function<void()>>(), wxDefaultPosition, wxDefaultSize);
    auto* const toggle =
        new CustomButton(inner, SKIN, wxID_ANY, "toggle", wxNullBitmap, wxNullBitmap, SharedPtr<Function<void()>>(),
                         CustomButton::TOGGLE, TovelBorderState::ENABLED);
    // Toggled before the skin is applied, to show that applying it changes the colours but keeps
    // the toggle state.
    toggle->setToggled(true);

    Utils::applySkinRecursive(frame.get(), skin);
    for (wxWindow* const window : {static_cast<wxWindow*>(frame.get()), inner, deeper}) {
        EXPECT_EQ(window->GetBackgroundColour(), toWxColour(skin.background));
        EXPECT_EQ(window->GetForegroundColour(), toWxColour(skin.foreground));
    }
    // A link shows its normal colour, now the skin's link colour, which is also its hover colour.
    EXPECT_EQ(link->GetForegroundColour(), toWxColour(skin.link));
    EXPECT_EQ(link->GetBackgroundColour(), toWxColour(skin.background));
    // A toggled button shows the rest colours until its state next changes.
    EXPECT_TRUE(toggle->isToggled());
    EXPECT_EQ(toggle->GetBackgroundColour(), toWxColour(skin.background));
    // Setting the same state again is enough to bring back the toggled look. The accent is that of
    // SKIN, which the constructor received, not of the local skin.
    toggle->setToggled(true);
    EXPECT_EQ(toggle->GetBackgroundColour(), toWxColour(SKIN.accent));
}
