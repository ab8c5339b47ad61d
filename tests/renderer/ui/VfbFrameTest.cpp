/*
 * Drives a whole frame buffer window through a session that brings together a core, a frame buffer
 * and a host that records the calls made to it. session.start() begins a render and returns the
 * window, renderFinished() ends that render, and a second start() reuses the same window. Input is
 * given either as synthetic wxWidgets events or as driven clicks, after which the tests yield to
 * the event loop. Results are read from the window's own fields, the recorded host calls, the film
 * and the clipboard.
 */
#include "renderer/ui/VfbWindow/VfbFrame.h"

#include "base/ui/CustomButton.h"
#include "base/ui/CustomComboBox.h"
#include "base/ui/CustomDropdownButton.h"
#include "base/ui/WindowImages.h"
#include "renderer/api/ICore.h"
#include "renderer/ui/VfbWindow/CompareView.h"
#include "renderer/ui/VfbWindow/DrawPane.h"
#include "renderer/ui/VfbWindow/MultiRegion.h"
#include "renderer/ui/VfbWindow/MyNotebook.h"
#include "renderer/ui/VfbWindow/SidebarPages.h"
#include "tests/renderer/ui/VfbSession.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/FilmSamples.h"
#include "tests/support/SessionLibraries.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <wx/clipbrd.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Tessra {
namespace {

using Tessra::Testing::FilmProbe;

auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Testing::SessionLibraries);

class VfbFrameTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_WINDOWS(); }

    // A key event of `type` for `key` with modifiers, handed to `window` as the toolkit would.
    static void sendKey(wxWindow& window, wxEventType const type, int const key, bool const control = false,
                        bool const shift = false) {
        wxKeyEvent event(type);
        event.m_keyCode = key;
        event.SetControlDown(control);
        event.SetShiftDown(shift);
        event.SetEventObject(&window);
        // ProcessEvent runs the handlers before it returns, so callers can check the result
        // without yielding.
        window.GetEventHandler()->ProcessEvent(event);
    }

    // Lists the pages now in the notebook in their order; a hidden page is taken out and so is
    // missing here.
    static std::vector<wxString> pageTitles(MyNotebook& notebook) {
        std::vector<wxString> titles;
        for (std::size_t i = 0; i < notebook.GetPageCount(); ++i) {
            titles.push_back(notebook.GetPageText(i));
        }
        return titles;
    }
};

// The zoom is an exponent of two: −2 gives 2^−2, shown as 1:4, and 1 gives 2:1. The test sets the
// field directly, so it has to call zoomChanged() itself to refresh the title.
TEST_F(VfbFrameTest, TheTitleShowsTheImageSizeAndTheZoomRatio) {
    Testing::VfbSession session(Pixel(1920, 1080));
    VfbFrame& frame = session.start();
    EXPECT_EQ(frame.pane->zoom, 0) << "1920 x 1080 fits 2560 x 1440 less the margins";
    frame.setTitleBarText(String("X"));
    struct Case {
        int zoom;
        wchar_t const* title;
    };
    for (Case const c : {Case{-2, L"X (1920\u00D71080px, 1:4)"}, Case{1, L"X (1920\u00D71080px, 2:1)"},
                         Case{0, L"X (1920\u00D71080px, 1:1)"}}) {
        frame.pane->zoom = c.zoom;
        frame.pane->zoomChanged();
        EXPECT_EQ(frame.GetTitle(), wxString(c.title));
    }
    session.core.getWxVfb()->renderFinished();
}

