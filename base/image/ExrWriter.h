#pragma once

#include "base/image/BitmapIterator.h"

namespace Tessra {

class FilePath;

namespace Detail {

// Writes the picture as an EXR file of float channels R, G, B and A, ZIP compressed, colours
// premultiplied by alpha; non-linear input is linearised with gamma 2.2 first.
void saveExr(FilePath const& path, Abstract::BitmapIterator& bitmap, bool linear);

} // namespace Detail

} // namespace Tessra
