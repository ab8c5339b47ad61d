#pragma once

#include "base/common/Optional.h"
#include "base/image/BitmapIterator.h"
#include "base/image/ImageFormat.h"
#include "base/math/Pixel.h"

namespace Tessra {

class FilePath;

// Writes the picture to an image file: EXR as 32-bit float red, green, blue and alpha (linear,
// alpha premultiplied), every other format as 8 bits per channel encoded with gamma 2.2 (alpha for
// PNG, TGA and TIFF only). `linear` tells whether the bitmap's colours are linear; each path
// converts only input of the other kind. FROM_FILE_NAME takes the format from the extension; HDR
// is refused before anything is written (checkImageFormat). The file is written beside the target
// and renamed over it when complete: on
// failure the target keeps its previous content, and the Exception names the target and the cause:
// the system's reason, the encoder's own, the lock's text for a file another writer holds, or "the
// image is empty" for a picture without pixels, which is refused before anything is written.
// An image of a size the format's encoder cannot write is refused before anything is written, and
// an EXR image onto a pipe or a socket, which OpenEXR cannot seek in, on the save's own walk of the
// path before the pipe is opened (as checkImageDestination judges both before a render).
void saveImage(FilePath const& path, Abstract::BitmapIterator& bitmap, bool linear, ImageFormat format);

// Throws Exception naming `path` when no image is saved in the format (FROM_FILE_NAME: its
// extension's): an extension that names no format, and HDR, which is read but never written
// ("Images cannot be saved as HDR: '<path>'; save floating-point images as EXR").
void checkImageFormat(FilePath const& path, ImageFormat format);

// Throws Exception naming `path` when an image of the format (FROM_FILE_NAME: its extension's)
// and, where given, of the size cannot be written there whatever its content: a format
// checkImageFormat refuses, an EXR image whose destination is a pipe or a socket (also through a
// link, such as "/dev/stdout"), and an image of a size the format's encoder cannot write
// (encoderSizeRefusal, EncoderLimits.h: PNG, JPEG, TGA and GIF sides, a TIFF file past its 32-bit
// offsets, an EXR block or a BMP file past its 32-bit size), naming the limit and the image's size.
// The destination is not opened, and nothing larger than one row of the image is made.
void checkImageDestination(FilePath const& path, ImageFormat format, Optional<Pixel> const& size = NULL_OPTIONAL);

} // namespace Tessra
