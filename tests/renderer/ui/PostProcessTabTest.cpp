/*
 * Checks the post-processing page of a live frame buffer window in both directions. Pushing a
 * record into the page must fill its spinners and set which are enabled without echoing a change
 * to the host, while an edit on a spinner must send one complete record back. The fixture starts a
 * session, lets the window settle and empties the recorded host calls, so the counts in the tests
 * begin at zero. Window events arrive through the event loop, so the tests yield before they judge
 * what was sent.
 */
#include "renderer/ui/VfbWindow/PostProcessTab.h"

#include "base/ui/CustomSpinner.h"
#include "renderer/colorMapping/PostProcessData.h"
#include "renderer/ui/VfbWindow/MyNotebook.h"
#include "tests/renderer/ui/VfbSession.h"
#include "tests/support/SessionLibraries.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>
#include <wx/spinctrl.h>

namespace Tessra {
namespace {

// The pointer exists only so that the registration runs during static initialisation, before the
// tests; googletest owns and deletes the environment.
auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Testing::SessionLibraries);

// The union of the five flags tested one by one below: 0x40 + 0x80 + 0x100 + 0x200 + 0x400 =
// 0x7C0.
Flags<PostProcessingTabControl> const ALL_CONTROLS(0x7C0u);

class PostProcessTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WINDOWS();
        frame = &session.start();
        frame->sidebar->SetSelection(0);
        page = frame->postTab;
        Testing::yieldFor(50);
        session.host.calls.clear();
    }

    int postCalls() const { return session.host.count("onPostProcessingChanged"); }

    Testing::VfbSession session{Pixel(64, 48)};
    VfbFrame* frame = nullptr;
    PostProcessTab* page = nullptr;
};

TEST_F(PostProcessTabTest, APushShowsTheValuesEnablesByFlagsAndSendsNothingBack) {
    PostProcessData data;
    data.usePhotographic = true;
    data.simpleExposure = 2.5f;
    data.highlightCompression = 3.f;
    data.colorTemp = 4000.f;
    data.contrast = 2.f;
    data.denoiseBlendAmount = 0.25f;
    page->postProcessingChanged(data, String(), ALL_CONTROLS);
    // Photographic exposure wins over flag 0x40, but the value is still shown.
    EXPECT_FALSE(page->spinner(PostProcessTab::EXPOSURE)->IsEnabled());
    EXPECT_FLOAT_EQ(page->spinner(PostProcessTab::EXPOSURE)->getValue(), 2.5f);
    EXPECT_FLOAT_EQ(page->spinner(PostProcessTab::HIGHLIGHT_COMPRESSION)->getValue(), 3.f);
    EXPECT_FLOAT_EQ(page->spinner(PostProcessTab::COLOR_TEMPERATURE)->getValue(), 4000.f);
    EXPECT_FLOAT_EQ(page->spinner(PostProcessTab::CONTRAST)->getValue(), 2.f);
    EXPECT_FLOAT_EQ(page->spinner(PostProcessTab::DENOISE_AMOUNT)->getValue(), 0.25f);
    // Starts at 1 because spinner 0, the exposure, is the one that photographic exposure keeps
    // disabled.
    for (int id = 1; id < PostProcessTab::COUNT; ++id) {
        EXPECT_TRUE(page->spinner(id)->IsEnabled()) << id;
    }
    // A wrongly echoed change could still be queued, so the zero below means something only after
    // the loop has run.
    Testing::yieldFor(50);
    EXPECT_EQ(postCalls(), 0);

    // Each flag enables its own spinner only: (flag, spinner id).
    std::pair<std::uint32_t, int> const cases[] = {{0x40u, 0}, {0x80u, 1}, {0x200u, 2}, {0x100u, 3}, {0x400u, 4}};
    // With photographic exposure left on, the 0x40 case would find spinner 0 disabled. Flag order
    // is not id order either: 0x200 belongs to spinner 2 and 0x100 to spinner 3.
    data.usePhotographic = false;
    for (auto const& [flag, id] : cases) {
        page->postProcessingChanged(data, String(), Flags<PostProcessingTabControl>(flag));
        for (int other = 0; other < PostProcessTab::COUNT; ++other) {
            EXPECT_EQ(page->spinner(other)->IsEnabled(), other == id) << "flag " << flag << " spinner " << other;
        }
    }
}

