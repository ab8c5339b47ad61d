/*
 * Checks TGA decoding with files assembled byte by byte in memory. A test names just the header
 * fields it cares about, tga() puts them into file order ahead of the body, and the result is
 * decoded and compared as a whole buffer. Files store blue before red and may start at either end
 * of the picture, while the decoded buffer has red first and the bottom row first. Malformed files
 * go to makeImage directly, so that the error text can be compared.
 */
#include "base/common/Exception.h"
#include "base/image/Image.h"
#include "tests/base/image/ImageFiles.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

using Testing::Bytes;
using Testing::decode;
using PixelFormat = Image::PixelFormat;

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// The defaults describe an uncompressed 1 x 1 colour picture of 24 bits. Designated initializers
// must follow the order of declaration here, which is not the order of the fields in the file.
struct TgaHeader {
    // 2 is uncompressed colour and 3 uncompressed grey; 10 and 11 are their run-length encoded
    // forms.
    std::uint8_t type = 2;
    int width = 1;
    int height = 1;
    std::uint8_t depth = 24;
    // Bit 0x20 says that the first stored row is the top one; without it the first row is the
    // bottom one.
    std::uint8_t descriptor = 0;
    std::uint8_t idLength = 0;
    std::uint8_t colorMapType = 0;
    std::uint16_t colorMapLength = 0;
    std::uint8_t colorMapEntryBits = 0;
};

