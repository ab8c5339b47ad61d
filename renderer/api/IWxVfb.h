#pragma once

#include "base/common/Flags.h"
#include "base/common/Object.h"
#include "base/math/Pixel.h"
#include "renderer/api/PostProcessingTabControl.h"
#include "renderer/api/WxVfbTab.h"

class wxFrame;

namespace Tessra {

class IFrameBuffer;
class String;
struct EnviroConfig;
struct PostProcessData;

namespace Abstract {
class Settings;
class VfbCallbacks;
} // namespace Abstract

// The frame-buffer window as a host drives it while a render runs. Every call comes on the
// user-interface thread. Channel numbers: -1 the beauty image, -2 the alpha channel, 0 and up
// the frame buffer's render elements in order.
class IWxVfb : public Polymorphic {
public:
    // The host has begun the core's render session and starts a render into the frame buffer;
    // returns the window, which the host keeps. `animate` lets the render animate the window icon.
    virtual wxFrame* renderStarted(IFrameBuffer* frameBuffer, Abstract::Settings* settings,
                                   Abstract::VfbCallbacks* callbacks, EnviroConfig const& skin, bool animate) = 0;
    // The render has finished, stopped or been cancelled.
    virtual void renderFinished() = 0;
    virtual void postProcessingChanged(PostProcessData const& data, String const& text,
                                       Flags<PostProcessingTabControl> controls) = 0;
    virtual void showWindow(bool show) = 0;
    // Repaints the image, at once when `now` is true.
    virtual void refresh(bool now) = 0;
    virtual void setDisplayedChannel(int channel) = 0;
    virtual void setSidebarTab(WxVfbTab tab) = 0;
    virtual void showTab(WxVfbTab tab, bool show) = 0;
    virtual void setSidebarActive(bool active) = 0;
    virtual void setTitleBarText(String const& text) = 0;
    // The client size of the image pane.
    virtual Pixel getCanvasSize() = 0;
};

} // namespace Tessra
