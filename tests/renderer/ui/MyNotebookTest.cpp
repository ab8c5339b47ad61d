/*
 * Checks the notebook's tab art by drawing single tabs into bitmaps, and its tab page by adding
 * headers to a sizer. The drawing helper returns a tab's rectangle, extent and bitmap: one test
 * compares the numbers, another compares an active and an idle tab pixel by pixel.
 */
#include "renderer/ui/VfbWindow/MyNotebook.h"

#include "base/ui/CustomComboBox.h"
#include "renderer/ui/VfbWindow/MyTabControl.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/sizer.h>

namespace Tessra {
namespace {

// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// object.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

class MyNotebookTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_WINDOWS(); }

    struct Tab {
        wxRect rect;
        int extent = 0;
        wxBitmap bitmap;
    };

    // One tab drawn by the art into a bitmap, for a strip of the given width.
    static Tab draw(int const stripWidth, int const x, bool const active, wxString const& caption = "Stats") {
        Testing::TestFrame frame(wxSize(500, 200));
        // The frame is the parent and destroys the strip with itself, so it isn't deleted here.
        auto* const strip = new wxWindow(frame.get(), wxID_ANY, wxPoint(0, 0), wxSize(stripWidth, 30));
        MyNotebookStyle art(SKIN);
        wxAuiNotebookPage page;
        page.caption = caption;
        page.active = active;
        Tab tab;
        tab.bitmap = wxBitmap(500, 40, 24);
        wxMemoryDC dc(tab.bitmap);
        // A fixed background makes pixels that the art leaves alone equal in any two bitmaps.
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        wxRect button;
        // The 150 pixel width passed in doesn't set the tab's width, which follows from the strip.
        // The rectangle's bottom, 5 + 30 = 35, does fix where the tab stands.
        art.DrawTab(dc, strip, page, wxRect(x, 5, 150, 30), 0, &tab.rect, &button, &tab.extent);
        return tab;
    }
};

TEST_F(MyNotebookTest, TabsAreAQuarterOfTheStripAndOverlapByFour) {
    struct Case {
        int strip;
        int x;
        int width;
        int extent;
    };
    // A quarter of 400 or 403 is 100 in whole pixels, plus 4 for the overlap. The tab at x = 0 is
    // one pixel narrower, 103, and its extent of 99 is where the next one starts.
    for (Case const c : {Case{400, 0, 103, 99}, Case{400, 99, 104, 100}, Case{403, 0, 103, 99}, Case{403, 99, 104, 100}}) {
        SCOPED_TRACE(testing::Message() << c.strip << " at " << c.x);
        Tab const tab = draw(c.strip, c.x, false);
        EXPECT_EQ(tab.rect.x, c.x);
        EXPECT_EQ(tab.rect.width, c.width);
        EXPECT_EQ(tab.extent, c.extent);
        EXPECT_EQ(tab.rect.y + tab.rect.height, 35) << "tabs stand on the rectangle's bottom";
    }
}

TEST_F(MyNotebookTest, OnlyTheInnerOutlineMarksTheActiveTab) {
    Tab const active = draw(400, 0, true);
    Tab const idle = draw(400, 0, false);
    Testing::saveArtifact(active.bitmap, "active");
    Testing::PixelGrid const a(active.bitmap);
    Testing::PixelGrid const b(idle.bitmap);
    int const top = active.rect.y;
    // The inner outline's top edge runs from (x + 3, top + 1).
    EXPECT_EQ(a.at(20, top + 1), (RgbBytes{0, 114, 188}));
    EXPECT_EQ(b.at(20, top + 1), (RgbBytes{37, 37, 37}));
    EXPECT_EQ(a.at(20, top), (RgbBytes{54, 54, 54})) << "the outer outline";
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            differing += !(a.at(x, y) == b.at(x, y));
        }
    }
    // The inner outline: two horizontal and two vertical runs plus the two corner points.
    int const w = active.rect.width;
    int const h = active.rect.height;
    // The upper bound shows that nothing beyond an outline changed, and the lower one that more
    // than a single horizontal run did.
    EXPECT_LE(differing, 2 * w + 2 * h);
    EXPECT_GT(differing, w);
}

TEST_F(MyNotebookTest, HeadersAreUpperCaseWithASeparatorAndAnOptionalSpacer) {
    Testing::TestFrame frame;
    auto* const page = new MyTabControl(frame.get(), String("Post"));
    EXPECT_EQ(page->title, String("Post"));
    auto* const sizer = new wxBoxSizer(wxVERTICAL);
    // The page takes ownership of the sizer, and the headers are added to that same sizer.
    page->SetSizer(sizer);
    Array<wxWindow*> const first = page->addHeader(sizer, String("Tone mapping"), 0);
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(dynamic_cast<CustomStaticText*>(first[0])->GetLabel(), "TONE MAPPING");
    EXPECT_EQ(first[0]->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(sizer->GetItemCount(), 2u) << "no spacer for a top space of 0";
    page->addHeader(sizer, String("Times"), MyTabControl::HEADER_TOP_SPACE);
    // Two items from the first header, then a spacer and two more.
    EXPECT_EQ(sizer->GetItemCount(), 5u);
    // Index 2 is the first item after the first header, so the spacer precedes the second header's
    // text. The cast selects the overload that looks up by position.
    EXPECT_TRUE(sizer->GetItem(std::size_t(2))->IsSpacer());
}

} // namespace
} // namespace Tessra
