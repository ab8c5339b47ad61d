#pragma once

#include "base/image/BitmapIterator.h"
#include "base/image/ImageFormat.h"

namespace Tessra {

class FilePath;

namespace Detail {

// Writes the picture through the toolkit's codec (ImageCodec.h) as 8 bits per channel, encoded
// with gamma 2.2 (linear input is converted); PNG, TGA and TIFF get an alpha channel. Other
// formats are a STOP. The encoder's own failures name its reason; the sides the format's file
// stores are judged before (checkImageDestination, ImageSaver.h).
void saveWxImage(FilePath const& path, Abstract::BitmapIterator& bitmap, bool linear, ImageFormat format);

} // namespace Detail

} // namespace Tessra
