/*
 * Drives a combo box inside a real frame and checks its drawn pixels, its selection, its change
 * events and its drop-down list. SetUp fills in four entries and records in `changes` the
 * wxEVT_COMBOBOX events that reach the frame, so a case can compare what was announced with what
 * the control reports. The wheel, key, press and focus-loss helpers hand synthetic events straight
 * to the control's handler, and their effect is checked as soon as the call returns. The clicking
 * case plays the real mouse instead and has to yield until the list or the event appears.
 */
#include "base/ui/CustomComboBox.h"
#include "base/ui/EmbeddedImages.h"
#include "base/ui/WindowImages.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>
#include <vector>

using namespace Tessra;
using Testing::PixelGrid;

namespace {

// The pointer exists only so that its initializer registers the environment before the tests run;
// GoogleTest takes ownership of the object.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

constexpr int COMBO_ID = 14;
constexpr int WIDTH = 200;

class ComboTest : public ::testing::Test {
protected:
    struct Change {
        int index;
        long id;
    };

    void SetUp() override {
        REQUIRE_WINDOWS();
        // The frame owns its child windows and destroys them, so the fixture keeps a plain pointer
        // and never deletes it.
        combo = new CustomComboBox(frame.get(), COMBO_ID, WIDTH);
        combo->Move(20, 20);
        String const labels[] = {"First", "Second", "Third", "Fourth"};
        int const ids[] = {7, 8, 9, 10};
        combo->setData(labels, ids, 4);
        Utils::applySkinRecursive(frame.get(), SKIN);
        // Command events travel up to the parent, so binding on the frame is enough. The event's
        // int carries the index and its extra long the id: choosing "Third" arrives as 2 and 9.
        frame->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& event) {
            EXPECT_EQ(event.GetId(), COMBO_ID);
            changes.push_back(Change{event.GetInt(), event.GetExtraLong()});
        });
        frame.showAndSettle();
    }

    // A positive rotation moves towards the first entry and a negative one towards the last. With
    // a delta of 120, a rotation of 120 is one notch.
    void wheel(int const rotation) {
        wxMouseEvent event(wxEVT_MOUSEWHEEL);
        event.m_wheelRotation = rotation;
        event.m_wheelDelta = 120;
        event.SetEventObject(combo);
        combo->GetEventHandler()->ProcessEvent(event);
    }

    void keyUp(int const keyCode) {
        wxKeyEvent event(wxEVT_KEY_UP);
        event.m_keyCode = keyCode;
        event.SetEventObject(combo);
        combo->GetEventHandler()->ProcessEvent(event);
    }

    // Selects entry `index` (-1 for none) without notifying; the fixture's ids are 7 + index.
    void selectIndex(int const index) { combo->selectId(index < 0 ? -1 : 7 + index, false); }

    void pressOnCombo() {
        wxMouseEvent event(wxEVT_LEFT_DOWN);
        event.SetEventObject(combo);
        combo->GetEventHandler()->ProcessEvent(event);
    }

    Testing::TestFrame frame;
    Testing::UiDriver driver;
    CustomComboBox* combo = nullptr;
    std::vector<Change> changes;
};

} // namespace

TEST_F(ComboTest, TheArrowMatchesItsImageAndNothingIsSelectedAfterSetData) {
    EXPECT_EQ(combo->getSelectedId(), -1);
    EXPECT_EQ(combo->GetSize().x, WIDTH);
    wxBitmap const shot = Testing::captureWindow(*combo);
    Testing::saveArtifact(shot, "empty");
    PixelGrid const pixels(shot);
    wxImage const arrow = _wxConvertMemoryToImage(IMAGE_COMBOBOX, IMAGE_COMBOBOX_SIZE, wxBITMAP_TYPE_ANY);
    ASSERT_TRUE(arrow.IsOk());
    // The arrow keeps a two-pixel margin at the top and right. In a 200-pixel capture, an arrow 16
    // pixels wide would start at x = 182.
    int const left = pixels.width() - 2 - arrow.GetWidth();
    for (int y = 0; y < arrow.GetHeight(); ++y) {
        for (int x = 0; x < arrow.GetWidth(); ++x) {
            RgbBytes const expected{arrow.GetRed(x, y), arrow.GetGreen(x, y), arrow.GetBlue(x, y)};
            ASSERT_EQ(pixels.at(left + x, 2 + y), expected) << x << ", " << y;
        }
    }
    // No label left of the arrow.
    EXPECT_EQ(pixels.count(RgbBytes{68, 68, 68}, 2, 2, left, pixels.height() - 2), (left - 2) * (pixels.height() - 4));
}

