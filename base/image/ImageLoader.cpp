/*
 * Takes an image from a stream or a file to decoded pixels. Both constructors end in load, which
 * runs decode and empties the image again on failure; decode passes the stream to the reader for
 * the format. The makeImage functions wrap the constructors for callers that want a message
 * instead of an Exception.
 */
#include "base/image/ImageLoader.h"

#include "base/common/Assert.h"
#include "base/common/Exception.h"
#include "base/image/HdrReader.h"
#include "base/io/FileInputStream.h"
#include "base/io/FilePath.h"

#include <utility>

namespace Tessra {

namespace {

// Source is deduced as a stream or a const path, which selects the Image constructor, so both
// makeImage overloads share one catch.
template <typename Source>
Expected<Image, String> makeImageFrom(Source& source, ImageFormat const format) {
    try {
        return Expected<Image, String>(Image(source, format));
    } catch (Exception const& error) {
        return Expected<Image, String>(error.getMessage(), Detail::ExpectedErrorTag());
    }
}

} // namespace

Image::Image(Io::SeekableBinaryInputStream& stream, ImageFormat const format) {
    load(stream, format);
}

Image::Image(FilePath const& path, ImageFormat const format) {
    Io::FileInputStream stream(path);
    load(stream, format == ImageFormat::FROM_FILE_NAME ? imageFormatFromFileName(path) : format);
}

void Image::load(Io::SeekableBinaryInputStream& stream, ImageFormat const format) {
    assertLibStarted();
    try {
        decode(stream, format);
    } catch (...) {
        // No partial picture survives a failure.
        mData.dealloc();
        mDescriptor = Descriptor();
        throw;
    }
}

void Image::decode(Io::SeekableBinaryInputStream& stream, ImageFormat const format) {
    switch (format) {
    case ImageFormat::EXR:
        loadOpenExr(stream);
        break;
    case ImageFormat::TGA:
        loadTga(stream);
        break;
    case ImageFormat::TIFF:
        loadTiff(stream);
        break;
    case ImageFormat::HDR:
        loadRadianceHdr(stream);
        break;
    // FROM_FILE_NAME also lands here when it is given with a stream, since only the path
    // constructor resolves it.
    default:
        loadWxImage(stream, format);
        break;
    }
}

void Image::loadRadianceHdr(Io::SeekableBinaryInputStream& stream) {
    // The reader writes straight into mData through the pointer returned here. If it throws
    // afterwards, load frees the block.
    auto const allocate = makeWrapperFunction([this](std::int64_t const byteCount) {
        mData.resize(byteCount, false);
        return mData.data();
    });
    RadianceHdrInfo const info = readRadianceHdr(stream, allocate);
    mDescriptor.width = info.width;
    mDescriptor.height = info.height;
    mDescriptor.pixelFormat = PixelFormat::RGBE;
    if (info.gamma.hasValue()) {
        mDescriptor.gamma = info.gamma.value();
    }
}

Expected<Image, String> makeImage(Io::SeekableBinaryInputStream& stream, ImageFormat const format) {
    return makeImageFrom(stream, format);
}

Expected<Image, String> makeImage(FilePath const& path, ImageFormat const format) {
    return makeImageFrom(path, format);
}

} // namespace Tessra
