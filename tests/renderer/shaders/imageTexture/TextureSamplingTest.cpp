/*
 * Tests the steps that turn a position (u, v) into a colour: wrapping of indices, the crop window,
 * decoding of stored pixels, and the three filters on top of them. The first tests call the helper
 * functions directly with tables of cases. The later ones go through Sampler, which builds a
 * texture from TGA bytes and calls sampleMipMap with a complete configuration. Expected values are
 * stored bytes divided by 255, blended by hand with the weights of the filter.
 */
#include "renderer/shaders/imageTexture/TextureSampling.h"

#include "tests/renderer/shaders/imageTexture/TextureImages.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using namespace Testing;
using namespace TextureSampling;
using WrapMode = UvMapper::WrapMode;
using Interpolation = TextureShader::InterpolationMode;

// Registered during static initialisation, so the library is started before the first test builds
// a texture.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

// A tolerance of 0 demands exact equality, which the table and RGBE cases below use.
void expectFloat4Near(Float4 const& actual, Float4 const& expected, float tolerance) {
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(actual[c], expected[c], tolerance) << "channel " << c;
    }
}

TEST(TextureSamplingTest, IndicesWrapByTheAxisMode) {
    struct Case {
        WrapMode mode;
        std::int64_t index;
        std::int64_t wrapped;
    };
    // The axis has 4 texels. Repeat brings -5 to -5 + 8 = 3. Mirror has a period of 8 upwards and
    // repeats the last texel, so 4 gives 3 and 7 gives 0; below zero it does not repeat the first
    // texel, so -1 gives 1. A mode outside the enumeration gives 0.
    Case const cases[] = {
        {WrapMode::Repeat, -1, 3}, {WrapMode::Repeat, 4, 0},  {WrapMode::Repeat, -4, 0}, {WrapMode::Repeat, -5, 3},
        {WrapMode::Repeat, 9, 1},  {WrapMode::Mirror, -1, 1}, {WrapMode::Mirror, 4, 3},  {WrapMode::Mirror, 7, 0},
        {WrapMode::Mirror, 8, 0},  {WrapMode::Mirror, 2, 2},  {WrapMode::Clamp, -1, 0},  {WrapMode::Clamp, 4, 3},
        {WrapMode::Clamp, 2, 2},   {WrapMode(7), 2, 0},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(wrapIndex(c.index, 4, c.mode), c.wrapped) << int(c.mode) << ": " << c.index;
    }
}

TEST(TextureSamplingTest, CoordinatesFromOutsideBecomeIndicesThatWrapSafely) {
    float const infinity = std::numeric_limits<float>::infinity();
    for (float const x : {std::numeric_limits<float>::quiet_NaN(), infinity, -infinity, 1e30f, -1e30f, 3.5e9f}) {
        std::int64_t const index = floorIndex(x);
        for (WrapMode const mode : {WrapMode::Repeat, WrapMode::Mirror, WrapMode::Clamp}) {
            // The offset of 2 stands for taps to the right of the position. It must not overflow
            // even for infinity, so floorIndex has to stay clear of the largest 64-bit value.
            std::int64_t const wrapped = wrapIndex(index + 2, 5, mode);
            EXPECT_GE(wrapped, 0) << x;
            EXPECT_LT(wrapped, 5) << x;
        }
    }
    EXPECT_EQ(floorIndex(std::numeric_limits<float>::quiet_NaN()), 0);
    // Rounds down and not towards zero, otherwise the texels left of the origin would be taken for
    // column 0.
    EXPECT_EQ(floorIndex(-0.5f), -1);
    // This value needs more than 32 signed bits and is exactly representable as a float, so the
    // result can be compared exactly.
    EXPECT_EQ(floorIndex(3.5e9f), 3500000000LL);
}

TEST(TextureSamplingTest, TheCropWindowCoversTheSamePartOfEveryLevel) {
    struct Case {
        Pixel level;
        bool crop;
        float corners[4];
        Window window;
    };
    // The corners are start x, start y, end x, end y. On the 100 x 60 level, 0.25 to 0.75 gives
    // column 25 and width 50; on the 2 x 1 level the start 0.5 is cut to column 0 and the width is
    // 1. An empty window at the far corner still keeps the last texel, (99, 59), so sampling has
    // something to read.
    Case const cases[] = {
        {{100, 60}, false, {0.25f, 0.0f, 0.75f, 1.0f}, {0, 0, 100, 60}},
        {{100, 60}, true, {0.25f, 0.0f, 0.75f, 1.0f}, {25, 0, 50, 60}},
        {{2, 1}, true, {0.25f, 0.0f, 0.75f, 1.0f}, {0, 0, 1, 1}},
        {{100, 60}, true, {1.0f, 1.0f, 1.0f, 1.0f}, {99, 59, 1, 1}},
        {{100, 60}, true, {0.9f, 0.5f, 1.0f, 1.0f}, {90, 30, 10, 30}},
    };
    for (Case const& c : cases) {
        Window const w = cropWindow(c.level, c.crop, c.corners[0], c.corners[1], c.corners[2], c.corners[3]);
        EXPECT_EQ(w.x0, c.window.x0);
        EXPECT_EQ(w.y0, c.window.y0);
        EXPECT_EQ(w.width, c.window.width);
        EXPECT_EQ(w.height, c.window.height);
    }
}

