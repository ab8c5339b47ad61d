/*
 * Provides the format table and the pixel-block operations behind Image: sizing the block, reading
 * one pixel as floats, and flipping the rows. The descriptor drives them: its format selects a
 * table row, and the bytes per pixel found there scale the sizes and offsets. allocatePixels
 * therefore needs width, height and format set beforehand. getRgba and invertVertical check no
 * bounds and rely on the block matching the descriptor.
 */
#include "base/image/Image.h"

#include "base/common/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

namespace Tessra {

namespace {

struct PixelFormatInfo {
    int channels;
    int bytes;
};

// Indexed by the numeric value of PixelFormat, so the rows must stay in the enum's order and a new
// format needs its row here. RGB_FLOAT is 3, for example, and finds {3, 12}: three channels of
// four bytes.
constexpr PixelFormatInfo PIXEL_FORMATS[] = {
    {0, 0},  // NONE
    {3, 3},  // RGB_8
    {4, 4},  // RGBA_8
    {3, 12}, // RGB_FLOAT
    {4, 16}, // RGBA_FLOAT
    {1, 1},  // MONO_8
    {1, 4},  // MONO_FLOAT
    {3, 4},  // RGBE
};

PixelFormatInfo const& pixelFormatInfo(Image::PixelFormat const format) {
    // The unsigned cast turns a negative value into a huge index, so one comparison catches both
    // ends of the range.
    auto const index = static_cast<std::uint32_t>(format);
    if (index >= std::size(PIXEL_FORMATS)) {
        STOP;
    }
    return PIXEL_FORMATS[index];
}

constexpr float INV_255 = 1.0f / 255.0f;

} // namespace

int Image::getPixelFormatChannelCount(PixelFormat const format) {
    return pixelFormatInfo(format).channels;
}

int Image::getPixelFormatNumberOfBytes(PixelFormat const format) {
    return pixelFormatInfo(format).bytes;
}

std::int64_t Image::Descriptor::requiredBufferSize() const {
    // Each factor is widened before the multiplication: 40000 x 40000 pixels of 4 bytes are 6.4
    // billion bytes, more than 32 bits hold.
    return std::int64_t(width) * std::int64_t(height) * std::int64_t(pixelFormatNumberOfBytes());
}

std::int64_t Image::Descriptor::requiredBufferSize(Pixel const& size) const {
    return std::int64_t(size.x) * std::int64_t(size.y) * std::int64_t(pixelFormatNumberOfBytes());
}

int Image::Descriptor::pixelFormatChannelCount() const {
    return getPixelFormatChannelCount(pixelFormat);
}

int Image::Descriptor::pixelFormatNumberOfBytes() const {
    return getPixelFormatNumberOfBytes(pixelFormat);
}

bool Image::Descriptor::isValid() const {
    // An infinite gamma would pass the comparison with 0; isfinite turns it away.
    return width >= 1 && height >= 1 && pixelFormat != PixelFormat::NONE && std::isfinite(gamma) && gamma > 0.0f;
}

// Only the pixels change hands. The descriptor is copied, so a moved-from image still reports its
// old size and format.
Image::Image(Image&& other) noexcept : mDescriptor(other.mDescriptor), mData(std::move(other.mData)) {}

Image& Image::operator=(Image&& other) noexcept {
    if (this != &other) {
        mDescriptor = other.mDescriptor;
        mData = std::move(other.mData);
    }
    return *this;
}

void Image::allocatePixels() {
    std::int64_t const bytesPerPixel = mDescriptor.pixelFormatNumberOfBytes();
    std::int64_t const width = mDescriptor.width;
    std::int64_t const height = mDescriptor.height;
    // Both factors are below 2^31, so their product fits; the bytes per pixel may not.
    String const resolution = String(std::to_string(width).c_str()) + " x " + String(std::to_string(height).c_str());
    // Dividing the limit instead of multiplying the size keeps the test itself from overflowing,
    // and a format of 0 bytes skips the division. The signs are tested first because two negative
    // sides would give a positive product.
    if (width < 0 || height < 0 ||
        (bytesPerPixel > 0 && width * height > std::numeric_limits<std::int64_t>::max() / bytesPerPixel)) {
        throw Exception("Invalid image resolution " + resolution + ".");
    }
    // The size comes from the file: a damaged header can ask for more than any machine has.
    try {
        mData.resize(width * height * bytesPerPixel, false);
    } catch (std::bad_alloc const&) {
        throw Exception("Not enough memory for an image of " + resolution + " pixels.");
    }
}

Float4 Image::getRgba(int const x, int const y) const {
    int const bytesPerPixel = mDescriptor.pixelFormatNumberOfBytes();
    // In 64 bits: pictures of more than 2^31 pixels exist.
    std::uint8_t const* const pixel =
        mData.data() + (std::int64_t(x) + std::int64_t(y) * mDescriptor.width) * bytesPerPixel;
    // Copies the bytes out, as the block is an array of bytes and not of floats. The index counts
    // floats, so index 2 starts at byte 8 of the pixel.
    auto const floatAt = [pixel](int const index) {
        float value;
        std::memcpy(&value, pixel + index * sizeof(float), sizeof(float));
        return value;
    };

    Float4 rgba;
    switch (mDescriptor.pixelFormat) {
    case PixelFormat::RGB_8:
        // The alpha is computed as for a stored byte of 255, so it equals that of an opaque RGBA_8
        // pixel exactly.
        rgba = Float4(pixel[0] * INV_255, pixel[1] * INV_255, pixel[2] * INV_255, 255 * INV_255);
        break;
    case PixelFormat::RGBA_8:
        rgba = Float4(pixel[0] * INV_255, pixel[1] * INV_255, pixel[2] * INV_255, pixel[3] * INV_255);
        break;
    case PixelFormat::RGB_FLOAT:
        rgba = Float4(floatAt(0), floatAt(1), floatAt(2), 1.0f);
        break;
    case PixelFormat::RGBA_FLOAT:
        rgba = Float4(floatAt(0), floatAt(1), floatAt(2), floatAt(3));
        break;
    case PixelFormat::MONO_8: {
        float const value = pixel[0] * INV_255;
        rgba = Float4(value, value, value, 255 * INV_255);
        break;
    }
    case PixelFormat::MONO_FLOAT: {
        float const value = floatAt(0);
        rgba = Float4(value, value, value, 1.0f);
        break;
    }
    default:
        STOP;
    }

    float const gamma = mDescriptor.gamma;
    if (gamma == 1.0f) {
        return rgba;
    }
    // With gamma 2.2 a stored byte of 128 arrives here as about 0.502 and leaves as about 0.22.
    auto const applyGamma = [gamma](float const value) { return float(std::pow(double(value), double(gamma))); };
    return Float4(applyGamma(rgba[0]), applyGamma(rgba[1]), applyGamma(rgba[2]), applyGamma(rgba[3]));
}

void Image::invertVertical() {
    std::int64_t const rowBytes = std::int64_t(mDescriptor.width) * mDescriptor.pixelFormatNumberOfBytes();
    std::int32_t const height = mDescriptor.height;
    if (rowBytes <= 0 || height <= 1) {
        return;
    }
    // Each row of the lower half trades places with its mirror: at height 5 rows 0 and 4 swap,
    // then 1 and 3, and row 2 stays. Running over the full height would swap every pair back.
    for (std::int32_t i = 0; i < height / 2; ++i) {
        std::uint8_t* const lower = mData.data() + i * rowBytes;
        std::uint8_t* const upper = mData.data() + std::int64_t(height - 1 - i) * rowBytes;
        std::swap_ranges(lower, lower + rowBytes, upper);
    }
}

} // namespace Tessra
