#pragma once

namespace Tessra {

// Starts wxWidgets for the process: the toolkit with its application object (a console one when
// no display can be opened), the image handlers with the codec of the image files (ImageCodec.h),
// sockets with the maker of network connections (TcpConnection.h) and the idle timer (MyTimer.h);
// with a display the toolkit draws the text of the font renderers and failed assertions ask in a
// window (AssertAlert.h). Called once by the library's start-up, on the main thread.
void wxStartup();

// Removes the assertion window, stops the idle timer and sockets, gives the application object one
// last idle pass and uninitialises wxWidgets. Called once by the library's shutdown, after
// wxStartup.
void wxShutdown();

// Whether wxWidgets runs with a display: windows, dialogs and the clipboard work.
bool displayOpened();

} // namespace Tessra
