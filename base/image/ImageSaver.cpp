#include "base/image/ImageSaver.h"

#include "base/common/Assert.h"
#include "base/common/Exception.h"
#include "base/image/EncoderLimits.h"
#include "base/image/ExrWriter.h"
#include "base/image/WxImageWriter.h"
#include "base/io/FilePath.h"
#include "base/io/FileReplacement.h"
#include "base/io/FileWriter.h"
#include "base/io/HeldName.h"
#include "base/io/OutputFile.h"
#include "base/io/PathWalk.h"
#include "base/io/ReplacementSteps.h"
#include "base/string/ToStr.h"

#include <cerrno>
#include <new>
#include <utility>

namespace Tessra {

namespace {

// OpenEXR goes back to the file's start to write the table of its lines' offsets: a destination
// that is a pipe or a socket takes no EXR image.
void refuseExrOnStream(FilePath const& path, Io::Detail::HeldName const& destination) {
    if (Io::Detail::isStream(destination)) {
        throw Exception(Exception::fileAccess(path).getMessage() +
                        String(": an EXR image cannot be written to a pipe or a socket, as its writer must seek in "
                               "the file; save it to a file, or save a PNG image to the pipe"));
    }
}

// What the format's encoder cannot write whatever the content, asked of the encoder.
void refuseEncoderSize(FilePath const& path, ImageFormat const format, Optional<Pixel> const& size) {
    if (size) {
        if (Optional<String> const refusal = encoderSizeRefusal(format, size.value())) {
            throw Exception(Exception::fileAccess(path).getMessage() + String(": ") + refusal.value());
        }
    }
}

} // namespace

void saveImage(FilePath const& path, Abstract::BitmapIterator& bitmap, bool const linear, ImageFormat format) {
    assertLibStarted();
    if (format == ImageFormat::FROM_FILE_NAME) {
        format = imageFormatFromFileName(path);
    }
    Pixel const size = bitmap.getSize();
    checkImageFormat(path, format);
    refuseEncoderSize(path, format, size);
    if (size.x <= 0 || size.y <= 0) {
        throw Exception(Exception::fileAccess(path).getMessage() + String(": the image is empty (") + toStr(size.x) +
                        String(" x ") + toStr(size.y) + String(" pixels)"));
    }
    // The encoders write a file beside the target that replaces it only once complete, so that a
    // failed save (a full disk) leaves the previous image. An EXR image's destination is judged on
    // the save's own walk, before a pipe there is opened.
    Io::DestinationRule const exrRule = [&path](Io::Detail::HeldName const& destination) {
        refuseExrOnStream(path, destination);
    };
    try {
        Io::replaceFile(
            path,
            [&](Io::OutputFile file) {
                if (format == ImageFormat::EXR) {
                    Detail::saveExr(std::move(file), bitmap, linear);
                } else {
                    Detail::saveWxImage(std::move(file), bitmap, linear, format);
                }
            },
            format == ImageFormat::EXR ? exrRule : Io::DestinationRule());
    } catch (HeldFileException const& held) {
        // The lock's text names no file: the failure names the image as every other does.
        throw Exception(Exception::fileAccess(path).getMessage() + String(": ") + held.getMessage());
    } catch (std::bad_alloc const&) {
        // The encoders' buffers: the failure names the image as every other does.
        throw Exception::fileAccess(path, ENOMEM);
    }
}

void checkImageFormat(FilePath const& path, ImageFormat format) {
    if (format == ImageFormat::FROM_FILE_NAME) {
        format = imageFormatFromFileName(path);
    }
    // Radiance HDR files are read as textures; no encoder of the program writes one.
    if (format == ImageFormat::HDR) {
        throw Exception(String("Images cannot be saved as HDR: '") + path.genericStr() +
                        String("'; save floating-point images as EXR"));
    }
}

void checkImageDestination(FilePath const& path, ImageFormat format, Optional<Pixel> const& size) {
    if (format == ImageFormat::FROM_FILE_NAME) {
        format = imageFormatFromFileName(path);
    }
    checkImageFormat(path, format);
    refuseEncoderSize(path, format, size);
    // The path as its writer walks it; one that leads nowhere is the save's own dry run to refuse.
    if (format == ImageFormat::EXR) {
        Io::Detail::PathWalk const walk(path);
        if (walk.error() == 0) {
            refuseExrOnStream(path, Io::Detail::HeldName::of(walk));
        }
    }
}

} // namespace Tessra
