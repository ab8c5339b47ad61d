#pragma once

#include "base/common/Object.h"
#include "renderer/api/IWxVfb.h"

namespace Tessra {

class ICore;
class VfbFrame;

// The frame-buffer window object of a core: made and deleted with the core and handed to the
// host through ICore::getWxVfb. It makes its window, a VfbFrame, at the first render start and
// forwards every operation to it; while there is no window every operation does nothing and the
// canvas size is (0, 0). User-interface thread only.
class WxVfb : public IWxVfb, public Noncopyable {
public:
    // Keeps the core, which owns this object; no window yet.
    explicit WxVfb(ICore* core) noexcept : mCore(core) {}
    // Detaches the window from the core, whose objects go next, and has wxWidgets destroy it.
    ~WxVfb() override;

    // Makes the window at the first call (asking the host once for its menu bar), starts the
    // render in it and shows it.
    wxFrame* renderStarted(IFrameBuffer* frameBuffer, Abstract::Settings* settings, Abstract::VfbCallbacks* callbacks,
                           EnviroConfig const& skin, bool animate) override;
    void renderFinished() override;
    void postProcessingChanged(PostProcessData const& data, String const& text,
                               Flags<PostProcessingTabControl> controls) override;
    void showWindow(bool show) override;
    void refresh(bool now) override;
    // Shows the channel and repaints at once, without a selector event.
    void setDisplayedChannel(int channel) override;
    void setSidebarTab(WxVfbTab tab) override;
    // Throws the STOP exception for a tab outside Post to DR once the window exists.
    void showTab(WxVfbTab tab, bool show) override;
    void setSidebarActive(bool active) override;
    void setTitleBarText(String const& text) override;
    Pixel getCanvasSize() override;

    ICore* core() const noexcept { return mCore; }
    // The window; null before the first render start.
    VfbFrame* frame() const noexcept { return mFrame; }

private:
    ICore* mCore;
    VfbFrame* mFrame = nullptr;
};

} // namespace Tessra
