// A TIFF picture, decoded as a texture is.
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/ImageDecoding.h"

namespace Tessra::Fuzzing::Tiff {

bool read(Input const input) {
    return decodeImage(input, ImageFormat::TIFF);
}

} // namespace Tessra::Fuzzing::Tiff
