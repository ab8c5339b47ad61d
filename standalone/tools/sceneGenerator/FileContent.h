#pragma once

#include "base/io/FilePath.h"

#include <string>

namespace Tessra::SceneGenerator {

// Writes the bytes as the whole content of the file (created or truncated); throws Exception when it cannot be written.
void writeFileContent(FilePath const& path, std::string const& bytes);

} // namespace Tessra::SceneGenerator
