#pragma once

#include "base/common/Array.h"
#include "base/common/Function.h"
#include "base/common/Object.h"
#include "base/image/ImageFormat.h"

#include <cstdint>

namespace Tessra {

namespace Io {
class SeekableBinaryInputStream;
}

// 8-bit pixels as the codec takes and gives them: rows from the top, red, green and blue packed,
// and an alpha byte per pixel when `alpha` is not null.
struct CodecPixels {
    int width = 0;
    int height = 0;
    std::uint8_t const* rgb = nullptr;
    std::uint8_t const* alpha = nullptr;
};

// The decoder and encoder of the picture formats that the user-interface toolkit provides: BMP,
// PNG, JPEG and GIF, and for writing also TGA and TIFF. The library's start-up installs one; the
// image code converts between its pixels and the library's images. A format outside those is a
// STOP. Calls may come from any thread.
class ImageCodec : public Polymorphic {
public:
    using Bytes = Array<std::uint8_t, HeapAllocator, std::int64_t>;

    // Decodes the picture at the stream's position and hands its pixels to `take` while they
    // live. Throws Exception "Failed to load image." when the bytes don't decode; shows no message.
    virtual void decode(Io::SeekableBinaryInputStream& stream, ImageFormat format,
                        Function<void(CodecPixels const&)> const& take) const = 0;
    // The file's bytes of the picture in `format` (JPEG at quality 95, GIF through a palette of
    // 256 colours). Throws Exception with the toolkit's own reason ("the toolkit could not encode
    // the image: Image width exceeds user limit in IHDR; ...") when it cannot encode it; shows no
    // message.
    virtual void encode(CodecPixels const& pixels, ImageFormat format, Bytes& encoded) const = 0;
};

// The installed codec. Throws Exception when none is: the library has not been started.
ImageCodec const& imageCodec();

// Makes `codec` (not owned; it outlives its installation) the process's codec; null removes it.
// Called by the library's start-up and shutdown, on the main thread, while no image is decoded.
void installImageCodec(ImageCodec const* codec);

} // namespace Tessra