TEST_F(VfbFrameTest, HiddenPagesMoveTheSelectionOnAndComeBackInTheirPlace) {
    Testing::VfbSession session(Pixel(64, 48));
    VfbFrame& frame = session.start();
    MyNotebook& notebook = *frame.sidebar;
    EXPECT_EQ(pageTitles(notebook), (std::vector<wxString>{"Post", "Stats", "History", "DR"}));
    EXPECT_EQ(notebook.GetSelection(), 1);

    // Stats was selected at position 1; when it goes, History moves into that position and takes
    // the selection.
    frame.showTab(WxVfbTab::Stats, false);
    EXPECT_EQ(pageTitles(notebook), (std::vector<wxString>{"Post", "History", "DR"}));
    EXPECT_EQ(notebook.GetPageText(std::size_t(notebook.GetSelection())), "History");
    // With Stats gone, 2 finds DR, the third of the pages still shown.
    frame.setSidebarTab(WxVfbTab(2));
    EXPECT_EQ(notebook.GetPageText(std::size_t(notebook.GetSelection())), "DR");
    frame.showTab(WxVfbTab::DR, false);
    EXPECT_EQ(notebook.GetPageText(std::size_t(notebook.GetSelection())), "Post") << "the last page wraps to 0";
    frame.showTab(WxVfbTab::Post, false);
    EXPECT_EQ(pageTitles(notebook), (std::vector<wxString>{"History"}));
    // DR, Post and Stats come back in another order than they stand in and still end up in the
    // fixed sequence, so a page's place does not depend on when it is shown.
    frame.showTab(WxVfbTab::DR, true);
    EXPECT_EQ(pageTitles(notebook), (std::vector<wxString>{"History", "DR"}));
    frame.showTab(WxVfbTab::Post, true);
    frame.showTab(WxVfbTab::Stats, true);
    EXPECT_EQ(pageTitles(notebook), (std::vector<wxString>{"Post", "Stats", "History", "DR"}));

    // A shown sidebar stays as it is; hiding it narrows the frame by its width, down to the
    // toolbar's width, and showing it again widens the frame by as much.
    int const width = frame.GetSize().GetWidth();
    frame.setSidebarActive(true);
    EXPECT_EQ(frame.GetSize().GetWidth(), width);
    int const sidebarWidth = notebook.GetSize().GetWidth();
    frame.setSidebarActive(false);
    EXPECT_FALSE(notebook.IsShown());
    int const narrow = frame.GetSize().GetWidth();
    // The minimum width can stop the frame from narrowing by the full sidebar width. With a width
    // of 500, a sidebar of 300 and a minimum of 400, for example, it becomes 400, and showing the
    // sidebar again makes it 700.
    EXPECT_EQ(narrow, std::max(width - sidebarWidth, frame.GetMinSize().GetWidth()));
    frame.setSidebarActive(true);
    EXPECT_TRUE(notebook.IsShown());
    EXPECT_EQ(frame.GetSize().GetWidth(), narrow + sidebarWidth);
    session.core.getWxVfb()->renderFinished();
}

TEST_F(VfbFrameTest, TheReducedLayoutShowsThreeButtonsAndTheStatsPageWithoutTabs) {
    Testing::VfbSession session(Pixel(64, 48));
    // Has to be set before start(), since the layout is chosen when a render starts.
    session.host.benchmarkMode = true;
    VfbFrame& frame = session.start();
    EXPECT_TRUE(frame.reducedLayout);
    for (wxWindow* const shown :
         std::initializer_list<wxWindow*>{frame.saveButton, frame.stopButton, frame.renderButton}) {
        EXPECT_TRUE(shown->IsShown());
    }
    for (wxWindow* const hidden :
         std::initializer_list<wxWindow*>{frame.hostButton, frame.copyButton, frame.refreshButton, frame.eraseButton,
                                          frame.toolsButton, frame.regionButton, frame.channelSelector}) {
        EXPECT_FALSE(hidden->IsShown());
    }
    EXPECT_EQ(frame.sidebar->GetSelection(), int(WxVfbTab::Stats));
    EXPECT_EQ(frame.sidebar->GetTabCtrlHeight(), 0);
    // Shift does nothing here.
    sendKey(frame, wxEVT_KEY_DOWN, WXK_SHIFT);
    EXPECT_FALSE(frame.regionButton->isToggled());
    EXPECT_EQ(frame.regions->drawingMode, MultiRegion::DrawingMode::OFF);
    session.core.getWxVfb()->renderFinished();

    // The next render start of a host out of benchmark mode brings the full layout back.
    session.host.benchmarkMode = false;
    // The same window is laid out anew, so the reference from the first start stays valid.
    session.start();
    EXPECT_FALSE(frame.reducedLayout);
    EXPECT_TRUE(frame.channelSelector->IsShown());
    sendKey(frame, wxEVT_KEY_DOWN, WXK_SHIFT);
    EXPECT_TRUE(frame.regionButton->isToggled());
    EXPECT_EQ(frame.regions->drawingMode, MultiRegion::DrawingMode::ARMED);
    sendKey(frame, wxEVT_KEY_UP, WXK_SHIFT);
    EXPECT_EQ(frame.regions->drawingMode, MultiRegion::DrawingMode::OFF);
    session.core.getWxVfb()->renderFinished();
}

