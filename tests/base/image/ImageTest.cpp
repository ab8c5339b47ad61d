/*
 * Checks the mapping from file extensions to image formats, the table of pixel formats, the rules
 * and sizes of descriptors, and the Image class itself. The Image tests build a small picture in
 * memory, as TGA bytes or through makeExr, decode it, and compare pixels or buffer addresses with
 * values worked out by hand. Since decoding stores rows from the bottom, y = 0 and the start of
 * the buffer both mean the bottom row.
 */
#include "base/common/Exception.h"
#include "base/image/Image.h"
#include "base/io/FilePath.h"
#include "tests/base/image/ImageFiles.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Tessra {
namespace {

using Testing::Bytes;
using Testing::decode;
using PixelFormat = Image::PixelFormat;

// Initializing this variable registers the environment before main runs. GoogleTest then owns the
// object, sets it up before the first test and tears it down after the last, so it must not be
// deleted here.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

TEST(ImageFormatTest, FromFileNameByExtensionIgnoringCase) {
    struct Case {
        char const* path;
        ImageFormat format;
    };
    // Mixed case such as "Photo.JPG" must match, and the dot in "dir.v2/sky.pic" shows that a
    // folder name does not disturb the search for the extension.
    Case const cases[] = {
        {"render.exr", ImageFormat::EXR}, {"a/b.bmp", ImageFormat::BMP},      {"x.png", ImageFormat::PNG},
        {"Photo.JPG", ImageFormat::JPEG}, {"p.jpeg", ImageFormat::JPEG},      {"anim.gif", ImageFormat::GIF},
        {"t.tga", ImageFormat::TGA},      {"scan.Tiff", ImageFormat::TIFF},   {"s.tif", ImageFormat::TIFF},
        {"sky.hdr", ImageFormat::HDR},    {"dir.v2/sky.pic", ImageFormat::HDR},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(imageFormatFromFileName(FilePath(String(c.path))), c.format) << c.path;
    }
}

TEST(ImageFormatTest, UnknownExtensionNamesThePath) {
    // Near misses: "jpe" and "pict" are one letter away from known extensions, "archive.tar.gz"
    // has two, and "noextension" has none. None may be matched by prefix.
    for (char const* const path : {"image.jpe", "archive.tar.gz", "folder/noextension", "shot.pict"}) {
        try {
            imageFormatFromFileName(FilePath(String(path)));
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining paths are still tried.
            ADD_FAILURE() << path;
        } catch (Exception const& error) {
            EXPECT_EQ(error.getMessage(), String("Unrecognized bitmap format in filename \"") + String(path) + "\"");
        }
    }
}

TEST(ImagePixelFormatTest, TableAndOutOfRangeValues) {
    // Both arrays are indexed by the numeric value of PixelFormat, so reordering the enumerators
    // breaks this test. The byte count does not follow from the channel count: entry 3 has 3
    // channels in 12 bytes, but entry 7 has 3 channels in 4 bytes.
    int const channels[] = {0, 3, 4, 3, 4, 1, 1, 3};
    int const bytes[] = {0, 3, 4, 12, 16, 1, 4, 4};
    for (int format = 0; format < 8; ++format) {
        EXPECT_EQ(Image::getPixelFormatChannelCount(PixelFormat(format)), channels[format]);
        EXPECT_EQ(Image::getPixelFormatNumberOfBytes(PixelFormat(format)), bytes[format]);
    }
    // The values just outside either end of the table, 8 and -1, must throw rather than read past
    // it.
    EXPECT_THROW(Image::getPixelFormatChannelCount(PixelFormat(8)), Exception);
    EXPECT_THROW(Image::getPixelFormatNumberOfBytes(PixelFormat(-1)), Exception);
    // The pixel structs must have no padding, because their sizes have to agree with the bytes per
    // pixel when a buffer is read through them.
    static_assert(sizeof(Image::PixelRgb<float>) == 12 && sizeof(Image::PixelRgba<std::uint8_t>) == 4 &&
                  sizeof(Image::PixelRgbe) == 4);
}

TEST(ImageDescriptorTest, Validity) {
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const infinity = std::numeric_limits<float>::infinity();
    struct Case {
        Image::Descriptor descriptor;
        bool valid;
    };
    // Each invalid case breaks a single rule, so a failure points at that rule: gamma must be
    // finite and above zero, both sides must be above zero, and the format must not be NONE. The
    // valid case is the smallest picture, 1 x 1.
    Case const cases[] = {
        {{4, 4, PixelFormat::RGB_8, 0.0f}, false},      {{4, 4, PixelFormat::RGB_8, nan}, false},
        {{4, 4, PixelFormat::RGB_8, infinity}, false},  {{4, 4, PixelFormat::RGB_8, -1.0f}, false},
        {{1, 1, PixelFormat::MONO_8, 2.2f}, true},      {{0, 5, PixelFormat::RGBA_FLOAT, 1.0f}, false},
        {{5, 0, PixelFormat::RGBA_FLOAT, 1.0f}, false}, {{5, 5, PixelFormat::NONE, 1.0f}, false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.descriptor.isValid(), c.valid)
            << c.descriptor.width << "x" << c.descriptor.height << " " << int(c.descriptor.pixelFormat) << " "
            << c.descriptor.gamma;
    }
    EXPECT_FALSE(Image::Descriptor().isValid());
}

TEST(ImageDescriptorTest, BufferSizeIsComputedIn64Bits) {
    // 65536 * 65536 is 2^32 pixels, which already overflows 32 bits before the multiplication by
    // 16 bytes gives 2^36.
    Image::Descriptor const big{65536, 65536, PixelFormat::RGBA_FLOAT, 1.0f};
    EXPECT_EQ(big.requiredBufferSize(), 68719476736LL);
    // The size passed in replaces the descriptor's own: half the height gives half the bytes,
    // 2^35.
    EXPECT_EQ(big.requiredBufferSize(Pixel(65536, 32768)), 34359738368LL);
    // 3 * 2 * 3 = 18, so rows are not padded to a multiple of 4 bytes. The extra parentheses keep
    // the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ((Image::Descriptor{3, 2, PixelFormat::RGB_8, 2.2f}.requiredBufferSize()), 18);
}

// A 24-bit TGA of the given size whose pixel i (bottom row first) has the red byte i.
Bytes tgaWithRedIndex(int const width, int const height, std::uint8_t const depth = 24) {
    // Only the low bytes of width and height are written below, so each must stay under 256. The
    // red byte wraps as well once there are more than 256 pixels.
    Bytes bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = std::uint8_t(width);
    bytes[14] = std::uint8_t(height);
    bytes[16] = depth;
    for (int i = 0; i < width * height; ++i) {
        bytes.push_back(0);
        bytes.push_back(0);
        bytes.push_back(std::uint8_t(i));
        // At 32 bits each pixel also carries an alpha of 128.
        if (depth == 32) {
            bytes.push_back(128);
        }
    }
    return bytes;
}

TEST(ImageTest, GetRgbaAppliesGammaToEveryChannel) {
    Bytes bytes = tgaWithRedIndex(2, 1, 32);
    Image const image = decode(bytes, ImageFormat::TGA);
    ASSERT_EQ(image.descriptor().pixelFormat, PixelFormat::RGBA_8);
    ASSERT_FLOAT_EQ(image.descriptor().gamma, 2.2f);
    Float4 const pixel = image.getRgba(1, 0);
    // Pixel 1 has red 1. The expected value repeats the mix of float division and double power, so
    // that rounding does not differ.
    EXPECT_FLOAT_EQ(pixel[0], float(std::pow(double(1 * (1.0f / 255.0f)), double(2.2f))));
    // Alpha goes through gamma too: (128 / 255)^2.2 is about 0.2195, not 0.502.
    EXPECT_NEAR(pixel[3], 0.2195, 1e-4);
    EXPECT_EQ(pixel[1], 0.0f);
}

TEST(ImageTest, GetRgbaOfFloatPicturesWithoutGamma) {
    Bytes const mono = Testing::makeExr({2, 1}, {{"Y", {0.25f, -3.0f}}});
    Image const image = decode(mono, ImageFormat::EXR);
    ASSERT_EQ(image.descriptor().pixelFormat, PixelFormat::MONO_FLOAT);
    Float4 const pixel = image.getRgba(0, 0);
    EXPECT_EQ(pixel[0], 0.25f);
    EXPECT_EQ(pixel[1], 0.25f);
    EXPECT_EQ(pixel[2], 0.25f);
    EXPECT_EQ(pixel[3], 1.0f);
    // The negative sample comes back unchanged, so float values are not clamped to zero.
    EXPECT_EQ(image.getRgba(1, 0)[0], -3.0f);
}

TEST(ImageTest, InvertVerticalSwapsOuterRowsAndKeepsTheMiddle) {
    Image image = decode(tgaWithRedIndex(2, 3), ImageFormat::TGA);
    image.invertVertical();
    std::uint8_t const* const pixels = image.data().data();
    // The red bytes start as rows 0 1, 2 3, 4 5. The odd height leaves a middle row with no
    // partner, which must stay in place.
    int const expectedRed[] = {4, 5, 2, 3, 0, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pixels[i * 3], expectedRed[i]) << i;
    }
}

TEST(ImageTest, MoveTakesTheBufferAndLeavesTheSourceEmpty) {
    Image source = decode(tgaWithRedIndex(2, 2), ImageFormat::TGA);
    // Taken before the move: finding the same address afterwards proves that the pixels were not
    // copied.
    std::uint8_t const* const block = source.data().data();
    Image moved(std::move(source));
    EXPECT_EQ(moved.data().data(), block);
    EXPECT_EQ(moved.data().size(), 12);
    EXPECT_EQ(source.data().size(), 0);
    // The source keeps its descriptor although its buffer is empty, so a width above zero does not
    // prove that a moved-from image has pixels.
    EXPECT_EQ(source.descriptor().width, 2);

    // Calling data() on an rvalue lets the buffer itself be moved out, again with the same block,
    // and leaves the image without bytes.
    Image::Buffer taken = std::move(moved).data();
    EXPECT_EQ(taken.data(), block);
    EXPECT_EQ(moved.data().size(), 0);
}

} // namespace
} // namespace Tessra
