// The legacy binary mesh files, every snapshot read: the input's first byte picks the format (its
// remainder by three: TBIN, TMESH, TZMESH) and the rest is the file.
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/MeshReading.h"

#include <array>

namespace Tessra::Fuzzing::LegacyMesh {

namespace {

std::array<char const*, 3> const NAMES = {"fuzz.tbin", "fuzz.tmesh", "fuzz.tzmesh"};

} // namespace

bool read(Input const input) {
    if (input.empty()) {
        return false;
    }
    return readMeshFile(NAMES[input.front() % NAMES.size()], std::string(input.begin() + 1, input.end()));
}

} // namespace Tessra::Fuzzing::LegacyMesh
