#include "standalone/frameBuffers/OutputImages.h"

#include "base/common/Exception.h"
#include "base/image/ImageSaver.h"
#include "base/io/FileReplacement.h"
#include "base/string/StringUtils.h"
#include "standalone/SourceProtection.h"
#include "standalone/frameBuffers/RgbaBitmapIterator.h"

#include <functional>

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

// Runs steps that must not cost each other: a failing step's message is kept and the next runs.
class FailureList {
public:
    void attempt(std::function<void()> const& step) {
        try {
            step();
        } catch (std::exception const& error) {
            if (!mMessages.isEmpty()) {
                mMessages += String("\n");
            }
            mMessages += String::fromUtf8(error.what());
        }
    }

    // Throws one Exception with every kept message, a line each; nothing when all steps passed.
    void throwIfAny() const {
        if (!mMessages.isEmpty()) {
            throw Exception(mMessages);
        }
    }

private:
    String mMessages;
};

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
    // An unknown extension is refused with its own message.
    if (imageFormatFromFileName(path) == ImageFormat::HDR) {
        throw Exception("Images cannot be saved as HDR: '" + path.genericStr() +
                        "'; save floating-point images as EXR");
    }
    Io::checkReplaceable(path);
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
                             Io::FilesRead const& sources) {
    FailureList failures;
    for (OutputRequest const& request : requests) {
        for (int element = -1; element < elements.size(); ++element) {
            String const name = element < 0 ? String() : elements[element]->getName();
            failures.attempt([&] {
                FilePath const image = outputImagePath(request.path, name);
                refuseWritingOverSources(String("The output image"), image, sources);
                checkImageDestination(image, ImageFormat::FROM_FILE_NAME);
            });
        }
    }
    failures.throwIfAny();
}

void saveOutputImages(FilePath const& path, IFrameBuffer const& frameBuffer,
                      Stack<SharedPtr<IRenderElement>> const& elements, bool const colorMapped, bool const withAlpha) {
    Flags<GetRegionFlags> const flags = regionFlags(colorMapped, withAlpha);
    bool const linear = !colorMapped;
    FailureList failures;
    for (int element = -1; element < elements.size(); ++element) {
        failures.attempt([&] {
            String const name = element < 0 ? String() : elements[element]->getName();
            Bitmap<Rgb, false> const region = frameBuffer.getRegion(element, flags, Bucket());
            RgbaBitmapIterator<false> iterator(region);
            saveImage(outputImagePath(path, name), iterator, linear, ImageFormat::FROM_FILE_NAME);
        });
    }
    failures.throwIfAny();
}

void saveOutputRequests(Array<OutputRequest> const& requests, IFrameBuffer const& frameBuffer,
                        Stack<SharedPtr<IRenderElement>> const& elements) {
    FailureList failures;
    for (OutputRequest const& request : requests) {
        failures.attempt(
            [&] { saveOutputImages(request.path, frameBuffer, elements, request.colorMapped, request.withAlpha); });
    }
    failures.throwIfAny();
}

} // namespace Tessra
