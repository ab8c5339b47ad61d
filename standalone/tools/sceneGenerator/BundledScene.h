#pragma once

#include "base/io/FilePath.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tessra::SceneGenerator {

struct GeneratedScene {
    // The files written, relative to the folder, in the order written.
    std::vector<std::string> files;
    // The triangles of all mesh files together (each mesh counted once, however often placed).
    std::int64_t triangles = 0;
};

// Writes the bundled benchmark scene into the folder, which is emptied first: the scene file, its
// configuration file and material library, the mesh files, the texture, the environment picture
// and the light profile. Throws Exception when a file cannot be written.
GeneratedScene generateBundledScene(FilePath const& folder);

} // namespace Tessra::SceneGenerator