TEST_F(VfbFrameTest, KeysStopTheRenderAndZoomFromAnySetUpWindow) {
    Testing::VfbSession session(Pixel(64, 48));
    VfbFrame& frame = session.start();
    sendKey(*frame.statsTab, wxEVT_KEY_UP, WXK_ESCAPE);
    EXPECT_EQ(session.host.count("stopRender(false)"), 1);
    sendKey(*frame.pane, wxEVT_KEY_UP, WXK_ESCAPE, false, true);
    EXPECT_EQ(session.host.count("stopRender(false)"), 1) << "not with Shift";

    struct Case {
        int key;
        bool control;
        int zoom;
    };
    // Each case starts from the zoom the one before it left: '1' gives 1, '+' gives 2, '-' gives 1
    // and the numpad minus gives 0. The last two change nothing, since '=' is no zoom key and '+'
    // needs Control.
    for (Case const c : {Case{'1', true, 1}, Case{'+', true, 2}, Case{'-', true, 1}, Case{WXK_NUMPAD_SUBTRACT, true, 0},
                         Case{'=', true, 0}, Case{'+', false, 0}}) {
        sendKey(*frame.pane, wxEVT_KEY_UP, c.key, c.control);
        EXPECT_EQ(frame.pane->zoom, c.zoom) << c.key;
    }
    session.core.getWxVfb()->renderFinished();
}

TEST_F(VfbFrameTest, TheWheelOverTheSelectorChangesTheChannel) {
    Testing::VfbSession session(Pixel(64, 48), {"albedo", "second"});
    VfbFrame& frame = session.start();
    EXPECT_EQ(frame.channelSelector->getSelectedId(), -1);
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    wheel.SetPosition(wxPoint(10, 10));
    wheel.SetEventObject(frame.channelSelector);
    int const zoom = frame.pane->zoom;
    frame.channelSelector->GetEventHandler()->ProcessEvent(wheel);
    Testing::yieldFor(50);
    EXPECT_NE(frame.displayedChannel, -1);
    EXPECT_EQ(frame.displayedChannel, frame.channelSelector->getSelectedId());
    // The frame, the selector and the compare view each keep the channel and have to agree. The
    // unchanged zoom shows that the wheel was not also taken as a zoom by the pane.
    EXPECT_EQ(frame.compareView->channel, frame.displayedChannel);
    EXPECT_EQ(frame.pane->zoom, zoom);
    session.core.getWxVfb()->renderFinished();
}

TEST_F(VfbFrameTest, ClosingHidesTheWindowAndTellsTheHost) {
    std::vector<int> events;
    SharedPtr<ICore::WindowEventCallback> const windowEvents =
        makeWrapperFunctionPtr([&events](Handle<wxWindow*>, WindowEvent const event) { events.push_back(int(event)); });
    // Set before the session exists, so that the opening of the window is recorded too. The lambda
    // refers to the local vector, which is why the callback is withdrawn at the end of the test.
    ICore::setWindowEventCallback(windowEvents);
    Testing::VfbSession session(Pixel(64, 48));
    VfbFrame& frame = session.start();
    EXPECT_EQ(events, std::vector<int>{0});
    // False makes the close a request that a handler may refuse; the frame is hidden, not
    // destroyed, and is still used below.
    frame.Close(false);
    EXPECT_EQ(events, (std::vector<int>{0, 1}));
    EXPECT_EQ(session.host.count("onVfbClosed()"), 1);
    EXPECT_FALSE(frame.IsShown());
    session.core.getWxVfb()->renderFinished();
    ICore::setWindowEventCallback(SharedPtr<ICore::WindowEventCallback>());
}

TEST_F(VfbFrameTest, EraseClearsOnlyAfterOk) {
    Testing::VfbSession session(Pixel(32, 24));
    // Gives the film samples first; without weight at the probed pixel the erase would have
    // nothing to show.
    session.render();
    VfbFrame& frame = session.start();
    auto weight = [&session] { return FilmProbe::channel(*session.frameBuffer, 0)(5, 5).w; };
    ASSERT_GT(weight(), 0.f);
    Testing::UiDriver driver;
    wxSize const button = frame.eraseButton->GetSize();
    // The order matters: the refused erase has to come first, while there is still something to
    // keep.
    for (bool const ok : {false, true}) {
        session.confirmErase = ok;
        driver.click(*frame.eraseButton, wxPoint(button.GetWidth() / 2, button.GetHeight() / 2));
        Testing::yieldFor(100);
        EXPECT_EQ(weight() > 0.f, !ok);
    }
    session.core.getWxVfb()->renderFinished();
}

