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

// Why saveExr cannot write an image of `size` whatever its content; empty when it can: the block
// of lines of the header saveExr writes, measured by exrBlockRefusal (ExrBlockLimit.h).
Optional<String> exrSizeRefusal(Pixel const& size);

} // namespace Detail

} // namespace Tessra
