#pragma once

#include "base/common/Array.h"
#include "base/common/Optional.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"

namespace Tessra {

class StandaloneEnvironment;

// What one render run needs to know of the command line; built once by the standalone main and
// handed to every iteration (only the stats file changes between iterations).
struct StandaloneParams {
    // "-silent": render without a frame-buffer window.
    bool silent = false;
    // "-bench": benchmark mode.
    bool benchmark = false;
    // The scene file or pack file.
    FilePath scene = FilePath(String("export.scn"));
    // Where the current render writes its statistics report (benchmark mode only).
    Optional<FilePath> statsFile;
    // "-splash": the image shown while the scene loads.
    Optional<FilePath> splashImage;
    // The folder of the log file; empty: the logger's own choice.
    Optional<FilePath> logFolder;
    // The process-wide render environment; not owned.
    StandaloneEnvironment* environment = nullptr;
    // The whole argument list; the render run reads "-c" and "-o" from it.
    Array<String> arguments;
};

} // namespace Tessra
