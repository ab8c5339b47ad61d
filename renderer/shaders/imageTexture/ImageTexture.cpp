/*
 * Loads an image into level 0, has the smaller levels built from it, and later compares the file's
 * time stamp with the stored one to report changes. Both constructors go through load(), which
 * either fills descriptor and levels together or leaves only an error text. After construction the
 * pixels stay as they are; what still changes is the time stamp, the modified flag and the
 * observer list.
 */
#include "renderer/shaders/imageTexture/ImageTexture.h"

#include "base/common/AutoPtr.h"
#include "base/common/Exception.h"
#include "base/image/ImageLoader.h"
#include "base/io/Vfs.h"
#include "renderer/shaders/imageTexture/MipMapChain.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <string>

namespace Tessra {

namespace {

// Each value is printed with six significant digits and read back, so the entries are the floats
// nearest to short decimal numbers rather than the full result of pow. Entry 0 is 0 and entry 255
// is 1.
std::array<float, 256> makeGammaLut() {
    std::array<float, 256> table{};
    for (int i = 0; i < 256; ++i) {
        char text[32];
        std::snprintf(text, sizeof(text), "%.6g", std::pow(double(i) / 255.0, 2.2));
        table[i] = std::strtof(text, nullptr);
    }
    return table;
}

} // namespace

std::array<float, 256> const GAMMA_LUT = makeGammaLut();

ImageTexture::ImageTexture(FilePath const& path, Io::Abstract::VirtualFileSystem const& vfs) : mFileName(path) {
    // The time is read before the contents. If the file is rewritten in between, the stored time
    // is the older one and the next check still notices the change.
    if (Optional<Io::TimeStamp> const stamp = Io::getFileTimeStamp(path, Io::MODIFICATION_TIME)) {
        mTimeStamp = *stamp;
    }
    try {
        AutoPtr<Io::SeekableBinaryInputStream> const stream = vfs.openForReading(path);
        load(*stream, imageFormatFromFileName(path));
    } catch (Exception const& error) {
        mLoadError = error.getMessage();
        // The exception may come after load() has already filled level 0 and the descriptor, so
        // both are reset to keep a failed texture empty.
        mLevels = Array<MipMap>();
        mDescriptor = Image::Descriptor();
    }
}

ImageTexture::ImageTexture(Io::SeekableBinaryInputStream& stream, ImageFormat format) {
    load(stream, format);
}

ImageTexture::~ImageTexture() = default;

void ImageTexture::load(Io::SeekableBinaryInputStream& stream, ImageFormat format) {
    Expected<Image, String> loaded = makeImage(stream, format);
    if (!loaded) {
        mLoadError = loaded.error();
        return;
    }
    Image& image = loaded.value();
    Image::Descriptor const& descriptor = image.descriptor();
    // The chain needs the size rounded up to powers of two, and a buffer of that size when the
    // image is not already one; the size comes from a file, so it is checked before anything else.
    std::int64_t const roundedWidth = Detail::roundUpToPowerOfTwo(descriptor.width);
    std::int64_t const roundedHeight = Detail::roundUpToPowerOfTwo(descriptor.height);
    int const bytesPerPixel = descriptor.pixelFormatNumberOfBytes();
    // The limit is divided instead of multiplying the sizes, so the test itself cannot overflow.
    // The comparisons with 1 come first and keep the divisions from running with a height or pixel
    // size of zero. An image of 3 x 5 pixels with 4 bytes each is checked as 4 x 8 x 4 = 128
    // bytes.
    if (descriptor.width < 1 || descriptor.height < 1 || bytesPerPixel < 1 ||
        roundedWidth > std::numeric_limits<std::int64_t>::max() / roundedHeight / bytesPerPixel) {
        mLoadError = String::fromUtf8(("Texture too large: " + std::to_string(descriptor.width) + " x " +
                                       std::to_string(descriptor.height) + " pixels")
                                          .c_str());
        return;
    }
    mDescriptor = descriptor;
    mLevels.resize(1);
    mLevels[0].resolution = Pixel(descriptor.width, descriptor.height);
    // The pixel buffer is swapped in rather than copied. Descriptor and level 0 must both be in
    // place before generateMipMaps(), which reads them.
    mLevels[0].data.swap(image.data());
    mLoadError = String();
    generateMipMaps();
}

bool ImageTexture::isValid() const {
    return mLevels.size() > 0 && mLevels[0].data.size() > 0 && mDescriptor.isValid();
}

void ImageTexture::addObserver(Abstract::ImageTextureObserver& observer) const {
    std::lock_guard<SimpleLock> const guard(mLock);
    mObservers.push(&observer);
}

void ImageTexture::removeObserver(Abstract::ImageTextureObserver& observer) const {
    std::lock_guard<SimpleLock> const guard(mLock);
    for (int i = 0; i < mObservers.size(); ++i) {
        if (mObservers[i] == &observer) {
            // Later entries move down by one, so the remaining observers keep their registration
            // order: removing the first of A, B, C leaves B, C.
            for (int j = i + 1; j < mObservers.size(); ++j) {
                mObservers[j - 1] = mObservers[j];
            }
            mObservers.pop();
            return;
        }
    }
}

String ImageTexture::getLoadErrorMessage() const {
    return mLoadError;
}

Pixel ImageTexture::resolution() const {
    return Pixel(mDescriptor.width, mDescriptor.height);
}

String ImageTexture::fileName() const {
    return mFileName.text();
}

void ImageTexture::checkExternalModifications() {
    // A texture made from a stream has no file name, so this stays at its default value, equal to
    // the stored one, and the check ends without a report.
    Io::TimeStamp current;
    if (mFileName.text().length() > 0) {
        if (Optional<Io::TimeStamp> const stamp = Io::getFileTimeStamp(mFileName, Io::MODIFICATION_TIME)) {
            current = *stamp;
        }
    }
    // The observers are told outside the lock: a notification may add or remove observers.
    Stack<Abstract::ImageTextureObserver*> toTell;
    {
        // Comparing and storing happen under one lock, so two checks running at once report the
        // same change only once.
        std::lock_guard<SimpleLock> const guard(mLock);
        if (current == mTimeStamp) {
            return;
        }
        mTimeStamp = current;
        // The flag is set before the observers are told, so one that asks the texture cache for
        // this file during its notification does not get this texture back.
        mModified.store(true, std::memory_order_release);
        toTell = mObservers;
    }
    for (Abstract::ImageTextureObserver* const observer : toTell) {
        observer->onFileChanged(*this);
    }
}

} // namespace Tessra
