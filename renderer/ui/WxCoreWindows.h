#pragma once

#include "base/common/AutoPtr.h"
#include "renderer/api/CoreWindows.h"

class wxTimer;

namespace Tessra {

// The core's windows on wxWidgets, installed while the library loads. startup() installs the
// toolkit's assertion handler (failed assertions become errors in the error window), starts the
// error window with the installation's help desk in its footer and the texture cache's reload tick
// (ImageTextureCache::checkExternalModifications once a second on the event loop); shutdown() stops
// the error window and the tick, and leaves the assertion handler installed.
class WxCoreWindows final : public ICoreWindows {
public:
    WxCoreWindows();
    ~WxCoreWindows() override;

    void startup() override;
    void shutdown() override;
    AutoPtr<IWxVfb> makeVfb(ICore& core) override;
    void showLogMessage(LogMessage const& message) override;
    void setErrorWindowConfig(ICore::ErrorWindowConfig const& config) override;
    ICore::ErrorWindowConfig getErrorWindowConfig() const override;
    void resetErrorWindowIgnoredMessageIds() override;
    bool showCancelWindow(SharedPtr<CancelWindowState> const& state) override;
    void closeCancelWindow(SharedPtr<CancelWindowState> const& state) override;

    // The texture cache's reload tick; null outside startup() and shutdown().
    wxTimer* textureReloadTick() const noexcept { return mTextureReloadTick.get(); }

private:
    AutoPtr<wxTimer> mTextureReloadTick;
};

} // namespace Tessra
