/*
 * Tests the text that reports the state of distributed rendering, from the line for a single
 * connection to the whole tab page. DistributedRender::connectionLine formats one link, and
 * DrTab::refresh joins the lines under a heading. The page asks for its data through the
 * replaceable status callback, so a test can supply links without any network.
 */
#include "renderer/ui/VfbWindow/DrTab.h"

#include "base/ui/CustomSpinner.h"
#include "renderer/core/Core.h"
#include "renderer/distributed/DistributedRender.h"
#include "tests/support/SessionLibraries.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

namespace Tessra {
namespace {

auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Testing::SessionLibraries);

TEST(DrConnectionLineTest, StateAddressAgeAndCounters) {
    EXPECT_EQ(DistributedRender::connectionLine(true, String("10.0.0.12"), 3, 17, 40),
              String("OK [10.0.0.12] last 3s updates: 17 passes 40"));
    // A negative age means there is no last update and prints as dashes, whereas an age of 0 below
    // is a real value and prints as 0s.
    EXPECT_EQ(DistributedRender::connectionLine(false, String("10.0.0.7"), -1, 0, 0),
              String("FAILED [10.0.0.7] last --- updates: 0 passes 0"));
    EXPECT_EQ(DistributedRender::connectionLine(true, String("host"), 0, 1, 2), String("OK [host] last 0s updates: 1 passes 2"));
}

// A core that is not master has no lines.
TEST(DrConnectionLineTest, NotMasterGivesNoLines) {
    DistributedRender render(nullptr);
    EXPECT_FALSE(render.connectionStrings());
}

// The page of a real core (not master, no handlers) in a plain frame.
class DrTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WINDOWS();
        frame = new wxFrame(nullptr, wxID_ANY, "DR", wxDefaultPosition, wxSize(300, 300));
        page = new DrTab(frame, &core);
        frame->Show();
        Testing::yieldUntil([this] { return frame->IsShownOnScreen(); });
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped early, and then there is no frame. Destroy only
        // schedules the deletion of a top-level window; the yield lets it happen, together with
        // the child page, while the core still exists.
        if (frame) {
            frame->Destroy();
            Testing::yieldFor(20);
        }
    }

    std::string text() const { return page->text()->GetValue().ToStdString(); }

    Core core{"Dr"};
    wxFrame* frame = nullptr;
    DrTab* page = nullptr;
};

TEST_F(DrTabTest, WithoutAMasterOnlyAForcedRefreshWrites) {
    page->text()->SetValue("before");
    page->refresh(false);
    EXPECT_EQ(text(), "before");
    page->refresh(true);
    EXPECT_EQ(text(), "Distributed rendering not used");
    // Not in a rendering frame: the timer leaves the text alone.
    page->text()->SetValue("kept");
    page->onTick();
    EXPECT_EQ(text(), "kept");
}

TEST_F(DrTabTest, EqualFailedLinksShowOnceUnderTheFullCount) {
    page->status = [] {
        DrStatus status;
        status.master = true;
        // The heading takes this count, while the list merges equal failed lines and numbers what
        // remains: three slaves, two entries.
        status.slaves = 3;
        status.lines = {DistributedRender::connectionLine(false, String("10.0.0.5"), -1, 0, 0),
                        DistributedRender::connectionLine(false, String("10.0.0.5"), -1, 0, 0),
                        DistributedRender::connectionLine(true, String("10.0.0.6"), 2, 3, 12)};
        return status;
    };
    page->refresh(false);
    EXPECT_EQ(text(), "Distributed rendering with 3 slaves:\n"
                      "1: FAILED [10.0.0.5] last --- updates: 0 passes 0\n"
                      "2: OK [10.0.0.6] last 2s updates: 3 passes 12\n");
    Testing::saveArtifact(Testing::captureWindow(*page), "DrTab");
}

} // namespace
} // namespace Tessra
