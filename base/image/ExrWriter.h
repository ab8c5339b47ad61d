#pragma once

#include "base/common/Optional.h"
#include "base/image/BitmapIterator.h"
#include "base/math/Pixel.h"
#include "base/string/String.h"

namespace Tessra {

namespace Io {
class OutputFile;
} // namespace Io

namespace Detail {

// Writes the picture as an EXR file of float channels R, G, B and A, ZIP compressed, colours
// premultiplied by alpha, into the file it is handed; non-linear input is linearised with gamma 2.2
// first. Failures name the file's shown name.
void saveExr(Io::OutputFile file, Abstract::BitmapIterator& bitmap, bool linear);

// Why saveExr cannot write an image of `size` whatever its content; empty when it can: the block
// of lines of the header saveExr writes, measured by exrBlockRefusal (ExrBlockLimit.h).
Optional<String> exrSizeRefusal(Pixel const& size);

} // namespace Detail

} // namespace Tessra