TEST_F(ComboTest, SelectIdTakesTheLastMatchAndNotifiesOnlyWhenAsked) {
    String const labels[] = {"First", "Second", "Third", "Second again"};
    // Id 8 stands at indexes 1 and 3, so the expected index 3 shows that the later duplicate wins.
    int const ids[] = {7, 8, 9, 8};
    combo->setData(labels, ids, 4);
    combo->selectId(8, false);
    EXPECT_EQ(combo->getSelectedIndex(), 3);
    EXPECT_EQ(combo->getSelectedId(), 8);
    EXPECT_TRUE(changes.empty());
    combo->selectId(9, true);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].index, 2);
    EXPECT_EQ(changes[0].id, 9);
    // An unknown id clears the selection, and no event is sent for that even though notification
    // was asked for.
    combo->selectId(42, true);
    EXPECT_EQ(combo->getSelectedId(), -1);
    EXPECT_EQ(changes.size(), 1u);

    combo->selectId(7, false);
    wxBitmap const shot = Testing::captureWindow(*combo);
    Testing::saveArtifact(shot, "first");
    // The label is drawn from x = 8.
    PixelGrid const pixels(shot);
    // Columns 2 to 7 are pure background, hence 6 times the height; the 32 columns from 8 to 39
    // must hold at least one pixel of another colour.
    EXPECT_EQ(pixels.count(RgbBytes{68, 68, 68}, 2, 2, 8, pixels.height() - 2), 6 * (pixels.height() - 4));
    EXPECT_LT(pixels.count(RgbBytes{68, 68, 68}, 8, 2, 40, pixels.height() - 2), 32 * (pixels.height() - 4));

    String const none[] = {"x"};
    int const noIds[] = {1};
    // Entry 0 is still selected here, so this shows that new data drops an existing selection.
    combo->setData(none, noIds, 1);
    EXPECT_EQ(combo->getSelectedId(), -1);
}

TEST_F(ComboTest, TheWheelMovesTheSelectionWithinTheList) {
    struct Case {
        int from;
        int rotation;
        int to;
        bool notified;
    };
    // With nothing selected, only a downward turn has an effect and picks entry 0. At either end
    // the selection stays where it is and no event is sent, and a rotation of 0 changes nothing.
    Case const cases[] = {
        {-1, 120, -1, false}, {-1, -120, 0, true}, {0, 120, 0, false}, {0, -120, 1, true},
        {2, 120, 1, true},    {3, -120, 3, false}, {1, 0, 1, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " by " << c.rotation);
        selectIndex(c.from);
        // Cleared after the silent selection, so that the count below covers this case's wheel
        // turn alone.
        changes.clear();
        wheel(c.rotation);
        EXPECT_EQ(combo->getSelectedIndex(), c.to);
        ASSERT_EQ(changes.size(), c.notified ? 1u : 0u);
        if (c.notified) {
            EXPECT_EQ(changes[0].index, c.to);
            // The lookup is reached only for notified cases, where `to` is a real index and never
            // -1.
            EXPECT_EQ(changes[0].id, combo->getItems()[c.to].id);
        }
    }
}

