// A Wavefront OBJ mesh file, every snapshot read.
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/MeshReading.h"

namespace Tessra::Fuzzing::Obj {

bool read(Input const input) {
    return readMeshFile("fuzz.obj", std::string(input.begin(), input.end()));
}

} // namespace Tessra::Fuzzing::Obj