// The decoding of one stored pixel, by format and gamma case.
TEST(TextureSamplingTest, TexelsAreDecodedAndLinearisedPerFormat) {
    auto const floats = [](std::vector<float> const& values) {
        std::vector<std::uint8_t> bytes(values.size() * 4);
        // Copies the floats in the byte order of the machine, so that pixels of every format can
        // be listed as bytes in one table.
        std::memcpy(bytes.data(), values.data(), bytes.size());
        return bytes;
    };
    struct Case {
        std::string name;
        Image::PixelFormat format;
        std::vector<std::uint8_t> pixel;
        float gamma;
        Float4 expected;
        float tolerance;
    };
    // Formats without alpha give 1, and grey formats repeat their value in alpha. Raising to gamma
    // leaves 8-bit alpha alone but applies to float alpha: 0.5 at gamma 2 becomes 0.25. RGBE
    // decoding adds half a step to each mantissa, so 128 at exponent 129 gives 128.5 / 128 =
    // 1.00390625 and a zero mantissa gives 0.00390625; exponent 0 is exactly black.
    std::vector<Case> const cases = {
        {"rgb8 255 at gamma 2.2", Image::PixelFormat::RGB_8, {255, 255, 128}, 2.2f, {1.0f, 1.0f, GAMMA_LUT[128], 1.0f}, 0.0f},
        {"rgb8 128 at gamma 2.2", Image::PixelFormat::RGB_8, {128, 0, 255}, 2.2f, {0.21952f, 0.0f, 1.0f, 1.0f}, 0.0f},
        {"rgb8 at gamma 1", Image::PixelFormat::RGB_8, {255, 51, 0}, 1.0f, {1.0f, 0.2f, 0.0f, 1.0f}, 1e-6f},
        {"rgba8 alpha is never raised", Image::PixelFormat::RGBA_8, {51, 102, 255, 51}, 2.0f, {0.04f, 0.16f, 1.0f, 0.2f}, 2e-3f},
        {"rgba8 lut keeps alpha linear", Image::PixelFormat::RGBA_8, {128, 128, 128, 128}, 2.2f, {0.21952f, 0.21952f, 0.21952f, 128 / 255.0f}, 1e-6f},
        {"mono8 value is alpha too", Image::PixelFormat::MONO_8, {51}, 1.0f, {0.2f, 0.2f, 0.2f, 0.2f}, 1e-6f},
        {"rgb float at its own gamma", Image::PixelFormat::RGB_FLOAT, floats({4.0f, -1.0f, 0.25f}), 1.0f, {4.0f, -1.0f, 0.25f, 1.0f}, 0.0f},
        {"rgba float raises alpha", Image::PixelFormat::RGBA_FLOAT, floats({4.0f, 1.0f, 0.25f, 0.5f}), 2.0f, {16.0f, 1.0f, 0.0625f, 0.25f}, 2e-2f},
        {"mono float", Image::PixelFormat::MONO_FLOAT, floats({0.5f}), 1.0f, {0.5f, 0.5f, 0.5f, 0.5f}, 0.0f},
        {"rgbe", Image::PixelFormat::RGBE, {128, 64, 0, 129}, 1.0f, {1.00390625f, 0.50390625f, 0.00390625f, 1.0f}, 0.0f},
        {"rgbe exponent 0 is black", Image::PixelFormat::RGBE, {200, 100, 50, 0}, 1.0f, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Float4 const value = fetchTexel(c.pixel.data(), 1, c.format, 0, 0, GammaConversion{c.gamma, 1.0f, 1.0f});
        expectFloat4Near(value, c.expected, c.tolerance);
    }
}

// A shader configuration over a texture made from TGA bytes, sampled at gamma 1 (the texture's
// stored gamma), so that texel values are their bytes / 255.
struct Sampler {
    TextureShader::Config config;

    Sampler(Bytes const& tga, Interpolation interpolation, WrapMode wrap) {
        // The stream ends with the constructor, so the texture must have read all its pixels by
        // then.
        Io::MemoryInputStream stream(tga.data(), std::int64_t(tga.size()));
        config.image = makeSharedPtr<ImageTexture>(stream, ImageFormat::TGA);
        config.interpolation = interpolation;
        config.wrapModeU = wrap;
        config.wrapModeV = wrap;
        config.gamma = 1.0f;
    }

    // Returns the first channel only, which is enough because the pictures are grey.
    float at(float u, float v, int level = 0) const { return sampleMipMap(u, v, level, config)[0]; }
};

// Texel x of a row of `width` grey values.
int rowValue(int x) {
    // Gives 10, 65, 70, 125, 130, 185 for x from 0 to 5. The uneven steps make a wrong neighbour
    // or a wrong weight change the result.
    return 10 + x * 30 + (x % 2) * 25;
}

TEST(TextureSamplingTest, BilinearReturnsTexelsAtTheirCentresAndBlendsAcrossTheWrap) {
    int const width = 4;
    Bytes const tga = greyTga(width, 3, [](int x, int) { return rowValue(x); });
    for (WrapMode const mode : {WrapMode::Repeat, WrapMode::Mirror, WrapMode::Clamp}) {
        Sampler const sampler(tga, Interpolation::Bilinear, mode);
        for (int x = 0; x < width; ++x) {
            // At a centre the blend fraction is 0: (x + 0.5) / 4 * 4 - 0.5 = x. The right
            // neighbour then has no weight, so the wrap mode makes no difference even at the last
            // column.
            EXPECT_FLOAT_EQ(sampler.at((x + 0.5f) / width, 0.5f), rowValue(x) / 255.0f) << int(mode) << ", " << x;
        }
        // A quarter of the way between texels 1 and 2.
        EXPECT_FLOAT_EQ(sampler.at(1.75f / width, 0.5f), (0.75f * rowValue(1) + 0.25f * rowValue(2)) / 255.0f);
    }
    // At u = 0 the left neighbour of column 0 (index -1) is the last column, column 1, or itself.
    EXPECT_FLOAT_EQ(Sampler(tga, Interpolation::Bilinear, WrapMode::Repeat).at(0.0f, 0.5f),
                    (rowValue(0) + rowValue(3)) / 2.0f / 255.0f);
    // Mirror blends columns 0 and 1 to (10 + 65) / 2 = 37.5, where Repeat above gives (10 + 125) /
    // 2 = 67.5 and Clamp below gives 10.
    EXPECT_FLOAT_EQ(Sampler(tga, Interpolation::Bilinear, WrapMode::Mirror).at(0.0f, 0.5f),
                    (rowValue(0) + rowValue(1)) / 2.0f / 255.0f);
    EXPECT_FLOAT_EQ(Sampler(tga, Interpolation::Bilinear, WrapMode::Clamp).at(0.0f, 0.5f), rowValue(0) / 255.0f);
}

TEST(TextureSamplingTest, BicubicSmoothsTexelCentresWithTheirNeighbours) {
    int const size = 6;
    Bytes const alongU = greyTga(size, size, [](int x, int) { return rowValue(x); });
    Bytes const alongV = greyTga(size, size, [](int, int y) { return rowValue(y); });
    for (int k = 0; k < size; ++k) {
        // On a centre the cubic B-spline weighs the texel by 4/6 and each direct neighbour by 1/6.
        // For k = 0 this is (185 + 40 + 65) / 6, about 48.3, so unlike bilinear it does not return
        // the texel itself.
        float const centre = (k + 0.5f) / size;
        // With Repeat, the neighbours of the first and last texels come from the other side.
        float const expected =
            (rowValue((k + size - 1) % size) + 4.0f * rowValue(k) + rowValue((k + 1) % size)) / 6.0f / 255.0f;
        // The other coordinate, 0.3, is off centre on purpose of the case: the picture is constant
        // along that axis, so its weights must add up to one and cancel out.
        EXPECT_NEAR(Sampler(alongU, Interpolation::Bicubic, WrapMode::Repeat).at(centre, 0.3f), expected, 1e-6f) << k;
        EXPECT_NEAR(Sampler(alongV, Interpolation::Bicubic, WrapMode::Repeat).at(0.3f, centre), expected, 1e-6f) << k;
    }
    // Between two centres the weights of the B-spline still add up to one.
    Bytes const flat = greyTga(size, size, [](int, int) { return 200; });
    EXPECT_NEAR(Sampler(flat, Interpolation::Bicubic, WrapMode::Clamp).at(0.37f, 0.61f), 200 / 255.0f, 1e-6f);
}

TEST(TextureSamplingTest, NearestTakesTheTexelUnderThePositionWithoutAHalfTexelShift) {
    Bytes const tga = greyTga(4, 2, [](int x, int y) { return rowValue(x) + y; });
    struct Case {
        Interpolation interpolation;
        WrapMode mode;
        float u;
        int column;
    };
    // Nearest takes the floor of u * 4. 0.49 gives 1.96 and so column 1, and -0.1 gives index -1,
    // which Repeat turns into 3. At u = 1 the index is 4, one past the end, and the wrap mode
    // decides. An interpolation value outside the enumeration behaves like Nearest: 0.5 gives
    // column 2 unblended.
    Case const cases[] = {
        {Interpolation::Nearest, WrapMode::Clamp, 1.0f, 3},   {Interpolation::Nearest, WrapMode::Repeat, 1.0f, 0},
        {Interpolation::Nearest, WrapMode::Mirror, 1.0f, 3},  {Interpolation::Nearest, WrapMode::Repeat, 0.49f, 1},
        {Interpolation::Nearest, WrapMode::Repeat, -0.1f, 3}, {Interpolation(9), WrapMode::Repeat, 0.5f, 2},
    };
    for (Case const& c : cases) {
        Sampler const sampler(tga, c.interpolation, c.mode);
        // v = 0.75 on two rows is 1.5, so row 1 is read, which adds 1 to the value.
        EXPECT_FLOAT_EQ(sampler.at(c.u, 0.75f), (rowValue(c.column) + 1) / 255.0f) << int(c.mode) << ", " << c.u;
    }
}

TEST(TextureSamplingTest, ACroppedTextureReadsOnlyItsWindowOnEveryLevel) {
    Bytes const tga = greyTga(100, 60, [](int x, int) { return x * 2; });
    Sampler sampler(tga, Interpolation::Nearest, WrapMode::Repeat);
    sampler.config.crop = true;
    sampler.config.cropStartX = 0.25f;
    sampler.config.cropEndX = 0.75f;
    EXPECT_FLOAT_EQ(sampler.at(0.0f, 0.5f), 50 / 255.0f);
    // The window is columns 25 to 74. 0.999 * 50 = 49.95 selects its last column, 74, with byte
    // 148; u = 1 wraps back to column 25.
    EXPECT_FLOAT_EQ(sampler.at(0.999f, 0.5f), 148 / 255.0f);
    EXPECT_FLOAT_EQ(sampler.at(1.0f, 0.5f), 50 / 255.0f);
    // Bilinear at the window's edge wraps inside the window, not into the rest of the image.
    sampler.config.interpolation = Interpolation::Bilinear;
    EXPECT_FLOAT_EQ(sampler.at(0.0f, 0.5f), (50 + 148) / 2.0f / 255.0f);
    // Level 6 is 2 x 1: the window is its first column.
    ImageTexture const& texture = *sampler.config.image;
    ASSERT_EQ(texture.level(6).resolution, Pixel(2, 1));
    // Bilinear is still set here. In a window of one texel all neighbours wrap to that texel, so
    // the blend returns it exactly.
    EXPECT_FLOAT_EQ(sampler.at(0.9f, 0.5f, 6), texture.level(6).data[0] / 255.0f);
}

TEST(TextureSamplingTest, PositionsFromOutsideGiveTexelsOfTheTexture) {
    Bytes const tga = greyTga(4, 4, [](int x, int y) { return 100 + x + 4 * y; });
    float const infinity = std::numeric_limits<float>::infinity();
    for (WrapMode const mode : {WrapMode::Repeat, WrapMode::Mirror, WrapMode::Clamp}) {
        Sampler const sampler(tga, Interpolation::Nearest, mode);
        // Only membership in the picture is checked, not which texel is chosen. -3e12 times 4
        // texels does not fit 32 bits, so it also exercises the wide index.
        for (float const u : {std::numeric_limits<float>::quiet_NaN(), infinity, -infinity, 1e30f, -3e12f}) {
            float const value = sampler.at(u, u) * 255.0f;
            // The stored bytes run from 100 to 115; the half on either side allows for float
            // rounding.
            EXPECT_GE(value, 99.5f) << int(mode) << ", " << u;
            EXPECT_LE(value, 115.5f) << int(mode) << ", " << u;
        }
    }
}

} // namespace
} // namespace Tessra
