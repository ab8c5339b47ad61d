/*
 * Checks the formats decoded through wxWidgets: PNG, BMP, JPEG and GIF. makeWxImage encodes a
 * picture in memory from RGB triples, with an optional list of alpha values, both from the top row
 * down. Decoding then picks the pixel format from the content and stores the bottom row first.
 * Streams that cannot be decoded are passed to makeImage to check the error it returns.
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
using Testing::makeWxImage;
using PixelFormat = Image::PixelFormat;

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

Bytes pixelBytes(Image const& image) {
    return Bytes(image.data().begin(), image.data().end());
}

// 2 x 2, rows from the top: grey 10 and 20, then 30 and 40.
std::vector<std::uint8_t> const GREY = {10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40};

TEST(WxImageReaderTest, GreyColouredAndAlphaPngs) {
    // The input has three channels, but they are equal in every pixel, so the result is reduced to
    // one byte per pixel.
    Image const grey = decode(makeWxImage(2, 2, GREY, {}, wxBITMAP_TYPE_PNG), ImageFormat::PNG);
    EXPECT_EQ(grey.descriptor().pixelFormat, PixelFormat::MONO_8);
    EXPECT_FLOAT_EQ(grey.descriptor().gamma, 2.2f);
    // Bottom row first.
    EXPECT_EQ(pixelBytes(grey), (Bytes{30, 40, 10, 20}));

    std::vector<std::uint8_t> coloured = GREY;
    // Index 11 is the blue of the last pixel. A difference of 1 in that one byte must keep the
    // whole picture in RGB, so the test for grey has to reach the very end.
    coloured[11] = 41;
    Image const rgb = decode(makeWxImage(2, 2, coloured, {}, wxBITMAP_TYPE_PNG), ImageFormat::PNG);
    EXPECT_EQ(rgb.descriptor().pixelFormat, PixelFormat::RGB_8);
    EXPECT_EQ(pixelBytes(rgb), (Bytes{30, 30, 30, 40, 40, 41, 10, 10, 10, 20, 20, 20}));

    // Grey pixels with alpha are not reduced: the result is RGBA_8. Alpha follows its pixel when
    // the rows are reordered, so 3 and 4 come first.
    Image const rgba = decode(makeWxImage(2, 2, GREY, {1, 2, 3, 4}, wxBITMAP_TYPE_PNG), ImageFormat::PNG);
    EXPECT_EQ(rgba.descriptor().pixelFormat, PixelFormat::RGBA_8);
    EXPECT_EQ(pixelBytes(rgba), (Bytes{30, 30, 30, 3, 40, 40, 40, 4, 10, 10, 10, 1, 20, 20, 20, 2}));
}

TEST(WxImageReaderTest, EveryWxFormatDecodes) {
    struct Case {
        wxBitmapType type;
        ImageFormat format;
    };
    // Pure red is not grey, so all four formats must give RGB_8.
    std::vector<std::uint8_t> red(4 * 4 * 3, 0);
    for (std::size_t i = 0; i < red.size(); i += 3) {
        red[i] = 255;
    }
    for (Case const c : {Case{wxBITMAP_TYPE_BMP, ImageFormat::BMP}, Case{wxBITMAP_TYPE_JPEG, ImageFormat::JPEG},
                         Case{wxBITMAP_TYPE_GIF, ImageFormat::GIF}, Case{wxBITMAP_TYPE_PNG, ImageFormat::PNG}}) {
        SCOPED_TRACE(int(c.format));
        Image const image = decode(makeWxImage(4, 4, red, {}, c.type), c.format);
        EXPECT_EQ(image.descriptor().width, 4);
        EXPECT_EQ(image.descriptor().height, 4);
        EXPECT_EQ(image.descriptor().pixelFormat, PixelFormat::RGB_8);
        Float4 const pixel = image.getRgba(3, 3);
        // The limits are loose because JPEG does not keep exact values.
        EXPECT_GT(pixel[0], 0.9f);
        EXPECT_LT(pixel[1], 0.1f);
    }
}

TEST(WxImageReaderTest, UndecodableStreamsFail) {
    Bytes const png = makeWxImage(2, 2, GREY, {}, wxBITMAP_TYPE_PNG);
    // Text that is no picture, a PNG cut in half and an empty stream must all end in the same
    // message; a partly decoded picture is not accepted.
    for (Bytes const& file : {Testing::bytesOf("plain text"), Bytes(png.begin(), png.begin() + png.size() / 2), Bytes()}) {
        Io::MemoryInputStream stream(file.data(), std::int64_t(file.size()));
        Expected<Image, String> const result = makeImage(stream, ImageFormat::PNG);
        ASSERT_FALSE(result.hasValue()) << file.size();
        EXPECT_EQ(result.error(), String("Failed to load image.")) << file.size();
    }
}

TEST(WxImageReaderTest, FormatsWithoutAWxDecoderAreAStop) {
    Bytes const png = makeWxImage(2, 2, GREY, {}, wxBITMAP_TYPE_PNG);
    Io::MemoryInputStream stream(png.data(), std::int64_t(png.size()));
    // The PNG itself is valid, so the failure can only come from the format: a stream has no file
    // name to take one from. The error starts differently from the one for undecodable data.
    Expected<Image, String> const result = makeImage(stream, ImageFormat::FROM_FILE_NAME);
    ASSERT_FALSE(result.hasValue());
    EXPECT_TRUE(result.error().startsWith("STOP@"));
}

} // namespace
} // namespace Tessra
