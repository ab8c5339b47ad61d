#include "base/image/LoadImage.h"

#include "base/common/Exception.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace Tessra {
namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

struct TestRgb {
    float r, g, b, a;
    static TestRgb fromFloat4(Float4 const& value) { return {value[0], value[1], value[2], value[3]}; }
};

// A 2 x 2, 32-bit, bottom-origin TGA: rows bottom first, pixels as blue, green, red, alpha.
std::string twoByTwoTga() {
    std::string bytes("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\x20\x08", 18);
    char const pixels[] = {
        0, 0, char(255), char(255),   // bottom left: red
        0, char(255), 0, char(255),   // bottom right: green
        char(255), 0, 0, char(128),   // top left: blue, half transparent
        char(255), char(255), char(255), 0,  // top right: white, transparent
    };
    return bytes + std::string(pixels, sizeof(pixels));
}

TEST(LoadImageTest, FillsColumnMajorBitmapsWithTheTopRowFirst) {
    Testing::TemporaryFolder const folder;
    Testing::writeFile(folder.file("picture.tga"), twoByTwoTga());

    Bitmap<TestRgb, true> rgb;
    Bitmap<float, true> alpha;
    loadImage(folder.filePath("picture.tga"), rgb, &alpha, ImageFormat::FROM_FILE_NAME);

    ASSERT_EQ(rgb.width(), 2);
    ASSERT_EQ(rgb.height(), 2);
    ASSERT_EQ(alpha.pixelCount(), 4);
    // Index x * height + y with y = 0 at the top: index 0 is the top-left pixel (image row 1).
    EXPECT_FLOAT_EQ(rgb[0].b, 1.0f);
    EXPECT_FLOAT_EQ(rgb[0].r, 0.0f);
    // Alpha goes through the image's gamma like the colour channels do.
    EXPECT_NEAR(alpha[0], std::pow(128.0f / 255.0f, 2.2f), 1e-5f);
    EXPECT_FLOAT_EQ(rgb[1].r, 1.0f);   // bottom left
    EXPECT_FLOAT_EQ(rgb[2].g + rgb[2].r + rgb[2].b, 3.0f);   // top right
    EXPECT_FLOAT_EQ(alpha[2], 0.0f);
    EXPECT_FLOAT_EQ(rgb[3].g, 1.0f);   // bottom right
}

TEST(LoadImageTest, AlphaIsOptionalAndFailuresReachTheCaller) {
    Testing::TemporaryFolder const folder;
    Testing::writeFile(folder.file("picture.tga"), twoByTwoTga());
    Bitmap<TestRgb, true> rgb;
    loadImage(folder.filePath("picture.tga"), rgb, nullptr, ImageFormat::FROM_FILE_NAME);
    EXPECT_EQ(rgb.pixelCount(), 4);

    EXPECT_THROW(loadImage(folder.filePath("missing.tga"), rgb, nullptr, ImageFormat::FROM_FILE_NAME), Exception);
}

} // namespace
} // namespace Tessra
