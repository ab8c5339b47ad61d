#include "standalone/frameBuffers/OutputImages.h"

#include "base/common/Exception.h"
#include "base/image/ImageSaver.h"
#include "base/io/FileReplacement.h"
#include "base/string/StringUtils.h"
#include "standalone/FailureList.h"
#include "standalone/frameBuffers/RgbaBitmapIterator.h"

#include <vector>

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

// The images of one save, each tried whatever failed before it: a failure is kept with its message
// and a written image by its path, so that a save that fails says which images it did write.
class ImageSaves {
public:
    void save(FilePath const& path, IFrameBuffer const& frameBuffer, int const element,
              Flags<GetRegionFlags> const flags, bool const linear) {
        mFailures.attempt([&] {
            Bitmap<Rgb, false> const region = frameBuffer.getRegion(element, flags, Bucket());
            RgbaBitmapIterator<false> iterator(region);
            saveImage(path, iterator, linear, ImageFormat::FROM_FILE_NAME);
            mWritten.push_back(path);
        });
    }

    // Throws one Exception with a line for each failure and a last line naming the images written;
    // nothing when every image was.
    void throwIfAny() const {
        if (!mFailures.any()) {
            return;
        }
        String written;
        for (FilePath const& path : mWritten) {
            written += (written.isEmpty() ? String(" '") : String(", '")) + path.genericStr() + String("'");
        }
        throw Exception(mFailures.messages() + (mWritten.empty() ? String("\nNo image was written")
                                                                 : String("\nThe images written:") + written));
    }

private:
    FailureList mFailures;
    std::vector<FilePath> mWritten;
};

// Saves every image of the output at `path` into `saves`.
void saveImagesOf(FilePath const& path, IFrameBuffer const& frameBuffer,
                  Stack<SharedPtr<IRenderElement>> const& elements, bool const colorMapped, bool const withAlpha,
                  ImageSaves& saves) {
    Flags<GetRegionFlags> const flags = regionFlags(colorMapped, withAlpha);
    for (int element = -1; element < elements.size(); ++element) {
        String const name = element < 0 ? String() : elements[element]->getName();
        saves.save(outputImagePath(path, name), frameBuffer, element, flags, !colorMapped);
    }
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

void checkOutputPath(FilePath const& path) {
    if (path.isEmpty()) {
        throw Exception("The output file name is empty");
    }
    // A format no image is saved in (an unknown extension, HDR) is refused with its own message.
    checkImageFormat(path, ImageFormat::FROM_FILE_NAME);
    Io::checkReplaceableAs(String("The output image '") + path.genericStr() + String("'"), path);
    checkImageDestination(path, ImageFormat::FROM_FILE_NAME);
}

void checkOutputRequests(Array<OutputRequest> const& requests) {
    FailureList failures;
    for (OutputRequest const& request : requests) {
        failures.attempt([&] { checkOutputPath(request.path); });
    }
    failures.throwIfAny();
}

void checkOutputDestinations(Array<OutputRequest> const& requests, Stack<SharedPtr<IRenderElement>> const& elements,
                             Pixel const& imageSize) {
    FailureList failures;
    for (OutputRequest const& request : requests) {
        // The main image's file was checked with the request (checkOutputPath); its size is known now.
        failures.attempt([&] { checkImageDestination(request.path, ImageFormat::FROM_FILE_NAME, imageSize); });
        for (int element = 0; element < elements.size(); ++element) {
            failures.attempt([&] {
                String const name = elements[element]->getName();
                FilePath const image = outputImagePath(request.path, name);
                Io::checkReplaceableAs(String("The element image '") + image.genericStr() + String("' (the ") + name +
                                           String(" image of the output '") + request.path.genericStr() + String("')"),
                                       image);
                checkImageDestination(image, ImageFormat::FROM_FILE_NAME, imageSize);
            });
        }
    }
    failures.throwIfAny();
}

void saveOutputImages(FilePath const& path, IFrameBuffer const& frameBuffer,
                      Stack<SharedPtr<IRenderElement>> const& elements, bool const colorMapped, bool const withAlpha) {
    ImageSaves saves;
    saveImagesOf(path, frameBuffer, elements, colorMapped, withAlpha, saves);
    saves.throwIfAny();
}

void saveOutputRequests(Array<OutputRequest> const& requests, IFrameBuffer const& frameBuffer,
                        Stack<SharedPtr<IRenderElement>> const& elements) {
    ImageSaves saves;
    for (OutputRequest const& request : requests) {
        saveImagesOf(request.path, frameBuffer, elements, request.colorMapped, request.withAlpha, saves);
    }
    saves.throwIfAny();
}

} // namespace Tessra
