#pragma once

#include "base/common/Handle.h"
#include "renderer/api/ICore.h"

class wxWindow;

// What the core's windows need of the host, reachable from below renderer/core: the host's
// window-event callback and its main window. Defined with the library start (CoreLib.cpp), where
// the host installs both. User-interface thread only.
namespace Tessra::WindowHost {

// Hands the window and the event to the host's window-event callback; nothing without one.
void notify(wxWindow* window, WindowEvent event);

// The window that parents the core's windows; the null handle when the host gives none.
Handle<wxWindow*> mainWindow();

} // namespace Tessra::WindowHost
