#pragma once

#include "base/common/Optional.h"
#include "base/image/BitmapIterator.h"
#include "base/math/Pixel.h"
#include "base/string/String.h"

namespace Tessra {

class FilePath;

namespace Detail {

// Writes the picture as an EXR file of float channels R, G, B and A, ZIP compressed, colours
// premultiplied by alpha; non-linear input is linearised with gamma 2.2 first.
void saveExr(FilePath const& path, Abstract::BitmapIterator& bitmap, bool linear);

// Why saveExr cannot write an image of `size` whatever its content; empty when it can. OpenEXR
// writes the lines in blocks (16 lines for ZIP) whose size the file and the encoder keep in a
// signed 32-bit number; a larger block is not refused by the encoder but breaks it. The block's
// size is asked of OpenEXR's core library for the header saveExr writes: "an EXR block of 16 lines
// holds no more than 2147483647 bytes; this image's are 2147483648 (8388608 x 16 pixels)".
Optional<String> exrSizeRefusal(Pixel const& size);

} // namespace Detail

} // namespace Tessra
