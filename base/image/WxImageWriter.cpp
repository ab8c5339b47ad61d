#include "base/image/WxImageWriter.h"

#include "base/common/Array.h"
#include "base/common/Exception.h"
#include "base/image/ImageCodec.h"
#include "base/io/FileOutputStream.h"
#include "base/io/FilePath.h"
#include "base/io/OutputFile.h"

#include <algorithm>
#include <cmath>

namespace Tessra::Detail {

namespace {

constexpr float ENCODING_EXPONENT = 1.0f / 2.2f;

// Whether the format's file gets an alpha channel; a format the toolkit does not write is a STOP.
bool writesAlpha(ImageFormat const format) {
    switch (format) {
    case ImageFormat::BMP:
    case ImageFormat::JPEG:
    case ImageFormat::GIF:
        return false;
    case ImageFormat::PNG:
    case ImageFormat::TGA:
    case ImageFormat::TIFF:
        return true;
    default:
        STOP;
    }
}

// A display-encoded component in [0, 1] as a byte, rounded to nearest with ties to even; NaN is 0.
std::uint8_t colorByte(float const value) {
    if (std::isnan(value)) {
        return 0;
    }
    float const clamped = std::max(std::min(value, 1.0f), 0.0f);
    return std::uint8_t(std::nearbyint(clamped * 255.0f));
}

// Alpha is truncated, not rounded, and never gamma encoded; NaN is 0.
std::uint8_t alphaByte(float const alpha) {
    float const limited = std::min(alpha, 1.0f);
    if (std::isnan(limited) || limited < 0.0f) {
        return 0;
    }
    return std::uint8_t(limited * 255.0f);
}

} // namespace

void saveWxImage(Io::OutputFile file, Abstract::BitmapIterator& bitmap, bool const linear, ImageFormat const format) {
    bool const alphaWritten = writesAlpha(format);
    Pixel const size = bitmap.getSize();
    std::int64_t const width = size.x;
    std::int64_t const height = size.y;

    // The display-encoded bytes, rows from the top.
    Array<std::uint8_t, HeapAllocator, std::int64_t> rgb(width * height * 3);
    Array<std::uint8_t, HeapAllocator, std::int64_t> alpha(alphaWritten ? width * height : 0);
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            float pixelAlpha = 0.0f;
            Float4 const color = bitmap.getPixel(Pixel(int(x), int(y)), pixelAlpha);
            std::int64_t const index = y * width + x;
            for (int channel = 0; channel < 3; ++channel) {
                float const value =
                    linear ? float(std::pow(double(color[channel]), double(ENCODING_EXPONENT))) : color[channel];
                rgb[index * 3 + channel] = colorByte(value);
            }
            if (alphaWritten) {
                alpha[index] = alphaByte(pixelAlpha);
            }
        }
    }

    // The encoders don't report every failed write of a file stream: they fill memory, and the
    // file is written through a stream that reports each failure with its reason.
    CodecPixels const pixels{size.x, size.y, rgb.data(), alphaWritten ? alpha.data() : nullptr};
    ImageCodec const& codec = imageCodec();
    ImageCodec::Bytes encoded;
    try {
        codec.encode(pixels, format, encoded);
    } catch (Exception const& error) {
        throw Exception(Exception::fileAccess(file.shown()).getMessage() + String(": ") + error.getMessage());
    }
    Io::FileOutputStream stream(std::move(file));
    stream.write(encoded.data(), encoded.size());
    stream.flush();
    stream.close();
}

} // namespace Tessra::Detail
