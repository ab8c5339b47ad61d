#include "standalone/frameBuffers/OutputImages.h"

#include "base/image/ImageSaver.h"
#include "base/string/StringUtils.h"
#include "standalone/frameBuffers/RgbaBitmapIterator.h"

namespace Tessra {

namespace {

// Readouts of whole images, on all cores, with the render stamp and the denoised blend; colour
// mapping and alpha as asked.
Flags<GetRegionFlags> regionFlags(bool const colorMapped, bool const withAlpha) {
    Flags<GetRegionFlags> flags =
        GetRegionFlags::PARALLEL | GetRegionFlags::FLIP_VERTICAL | GetRegionFlags::DENOISE_BLEND;
    if (colorMapped) {
        flags = flags | GetRegionFlags::COLOR_MAPPED | GetRegionFlags::RENDER_STAMP;
    }
    if (withAlpha) {
        flags = flags | GetRegionFlags::ALPHA;
    }
    return flags;
}

} // namespace

FilePath outputImagePath(FilePath const& path, String const& elementName) {
    if (elementName.isEmpty()) {
        return path;
    }
    // The folder is kept as written, up to and with its last separator, so that a file in the root
    // folder stays there.
    String const text = path.nativeStr();
    String name = text.getSubstr(0, text.length() - path.fileName().length()) + path.fileName(1) +
                  Str::escapeFilename(elementName);
    String const extension = path.extension();
    if (!extension.isEmpty()) {
        name += String(".") + extension;
    }
    return FilePath(name);
}

void saveOutputImages(FilePath const& path, IFrameBuffer const& frameBuffer,
                      Stack<SharedPtr<IRenderElement>> const& elements, bool const colorMapped, bool const withAlpha) {
    Flags<GetRegionFlags> const flags = regionFlags(colorMapped, withAlpha);
    bool const linear = !colorMapped;
    for (int element = -1; element < elements.size(); ++element) {
        String const name = element < 0 ? String() : elements[element]->getName();
        Bitmap<Rgb, false> const region = frameBuffer.getRegion(element, flags, Bucket());
        RgbaBitmapIterator<false> iterator(region);
        saveImage(outputImagePath(path, name), iterator, linear, ImageFormat::FROM_FILE_NAME);
    }
}

} // namespace Tessra
