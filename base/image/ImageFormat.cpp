/*
 * Finds the image format for a path by searching a small table of extensions, and throws when no
 * entry matches.
 */
#include "base/image/ImageFormat.h"

#include "base/common/Exception.h"
#include "base/io/FilePath.h"

namespace Tessra {

namespace {

struct ExtensionFormat {
    wchar_t const* extension;
    ImageFormat format;
};

constexpr ExtensionFormat EXTENSIONS[] = {
    {L"exr", ImageFormat::EXR},  {L"bmp", ImageFormat::BMP},  {L"png", ImageFormat::PNG},
    {L"jpg", ImageFormat::JPEG}, {L"jpeg", ImageFormat::JPEG}, {L"gif", ImageFormat::GIF},
    {L"tga", ImageFormat::TGA},  {L"tif", ImageFormat::TIFF},  {L"tiff", ImageFormat::TIFF},
    {L"hdr", ImageFormat::HDR},  {L"pic", ImageFormat::HDR},
};

} // namespace

ImageFormat imageFormatFromFileName(FilePath const& path) {
    // Only the path's side is lowered, so table entries must be lower case and carry no dot, or
    // they never match. "JPG" becomes "jpg" and gives JPEG.
    String const extension = path.extension().getLowerCase();
    for (ExtensionFormat const& entry : EXTENSIONS) {
        if (extension == String(entry.extension)) {
            return entry.format;
        }
    }
    throw Exception("Unrecognized bitmap format in filename \"" + path.genericStr() + "\"");
}

} // namespace Tessra