TEST_F(ComboTest, ArrowKeysMoveTheSelectionAndOtherKeysCloseTheList) {
    struct Case {
        int from;
        int key;
        bool open;
        int to;
        bool openAfter;
    };
    // An arrow key that moves the selection leaves an open list open. One that cannot move, such
    // as Up at entry 0 or Down at entry 3, closes it, as does a key that is no arrow. A closed
    // list stays closed while the selection moves.
    Case const cases[] = {
        {-1, WXK_DOWN, false, 0, false}, {0, WXK_DOWN, true, 1, true},  {1, WXK_UP, true, 0, true},
        {0, WXK_UP, true, 0, false},     {3, WXK_DOWN, true, 3, false}, {1, 'A', true, 1, false},
        {-1, WXK_UP, false, -1, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " key " << c.key);
        selectIndex(c.from);
        combo->showDropdown(c.open);
        changes.clear();
        keyUp(c.key);
        EXPECT_EQ(combo->getSelectedIndex(), c.to);
        EXPECT_EQ(combo->isDropdownShown(), c.openAfter);
        EXPECT_EQ(changes.size(), c.to != c.from ? 1u : 0u);
    }
}

TEST_F(ComboTest, ClickingOpensTheListBelowAndClickingAnEntryChoosesIt) {
    driver.click(*combo, wxPoint(40, 10));
    ASSERT_TRUE(Testing::yieldUntil([this] { return combo->isDropdownShown(); }));
    wxWindow& list = *combo->getDropdown();
    EXPECT_EQ(list.GetPosition(), combo->GetPosition() + wxPoint(0, combo->GetSize().y));
    EXPECT_EQ(list.GetSize().x, combo->GetClientSize().x);
    Testing::saveArtifact(Testing::captureWindow(*frame.get()), "open");

    CustomStaticText& third = *combo->getItems()[2].text;
    driver.moveTo(third, wxPoint(5, 3));
    // The entry under the pointer is highlighted.
    ASSERT_TRUE(Testing::yieldUntil(
        [&] { return third.GetParent()->GetBackgroundColour() == TovelBorder::SELECTED().GetColour(); }));
    // The highlight awaited above proves that the pointer's move has been handled, so the press
    // lands on the third entry.
    driver.press();
    driver.release();
    ASSERT_TRUE(Testing::yieldUntil([this] { return !changes.empty(); }));
    EXPECT_EQ(changes[0].index, 2);
    EXPECT_EQ(changes[0].id, 9);
    ASSERT_TRUE(Testing::yieldUntil([this] { return !combo->isDropdownShown(); }));
}

TEST_F(ComboTest, APressRightAfterAFocusLossAtTheSamePlaceLeavesTheListClosed) {
    combo->showDropdown(true);
    wxFocusEvent lost(wxEVT_KILL_FOCUS, combo->GetId());
    lost.SetEventObject(combo);
    combo->GetEventHandler()->ProcessEvent(lost);
    EXPECT_FALSE(combo->isDropdownShown());
    // The click that took the focus away arrives at once, at the same pointer position.
    pressOnCombo();
    EXPECT_FALSE(combo->isDropdownShown());
    // Waits a little longer than the guard time, after which the same press at the same place
    // opens the list again.
    Testing::yieldFor(int(CustomComboBox::REOPEN_GUARD_MS) + 30);
    pressOnCombo();
    EXPECT_TRUE(combo->isDropdownShown());
}

TEST_F(ComboTest, JustBelowTheBoxIsInsideOnlyWhileTheListIsOpen) {
    // Three pixels under the bottom edge, in screen coordinates because that is what `isInside`
    // takes.
    wxPoint const below = combo->ClientToScreen(wxPoint(10, combo->GetSize().y + 3));
    EXPECT_TRUE(combo->isInside(combo->ClientToScreen(wxPoint(10, 5))));
    EXPECT_FALSE(combo->isInside(below));
    combo->showDropdown(true);
    Testing::yieldUntil([this] { return combo->getDropdown()->IsShownOnScreen(); });
    // Puts the list directly under the box, so that `below` falls within it.
    combo->getDropdown()->Move(combo->GetPosition() + wxPoint(0, combo->GetSize().y));
    EXPECT_TRUE(combo->isInside(below));
    combo->showDropdown(false);
    EXPECT_FALSE(combo->isInside(below));
}
