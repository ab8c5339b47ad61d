#pragma once

#include "base/io/FilePath.h"

#include <ostream>
#include <streambuf>

namespace Tessra {

// The material-preview mode ("-mtlPreview"): a material editor writes requests to `input`
// (MaterialPreviewRequest.h); for each one the material named "0" of the request's library is
// rendered on the core's preview scene and saved to the request's file, and one "." is written to
// `output` and flushed. `output` carries nothing else; warnings and errors of parsing and rendering
// go to `messages`. Files that a material text names (textures) are read relative to `root`; an
// empty path is the current folder.
//
// One core instance, frame buffer and settings store serve every request; each request gets a
// fresh material parser, definition tables, node naming and file system, released however it
// ends. Returns when the input ends after a complete request. Throws Exception "Wrong stdin input"
// when the input holds no request or a header is cut short or malformed, and passes on every
// exception of parsing, rendering and saving; the failed request writes no ".". The core library
// must be started and the application's settings registered.
void runMaterialPreview(FilePath const& root, std::streambuf& input, std::ostream& output, std::ostream& messages);

} // namespace Tessra
