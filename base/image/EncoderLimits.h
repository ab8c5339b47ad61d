#pragma once

#include "base/common/Optional.h"
#include "base/image/ImageFormat.h"
#include "base/math/Pixel.h"
#include "base/string/String.h"

namespace Tessra {

// Why the writer of `format` (not FROM_FILE_NAME) cannot write an image of `size` pixels whatever
// its content, naming the limit and the image's size; empty when it can. Each limit is the one the
// format's own encoder applies, asked of it where it tells:
// - PNG: the largest width and height libpng's writer takes, which the toolkit's PNG writer leaves
//   at libpng's defaults (png_get_user_width_max, png_get_user_height_max);
// - JPEG: libjpeg's largest side (JPEG_MAX_DIMENSION);
// - TGA and GIF: the sides their files keep in 16 bits, which the toolkit's writers do not check;
// - TIFF: libtiff's own refusal in a dry run of the file the toolkit writes (classic TIFF, 8-bit
//   RGBA, uncompressed strips), written to a sink that keeps nothing: a classic TIFF file's
//   offsets are 32 bits, and libtiff refuses a file that outgrows them; the dry run's memory is
//   bounded whatever the frame (of a frame of more strips than the file can reach, only those up to
//   the first libtiff refuses are written);
// - EXR: one block of lines as OpenEXR writes it (its core library's block of the compression the
//   EXR writer uses, ExrWriter.h), whose size the file and the encoder keep in a signed 32-bit
//   number: a larger block is not refused by the encoder but breaks it;
// - BMP: the file's size, which its header keeps in 32 bits, of the 24-bit rows the toolkit's
//   writer makes.
Optional<String> encoderSizeRefusal(ImageFormat format, Pixel const& size);

} // namespace Tessra
