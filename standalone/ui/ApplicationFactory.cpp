#include "standalone/ui/ApplicationFactory.h"

#include <wx/app.h>
#include <wx/build.h>

namespace Tessra {

namespace {

// wxWidgets takes ownership of the object and deletes it when it shuts down.
wxAppConsole* createApplication() {
    wxAppConsoleBase::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "your program");
    return new wxApp;
}

} // namespace

bool registerApplicationFactory() {
    wxApp::SetInitializerFunction(createApplication);
    return true;
}

} // namespace Tessra
