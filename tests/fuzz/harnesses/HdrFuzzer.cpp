// A Radiance HDR picture, decoded as a texture or an environment map is.
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/ImageDecoding.h"

namespace Tessra::Fuzzing::Hdr {

bool read(Input const input) {
    return decodeImage(input, ImageFormat::HDR);
}

} // namespace Tessra::Fuzzing::Hdr