TEST_F(VfbFrameTest, TheRenderStartClampsTheChannelAndTheStopSwapsTheButtons) {
    struct Case {
        std::vector<char const*> elements;
        int shown;
        int after;
    };
    // The results follow min(shown, count − 1): min(5, 2) = 2, min(−2, 2) = −2 and, without
    // elements, min(1, −1) = −1.
    for (Case const& c : {Case{{"a", "b", "c"}, 5, 2}, Case{{"a", "b", "c"}, -2, -2}, Case{{}, 1, -1}}) {
        Testing::VfbSession session(Pixel(32, 24), c.elements);
        VfbFrame& frame = session.start(false);
        EXPECT_FALSE(frame.iconTimer.IsRunning()) << "animate false starts no icon timer";
        EXPECT_TRUE(frame.stopButton->getState().has(TovelBorderState::ENABLED));
        EXPECT_FALSE(frame.renderButton->getState().has(TovelBorderState::ENABLED));
        session.core.getWxVfb()->renderFinished();
        EXPECT_FALSE(frame.stopButton->getState().has(TovelBorderState::ENABLED));
        EXPECT_TRUE(frame.renderButton->getState().has(TovelBorderState::ENABLED));
        frame.displayedChannel = c.shown;
        session.start();
        EXPECT_TRUE(frame.iconTimer.IsRunning());
        EXPECT_EQ(frame.displayedChannel, c.after);
        // Two entries come on top of the elements: 3 elements give 5 entries and none give 2.
        EXPECT_EQ(frame.channelSelector->getItems().size(), int(c.elements.size()) + 2);
        session.core.getWxVfb()->renderFinished();
    }
}

TEST_F(VfbFrameTest, RegionsOfTheSameSizeCarryOverAndGoToTheSessionDuringTheRender) {
    Testing::VfbSession session(Pixel(32, 24));
    VfbFrame& frame = session.start();
    // This copy keeps the first object alive, so an equal pointer after the second start proves
    // that it is the same object and not a new one at a reused address.
    SharedPtr<MultiRegion> const regions = frame.regions;
    ASSERT_TRUE(regions);
    // The session refers to the regions while the render runs and to nothing once it has finished.
    EXPECT_EQ(session.core.session()->multiregionModifier.get(), regions.get());
    session.core.getWxVfb()->renderFinished();
    EXPECT_EQ(session.core.session()->multiregionModifier.get(), nullptr);
    session.start();
    EXPECT_EQ(frame.regions, regions);
    session.core.getWxVfb()->renderFinished();
}

