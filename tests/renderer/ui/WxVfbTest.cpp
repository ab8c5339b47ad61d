#include "renderer/ui/VfbWindow/WxVfb.h"

#include "base/io/FilePath.h"
#include "base/string/String.h"
#include "base/ui/EnviroConfig.h"
#include "renderer/core/Core.h"
#include "renderer/frameBuffer/PostProcessData.h"
#include "renderer/ui/VfbWindow/VfbCallbacks.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/MapSettings.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);

// A host that counts every call the window makes.
class CountingHost : public Abstract::VfbCallbacks {
public:
    void onVfbClosed() override { ++calls; }
    void startRender(bool) override { ++calls; }
    void stopRender(bool) override { ++calls; }
    void resumeFromFile(FilePath const&) override { ++calls; }
    void onPostProcessingChanged(PostProcessData const&) override { ++calls; }
    void sendToHostVfb(int) override { ++calls; }
    void saveImage(FrameBuffer const*, int) override { ++calls; }
    void saveAllImages() override { ++calls; }
    void dumpExr() override { ++calls; }
    wxMenuBar* createMenuBar() override {
        ++calls;
        return nullptr;
    }
    void onMenuCommand(int, bool) override { ++calls; }
    void onSidebarToggled(bool) override { ++calls; }
    void onTabChanged(int) override { ++calls; }
    void onTextFocusGained(wxFocusEvent&) override { ++calls; }
    void onTextFocusLost(wxFocusEvent&) override { ++calls; }
    void onCanvasResized(Pixel) override { ++calls; }
    bool isViewFixed() override {
        ++calls;
        return false;
    }
    bool isBenchmarkMode() override {
        ++calls;
        return false;
    }

    int calls = 0;
};

TEST(WxVfbTest, EveryCoreOwnsOneWindowObjectForItsLife) {
    Core first("First");
    Core second("Second");
    IWxVfb* const vfb = first.getWxVfb();
    ASSERT_NE(vfb, nullptr);
    EXPECT_EQ(first.getWxVfb(), vfb);
    EXPECT_NE(second.getWxVfb(), vfb);
    EXPECT_EQ(first.vfb().core(), &first);
}

TEST(WxVfbTest, WithoutAWindowEveryOperationDoesNothing) {
    Core core("Headless");
    IWxVfb& vfb = *core.getWxVfb();
    CountingHost host;
    Testing::MapSettings settings;
    IFrameBuffer* const frameBuffer = core.createFb();

    EXPECT_EQ(vfb.getCanvasSize(), Pixel::ZERO);
    for (int render = 0; render < 2; ++render) {
        // No window exists to show, so none is made and no menu bar is asked for.
        EXPECT_EQ(vfb.renderStarted(frameBuffer, &settings, &host, SKIN, true), nullptr);
        vfb.postProcessingChanged(PostProcessData(), String("info"), Flags<PostProcessingTabControl>(0x7C0u));
        vfb.showWindow(true);
        vfb.refresh(true);
        vfb.setDisplayedChannel(-2);
        vfb.setSidebarTab(WxVfbTab::History);
        vfb.showTab(WxVfbTab(4), true);
        vfb.setSidebarActive(false);
        vfb.setTitleBarText(String("title"));
        vfb.showWindow(false);
        vfb.renderFinished();
        EXPECT_EQ(vfb.getCanvasSize(), Pixel::ZERO);
    }
    EXPECT_EQ(host.calls, 0);
    core.destroyFb(frameBuffer);
}

TEST(WxVfbTest, DefaultSkinColours) {
    EnviroConfig const skin;
    EXPECT_EQ(skin, SKIN);
    EXPECT_EQ(skin.variant, 0);
    EXPECT_EQ(skin.foreground, (RgbBytes{200, 200, 200}));
    EXPECT_EQ(skin.background, (RgbBytes{68, 68, 68}));
    EXPECT_EQ(skin.accentForeground, (RgbBytes{0, 0, 0}));
    EXPECT_EQ(skin.accent, (RgbBytes{39, 147, 255}));
    EXPECT_EQ(skin.active, (RgbBytes{0, 73, 112}));
    EXPECT_EQ(skin.link, (RgbBytes{81, 167, 241}));
}

} // namespace
} // namespace Tessra
