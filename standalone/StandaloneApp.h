#pragma once

#include "base/common/Array.h"
#include "base/string/String.h"

namespace Tessra {

// The core library and the render environment of the whole program, with the application's
// settings registered; stopped in reverse order however the program ends.
class ApplicationScope {
public:
    ApplicationScope();
    ApplicationScope(ApplicationScope const&) = delete;
    ApplicationScope& operator=(ApplicationScope const&) = delete;
    ~ApplicationScope();
};

// The arguments of a start without any: the scene the user picks in a file dialog, or none when
// the dialog is cancelled or there is no display (the run then renders "export.scn" of the
// current folder).
Array<String> askForScene();

// The application's main routine: starts the core library, answers "/?", "-confHelp" and
// "-mtlPreview" given alone, reads the options and renders the scene once per iteration; in
// benchmark mode it collects each iteration's statistics into the results file. Every failure is
// reported on standard error as "ERROR: " and its message. Returns the exit status.
int standaloneMain(Array<String> arguments);

} // namespace Tessra
