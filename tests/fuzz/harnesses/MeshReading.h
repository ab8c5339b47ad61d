#pragma once

#include <string>

namespace Tessra::Fuzzing {

// Reads the file `name` holding `bytes` through the mesh reader that the name chooses, as the
// renderer reads a mesh: its snapshot count, then every snapshot (and the numbers just outside
// them) with its box and point cloud. Every face the reader delivers must index inside the arrays
// it delivered with it. True when the first snapshot was read.
bool readMeshFile(std::string const& name, std::string bytes);

} // namespace Tessra::Fuzzing
