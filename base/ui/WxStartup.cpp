#include "base/ui/WxStartup.h"

#include "base/common/AutoPtr.h"
#include "base/image/ImageCodec.h"
#include "base/net/TcpConnection.h"
#include "base/text/TextPainter.h"
#include "base/ui/AssertAlert.h"
#include "base/ui/MyTimer.h"
#include "base/ui/WxImageCodec.h"
#include "base/ui/WxTcpConnection.h"
#include "base/ui/WxTextPainter.h"

#include <atomic>
#include <cstdio>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/socket.h>

namespace Tessra {

MyTimer* myTimer = nullptr;

namespace {

constexpr int IDLE_PERIOD_MS = 2000;

AutoPtr<MyTimer> gTimer;

// The application object of a host that registers none: wxWidgets' own.
wxAppConsole* createDefaultApp() {
    return new wxApp;
}

// Said once per process: the libraries go on without windows when no display can be opened.
void warnHeadless() {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) {
        std::fputs("Warning: no display could be opened; continuing without windows, dialogs and the clipboard.\n",
                   stderr);
    }
}

// Initialises wxWidgets with the registered application object. When the toolkit cannot open a
// display, that attempt is undone and wxWidgets runs with a console application object instead:
// images, sockets and timers work, windows do not.
void initializeToolkit() {
    if (!wxApp::GetInitializerFunction()) {
        wxApp::SetInitializerFunction(createDefaultApp);
    }
    if (wxInitialize()) {
        return;
    }
    wxUninitialize();
    warnHeadless();
    wxApp::SetInstance(new wxAppConsole);
    wxInitialize();
}

} // namespace

void MyTimer::Notify() {
    if (wxAppConsole* const app = wxAppConsole::GetInstance()) {
        app->ProcessIdle();
    }
}

void wxStartup() {
    // Off before the toolkit starts, so that a display that cannot be opened is reported once,
    // by the warning above, and not again by the toolkit's own log.
    wxLog::EnableLogging(false);
    initializeToolkit();

    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxICOHandler);
    wxImage::AddHandler(new wxBMPHandler);
    wxImage::AddHandler(new wxGIFHandler);
    wxImage::AddHandler(new wxTIFFHandler);
    wxImage::AddHandler(new wxTGAHandler);
    // The image files and the network connections of the libraries go through the toolkit.
    installImageCodec(&wxImageCodec());

    wxSocketBase::Initialize();
    installTcpConnectionMaker(makeWxTcpConnection);
    if (wxAppConsole* const app = wxAppConsole::GetInstance()) {
        app->CallOnInit();
    }
    // The windows and the images then show text drawn alike; without a display the font renderers
    // keep the painter that needs none.
    if (displayOpened()) {
        installTextPainter(&wxTextPainter());
    }

    gTimer = makeAutoPtr<MyTimer>();
    myTimer = gTimer.get();
    myTimer->Start(IDLE_PERIOD_MS, wxTIMER_CONTINUOUS);
    // With a display, failed assertions ask in a window.
    installAssertAlert();
}

void wxShutdown() {
    removeAssertAlert();
    if (myTimer) {
        myTimer->Stop();
    }
    myTimer = nullptr;
    gTimer = nullptr;

    installTextPainter(nullptr);
    installImageCodec(nullptr);
    installTcpConnectionMaker(nullptr);
    wxSocketBase::Shutdown();
    if (wxAppConsole* const app = wxAppConsole::GetInstance()) {
        app->ProcessIdle();
    }
    wxUninitialize();
}

bool displayOpened() {
    wxAppConsole const* const app = wxAppConsole::GetInstance();
    return app && app->IsGUI();
}

} // namespace Tessra