Bytes tga(TgaHeader const& h, Bytes const& body) {
    // The header is 18 bytes, with 16-bit fields stored low byte first: a width of 300 becomes 44,
    // 1. The constant zeros are the first colour map index and the picture's origin.
    Bytes bytes = {h.idLength,
                   h.colorMapType,
                   h.type,
                   0,
                   0,
                   std::uint8_t(h.colorMapLength),
                   std::uint8_t(h.colorMapLength >> 8),
                   h.colorMapEntryBits,
                   0,
                   0,
                   0,
                   0,
                   std::uint8_t(h.width),
                   std::uint8_t(h.width >> 8),
                   std::uint8_t(h.height),
                   std::uint8_t(h.height >> 8),
                   h.depth,
                   h.descriptor};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Copying into a vector lets one EXPECT_EQ compare every byte and print both sides when they
// differ.
Bytes pixelBytes(Image const& image) {
    return Bytes(image.data().begin(), image.data().end());
}

TEST(TgaReaderTest, BottomUpFileLandsInItsRowsAndTopDownIsFlipped) {
    // Two rows of one pixel, stored blue, green, red: first red, then green.
    Bytes const body = {0, 0, 255, 0, 255, 0};
    Image const bottomUp = decode(tga({.height = 2}, body), ImageFormat::TGA);
    EXPECT_EQ(bottomUp.descriptor().pixelFormat, PixelFormat::RGB_8);
    EXPECT_FLOAT_EQ(bottomUp.descriptor().gamma, 2.2f);
    // The rows keep their stored order; only blue and red change places, so 0, 0, 255 becomes 255,
    // 0, 0.
    EXPECT_EQ(pixelBytes(bottomUp), (Bytes{255, 0, 0, 0, 255, 0}));

    Image const topDown = decode(tga({.height = 2, .descriptor = 0x20}, body), ImageFormat::TGA);
    // The same body read from the top: red is now the top row and therefore comes last in the
    // buffer.
    EXPECT_EQ(pixelBytes(topDown), (Bytes{0, 255, 0, 255, 0, 0}));
}

TEST(TgaReaderTest, DepthChoosesThePixelFormat) {
    // The type says grey here and colour in the second file, yet 32 bits give RGBA_8 and 8 bits
    // give MONO_8: depth decides, not type. Alpha stays in fourth place while red and blue swap.
    Image const rgba = decode(tga({.type = 3, .depth = 32}, {10, 20, 30, 40}), ImageFormat::TGA);
    EXPECT_EQ(rgba.descriptor().pixelFormat, PixelFormat::RGBA_8);
    EXPECT_EQ(pixelBytes(rgba), (Bytes{30, 20, 10, 40}));

    Image const mono = decode(tga({.width = 2, .depth = 8}, {7, 9}), ImageFormat::TGA);
    EXPECT_EQ(mono.descriptor().pixelFormat, PixelFormat::MONO_8);
    EXPECT_EQ(pixelBytes(mono), (Bytes{7, 9}));
}

TEST(TgaReaderTest, SkipsImageIdAndColorMap) {
    // 3 bytes of id, then a colour map of 2 entries of 15 bits (2 bytes each).
    Bytes const body = {1, 2, 3, 0xAA, 0xAA, 0xBB, 0xBB, 5};
    // The reader has to skip 3 + 2 * 2 = 7 bytes to reach the pixel 5. Entry sizes must round up
    // to whole bytes: 15 / 8 cut down to 1 would skip 5 bytes and deliver 0xBB.
    Image const image =
        decode(tga({.depth = 8, .idLength = 3, .colorMapType = 1, .colorMapLength = 2, .colorMapEntryBits = 15}, body),
               ImageFormat::TGA);
    EXPECT_EQ(pixelBytes(image), (Bytes{5}));
}

TEST(TgaReaderTest, RunLengthPacketsExpand) {
    // 0x80 repeats once, 0x00 carries one pixel, 0x81 repeats twice: 4 mono pixels.
    Bytes const body = {0x80, 1, 0x00, 2, 0x81, 3};
    // The high bit of a packet's first byte marks a run, and the low seven bits hold the count
    // minus one, so 0x81 means two copies of the next pixel.
    Image const image = decode(tga({.type = 11, .width = 4, .depth = 8}, body), ImageFormat::TGA);
    EXPECT_EQ(pixelBytes(image), (Bytes{1, 2, 3, 3}));

    // 0xFF repeats 128 times; colour pixels are swapped to red, green, blue.
    Image const run = decode(tga({.type = 10, .width = 128}, {0xFF, 1, 2, 3}), ImageFormat::TGA);
    Bytes expected;
    for (int i = 0; i < 128; ++i) {
        expected.insert(expected.end(), {3, 2, 1});
    }
    EXPECT_EQ(pixelBytes(run), expected);
}

TEST(TgaReaderTest, PacketsPastTheLastPixelAreCut) {
    // A run of 128 and a raw packet of 4 into a picture of 3 pixels.
    Image const run = decode(tga({.type = 11, .width = 3, .depth = 8}, {0xFF, 6}), ImageFormat::TGA);
    // Only three of the 128 repeats are written; writing them all would run past the end of the
    // 3-byte buffer. In the raw packet below, the fourth pixel is dropped in the same way.
    EXPECT_EQ(pixelBytes(run), (Bytes{6, 6, 6}));
    Image const raw = decode(tga({.type = 11, .width = 3, .depth = 8}, {0x03, 1, 2, 3, 4}), ImageFormat::TGA);
    EXPECT_EQ(pixelBytes(raw), (Bytes{1, 2, 3}));
}

TEST(TgaReaderTest, MalformedFilesFailWithTheirReason) {
    struct Case {
        Bytes file;
        char const* message;
    };
    // The first file is one byte short of a header. Types 1 and 9 use a colour map for their
    // pixels, which is refused even though a map can be skipped. A short body gives one message
    // for raw pixels (3 of 6 bytes) and another for run-length data, where the second pixel has no
    // packet.
    Case const cases[] = {
        {Bytes(17, 0), "Could not load object from the stream."},
        {tga({.type = 0}, {}), "Not a TGA file. Invalid header: No data present in the TGA stream"},
        {tga({.type = 1}, {0}), "Unsupported TGA image format."},
        {tga({.type = 9}, {0}), "Unsupported TGA image format."},
        {tga({.type = 4}, {0}), "Unsupported TGA image format."},
        {tga({.depth = 16}, {0, 0}), "Unsupported TGA image bit depth."},
        {tga({.width = 0}, {}), "Invalid TGA image resolution."},
        {tga({.height = 0}, {}), "Invalid TGA image resolution."},
        {tga({.width = 2}, {1, 2, 3}), "Could not extract the required number of bytes from the input stream"},
        {tga({.type = 10, .width = 2}, {0x80, 1, 2, 3}), "Could not load object from the stream."},
        {tga({.idLength = 200}, {1, 2, 3}), "MemoryInputStream: seeking outside memory boundaries."},
    };
    for (Case const& c : cases) {
        // makeImage returns the failure as a value, so the test can compare its text without
        // catching an exception.
        Expected<Image, String> const result = [&] {
            Io::MemoryInputStream stream(c.file.data(), std::int64_t(c.file.size()));
            return makeImage(stream, ImageFormat::TGA);
        }();
        // Must stop the test here, because error() is only meaningful when there is no value.
        ASSERT_FALSE(result.hasValue()) << c.message;
        EXPECT_EQ(result.error(), String(c.message));
    }
}

} // namespace
} // namespace Tessra
