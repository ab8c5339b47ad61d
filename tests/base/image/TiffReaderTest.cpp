/*
 * Checks which pixel format, gamma, row order and sample values come out of TIFF files. makeTiff
 * writes each file in memory from a layout and a flat list of samples, given from the top row down
 * and as 16-bit numbers even for 8-bit files. The decoded buffer starts with the bottom row, so
 * expected bytes appear in a different row order than the input. Damaged files go through
 * makeImage, whose error text is checked.
 */
#include "base/common/Exception.h"
#include "base/image/Image.h"
#include "base/image/ImageLoader.h"
#include "tests/base/image/ImageFiles.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

using Testing::Bytes;
using Testing::decode;
using Testing::makeTiff;
using Testing::TiffLayout;
using PixelFormat = Image::PixelFormat;

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

TEST(TiffReaderTest, DepthAndSamplesChooseFormatAndGamma) {
    struct Case {
        char const* name;
        TiffLayout layout;
        PixelFormat format;
        float gamma;
    };
    // Layout fields left out keep their defaults, which give 8-bit RGB. Samples of 16 bits become
    // floats. Grey alone then has gamma 1, but grey with alpha is widened to RGBA_FLOAT and has
    // gamma 2.2 like the colour formats.
    Case const cases[] = {
        {"8-bit grey", {.samples = 1, .photometric = PHOTOMETRIC_MINISBLACK}, PixelFormat::MONO_8, 2.2f},
        {"8-bit rgb", {}, PixelFormat::RGB_8, 2.2f},
        {"8-bit rgba", {.samples = 4, .alpha = true}, PixelFormat::RGBA_8, 2.2f},
        {"16-bit grey", {.samples = 1, .bits = 16, .photometric = PHOTOMETRIC_MINISBLACK}, PixelFormat::MONO_FLOAT, 1.0f},
        {"16-bit rgb", {.bits = 16}, PixelFormat::RGB_FLOAT, 2.2f},
        {"16-bit rgba", {.samples = 4, .bits = 16, .alpha = true}, PixelFormat::RGBA_FLOAT, 2.2f},
        {"16-bit grey alpha",
         {.samples = 2, .bits = 16, .photometric = PHOTOMETRIC_MINISBLACK, .alpha = true},
         PixelFormat::RGBA_FLOAT,
         2.2f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // These layouts set no size and describe a single pixel, so one value per sample fills the
        // picture.
        std::vector<std::uint16_t> const samples(std::size_t(c.layout.samples), 0);
        Image const image = decode(makeTiff(c.layout, samples), ImageFormat::TIFF);
        EXPECT_EQ(image.descriptor().pixelFormat, c.format);
        EXPECT_FLOAT_EQ(image.descriptor().gamma, c.gamma);
    }
}

TEST(TiffReaderTest, RowsLandBottomFirstWithTheirValues) {
    // 2 x 2: the top row red and green, the bottom row blue and white.
    std::vector<std::uint16_t> const eightBit = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    Image const image = decode(makeTiff({.width = 2, .height = 2}, eightBit), ImageFormat::TIFF);
    Bytes const pixels(image.data().begin(), image.data().end());
    // Blue and white, the last row given, come first; red and green follow.
    EXPECT_EQ(pixels, (Bytes{0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0}));

    std::vector<std::uint16_t> sixteenBit;
    // Full scale maps to full scale, 255 to 65535, so the deep file shows the same picture as the
    // 8-bit one.
    for (std::uint16_t const value : eightBit) {
        sixteenBit.push_back(value == 255 ? 65535 : 0);
    }
    // Sample 0 is the red of the top-left pixel. A middle value is needed because 0 and 1 are the
    // same with or without gamma.
    sixteenBit[0] = 32768;
    Image const deep = decode(makeTiff({.width = 2, .height = 2, .bits = 16}, sixteenBit), ImageFormat::TIFF);
    Float4 const topLeft = deep.getRgba(0, 1);
    // y = 1 is the top row. 32768 / 65535 is about 0.5, which gamma 2.2 turns into about 0.218.
    EXPECT_FLOAT_EQ(topLeft[0], float(std::pow(double(32768 / 65535.0f), double(2.2f))));
    Float4 const bottomLeft = deep.getRgba(0, 0);
    EXPECT_EQ(bottomLeft[2], 1.0f);
    EXPECT_EQ(bottomLeft[0], 0.0f);
}

TEST(TiffReaderTest, SixteenBitGreyAndAlphaKeepTheirSamples) {
    Image const grey = decode(makeTiff({.width = 2, .samples = 1, .bits = 16, .photometric = PHOTOMETRIC_MINISBLACK},
                                       {16384, 65535}),
                              ImageFormat::TIFF);
    // With gamma 1 the sample is returned as it is, about 0.25; a gamma of 2.2 would give about
    // 0.047.
    EXPECT_FLOAT_EQ(grey.getRgba(0, 0)[0], 16384 / 65535.0f);
    EXPECT_FLOAT_EQ(grey.getRgba(1, 0)[1], 1.0f);

    Image const withAlpha =
        decode(makeTiff({.samples = 2, .bits = 16, .photometric = PHOTOMETRIC_MINISBLACK, .alpha = true}, {65535, 0}),
               ImageFormat::TIFF);
    // Reads the stored floats directly, before getRgba could apply gamma. The cast relies on the
    // buffer being RGBA_FLOAT, as the table of formats above requires for this layout. Colour
    // stays 1 although alpha is 0, so it is not multiplied by alpha.
    auto const* const pixel = reinterpret_cast<Image::PixelRgba<float> const*>(withAlpha.data().data());
    EXPECT_EQ(pixel->r, 1.0f);
    EXPECT_EQ(pixel->b, 1.0f);
    EXPECT_EQ(pixel->a, 0.0f);
}

TEST(TiffReaderTest, PaletteFileKeepsItsColours) {
    Image const image =
        decode(makeTiff({.width = 2, .samples = 1, .photometric = PHOTOMETRIC_PALETTE}, {200, 3}), ImageFormat::TIFF);
    ASSERT_EQ(image.descriptor().pixelFormat, PixelFormat::RGB_8);
    // Each index is replaced by its palette colour, so one sample per pixel becomes three bytes.
    // Index 200 is expected as red 200 and index 3 as red 3.
    EXPECT_EQ(Bytes(image.data().begin(), image.data().end()), (Bytes{200, 0, 0, 3, 0, 0}));
}

TEST(TiffReaderTest, DamagedFilesFailWithTheirReason) {
    // 4 * 4 pixels of 3 samples make 48 values.
    Bytes const valid = makeTiff({.width = 4, .height = 4}, std::vector<std::uint16_t>(48, 7));
    struct Case {
        Bytes file;
        char const* messageStart;
    };
    // Two samples without alpha form a complete file that is refused, with a message that goes on
    // after the colon. The other three give the general message: a header followed by garbage, a
    // file cut inside its 8-byte header, and no bytes at all.
    Case const cases[] = {
        {makeTiff({.samples = 2}, {1, 2}), "Failed to load TIFF file: "},
        {Testing::bytesOf("II*\0garbage"), "Failed to load TIFF image."},
        {Bytes(valid.begin(), valid.begin() + 4), "Failed to load TIFF image."},
        {Bytes(), "Failed to load TIFF image."},
    };
    for (Case const& c : cases) {
        Io::MemoryInputStream stream(c.file.data(), std::int64_t(c.file.size()));
        Expected<Image, String> const result = makeImage(stream, ImageFormat::TIFF);
        ASSERT_FALSE(result.hasValue());
        // Only the start is compared, since the first message continues with details.
        EXPECT_TRUE(result.error().startsWith(String(c.messageStart))) << result.error().asciiStr();
    }
}

} // namespace
} // namespace Tessra
