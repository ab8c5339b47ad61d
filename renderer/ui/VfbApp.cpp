#include "renderer/ui/VfbApp.h"

#include <wx/build.h>

namespace Tessra {

wxAppConsole* wxCreateApp() {
    wxAppConsoleBase::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "your program");
    return new VfbApp;
}

namespace {

// Registered at load; a host program that registers its own factory at its load replaces it.
[[maybe_unused]] bool const gVfbAppRegistered = [] {
    wxApp::SetInitializerFunction(wxCreateApp);
    return true;
}();

} // namespace

} // namespace Tessra
