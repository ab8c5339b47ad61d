#pragma once

#include "base/image/ImageFormat.h"
#include "tests/fuzz/Harnesses.h"

namespace Tessra::Fuzzing {

// Decodes the input as an image file of the format, as a texture is loaded; a decoded picture must
// hold exactly its descriptor's pixels, every byte of which is read. True when it decoded.
bool decodeImage(Input input, ImageFormat format);

} // namespace Tessra::Fuzzing