TEST_F(VfbFrameTest, ToolbarButtonsAndMenuCommandsReachTheHost) {
    Testing::VfbSession session(Pixel(64, 48));
    VfbFrame& frame = session.start();
    Testing::UiDriver driver;
    auto click = [&driver](wxWindow& button) {
        wxSize const size = button.GetSize();
        driver.click(button, wxPoint(size.GetWidth() / 2, size.GetHeight() / 2));
        Testing::yieldFor(100);
    };
    // During the render "Render" is inactive and "Stop" active.
    click(*frame.renderButton);
    EXPECT_EQ(session.host.count("startRender(false)"), 0);
    click(*frame.stopButton);
    EXPECT_EQ(session.host.count("stopRender(false)"), 1);
    click(*frame.saveButton);
    EXPECT_EQ(session.host.count("saveImage(-1)"), 1);
    click(*frame.hostButton);
    EXPECT_EQ(session.host.count("sendToHostVfb(-1)"), 1);
    click(*frame.regionButton);
    EXPECT_TRUE(frame.regionButton->isToggled());
    EXPECT_EQ(frame.regions->drawingMode, MultiRegion::DrawingMode::ARMED);
    click(*frame.regionButton);
    EXPECT_EQ(frame.regions->drawingMode, MultiRegion::DrawingMode::OFF);
    click(*frame.toolsButton);
    EXPECT_FALSE(frame.sidebar->IsShown());
    EXPECT_EQ(session.host.count("onSidebarToggled(false)"), 1);
    click(*frame.toolsButton);
    EXPECT_EQ(session.host.count("onSidebarToggled(true)"), 1);
    // Ending the render activates the render button; the same click was ignored while rendering.
    session.core.getWxVfb()->renderFinished();
    click(*frame.renderButton);
    EXPECT_EQ(session.host.count("startRender(false)"), 1);
    driver.moveToScreen(wxPoint(0, 0));

    // Menu commands go to the host, but for those the toolkit handles itself.
    for (int const id : {4711, int(wxID_EXIT), 5250}) {
        wxCommandEvent command(wxEVT_MENU, id);
        // The checked state of the command, which reaches the host as true.
        command.SetInt(1);
        frame.GetEventHandler()->ProcessEvent(command);
    }
    EXPECT_EQ(session.host.count("onMenuCommand(4711, true)"), 1);
    // wxID_EXIT is 5006, and both flag values are summed because neither form may reach the host.
    // Like 5250 it lies in the range from 4999 to 5999 that wxWidgets keeps for its own ids, while
    // 4711 lies below it.
    EXPECT_EQ(session.host.count("onMenuCommand(5006, false)") + session.host.count("onMenuCommand(5006, true)"), 0);
    EXPECT_EQ(session.host.count("onMenuCommand(5250, true)"), 0);
}

TEST_F(VfbFrameTest, AnExceptionOfTheHostStaysInsideTheWindow) {
    // A host whose stop fails; the window shows the error instead of passing it to the event loop.
    class FailingHost : public Testing::RecordingVfbHost {
    public:
        void stopRender(bool) override { throw std::runtime_error("the host cannot stop"); }
    };
    Testing::VfbSession session(Pixel(32, 24));
    VfbFrame& frame = session.start();
    FailingHost failing;
    // The failing host is destroyed before the session, so the pointer has to be set back before
    // the test ends.
    frame.callbacks = &failing;
    wxKeyEvent escape(wxEVT_KEY_UP);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(frame.pane);
    EXPECT_NO_THROW(frame.pane->GetEventHandler()->ProcessEvent(escape));
    EXPECT_NO_THROW(frame.guarded([] { throw std::runtime_error("inside"); }));
    EXPECT_TRUE(frame.IsShown());
    frame.callbacks = &session.host;
    session.core.getWxVfb()->renderFinished();
}

TEST_F(VfbFrameTest, TheIconRunsBackwardsForAFixedViewAndStopsOnTheLastIconAfterTheRender) {
    Testing::VfbSession session(Pixel(32, 24));
    session.host.viewFixed = true;
    VfbFrame& frame = session.start();
    EXPECT_FALSE(frame.iconStepForward);
    // Stepping back from 0 leads to the highest index. Several steps may pass before the poll sees
    // the change, so the test then asks for the upper range and not for an exact index.
    ASSERT_TRUE(Testing::yieldUntil([&frame] { return frame.iconIndex != 0; }));
    EXPECT_GT(frame.iconIndex, 12) << "backwards from 0 wraps to the end";
    session.core.getWxVfb()->renderFinished();
    // The animation runs on after the render until it reaches the last icon and then stops its own
    // timer, hence the wait.
    ASSERT_TRUE(Testing::yieldUntil([&frame] { return !frame.iconTimer.IsRunning(); }, 5000));
    EXPECT_EQ(frame.iconIndex, ALL_ICONS_COUNT - 1);
}

// The copy's pixels as the clipboard holds them.
wxImage clipboardImage() {
    wxBitmapDataObject data;
    // Stays invalid when the clipboard cannot be opened or holds no bitmap, so callers have to
    // check IsOk().
    wxImage image;
    if (wxTheClipboard->Open()) {
        if (wxTheClipboard->GetData(data)) {
            image = data.GetBitmap().ConvertToImage();
        }
        wxTheClipboard->Close();
    }
    return image;
}

// The 8-bit value of a mapped component: clamped, scaled, rounded.
int byteOf(float const value) {
    // For example, 2 becomes 255, −1 becomes 0, and 0.25 × 255 = 63.75 becomes 64. Halves go to
    // the even neighbour in the default rounding mode, so 0.5 gives 127.5 and then 128.
    return int(std::nearbyint(std::clamp(value, 0.f, 1.f) * 255.f));
}

