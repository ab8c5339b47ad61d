#include "renderer/ui/WxCoreWindows.h"

#include "base/net/ServicesConfig.h"
#include "renderer/shaders/imageTexture/ImageTextureCache.h"
#include "renderer/ui/CancelWindow.h"
#include "renderer/ui/ErrorWindow/ErrorWindow.h"
#include "renderer/ui/VfbWindow/WxVfb.h"
#include "renderer/ui/WxAssertHandler.h"

#include <wx/debug.h>
#include <wx/timer.h>

namespace Tessra {

namespace {

// How often the texture cache compares its files' modification times.
constexpr int TEXTURE_RELOAD_PERIOD_MS = 1000;

class TextureReloadTick final : public wxTimer {
public:
    void Notify() override { ImageTextureCache::checkExternalModifications(); }
};

// The error window's footer names the installation's help desk when its services configuration
// gives one; without an address there is no footer.
void showHelpDesk() {
    ServicesConfig const services = ServicesConfig::load();
    if (Optional<String> const& url = services.getHelpDeskUrl()) {
        ErrorWindow::setHelpDesk({*url, services.getHelpDeskLabel()});
    }
}

// Installed while the library loads, before any core exists, and left installed until it unloads.
WxCoreWindows gWindows;

} // namespace

WxCoreWindows::WxCoreWindows() {
    installCoreWindows(this);
}

WxCoreWindows::~WxCoreWindows() {
    installCoreWindows(nullptr);
}

void WxCoreWindows::startup() {
    wxSetAssertHandler(tessraWxAssertHandler);
    ErrorWindow::init();
    showHelpDesk();
    if (!mTextureReloadTick) {
        mTextureReloadTick = AutoPtr<wxTimer>(new TextureReloadTick);
        mTextureReloadTick->Start(TEXTURE_RELOAD_PERIOD_MS, wxTIMER_CONTINUOUS);
    }
}

void WxCoreWindows::shutdown() {
    ErrorWindow::shutdown();
    if (mTextureReloadTick) {
        mTextureReloadTick->Stop();
        mTextureReloadTick = AutoPtr<wxTimer>();
    }
}

AutoPtr<IWxVfb> WxCoreWindows::makeVfb(ICore& core) {
    return AutoPtr<IWxVfb>(makeAutoPtr<WxVfb>(&core));
}

void WxCoreWindows::showLogMessage(LogMessage const& message) {
    ErrorWindow::addMessage(message);
}

void WxCoreWindows::setErrorWindowConfig(ICore::ErrorWindowConfig const& config) {
    ErrorWindow::setConfig(config);
}

ICore::ErrorWindowConfig WxCoreWindows::getErrorWindowConfig() const {
    return ErrorWindow::getConfig();
}

void WxCoreWindows::resetErrorWindowIgnoredMessageIds() {
    ErrorWindow::resetIgnoredMessageIds();
}

bool WxCoreWindows::showCancelWindow(SharedPtr<CancelWindowState> const& state) {
    return CancelWindow::show(state);
}

void WxCoreWindows::closeCancelWindow(SharedPtr<CancelWindowState> const& state) {
    CancelWindow::close(state);
}

} // namespace Tessra
