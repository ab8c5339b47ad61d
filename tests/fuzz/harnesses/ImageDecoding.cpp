#include "tests/fuzz/harnesses/ImageDecoding.h"

#include "base/image/Image.h"
#include "base/io/MemoryInputStream.h"
#include "tests/fuzz/harnesses/Finding.h"

namespace Tessra::Fuzzing {

bool decodeImage(Input const input, ImageFormat const format) {
    Io::MemoryInputStream stream(input.data(), std::int64_t(input.size()));
    Tessra::Image const image(stream, format);
    Tessra::Image::Descriptor const& descriptor = image.descriptor();
    expect(descriptor.isValid(), "a decoded picture has no valid descriptor");
    expect(image.data().size() == descriptor.requiredBufferSize(),
           "a decoded picture's pixels are not the size its descriptor gives");
    // Every byte is read, so that a sanitizer sees one the decoder left undefined or outside.
    unsigned sum = 0;
    for (std::uint8_t const byte : image.data()) {
        sum += byte;
    }
    static_cast<void>(sum);
    return true;
}

} // namespace Tessra::Fuzzing
