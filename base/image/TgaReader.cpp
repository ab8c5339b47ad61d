/*
 * Decodes true-colour and grey TGA pictures, plain or run-length packed, into the image's own
 * layout. loadTga reads the fixed header, rejects what it can't decode, sets the descriptor and
 * allocates the block. It then skips ahead to the pixels and fills the block, and last corrects
 * the channel order and the row order in place.
 */
#include "base/common/Exception.h"
#include "base/image/Image.h"
#include "base/io/Stream.h"

#include <algorithm>
#include <cstring>

namespace Tessra {

namespace {

constexpr int TGA_HEADER_SIZE = 18;
constexpr std::uint8_t TGA_TOP_FIRST = 0x20;
constexpr std::uint8_t TGA_RUN_PACKET = 0x80;

// Values of the header's third byte. The colour-mapped kinds are named but not decoded: loadTga
// refuses both.
enum TgaImageType : std::uint8_t {
    TGA_NO_DATA = 0,
    TGA_COLOR_MAPPED = 1,
    TGA_TRUE_COLOR = 2,
    TGA_GREY = 3,
    TGA_RLE_COLOR_MAPPED = 9,
    TGA_RLE_TRUE_COLOR = 10,
    TGA_RLE_GREY = 11,
};

// The low byte comes first: 0x80 0x02 gives 128 + 512 = 640.
std::uint16_t littleEndian16(std::uint8_t const* const bytes) {
    return std::uint16_t(bytes[0] | bytes[1] << 8);
}

// Expands run-length packets into the pixel block. Packets that reach past the last pixel are cut
// at the end of the picture.
void readRunLengthPixels(Io::SeekableBinaryInputStream& stream, std::uint8_t* const pixels, std::int64_t const pixelCount,
                         int const bytesPerPixel) {
    // Counts pixels, not bytes. Either kind of packet adds at least one, so the loop ends or the
    // stream runs out.
    std::int64_t done = 0;
    while (done < pixelCount) {
        std::uint8_t packet = 0;
        stream >> packet;
        std::uint8_t* const target = pixels + done * bytesPerPixel;
        if (packet & TGA_RUN_PACKET) {
            // The low seven bits hold the run length less one; with the top bit set that makes
            // packet - 127. 0x83 is 131, a run of 4 pixels.
            std::int64_t const count = std::min<std::int64_t>(packet - 127, pixelCount - done);
            // The file holds the repeated pixel once; it is read into the first place and copied
            // from there to the others.
            Io::readRequired(stream, target, bytesPerPixel);
            for (std::int64_t i = 1; i < count; ++i) {
                std::memcpy(target + i * bytesPerPixel, target, std::size_t(bytesPerPixel));
            }
            done += count;
        } else {
            // Without the top bit, packet + 1 separate pixels follow: 0x02 announces 3.
            std::int64_t const count = std::min<std::int64_t>(packet + 1, pixelCount - done);
            Io::readRequired(stream, target, count * bytesPerPixel);
            done += count;
        }
    }
}

} // namespace

void Image::loadTga(Io::SeekableBinaryInputStream& stream) {
    std::uint8_t header[TGA_HEADER_SIZE];
    if (stream.read(header, TGA_HEADER_SIZE) != TGA_HEADER_SIZE) {
        throw Exception("Could not load object from the stream.");
    }
    std::uint8_t const idLength = header[0];
    std::uint8_t const colorMapType = header[1];
    std::uint8_t const imageType = header[2];
    std::uint16_t const colorMapLength = littleEndian16(header + 5);
    std::uint8_t const colorMapEntryBits = header[7];
    std::uint16_t const width = littleEndian16(header + 12);
    std::uint16_t const height = littleEndian16(header + 14);
    std::uint8_t const depth = header[16];
    std::uint8_t const descriptor = header[17];

    bool const runLength = imageType == TGA_RLE_TRUE_COLOR || imageType == TGA_RLE_GREY;
    if (imageType == TGA_NO_DATA) {
        throw Exception("Not a TGA file. Invalid header: No data present in the TGA stream");
    }
    if (!runLength && imageType != TGA_TRUE_COLOR && imageType != TGA_GREY) {
        throw Exception("Unsupported TGA image format.");
    }
    if (depth != 8 && depth != 24 && depth != 32) {
        throw Exception("Unsupported TGA image bit depth.");
    }
    if (width == 0 || height == 0) {
        throw Exception("Invalid TGA image resolution.");
    }

    mDescriptor.width = width;
    mDescriptor.height = height;
    mDescriptor.pixelFormat = depth == 24 ? PixelFormat::RGB_8 : depth == 32 ? PixelFormat::RGBA_8 : PixelFormat::MONO_8;
    mDescriptor.gamma = 2.2f;
    allocatePixels();

    // Entry sizes round up to whole bytes: 256 entries of 15 bits take 2 bytes each, 512 in all. A
    // true-colour or grey file may still carry a map; unless it is skipped, its bytes would be
    // read as pixels.
    std::int64_t const colorMapBytes = colorMapType != 0 ? std::int64_t(colorMapLength) * ((colorMapEntryBits + 7) / 8) : 0;
    stream.seekg(idLength + colorMapBytes, Io::SeekOrigin::Current);

    int const bytesPerPixel = depth / 8;
    std::int64_t const pixelCount = std::int64_t(width) * height;
    std::uint8_t* const pixels = mData.data();
    if (runLength) {
        readRunLengthPixels(stream, pixels, pixelCount, bytesPerPixel);
    } else {
        Io::readRequired(stream, pixels, pixelCount * bytesPerPixel);
    }

    // The file stores blue first and the image red first, so bytes 0 and 2 trade places while
    // green and alpha stay. Grey pixels have one byte and nothing to swap.
    if (bytesPerPixel >= 3) {
        for (std::int64_t i = 0; i < pixelCount; ++i) {
            std::swap(pixels[i * bytesPerPixel], pixels[i * bytesPerPixel + 2]);
        }
    }
    // The image keeps its bottom row first, so only a file stored from the top needs flipping.
    if (descriptor & TGA_TOP_FIRST) {
        invertVertical();
    }
}

} // namespace Tessra
