#pragma once

#include "base/io/FilePath.h"
#include "base/string/String.h"

namespace Tessra {

namespace Io {
class FilesRead;
} // namespace Io

// No file a run writes (its output images, an EXR dump, the render report, the GI caches it saves,
// the benchmark's results) replaces a file its scene was read from (the scene, what it loaded, the
// "-c" files).
// Throws Exception, before anything is written, when `target` leads to one of `sources`: compared by
// identity with links followed, as the writers replace the file a link names, so that another path,
// a link to the file or to a folder, or a hard link counts. `what` names the file's role ("The output
// image"); the message names the target and the path the scene read the file as.
void refuseWritingOverSources(String const& what, FilePath const& target, Io::FilesRead const& sources);

} // namespace Tessra
