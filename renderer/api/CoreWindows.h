#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/common/SharedPtr.h"
#include "renderer/api/ICore.h"

#include <atomic>

namespace Tessra {

class IWxVfb;
class LogMessage;

// The window that offers to stop collecting the slaves' last results at the end of a distributed
// frame, as the render thread sees it: it waits on `cancelled`, which "Cancel" (or hiding the
// window) sets.
struct CancelWindowState {
    std::atomic<bool> cancelled{false};
    // The window while it is shown; touched on the user-interface thread only.
    void* window = nullptr;
};

// The core's windows as the core reaches them: the error window, the frame-buffer window object of
// each core, the distributed-rendering cancel window and the toolkit's event-loop services (its
// assertion hook, the texture cache's reload tick). The window side of the library (renderer/ui)
// installs its implementation while the library loads; without one, the core runs without windows.
class ICoreWindows : public Polymorphic {
public:
    // Called by ICore::initLib after the base library started, and by shutdownLib first.
    virtual void startup() = 0;
    virtual void shutdown() = 0;

    // The frame-buffer window object of a new core; empty when there are no windows.
    virtual AutoPtr<IWxVfb> makeVfb(ICore& core) = 0;

    // The error window (ICore's operations of the same names).
    virtual void showLogMessage(LogMessage const& message) = 0;
    virtual void setErrorWindowConfig(ICore::ErrorWindowConfig const& config) = 0;
    virtual ICore::ErrorWindowConfig getErrorWindowConfig() const = 0;
    virtual void resetErrorWindowIgnoredMessageIds() = 0;

    // Asks the user-interface thread to make and show the cancel window; false when no window can
    // be shown. Any thread but the user-interface thread.
    virtual bool showCancelWindow(SharedPtr<CancelWindowState> const& state) = 0;
    // Asks the user-interface thread to close the window that showCancelWindow made.
    virtual void closeCancelWindow(SharedPtr<CancelWindowState> const& state) = 0;
};

// The installed windows, or windows that do nothing (no frame-buffer window, no cancel window, the
// error window's configuration only kept) while none is installed.
ICoreWindows& coreWindows();

// Installs the library's windows; null goes back to none. Called while the library loads, before
// any core exists.
void installCoreWindows(ICoreWindows* windows) noexcept;

} // namespace Tessra
