#pragma once

#include "base/common/Handle.h"
#include "renderer/api/ICore.h"

class wxWindow;

// What the core's windows need of the host, reachable from below renderer/core: the host's
// window-event callback and its main window, which the host installs through ICore and the
// library's stop removes. User-interface thread only.
namespace Tessra::WindowHost {

// Installs the host's window-event callback; null removes it.
void setEventCallback(SharedPtr<ICore::WindowEventCallback> const& callback);

// Installs what names the host's main window; null removes it.
void setMainWindowProvider(SharedPtr<ICore::MainWindowHandleProvider> const& provider);

// Hands the window and the event to the host's window-event callback; nothing without one.
void notify(wxWindow* window, WindowEvent event);

// The window that parents the core's windows; the null handle when the host gives none.
Handle<wxWindow*> mainWindow();

} // namespace Tessra::WindowHost
