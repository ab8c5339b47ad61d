#pragma once

#include "standalone/StandaloneParams.h"

namespace Tessra {

// Renders the scene of the run parameters once, from a new core instance to its deletion: parses
// the scene (a pack file's "export.scn" or a scene file), applies the "-c" files, renders through
// the render environment and saves the "-o" images. Throws what parsing, rendering or saving
// throws; everything the run made is released on the way out.
void runRender(StandaloneParams const& params);

} // namespace Tessra
