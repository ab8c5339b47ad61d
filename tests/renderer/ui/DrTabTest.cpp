#include "renderer/ui/VfbWindow/DrTab.h"

#include "base/ui/CustomSpinner.h"
#include "renderer/core/Core.h"
#include "tests/support/SessionLibraries.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

namespace Tessra {
namespace {

auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Testing::SessionLibraries);

TEST(DrConnectionLineTest, StateAddressAndAge) {
    EXPECT_EQ(drConnectionLine(true, String("10.0.0.12"), 3), String("OK [10.0.0.12] last 3s"));
    EXPECT_EQ(drConnectionLine(false, String("10.0.0.7"), -1), String("FAILED [10.0.0.7] last ---"));
    EXPECT_EQ(drConnectionLine(true, String("host"), 0), String("OK [host] last 0s"));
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
        status.slaves = 3;
        status.lines = {drConnectionLine(false, String("10.0.0.5"), -1), drConnectionLine(false, String("10.0.0.5"), -1),
                        drConnectionLine(true, String("10.0.0.6"), 2)};
        return status;
    };
    page->refresh(false);
    EXPECT_EQ(text(), "Distributed rendering with 3 slaves:\n"
                      "1: FAILED [10.0.0.5] last ---\n"
                      "2: OK [10.0.0.6] last 2s\n");
    Testing::saveArtifact(Testing::captureWindow(*page), "DrTab");
}

} // namespace
} // namespace Tessra
