#pragma once

#include "base/image/BitmapIterator.h"
#include "base/image/ImageFormat.h"

namespace Tessra {

namespace Io {
class OutputFile;
} // namespace Io

namespace Detail {

// Writes the picture through the toolkit's codec (ImageCodec.h) as 8 bits per channel, encoded
// with gamma 2.2 (linear input is converted); PNG, TGA and TIFF get an alpha channel. Other
// formats are a STOP. The picture is encoded in memory and written into the file it is handed. The
// encoder's own failures name its reason, and every failure the file's shown name; the sides the
// format's file stores are judged before (checkImageDestination, ImageSaver.h).
void saveWxImage(Io::OutputFile file, Abstract::BitmapIterator& bitmap, bool linear, ImageFormat format);

} // namespace Detail

} // namespace Tessra
