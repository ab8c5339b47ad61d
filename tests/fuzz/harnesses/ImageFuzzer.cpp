// The other picture formats a texture may have, decoded as a texture is: the input's first byte
// picks the format (its remainder by six: BMP, PNG, JPEG, EXR, GIF, TGA) and the rest is the file.
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/ImageDecoding.h"

#include <array>

namespace Tessra::Fuzzing::Image {

namespace {

std::array<ImageFormat, 6> const FORMATS = {ImageFormat::BMP, ImageFormat::PNG, ImageFormat::JPEG,
                                            ImageFormat::EXR, ImageFormat::GIF, ImageFormat::TGA};

} // namespace

bool read(Input const input) {
    if (input.empty()) {
        return false;
    }
    return decodeImage(input.subspan(1), FORMATS[input.front() % FORMATS.size()]);
}

} // namespace Tessra::Fuzzing::Image
