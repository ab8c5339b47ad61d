/*
 * Exercises the window object a core hands out as IWxVfb, first without a window and then with a
 * real one. The plain tests use bare cores and never start a render. The fixture tests open the
 * window through VfbSession::start(), call the interface and then read the VfbFrame's own state to
 * see what the call did. Each of them ends with renderFinished() while the session still exists.
 */
#include "renderer/ui/VfbWindow/WxVfb.h"

#include "base/common/Exception.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"
#include "base/ui/CustomComboBox.h"
#include "base/ui/EnviroConfig.h"
#include "renderer/api/StopTexts.h"
#include "renderer/core/Core.h"
#include "renderer/colorMapping/PostProcessData.h"
#include "renderer/ui/VfbWindow/CompareView.h"
#include "tests/renderer/ui/VfbSession.h"
#include "tests/support/MapSettings.h"
#include "tests/support/RecordingVfbHost.h"
#include "tests/support/SessionLibraries.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Testing::SessionLibraries);

TEST(WxVfbTest, EveryCoreOwnsOneWindowObjectForItsLife) {
    Core first("First");
    Core second("Second");
    IWxVfb* const vfb = first.getWxVfb();
    ASSERT_NE(vfb, nullptr);
    EXPECT_EQ(first.getWxVfb(), vfb);
    EXPECT_NE(second.getWxVfb(), vfb);
    // The object refers back to the core that owns it, not merely to some core.
    EXPECT_EQ(dynamic_cast<WxVfb&>(*first.getWxVfb()).core(), &first);
}

TEST(WxVfbTest, BeforeTheFirstRenderStartEveryOperationDoesNothing) {
    Core core("Headless");
    IWxVfb& vfb = *core.getWxVfb();
    EXPECT_EQ(vfb.getCanvasSize(), Pixel::ZERO);
    vfb.postProcessingChanged(PostProcessData(), String("info"), Flags<PostProcessingTabControl>(0x7C0u));
    vfb.showWindow(true);
    vfb.refresh(true);
    vfb.setDisplayedChannel(-2);
    vfb.setSidebarTab(WxVfbTab::History);
    // Tab 4 lies outside the pages and throws once a window is open. Without a window the call
    // returns before that matters.
    vfb.showTab(WxVfbTab(4), true);
    vfb.setSidebarActive(false);
    vfb.setTitleBarText(String("title"));
    vfb.showWindow(false);
    vfb.renderFinished();
    EXPECT_EQ(vfb.getCanvasSize(), Pixel::ZERO);
    EXPECT_EQ(dynamic_cast<WxVfb&>(*core.getWxVfb()).frame(), nullptr);
}

class WxVfbWindowTest : public ::testing::Test {
protected:
    // The check sits in SetUp because gtest doesn't run the test body after a skip or fatal
    // failure there.
    void SetUp() override { REQUIRE_WINDOWS(); }
};

TEST_F(WxVfbWindowTest, ASecondRenderStartReusesTheWindowAndAsksNoSecondMenuBar) {
    Testing::VfbSession session(Pixel(64, 48));
    // This must be set before start(), since the menu bar is requested at the first render start
    // and not again.
    session.host.giveMenuBar = true;
    VfbFrame& frame = session.start();
    EXPECT_TRUE(frame.IsShown());
    EXPECT_NE(frame.GetMenuBar(), nullptr);
    EXPECT_EQ(session.host.count("createMenuBar()"), 1);
    // The canvas is the pane's client area in the window, which need not match the 64 x 48 image.
    EXPECT_EQ(session.core.getWxVfb()->getCanvasSize(), Pixel(frame.pane->GetClientSize().GetWidth(),
                                                                frame.pane->GetClientSize().GetHeight()));

    // Hidden and minimised, the window comes back at the next render start.
    session.core.getWxVfb()->renderFinished();
    session.core.getWxVfb()->showWindow(false);
    EXPECT_FALSE(frame.IsShown());
    Testing::RecordingVfbHost second;
    wxFrame* const again = session.core.getWxVfb()->renderStarted(session.frameBuffer, &session.settings, &second,
                                                                  SKIN, true);
    EXPECT_EQ(again, &frame);
    EXPECT_TRUE(frame.IsShown());
    EXPECT_EQ(session.host.count("createMenuBar()"), 1);
    EXPECT_EQ(second.count("createMenuBar()"), 0);
    EXPECT_EQ(frame.callbacks, &second) << "the latest callbacks are used";
    session.core.getWxVfb()->renderFinished();
}

TEST_F(WxVfbWindowTest, TheDisplayedChannelIsShownAtOnceWithoutASelectorEvent) {
    Testing::VfbSession session(Pixel(64, 48), {"albedo"});
    VfbFrame& frame = session.start();
    int selections = 0;
    // Skip() passes the event on, so counting it doesn't keep other handlers from receiving it.
    auto const counter = [&selections](wxCommandEvent& event) {
        ++selections;
        event.Skip();
    };
    frame.Bind(wxEVT_COMBOBOX, counter);
    // With -1 as the starting value, a value of 0 or more below proves a paint since this line.
    // That check comes before yieldFor(), so the paint must happen inside setDisplayedChannel()
    // and not in a later event loop turn.
    frame.pane->lastPaintMs = -1;
    session.core.getWxVfb()->setDisplayedChannel(-2);
    EXPECT_EQ(frame.displayedChannel, -2);
    EXPECT_EQ(frame.channelSelector->getSelectedId(), -2);
    EXPECT_GE(frame.pane->lastPaintMs, 0) << "repainted at once";
    // A selector event that was only queued gets its chance to arrive before the count is checked.
    Testing::yieldFor(50);
    EXPECT_EQ(selections, 0);
    EXPECT_EQ(frame.compareView->channel, -1) << "the compare view is not told";
    session.core.getWxVfb()->renderFinished();
}

TEST_F(WxVfbWindowTest, AShowTabOutsideThePagesThrowsStop) {
    Testing::VfbSession session(Pixel(32, 24));
    session.start();
    try {
        // The session has a window, so the same tab number that is ignored before the first render
        // start is rejected here.
        session.core.getWxVfb()->showTab(WxVfbTab(4), true);
        FAIL() << "no exception";
    } catch (Exception const& error) {
        EXPECT_EQ(error.getMessage(), String(StopText::VFB_TAB));
    }
    session.core.getWxVfb()->renderFinished();
}

} // namespace
} // namespace Tessra
