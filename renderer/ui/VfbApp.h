#pragma once

#include <wx/app.h>

namespace Tessra {

// The core's wxWidgets application object, made when wxWidgets starts in a host that registers
// none of its own. It creates nothing.
class VfbApp : public wxApp {
public:
    ~VfbApp() override = default;

    bool OnInit() override { return true; }
};

// The application factory that the library registers with wxWidgets when it is loaded: checks
// wxWidgets' build options against those the library was built with (a mismatch is wxWidgets' own
// fatal error) and makes a VfbApp.
wxAppConsole* wxCreateApp();

} // namespace Tessra
