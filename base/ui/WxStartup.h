#pragma once

#include <wx/timer.h>

namespace Tessra {

// The process-wide repeating timer that lets the application object do its idle work while the
// library runs, also when no event loop of the host is running.
class MyTimer : public wxTimer {
public:
    void Notify() override;
};

// The one MyTimer while the library runs; null otherwise.
extern MyTimer* myTimer;

// Starts wxWidgets for the process: the toolkit with its application object (a console one when
// no display can be opened), the image handlers with the codec of the image files (ImageCodec.h),
// sockets with the maker of network connections (TcpConnection.h) and the idle timer; with a
// display the toolkit draws the text of the font renderers. Called once by the library's start-up, on the
// main thread.
void wxStartup();

// Stops the idle timer and sockets, gives the application object one last idle pass and
// uninitialises wxWidgets. Called once by the library's shutdown, after wxStartup.
void wxShutdown();

// Whether wxWidgets runs with a display: windows, dialogs and the clipboard work.
bool displayOpened();

} // namespace Tessra
