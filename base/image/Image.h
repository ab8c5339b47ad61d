#pragma once

#include "base/common/Array.h"
#include "base/common/Object.h"
#include "base/image/ImageFormat.h"
#include "base/math/Float4.h"
#include "base/math/Pixel.h"

#include <cstdint>

namespace Tessra {

class FilePath;

namespace Io {
class SeekableBinaryInputStream;
}

// A decoded picture: a descriptor (size, pixel format, gamma) and one contiguous block of pixels.
// Pixel (x, y) starts at byte (x + y * width) * bytes per pixel; row 0 is the bottom row; channels
// lie in the order red, green, blue, alpha. Images are moved, never copied.
class Image : public Object {
public:
    enum class PixelFormat : std::int32_t {
        NONE = 0,
        RGB_8 = 1,
        RGBA_8 = 2,
        RGB_FLOAT = 3,
        RGBA_FLOAT = 4,
        MONO_8 = 5,
        MONO_FLOAT = 6,
        // Red, green and blue mantissa bytes with one shared exponent byte; decoded by its users.
        RGBE = 7,
    };

    template <typename T>
    struct PixelRgb {
        T r;
        T g;
        T b;
    };

    template <typename T>
    struct PixelRgba {
        T r;
        T g;
        T b;
        T a;
    };

    struct PixelRgbe {
        std::uint8_t r;
        std::uint8_t g;
        std::uint8_t b;
        std::uint8_t e;
    };

    // The pixel block, from tessraMalloc.
    using Buffer = Array<std::uint8_t, HeapAllocator, std::int64_t>;

    struct Descriptor {
        std::int32_t width = 0;
        std::int32_t height = 0;
        PixelFormat pixelFormat = PixelFormat::NONE;
        // The exponent that turns the stored values into linear ones.
        float gamma = 1.0f;

        // width * height * bytes per pixel, in 64 bits.
        std::int64_t requiredBufferSize() const;
        // size.x * size.y * bytes per pixel of this descriptor's format, in 64 bits.
        std::int64_t requiredBufferSize(Pixel const& size) const;
        int pixelFormatChannelCount() const;
        int pixelFormatNumberOfBytes() const;
        // A positive size, a pixel format, and a finite gamma above 0.
        bool isValid() const;
    };

    // The channel count and bytes per pixel of a format; a value outside the table is a STOP.
    static int getPixelFormatChannelCount(PixelFormat format);
    static int getPixelFormatNumberOfBytes(PixelFormat format);

    // Decodes from the stream's current position. Throws Exception on a file it can't read.
    Image(Io::SeekableBinaryInputStream& stream, ImageFormat format);
    // Opens the file first (a missing file fails before anything else), then resolves
    // FROM_FILE_NAME by the extension and decodes.
    Image(FilePath const& path, ImageFormat format);

    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    Image(Image const&) = delete;
    Image& operator=(Image const&) = delete;

    // Decodes into this image, replacing its descriptor and pixels.
    void load(Io::SeekableBinaryInputStream& stream, ImageFormat format);

    Descriptor const& descriptor() const noexcept { return mDescriptor; }

    Buffer& data() & noexcept { return mData; }
    Buffer const& data() const& noexcept { return mData; }
    // For moving the pixels out of an image that is about to go.
    Buffer&& data() && noexcept { return static_cast<Buffer&&>(mData); }

    // Pixel (x, y), which must lie inside the image, as red, green, blue and alpha with the gamma
    // applied (alpha included). NONE and RGBE pixels are a STOP.
    Float4 getRgba(int x, int y) const;

    // Reverses the order of the rows.
    void invertVertical();

private:
    // Sizes the pixel block for the descriptor. Throws Exception when the size can't be
    // represented or not be allocated: the size comes from a file's header.
    void allocatePixels();

    // Chooses the decoder for the format.
    void decode(Io::SeekableBinaryInputStream& stream, ImageFormat format);
    // The decoders: each sets the descriptor and fills the pixels from the stream.
    void loadOpenExr(Io::SeekableBinaryInputStream& stream);
    void loadTga(Io::SeekableBinaryInputStream& stream);
    void loadTiff(Io::SeekableBinaryInputStream& stream);
    void loadWxImage(Io::SeekableBinaryInputStream& stream, ImageFormat format);
    void loadRadianceHdr(Io::SeekableBinaryInputStream& stream);

    Descriptor mDescriptor;
    Buffer mData;
};

} // namespace Tessra
