#pragma once

#include <cstdint>

namespace Tessra {

class FilePath;

// The image file formats that the system reads and writes.
enum class ImageFormat : std::int32_t {
    BMP = 0,
    PNG = 1,
    JPEG = 2,
    EXR = 3,
    GIF = 4,
    TGA = 5,
    TIFF = 6,
    HDR = 7,
    // Given together with a file path: the format follows the path's extension.
    FROM_FILE_NAME = 234,
};

// The format that the path's extension names, letter case ignored: exr, bmp, png, jpg/jpeg, gif,
// tga, tif/tiff, hdr/pic. Throws Exception for any other extension.
ImageFormat imageFormatFromFileName(FilePath const& path);

} // namespace Tessra