TEST_F(VfbFrameTest, TheCopyShowsWhatTheScreenShowsWithTheTopLeftPixelMarked) {
    Testing::VfbSession session(Pixel(8, 4));
    FrameBuffer& fb = *session.frameBuffer;
    // Linear mapping, so that the bytes follow the stored values.
    PostProcessData linear;
    linear.gamma = 1.f;
    fb.setPostProcessData(linear);
    // Stored rows count from the bottom: stored (x, 3) is the top row. The pixel holds one sample of
    // the colour, weight 1 and alpha 0.
    Testing::FilmSamples samples(fb);
    // Takes coordinates as seen on screen and flips the row for the film, which is 4 high: y = 0
    // is written to stored row 3.
    auto set = [&samples](int const x, int const y, Rgb const& color) {
        samples.set(Pixel(x, 3 - y), Testing::FilmSamples::Beauty{color}, 0.f, 1.f);
    };
    set(0, 0, Rgb(0.f, 0.f, 0.f));
    set(1, 0, Rgb(2.f, -1.f, 0.5f));
    set(2, 0, Rgb(0.25f, 0.75f, 0.5f));
    VfbFrame& frame = session.start();
    frame.copyToClipboard();
    wxImage image = clipboardImage();
    if (!image.IsOk()) {
        GTEST_SKIP() << "the display has no clipboard";
    }
    ASSERT_EQ(image.GetWidth(), 8);
    ASSERT_EQ(image.GetHeight(), 4);
    Flags<GetRegionFlags> const copyFlags(54u);
    // The expected bytes are taken from the frame buffer and not from the values set above, so
    // they follow its own mapping. The loop leaves out the top-left pixel because it carries the
    // mark.
    Bitmap<Rgb, false> const shown = fb.getRegion(-1, copyFlags, Bucket(Pixel::ZERO, Pixel(8, 4)));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            if (x == 0 && y == 0) {
                continue;
            }
            ASSERT_EQ(image.GetRed(x, y), byteOf(shown(x, y).r)) << x << ", " << y;
            ASSERT_EQ(image.GetGreen(x, y), byteOf(shown(x, y).g)) << x << ", " << y;
            ASSERT_EQ(image.GetBlue(x, y), byteOf(shown(x, y).b)) << x << ", " << y;
        }
    }
    // Confirms that the pixel is black before marking, so a red of 1 can only come from the mark.
    // The mark moves red by one: up from 0 here, down from 200 to 199 below.
    ASSERT_EQ(byteOf(shown(0, 0).r), 0);
    EXPECT_EQ(image.GetRed(0, 0), 1) << "(0, 0, 0) arrives as (1, 0, 0)";
    EXPECT_EQ(image.GetRed(1, 0), 255) << "a highlight";
    EXPECT_EQ(image.GetGreen(1, 0), 0) << "a negative value";

    // With a snapshot in B and the split at 0 the copy is B's alone.
    Testing::TemporaryFolder folder("tessra-vfb-copy");
    set(0, 0, Rgb(200.f / 255.f, 10.f / 255.f, 200.f / 255.f));
    ASSERT_TRUE(fb.dumpExr(folder.filePath("b.exr"), IFrameBuffer::ExrStats{}, Bucket()));
    SharedPtr<Viewable> const snapshot =
        makeSharedPtr<Viewable>(&fb, String("b"), folder.filePath("b.exr"), Bitmap<RgbBytes, false>());
    set(0, 0, Rgb(0.f, 1.f, 0.f));
    // The live pixel is green now while the file holds (200, 10, 200), so the values checked below
    // can only come from the snapshot.
    frame.compareView->change(snapshot.get(), CompareSlot::B);
    frame.compareView->split = 0;
    frame.copyToClipboard();
    image = clipboardImage();
    EXPECT_EQ(image.GetRed(0, 0), 199) << "(200, 10, 200) arrives as (199, 10, 200)";
    EXPECT_EQ(image.GetGreen(0, 0), 10);
    EXPECT_EQ(image.GetBlue(0, 0), 200);
    // The view was given a raw pointer, so it has to let go before the snapshot and its folder are
    // destroyed.
    frame.compareView->reset();
    session.core.getWxVfb()->renderFinished();
}

} // namespace
} // namespace Tessra
