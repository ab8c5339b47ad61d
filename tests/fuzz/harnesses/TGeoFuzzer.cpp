// A TGeo mesh file (".tgeo", and the proxies' ".tproxy"), every snapshot read.
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/MeshReading.h"

namespace Tessra::Fuzzing::TGeo {

bool read(Input const input) {
    return readMeshFile("fuzz.tgeo", std::string(input.begin(), input.end()));
}

} // namespace Tessra::Fuzzing::TGeo