TEST_F(PostProcessTabTest, AnEmptyInfoHidesItsSectionWithoutMovingTheOthers) {
    page->postProcessingChanged(PostProcessData(), String("Denoiser: none\nGPU: off"), ALL_CONTROLS);
    Testing::yieldFor(50);
    for (wxWindow* const window : page->infoSection()) {
        EXPECT_TRUE(window->IsShown());
    }
    EXPECT_EQ(page->info()->GetValue(), "Denoiser: none\nGPU: off");
    wxPoint const denoise = page->spinner(PostProcessTab::DENOISE_AMOUNT)->GetPosition();
    wxPoint const infoPosition = page->info()->GetPosition();
    Testing::saveArtifact(Testing::captureWindow(*page), "PostProcessTabWithInfo");

    page->postProcessingChanged(PostProcessData(), String(), ALL_CONTROLS);
    Testing::yieldFor(50);
    // Without this count an empty section would let the loop below pass without checking anything.
    ASSERT_EQ(page->infoSection().size(), 3);
    for (wxWindow* const window : page->infoSection()) {
        EXPECT_FALSE(window->IsShown());
    }
    EXPECT_EQ(page->info()->GetValue(), "");
    EXPECT_EQ(page->spinner(PostProcessTab::DENOISE_AMOUNT)->GetPosition(), denoise);
    EXPECT_EQ(page->info()->GetPosition(), infoPosition);
    Testing::saveArtifact(Testing::captureWindow(*page), "PostProcessTabWithoutInfo");
}

TEST_F(PostProcessTabTest, AChangeSendsTheWholeRecordAsLastPushed) {
    PostProcessData pushed;
    // Gamma, tint and f-stop have no spinner on this page, so they can return to the host only if
    // the page keeps the last pushed record and changes just the edited field.
    pushed.gamma = 1.8f;
    pushed.tint = Rgb(0.5f, 1.f, 2.f);
    pushed.fStop = 8.f;
    pushed.contrast = 3.f;
    page->postProcessingChanged(pushed, String(), ALL_CONTROLS);
    page->spinner(PostProcessTab::COLOR_TEMPERATURE)->setValue(5000.f, true);
    Testing::yieldFor(50);
    ASSERT_EQ(postCalls(), 1);
    PostProcessData const& sent = session.host.postProcessing;
    EXPECT_FLOAT_EQ(sent.colorTemp, 5000.f);
    EXPECT_FLOAT_EQ(sent.gamma, 1.8f);
    EXPECT_FLOAT_EQ(sent.tint.b, 2.f);
    EXPECT_FLOAT_EQ(sent.fStop, 8.f);
    EXPECT_FLOAT_EQ(sent.contrast, 3.f);
    EXPECT_FLOAT_EQ(sent.highlightCompression, pushed.highlightCompression);

    // An id no spinner has is refused inside the handler: nothing reaches the host or the loop.
    wxSpinDoubleEvent stray(wxEVT_SPINCTRLDOUBLE, 7);
    stray.SetValue(1.0);
    EXPECT_NO_THROW(page->GetEventHandler()->ProcessEvent(stray));
    EXPECT_EQ(postCalls(), 1);
}

TEST_F(PostProcessTabTest, TabAndShiftTabCycleThroughTheSpinnersInIdOrder) {
    // (from, backward, to)
    struct Case {
        int from;
        bool backward;
        int to;
    } const cases[] = {{3, false, 4}, {4, false, 0}, {0, true, 4}, {2, true, 1}};
    // The order is circular: forward from 4, the last id, leads to 0 and backward from 0 leads to
    // 4.
    for (Case const& c : cases) {
        wxCommandEvent event(c.backward ? WX_CUSTSPINNER_TEXT_TAB_BACKWARD : WX_CUSTSPINNER_TEXT_TAB, c.from);
        page->GetEventHandler()->ProcessEvent(event);
        EXPECT_TRUE(Testing::yieldUntil(
            [&] { return wxWindow::FindFocus() == page->spinner(c.to)->getTextField(); }, 1000))
            << c.from << (c.backward ? " back" : " forward");
    }
}

} // namespace
} // namespace Tessra
