#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/api/CoreWindows.h"

namespace Tessra {

// The small window that offers to stop collecting the slaves' last results at the end of a
// distributed frame (the core reaches it through ICoreWindows). It lives on the UI thread: the
// render thread asks for it and waits on the state's flag, which "Cancel" (or hiding the window)
// sets. Without a display or a running event loop, or when asked on the UI thread itself (which
// must not block), no window is made.
class CancelWindow {
public:
    // Asks the UI thread to make and show the window; false when no window can be shown.
    static bool show(SharedPtr<CancelWindowState> const& state);
    // Asks the UI thread to close the window that show() made.
    static void close(SharedPtr<CancelWindowState> const& state);
};

} // namespace Tessra
