#include "renderer/api/CoreWindows.h"

#include "renderer/api/IWxVfb.h"

namespace Tessra {

namespace {

// What a core without windows does: nothing is shown, the error window's level is only kept.
class NoCoreWindows final : public ICoreWindows {
public:
    void startup() override {}
    void shutdown() override {}
    AutoPtr<IWxVfb> makeVfb(ICore&) override { return AutoPtr<IWxVfb>(); }
    void showLogMessage(LogMessage const&) override {}
    void setErrorWindowConfig(ICore::ErrorWindowConfig const& config) override { mConfig = config; }
    ICore::ErrorWindowConfig getErrorWindowConfig() const override { return mConfig; }
    void resetErrorWindowIgnoredMessageIds() override {}
    bool showCancelWindow(SharedPtr<CancelWindowState> const&) override { return false; }
    void closeCancelWindow(SharedPtr<CancelWindowState> const&) override {}

private:
    ICore::ErrorWindowConfig mConfig;
};

// Constant-initialised, so that installing from another unit's static initialisation is safe.
constinit ICoreWindows* gInstalled = nullptr;

} // namespace

ICoreWindows& coreWindows() {
    static NoCoreWindows none;
    return gInstalled ? *gInstalled : none;
}

void installCoreWindows(ICoreWindows* const windows) noexcept {
    gInstalled = windows;
}

} // namespace Tessra
