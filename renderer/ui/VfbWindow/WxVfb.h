#pragma once

#include "base/common/Object.h"
#include "renderer/ui/VfbWindow/IWxVfb.h"

namespace Tessra {

class ICore;

// The frame-buffer window object of a core: made and deleted with the core and handed to the
// host through ICore::getWxVfb. It makes its window at the first render start and forwards every
// operation to it; while there is no window every operation does nothing and the canvas size is
// (0, 0).
//
// This build has no frame window yet, so no render start makes one: the object stays without a
// window, shows nothing and asks the host for no menu bar, and renders run without it.
class WxVfb : public IWxVfb, public Noncopyable {
public:
    // Keeps the core, which owns this object; no window yet.
    explicit WxVfb(ICore* core) noexcept : mCore(core) {}

    // Returns the window, or null while there is none.
    wxFrame* renderStarted(IFrameBuffer*, Abstract::Settings*, Abstract::VfbCallbacks*, EnviroConfig const&,
                           bool) override {
        return nullptr;
    }
    void renderFinished() override {}
    void postProcessingChanged(PostProcessData const&, String const&, Flags<PostProcessingTabControl>) override {}
    void showWindow(bool) override {}
    void refresh(bool) override {}
    void setDisplayedChannel(int) override {}
    void setSidebarTab(WxVfbTab) override {}
    void showTab(WxVfbTab, bool) override {}
    void setSidebarActive(bool) override {}
    void setTitleBarText(String const&) override {}
    Pixel getCanvasSize() override { return Pixel::ZERO; }

    ICore* core() const noexcept { return mCore; }

private:
    ICore* mCore;
};

} // namespace Tessra
