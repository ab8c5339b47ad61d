/*
 * Checks how a Radiance file becomes an Image: the descriptor, the order of its raw bytes, and the
 * error text when the file is damaged. Each file is built as a string and passed through
 * makeImage, which reports failure in its result.
 */
#include "base/image/Image.h"

#include "base/image/ImageLoader.h"
#include "base/io/MemoryInputStream.h"
#include "tests/base/image/HdrTestFile.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace Tessra {
namespace {

using Testing::HdrBytes;

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

Expected<Image, String> decodeImage(std::string const& bytes) {
    Io::MemoryInputStream stream(bytes.data(), std::int64_t(bytes.size()));
    return makeImage(stream, ImageFormat::HDR);
}

TEST(HdrImageTest, RadianceFilesBecomeRgbeImages) {
    struct Case {
        char const* header;
        float gamma;
    };
    // Without a GAMMA line the image gets gamma 1.
    for (Case const c : {Case{"#?RADIANCE\nGAMMA=2.2\n\n", 2.2f}, Case{"#?RADIANCE\n\n", 1.f}}) {
        std::string const file = HdrBytes().text(std::string(c.header) + "-Y 2 +X 1\n").bytes({1, 2, 3, 4, 5, 6, 7, 8}).str();
        Expected<Image, String> const image = decodeImage(file);
        ASSERT_TRUE(image.hasValue()) << c.header;
        Image::Descriptor const& descriptor = image.value().descriptor();
        EXPECT_EQ(descriptor.width, 1);
        EXPECT_EQ(descriptor.height, 2);
        EXPECT_EQ(descriptor.pixelFormat, Image::PixelFormat::RGBE);
        EXPECT_EQ(descriptor.gamma, c.gamma);
        Image::Buffer const& pixels = image.value().data();
        // Two RGBE pixels of 4 bytes each. Rows are stored bottom up, so the file's second pixel,
        // starting with 5, comes first.
        ASSERT_EQ(pixels.size(), 8);
        // The first scan line is the top row.
        EXPECT_EQ(pixels[0], 5);
        EXPECT_EQ(pixels[4], 1);
    }
}

TEST(HdrImageTest, MalformedFilesBecomeErrorTexts) {
    // After one flat pixel of a two-pixel line, (1, 1, 1, 9) asks for nine repeats where one pixel
    // is left.
    std::string const file = HdrBytes().text("#?RADIANCE\n\n-Y 2 +X 2\n").bytes({9, 9, 9, 128, 1, 1, 1, 9}).str();
    Expected<Image, String> const image = decodeImage(file);
    ASSERT_FALSE(image.hasValue());
    EXPECT_STREQ(image.error().asciiStr(), "Not a Radiance HDR file. Corrupted data.");
}

} // namespace
} // namespace Tessra
