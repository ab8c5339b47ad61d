/*
 * Fills an image from an encoded BMP, PNG, JPEG or GIF stream. The codec decodes the stream and
 * hands the pixels to a callback, which derives the descriptor, allocates the image's own storage
 * and copies the pixels into it. Rows are stored bottom first, while the codec delivers them top
 * first.
 */
#include "base/common/Exception.h"
#include "base/image/Image.h"
#include "base/image/ImageCodec.h"

#include <cstring>

namespace Tessra {

namespace {

bool decodedByToolkit(ImageFormat const format) {
    return format == ImageFormat::BMP || format == ImageFormat::PNG || format == ImageFormat::JPEG ||
           format == ImageFormat::GIF;
}

// Components are compared exactly, so a single pixel such as (10, 10, 11) makes the picture
// coloured; a count of zero gives true.
bool allPixelsGrey(unsigned char const* const rgb, std::int64_t const pixelCount) {
    for (std::int64_t i = 0; i < pixelCount; ++i) {
        unsigned char const* const pixel = rgb + i * 3;
        if (pixel[0] != pixel[1] || pixel[1] != pixel[2]) {
            return false;
        }
    }
    return true;
}

} // namespace

void Image::loadWxImage(Io::SeekableBinaryInputStream& stream, ImageFormat const format) {
    // Fewer formats pass here than saveWxImage writes: TGA and TIFF end in STOP.
    if (!decodedByToolkit(format)) {
        STOP;
    }
    imageCodec().decode(stream, format, makeWrapperFunction([this](CodecPixels const& decoded) {
        int const width = decoded.width;
        int const height = decoded.height;
        std::int64_t const pixelCount = std::int64_t(width) * height;
        std::uint8_t const* const rgb = decoded.rgb;
        std::uint8_t const* const alpha = decoded.alpha;

        // The format: only the alpha channel counts, a mask colour does not; a picture
        // without alpha whose pixels are all grey keeps one channel.
        mDescriptor.width = width;
        mDescriptor.height = height;
        mDescriptor.gamma = 2.2f;
        // Alpha is tested first, so a grey picture with alpha becomes RGBA_8 and the scan over its
        // pixels is skipped.
        mDescriptor.pixelFormat = alpha ? PixelFormat::RGBA_8
                                  : allPixelsGrey(rgb, pixelCount) ? PixelFormat::MONO_8
                                                                   : PixelFormat::RGB_8;
        allocatePixels();

        // The pixels, rows reversed (the codec gives the top row first).
        int const bytesPerPixel = mDescriptor.pixelFormatNumberOfBytes();
        for (int row = 0; row < height; ++row) {
            // With height 4 and width 10, row 0 reads from pixel 30 and row 3 from pixel 0.
            // Widening before the multiplication keeps large pictures from overflowing int.
            std::int64_t const sourceRow = std::int64_t(height - 1 - row) * width;
            std::uint8_t* const target = mData.data() + std::int64_t(row) * width * bytesPerPixel;
            if (bytesPerPixel == 3) {
                std::memcpy(target, rgb + sourceRow * 3, std::size_t(width) * 3);
                continue;
            }
            for (int x = 0; x < width; ++x) {
                std::uint8_t const* const source = rgb + (sourceRow + x) * 3;
                std::uint8_t* const pixel = target + std::int64_t(x) * bytesPerPixel;
                // For MONO_8 this one component stands for all three, since allPixelsGrey found
                // them equal.
                pixel[0] = source[0];
                if (alpha) {
                    pixel[1] = source[1];
                    pixel[2] = source[2];
                    pixel[3] = alpha[sourceRow + x];
                }
            }
        }
    }));
}

} // namespace Tessra
