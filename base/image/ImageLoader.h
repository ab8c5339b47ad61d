#pragma once

#include "base/common/Expected.h"
#include "base/image/Image.h"
#include "base/string/String.h"

namespace Tessra {

// Decode an image and return it, or the message of the Exception that the decoder threw. Other
// exceptions (such as std::bad_alloc) pass.
Expected<Image, String> makeImage(Io::SeekableBinaryInputStream& stream, ImageFormat format);
Expected<Image, String> makeImage(FilePath const& path, ImageFormat format);

} // namespace Tessra
