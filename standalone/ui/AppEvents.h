#pragma once

#include <wx/event.h>

namespace Tessra {

// The events through which the frame-buffer window and the render thread reach the main event
// loop. Made once at load time, in this order, and read-only afterwards.
//
// The frame-buffer window was closed: cancel the render and leave the event loop.
extern wxEventType const vfbClosedEventType;
// The core's frame has returned on the render thread.
extern wxEventType const renderFinishedEventType;
// The user asked for another render: leave the event loop and render again.
extern wxEventType const startRenderEventType;

// Queues a command event of the type (id 0) to the application object, whose handlers run on the
// main thread; safe from any thread. Without an application object nothing is queued.
void queueAppEvent(wxEventType type);

} // namespace Tessra
