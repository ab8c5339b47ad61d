#include "standalone/ui/SplashScreen.h"

#include "base/io/FilePath.h"
#include "base/ui/WxUiUtils.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"

#include <chrono>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/splash.h>

namespace Tessra {

namespace {

// The splash stays until the load ends; the toolkit's time-out is never armed.
constexpr int UNUSED_TIMEOUT_MS = 10000;
// The window manager maps windows asynchronously: the splash is waited for at most this long.
constexpr auto MAP_WAIT = std::chrono::seconds(2);

} // namespace

SplashScreen::SplashScreen(FilePath const& image, Abstract::Logger& logger) {
    wxImage picture;
    {
        // The toolkit's own message box about an unreadable file is not wanted: the log says it.
        wxLogNull const quiet;
        picture.LoadFile(toWxString(image.nativeStr()), wxBITMAP_TYPE_ANY);
    }
    if (!picture.IsOk()) {
        logger.log(LogMessage(LogMessage::Type::Warning,
                              String("The splash picture ") + image.nativeStr() + String(" could not be loaded")));
        return;
    }
    mWindow = new wxSplashScreen(wxBitmap(picture), wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_NO_TIMEOUT,
                                 UNUSED_TIMEOUT_MS, nullptr, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxSIMPLE_BORDER | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP);
    // Painted before the scene load keeps the main thread busy.
    auto const deadline = std::chrono::steady_clock::now() + MAP_WAIT;
    do {
        mWindow->Update();
        wxTheApp->Yield(true);
    } while (!mWindow->IsShownOnScreen() && std::chrono::steady_clock::now() < deadline);
    mWindow->Update();
    wxTheApp->Yield(true);
}

SplashScreen::~SplashScreen() {
    if (mWindow) {
        // Destroy deletes top-level windows only when the event loop is next idle: off the screen now.
        mWindow->Hide();
        mWindow->Destroy();
    }
}

} // namespace Tessra
