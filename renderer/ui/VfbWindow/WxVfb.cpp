/*
 * Keeps one wxWidgets frame for the core: the first render start creates it, later starts reuse
 * it, and the destructor detaches it and gives it up for destruction. The remaining operations
 * forward to that frame, with mFrame doubling as the sign that a window exists, so a call that
 * comes before the first render is simply ignored.
 */
#include "renderer/ui/VfbWindow/WxVfb.h"

#include "base/ui/CustomComboBox.h"
#include "renderer/ui/VfbWindow/VfbCallbacks.h"
#include "renderer/ui/VfbWindow/VfbFrame.h"
#include "renderer/ui/WindowHost.h"

#include <wx/app.h>
#include <wx/menu.h>

namespace Tessra {

WxVfb::~WxVfb() {
    if (!mFrame) {
        return;
    }
    // The core's statistics, frame buffers and session go after this object: the window lets go
    // of them before its deferred destruction.
    mFrame->detach();
    // Hidden explicitly, because the frame object outlives this call until wxWidgets deletes it.
    mFrame->Hide();
    mFrame->Destroy();
    mFrame = nullptr;
}

wxFrame* WxVfb::renderStarted(IFrameBuffer* const frameBuffer, Abstract::Settings* const settings,
                              Abstract::VfbCallbacks* const callbacks, EnviroConfig const& skin, bool const animate) {
    if (!mFrame) {
        // The parent window and the skin are taken only here; another skin passed at a later start
        // has no effect.
        mFrame = new VfbFrame(WindowHost::mainWindow().get(), skin, mCore);
        if (callbacks) {
            if (wxMenuBar* const menuBar = callbacks->createMenuBar()) {
                // The frame owns the menu bar from here on and deletes it with itself.
                mFrame->SetMenuBar(menuBar);
            }
        }
        if (wxTheApp) {
            wxTheApp->SetTopWindow(mFrame);
        }
    }
    // The render is set up before the window is restored or shown, so a new window first appears
    // with its render attached.
    mFrame->startRender(frameBuffer, settings, callbacks, animate);
    if (mFrame->IsIconized()) {
        mFrame->Iconize(false);
    }
    if (!mFrame->IsShown()) {
        mFrame->Show(true);
    }
    return mFrame;
}

void WxVfb::renderFinished() {
    if (mFrame) {
        mFrame->stopRender();
    }
}

void WxVfb::postProcessingChanged(PostProcessData const& data, String const& text,
                                  Flags<PostProcessingTabControl> const controls) {
    if (mFrame) {
        mFrame->postProcessingChanged(data, text, controls);
    }
}

void WxVfb::showWindow(bool const show) {
    if (!mFrame) {
        return;
    }
    if (show) {
        mFrame->Iconize(false);
        mFrame->Show(true);
        mFrame->Raise();
    } else {
        mFrame->Show(false);
    }
}

void WxVfb::refresh(bool const now) {
    if (mFrame) {
        mFrame->updateContent(now);
    }
}

void WxVfb::setDisplayedChannel(int const channel) {
    if (!mFrame) {
        return;
    }
    // Set by hand, since the selector below is updated silently; the refresh then draws with the
    // new channel.
    mFrame->displayedChannel = channel;
    mFrame->channelSelector->selectId(channel, false);
    refresh(true);
}

void WxVfb::setSidebarTab(WxVfbTab const tab) {
    if (mFrame) {
        mFrame->setSidebarTab(tab);
    }
}

void WxVfb::showTab(WxVfbTab const tab, bool const show) {
    if (mFrame) {
        mFrame->showTab(tab, show);
    }
}

void WxVfb::setSidebarActive(bool const active) {
    if (mFrame) {
        mFrame->setSidebarActive(active);
    }
}

void WxVfb::setTitleBarText(String const& text) {
    if (mFrame) {
        mFrame->setTitleBarText(text);
    }
}

Pixel WxVfb::getCanvasSize() {
    return mFrame ? mFrame->getCanvasSize() : Pixel::ZERO;
}

} // namespace Tessra
