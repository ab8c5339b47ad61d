#include "renderer/shaders/TextureShader.h"

#include "base/image/ExrWriter.h"
#include "base/io/FileReplacement.h"
#include "base/io/MemoryInputStream.h"
#include "base/io/Vfs.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/api/IResourceManager.h"
#include "renderer/shaders/imageTexture/ImageTexture.h"
#include "tests/support/FunctionBitmap.h"
#include "tests/support/StubShadeContext.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

using WrapMode = UvMapper::WrapMode;
using Interpolation = TextureShader::InterpolationMode;
using Texel8 = std::array<std::uint8_t, 4>;
using Config = TextureShader::Config;

constexpr float NAN_VALUE = std::numeric_limits<float>::quiet_NaN();
constexpr float INFINITE = std::numeric_limits<float>::infinity();

float byteValue(int const byte) {
    return float(byte) * 0.003921568859f;
}

std::wstring wide(String const& text) {
    return std::wstring(text.wideStr(), std::size_t(text.length()));
}

// An uncompressed TGA of 8 (grey), 24 or 32 bits per pixel, written bottom row first so that row y
// of `texel` is row y of the texture's pixel buffer.
std::vector<std::uint8_t> encodeTga(int const width, int const height, int const depth,
                                    std::function<Texel8(int, int)> const& texel) {
    std::vector<std::uint8_t> bytes(18, 0);
    bytes[2] = depth == 8 ? 3 : 2;
    bytes[12] = std::uint8_t(width & 0xff);
    bytes[13] = std::uint8_t(width >> 8);
    bytes[14] = std::uint8_t(height & 0xff);
    bytes[15] = std::uint8_t(height >> 8);
    bytes[16] = std::uint8_t(depth);
    bytes[17] = depth == 32 ? 8 : 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Texel8 const t = texel(x, y);
            if (depth == 8) {
                bytes.push_back(t[0]);
                continue;
            }
            bytes.insert(bytes.end(), {t[2], t[1], t[0]});
            if (depth == 32) {
                bytes.push_back(t[3]);
            }
        }
    }
    return bytes;
}

SharedPtr<ImageTexture> makeTexture8(int const width, int const height, int const depth,
                                     std::function<Texel8(int, int)> const& texel) {
    std::vector<std::uint8_t> const bytes = encodeTga(width, height, depth, texel);
    Io::MemoryInputStream stream(bytes.data(), std::int64_t(bytes.size()));
    return TextureShader::getImageTexture(stream, ImageFormat::TGA);
}

// A path that names no file yet, in a folder of the program's own: each call gives a new name, so the
// texture cache never hands a test an earlier test's texture.
std::string temporaryPath(std::string const& extension) {
    static Testing::TemporaryFolder const folder("textureShaderTest");
    static int counter = 0;
    return folder.file(std::to_string(counter++) + extension);
}

FilePath toFilePath(std::string const& path) {
    return FilePath(String(path.c_str()));
}

SharedPtr<ImageTexture> cachedTexture(std::string const& path) {
    return TextureShader::getImageTexture(toFilePath(path), Optional<Io::Abstract::VirtualFileSystem const&>());
}

// An RGBA float texture (alpha above 0), through an EXR file.
SharedPtr<ImageTexture> makeFloatTexture(int const width, int const height, std::function<Float4(int, int)> const& texel) {
    std::string const path = temporaryPath(".exr");
    // The picture's row 0 is its top row: texture row y is picture row height - 1 - y.
    Testing::FunctionBitmap bitmap(Pixel(width, height),
                                   [&](Pixel const p) { return texel(p.x, height - 1 - p.y); });
    Io::replaceFile(toFilePath(path), [&](Io::OutputFile file) { Detail::saveExr(std::move(file), bitmap, true); });
    SharedPtr<ImageTexture> texture = makeSharedPtr<ImageTexture>(toFilePath(path), Io::SystemVfs());
    std::filesystem::remove(path);
    return texture;
}

// Columns 0, 50, 100, ... in red and rows 0, 60, 120, ... in green: a texel tells where it was read.
SharedPtr<ImageTexture> makeIndexTexture(int const width, int const height) {
    return makeTexture8(width, height, 24, [](int const x, int const y) {
        return Texel8{std::uint8_t(50 * x), std::uint8_t(60 * y), 7, 255};
    });
}

class RecordingResourceManager : public IResourceManager {
public:
    String requestFile(FilePath const& path) override {
        requested.push_back(path);
        return "assets/texture.tga";
    }
    void requestMaterial(IMaterial const*, XmlWriterNode&) override {}
    void requestColorOrMap(ColorOrMap const&, bool, XmlWriterNode&) override {}

    std::vector<FilePath> requested;
};

class TextureShaderTest : public ::testing::Test {
protected:
    // The shading point maps to (u, v) with a footprint of `footprint` on both axes.
    StubShadeContext const& at(float const u, float const v, float const footprint = 0.f) {
        return at(u, v, footprint, footprint);
    }

    StubShadeContext const& at(float const u, float const v, float const footprintU, float const footprintV) {
        context.mapCoords = Pos(u, v, 0.f);
        // With blur 1 the mapper halves the pixel size of 2.
        context.pixelSize = 2.f;
        context.uvwDerivative = Dir(footprintU, footprintV, 0.f);
        return context;
    }

    void configure(Config const& config) { shader.configure(config); }

    // Configured with gamma 1 on an index texture: red and green are exact byte fractions.
    Config indexConfig(int const width = 4, int const height = 4) {
        Config config;
        config.image = makeIndexTexture(width, height);
        config.gamma = 1.f;
        config.interpolation = Interpolation::Nearest;
        return config;
    }

    // The column and row of an index texel.
    static std::pair<int, int> texelIndex(Float4 const& color) {
        return {int(std::lround(color[0] / byteValue(50))), int(std::lround(color[1] / byteValue(60)))};
    }

    StubShadeContext context;
    TextureShader shader;
};

void expectColor(Float4 const& actual, Float4 const& expected, float const tolerance = 1e-6f) {
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_NEAR(actual[lane], expected[lane], tolerance) << "lane " << lane;
    }
}

void expectDir(Dir const& actual, Dir const& expected, float const tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace

TEST_F(TextureShaderTest, ConfigureResolvesTheAutomaticGammaFromTheImage) {
    Config config;
    EXPECT_EQ(config.gamma, Config::GAMMA_AUTOMATIC);
    EXPECT_EQ(config.interpolation, Interpolation::Bilinear);
    EXPECT_EQ(config.bumpStrength, 1.f);
    EXPECT_EQ(config.wrapModeU, WrapMode::Repeat);

    // Without an image, or with an invalid one, the gamma stays automatic.
    configure(config);
    EXPECT_EQ(shader.getConfig().gamma, Config::GAMMA_AUTOMATIC);
    config.image = cachedTexture(temporaryPath(".tga"));
    ASSERT_FALSE(config.image->isValid());
    configure(config);
    EXPECT_EQ(shader.getConfig().gamma, Config::GAMMA_AUTOMATIC);

    // 8-bit images carry gamma 2.2; an explicit gamma is kept.
    config.image = makeIndexTexture(2, 2);
    auto const strongCount = [&] { return config.image.getControlBlock()->strongCount(); };
    int const held = strongCount();
    configure(config);
    EXPECT_EQ(shader.getConfig().gamma, 2.2f);
    EXPECT_EQ(strongCount(), held + 1);
    config.gamma = 1.5f;
    configure(config);
    EXPECT_EQ(shader.getConfig().gamma, 1.5f);
    EXPECT_EQ(strongCount(), held + 1);
    shader.configure(Config());
    EXPECT_EQ(strongCount(), held);
}

TEST_F(TextureShaderTest, CropCornersAreLimitedAndOrdered) {
    struct Case {
        float startX, startY, endX, endY;
        float expectedStartX, expectedStartY, expectedEndX, expectedEndY;
    };
    Case const cases[] = {
        {0.25f, 0.f, 0.75f, 1.f, 0.25f, 0.f, 0.75f, 1.f},
        {-0.5f, -1.f, 1.5f, 2.f, 0.f, 0.f, 1.f, 1.f},
        {0.75f, 0.8f, 0.25f, 0.2f, 0.25f, 0.2f, 0.75f, 0.8f},
        {NAN_VALUE, 0.5f, NAN_VALUE, INFINITE, 0.f, 0.5f, 0.f, 1.f},
    };
    for (Case const& c : cases) {
        Config config = indexConfig();
        config.crop = true;
        config.cropStartX = c.startX;
        config.cropStartY = c.startY;
        config.cropEndX = c.endX;
        config.cropEndY = c.endY;
        configure(config);
        Config const& stored = shader.getConfig();
        EXPECT_EQ(stored.cropStartX, c.expectedStartX);
        EXPECT_EQ(stored.cropStartY, c.expectedStartY);
        EXPECT_EQ(stored.cropEndX, c.expectedEndX);
        EXPECT_EQ(stored.cropEndY, c.expectedEndY);
        // Every window reads a texel of the image.
        bool outside = true;
        Float4 const color = shader.eval(at(0.5f, 0.5f), false, outside);
        EXPECT_FALSE(outside);
        EXPECT_EQ(color[2], byteValue(7));
    }

    // An inverted window reads the same texels as the ordered one: columns 1 and 2 of 4.
    Config config = indexConfig();
    config.crop = true;
    config.cropStartX = 0.75f;
    config.cropEndX = 0.25f;
    configure(config);
    bool outside = false;
    EXPECT_EQ(texelIndex(shader.eval(at(0.1f, 0.f), false, outside)).first, 1);
    EXPECT_EQ(texelIndex(shader.eval(at(0.9f, 0.f), false, outside)).first, 2);
}

TEST_F(TextureShaderTest, WrapModesDecideWhatLiesOutside) {
    struct Case {
        WrapMode wrapU;
        WrapMode wrapV;
        float u;
        float v;
        bool outside;
        int column;
        int row;
    };
    WrapMode const C = WrapMode::Clamp;
    WrapMode const R = WrapMode::Repeat;
    WrapMode const M = WrapMode::Mirror;
    Case const cases[] = {
        {C, R, 1.2f, 0.5f, true, 0, 0},
        {C, R, -0.01f, 0.5f, true, 0, 0},
        // The edge itself is inside and reads the last column.
        {C, R, 1.f, 0.5f, false, 3, 2},
        {C, R, 0.f, 0.5f, false, 0, 2},
        {R, C, 0.5f, 1.5f, true, 0, 0},
        {R, C, 0.5f, 1.f, false, 2, 3},
        {R, R, 1.2f, -0.1f, false, 0, 3},
        {R, R, 1.f, 0.5f, false, 0, 2},
        {M, M, 1.2f, -0.1f, false, 3, 1},
        {M, R, -1.4f, 0.5f, false, 1, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "u " << c.u << ", v " << c.v);
        Config config = indexConfig();
        config.wrapModeU = c.wrapU;
        config.wrapModeV = c.wrapV;
        configure(config);
        for (bool const filter : {false, true}) {
            bool outside = !c.outside;
            Float4 const color = shader.eval(at(c.u, c.v), filter, outside);
            EXPECT_EQ(outside, c.outside);
            if (c.outside) {
                expectColor(color, Float4(), 0.f);
            } else {
                EXPECT_EQ(texelIndex(color), std::make_pair(c.column, c.row));
                EXPECT_EQ(color[3], 1.f);
            }
        }
    }
}

TEST_F(TextureShaderTest, PointsThatAreNotNumbersLieOutside) {
    configure(indexConfig());
    float const bad[] = {NAN_VALUE, INFINITE, -INFINITE};
    for (float const value : bad) {
        for (bool const inU : {true, false}) {
            StubShadeContext const& point = inU ? at(value, 0.5f) : at(0.5f, value);
            for (bool const filter : {false, true}) {
                bool outside = false;
                expectColor(shader.eval(point, filter, outside), Float4(), 0.f);
                EXPECT_TRUE(outside);
            }
            bool outside = false;
            EXPECT_EQ(shader.evalNormalMap(point, outside), Dir());
            EXPECT_TRUE(outside);
            outside = false;
            EXPECT_EQ(shader.evalBumpMap(point, outside), Dir());
            EXPECT_TRUE(outside);
        }
    }
}

TEST_F(TextureShaderTest, PlacementFoldsTheCoordinateAndPlacesTheTexture) {
    struct Case {
        WrapMode wrap;
        float startX, endX;
        float u;
        bool outside;
        // The column read of 4, at v = 0.5.
        int column;
    };
    WrapMode const C = WrapMode::Clamp;
    WrapMode const R = WrapMode::Repeat;
    WrapMode const M = WrapMode::Mirror;
    Case const cases[] = {
        // 1.5 folds to 0.5, the middle of the rectangle.
        {R, 0.25f, 0.75f, 1.5f, false, 2},
        // 1.1 folds to 0.1, left of it.
        {R, 0.25f, 0.75f, 1.1f, true, 0},
        {R, 0.25f, 0.75f, -0.6f, false, 1},
        {R, 0.25f, 0.75f, 0.3f, false, 0},
        {R, 0.25f, 0.75f, 0.8f, true, 0},
        // Mirror: 1.25 folds to 0.75 (the right edge), -0.25 to 0.25 (the left edge).
        {M, 0.25f, 0.75f, 1.25f, false, 3},
        {M, 0.25f, 0.75f, -0.25f, false, 0},
        {M, 0.25f, 0.75f, 2.6f, false, 2},
        {C, 0.f, 0.5f, 0.3f, false, 2},
        // Rectangles without width hold no point, not even their own edge.
        {R, 0.5f, 0.5f, 0.5f, true, 0},
        {R, 0.75f, 0.25f, 0.5f, true, 0},
        {R, NAN_VALUE, 0.75f, 0.5f, true, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "u " << c.u << ", rectangle " << c.startX << " to " << c.endX);
        Config config = indexConfig();
        config.wrapModeU = c.wrap;
        config.wrapModeV = c.wrap;
        config.placement = true;
        config.placementStartX = c.startX;
        config.placementEndX = c.endX;
        config.placementStartY = 0.25f;
        config.placementEndY = 0.75f;
        configure(config);
        bool outside = !c.outside;
        Float4 const color = shader.eval(at(c.u, 0.5f), false, outside);
        EXPECT_EQ(outside, c.outside);
        if (c.outside) {
            expectColor(color, Float4(), 0.f);
        } else {
            // v = 0.5 sits in the middle of the rectangle's rows: row 2.
            EXPECT_EQ(texelIndex(color), std::make_pair(c.column, 2));
        }
    }

    // V is tested only when U is inside.
    Config config = indexConfig();
    config.placement = true;
    config.placementStartY = 0.25f;
    config.placementEndY = 0.75f;
    configure(config);
    bool outside = false;
    shader.eval(at(0.5f, 0.9f), true, outside);
    EXPECT_TRUE(outside);
}

// A 256 x 1 texture (9 levels) of white and black runs of 32 texels: levels 0 to 5 keep the runs,
// level 6 and up hold their average. u = 1/16 lies in a white run on every level up to 5.
class TextureShaderLevelTest : public TextureShaderTest {
protected:
    Config runsConfig() {
        Config config;
        config.image = makeTexture8(256, 1, 8, [](int const x, int) {
            std::uint8_t const value = (x / 32) % 2 == 0 ? 255 : 0;
            return Texel8{value, value, value, value};
        });
        config.gamma = 1.f;
        config.interpolation = Interpolation::Nearest;
        return config;
    }

    static constexpr float U = 0.0625f;
    // Level 6 averages 255 and 0 and truncates.
    static constexpr int AVERAGE = 127;
};

TEST_F(TextureShaderLevelTest, FootprintChoosesAndBlendsLevels) {
    ASSERT_EQ(runsConfig().image->levelCount(), 9);
    struct Case {
        float footprint;
        float expected;
    };
    float const white = 1.f;
    float const average = byteValue(AVERAGE);
    Case const cases[] = {
        {1e-9f, white},
        {0.f, white},
        {-0.5f, white},
        {NAN_VALUE, white},
        // log2(1/8) + 8 = 5: level 5 alone.
        {0.125f, white},
        // 5.5: half level 5, half level 6.
        {0.17677669f, 0.5f * white + 0.5f * average},
        {0.25f, average},
        {1.f, average},
        {1000.f, average},
    };
    Config const config = runsConfig();
    configure(config);
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "footprint " << c.footprint);
        bool outside = true;
        Float4 const color = shader.eval(at(U, 0.5f, c.footprint), true, outside);
        EXPECT_FALSE(outside);
        EXPECT_NEAR(color[0], c.expected, 1e-5f);
        // Grey texels carry their value as alpha.
        EXPECT_NEAR(color[3], c.expected, 1e-5f);
    }

    // Without filtering the footprint plays no part.
    bool outside = true;
    EXPECT_EQ(shader.eval(at(U, 0.5f, 1.f), false, outside)[0], white);
}

TEST_F(TextureShaderLevelTest, PlacementAndCropScaleTheFootprint) {
    bool outside = true;
    // A placement half as wide doubles the footprint: 1/16 becomes 1/8, level 5.
    Config config = runsConfig();
    config.placement = true;
    config.placementEndX = 0.5f;
    configure(config);
    EXPECT_EQ(shader.eval(at(U * 0.5f, 0.5f, 0.0625f, 1.f), true, outside)[0], 1.f);
    EXPECT_NEAR(shader.eval(at(U * 0.5f, 0.5f, 0.125f, 1.f), true, outside)[0], byteValue(AVERAGE), 1e-6f);
    // The smaller footprint of the two axes counts.
    EXPECT_EQ(shader.eval(at(U * 0.5f, 0.5f, 0.125f, 0.125f), true, outside)[0], 1.f);

    // A crop half as wide halves it: 1/4 becomes 1/8.
    config = runsConfig();
    config.crop = true;
    config.cropEndX = 0.5f;
    configure(config);
    EXPECT_EQ(shader.eval(at(U, 0.5f, 0.25f, 1.f), true, outside)[0], 1.f);
    EXPECT_NEAR(shader.eval(at(U, 0.5f, 0.5f, 1.f), true, outside)[0], byteValue(AVERAGE), 1e-6f);

    // The explicit footprint of the host's evaluation goes through the row lengths of tm and the
    // blur factor (x 0.5) the same way.
    config = runsConfig();
    config.tm = AffineTm(Float4(2.f, 0.f, 0.f, 0.f), Float4(0.f, 1.f, 0.f, 0.f), Float4(0.f, 0.f, 1.f, 0.f));
    configure(config);
    EXPECT_EQ(shader.eval(Pos(U * 0.5f, 0.5f, 0.f), Dir(0.125f, 1.f, 0.f), outside, false)[0], 1.f);
    EXPECT_FALSE(outside);
    EXPECT_NEAR(shader.eval(Pos(U, 0.5f, 0.f), Dir(0.25f, 1.f, 0.f), outside, true)[0], byteValue(AVERAGE), 1e-6f);
    EXPECT_EQ(shader.eval(Pos(U, 0.5f, 0.f), Dir(0.125f, 1.f, 0.f), outside, true)[0], 1.f);
    config.wrapModeU = WrapMode::Clamp;
    configure(config);
    // Mapped by tm, 0.6 becomes 1.2: outside a clamped axis.
    expectColor(shader.eval(Pos(0.6f, 0.5f, 0.f), Dir(), outside, false), Float4(), 0.f);
    EXPECT_TRUE(outside);
}

TEST_F(TextureShaderTest, UnfilteredLookupReadsTheNearestTexelWhateverTheFilter) {
    for (Interpolation const mode : {Interpolation::Bilinear, Interpolation::Bicubic, Interpolation::Nearest}) {
        Config config = indexConfig();
        config.interpolation = mode;
        configure(config);
        bool outside = true;
        EXPECT_EQ(texelIndex(shader.eval(at(0.3f, 0.6f), false, outside)), std::make_pair(1, 2));
        // Filtered, bicubic smooths even at a texel centre: column 0 takes from its neighbours.
        if (mode == Interpolation::Bicubic) {
            EXPECT_EQ(shader.eval(at(0.125f, 0.625f), false, outside)[0], 0.f);
            EXPECT_GT(shader.eval(at(0.125f, 0.625f), true, outside)[0], 0.1f);
        }
    }

    // With crop the lookup runs inside the window: columns 2 and 3 of 4.
    Config config = indexConfig();
    config.crop = true;
    config.cropStartX = 0.5f;
    configure(config);
    bool outside = true;
    EXPECT_EQ(texelIndex(shader.eval(at(0.25f, 0.f), false, outside)).first, 2);
    EXPECT_EQ(texelIndex(shader.eval(at(0.75f, 0.f), false, outside)).first, 3);
    EXPECT_EQ(texelIndex(shader.eval(at(1.25f, 0.f), false, outside)).first, 2);
}

TEST_F(TextureShaderTest, GammaLinearisesTheTexels) {
    struct Case {
        float gamma;
        std::uint8_t value;
        float expected;
    };
    Case const cases[] = {
        {Config::GAMMA_AUTOMATIC, 255, 1.f},
        {Config::GAMMA_AUTOMATIC, 128, 0.21952f},
        {1.f, 128, byteValue(128)},
        {1.f, 255, 1.f},
        {2.f, 128, byteValue(128) * byteValue(128)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "gamma " << c.gamma << ", byte " << int(c.value));
        Config config;
        config.image = makeTexture8(1, 1, 32, [&](int, int) { return Texel8{c.value, c.value, c.value, 64}; });
        config.gamma = c.gamma;
        configure(config);
        bool outside = true;
        for (bool const filter : {false, true}) {
            Float4 const color = shader.eval(at(0.5f, 0.5f), filter, outside);
            EXPECT_NEAR(color[0], c.expected, 2e-4f);
            // Alpha is never raised.
            EXPECT_FLOAT_EQ(color[3], byteValue(64));
        }
    }
}

TEST_F(TextureShaderTest, AlphaIsLimitedToOneAndColourIsNot) {
    Config config;
    config.image = makeFloatTexture(1, 1, [](int, int) { return Float4(4.f, 1.f, 0.25f, 2.f); });
    configure(config);
    ASSERT_EQ(shader.getConfig().gamma, 1.f);
    bool outside = true;
    for (bool const filter : {false, true}) {
        expectColor(shader.eval(at(0.5f, 0.5f), filter, outside), Float4(4.f, 1.f, 0.25f, 1.f), 1e-6f);
    }
    expectColor(shader.eval(Pos(0.5f, 0.5f, 0.f), Dir(), outside, true), Float4(4.f, 1.f, 0.25f, 1.f), 1e-6f);
}

TEST_F(TextureShaderTest, ShaderWithoutValidImageGivesZeroInside) {
    Config config;
    config.wrapModeU = WrapMode::Clamp;
    configure(config);
    config.image = cachedTexture(temporaryPath(".png"));
    TextureShader invalid;
    invalid.configure(config);
    for (TextureShader const* const s : {&shader, &invalid}) {
        // Even a point on a clamped axis out of range does not count as outside.
        for (float const u : {0.5f, 2.f}) {
            bool outside = true;
            expectColor(s->eval(at(u, 0.5f), true, outside), Float4(), 0.f);
            EXPECT_FALSE(outside);
            outside = true;
            expectColor(s->eval(Pos(u, 0.5f, 0.f), Dir(), outside, true), Float4(), 0.f);
            EXPECT_FALSE(outside);
            outside = true;
            EXPECT_EQ(s->evalNormalMap(at(u, 0.5f), outside), Dir());
            EXPECT_FALSE(outside);
            outside = true;
            EXPECT_EQ(s->evalBumpMap(at(u, 0.5f), outside), Dir());
            EXPECT_FALSE(outside);
        }
    }
}

TEST_F(TextureShaderTest, NormalMapOffsetsTheShadingNormal) {
    // A frame turned away from the axes: tangent +X, bitangent +Z, normal -Y.
    Dir const T(1.f, 0.f, 0.f);
    Dir const B(0.f, 0.f, 1.f);
    Dir const N(0.f, -1.f, 0.f);
    context.frame = Matrix33::fromColumns(T, B, N);
    struct Case {
        char const* name;
        Float4 texel;
        float strength;
        Dir expected;
    };
    Case const cases[] = {
        {"straight up", Float4(0.5f, 0.5f, 1.f, 1.f), 1.f, Dir()},
        // Green points along -B.
        {"green", Float4(0.5f, 1.f, 0.5f, 1.f), 1.f, -1.f * B - N},
        {"green, strength 2", Float4(0.5f, 1.f, 0.5f, 1.f), 2.f, 2.f * (-1.f * B - N)},
        {"red", Float4(1.f, 0.5f, 0.5f, 1.f), 1.f, T - N},
        {"no green", Float4(0.5f, 0.f, 0.5f, 1.f), 0.5f, 0.5f * (B - N)},
        // A texel that is not a number gives no perturbation.
        {"not a number", Float4(NAN_VALUE, 0.5f, 1.f, 1.f), 1.f, Dir()},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        config.image = makeFloatTexture(2, 2, [&](int, int) { return c.texel; });
        config.bumpStrength = c.strength;
        config.mapChannel = 3;
        configure(config);
        bool outside = true;
        // Only the error of the approximate normalisation remains.
        expectDir(shader.evalNormalMap(at(0.3f, 0.7f), outside), c.expected, 2e-3f * std::fmax(c.strength, 1.f));
        EXPECT_FALSE(outside);
        EXPECT_EQ(context.lastChannel, 3);
    }

    // Stored with gamma 2.2, the texel returns to its encoding before it is read as a direction.
    Config config;
    config.image = makeTexture8(2, 2, 24, [](int, int) { return Texel8{128, 128, 255, 255}; });
    configure(config);
    bool outside = true;
    expectDir(shader.evalNormalMap(at(0.3f, 0.7f), outside), Dir(), 1e-2f);

    config.wrapModeU = WrapMode::Clamp;
    configure(config);
    EXPECT_EQ(shader.evalNormalMap(at(1.5f, 0.7f), outside), Dir());
    EXPECT_TRUE(outside);
}

// A float texture 64 texels wide whose value is its own u (a ramp along U, constant along V).
class TextureShaderBumpTest : public TextureShaderTest {
protected:
    Config rampConfig(float const slope) {
        Config config;
        config.image = makeFloatTexture(64, 4, [slope](int const x, int) {
            float const value = slope * (float(x) + 0.5f) / 64.f;
            return Float4(value, value, value, 1.f);
        });
        return config;
    }
};

TEST_F(TextureShaderBumpTest, HeightSlopeTiltsTheNormalAlongTheTangents) {
    Dir const T(0.f, 1.f, 0.f);
    Dir const B(0.f, 0.f, -1.f);
    context.frame = Matrix33::fromColumns(T, B, Dir(1.f, 0.f, 0.f));
    struct Case {
        char const* name;
        float slope;
        float strength;
        float footprint;
        Dir expected;
    };
    Case const cases[] = {
        // Rising by 0.1 per 0.1 of U: gU = -1, and nothing along V.
        {"unit slope", 1.f, 1.f, 0.1f, -1.f * T},
        {"unit slope, small footprint", 1.f, 1.f, 0.01f, -1.f * T},
        {"unit slope, strength 2", 1.f, 2.f, 0.1f, -2.f * T},
        {"half slope", 0.5f, 1.f, 0.1f, -0.5f * T},
        {"constant", 0.f, 1.f, 0.1f, Dir()},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Config config = rampConfig(c.slope);
        config.bumpStrength = c.strength;
        configure(config);
        bool outside = true;
        expectDir(shader.evalBumpMap(at(0.5f, 0.5f, c.footprint), outside), c.expected, 2e-3f);
        EXPECT_FALSE(outside);
    }
}

TEST_F(TextureShaderBumpTest, StepsFollowTheMappedAxes) {
    // With U and V swapped by tm, the ramp along the texture's U rises along the surface's V.
    context.frame = Matrix33::IDENTITY;
    Config config = rampConfig(1.f);
    config.tm = AffineTm(Float4(0.f, 1.f, 0.f, 0.f), Float4(1.f, 0.f, 0.f, 0.f), Float4(0.f, 0.f, 1.f, 0.f));
    configure(config);
    bool outside = true;
    expectDir(shader.evalBumpMap(at(0.5f, 0.5f, 0.1f), outside), Dir(0.f, -1.f, 0.f), 2e-3f);

    // A transform that collapses U has no direction to step along: no perturbation.
    config.tm = AffineTm(Float4(0.f, 0.f, 0.f, 0.5f), Float4(0.f, 1.f, 0.f, 0.f), Float4(0.f, 0.f, 1.f, 0.f));
    configure(config);
    EXPECT_EQ(shader.evalBumpMap(at(0.5f, 0.5f, 0.1f), outside), Dir());
    EXPECT_FALSE(outside);

    config.tm = AffineTm::IDENTITY;
    config.wrapModeV = WrapMode::Clamp;
    configure(config);
    EXPECT_EQ(shader.evalBumpMap(at(0.5f, -0.5f, 0.1f), outside), Dir());
    EXPECT_TRUE(outside);
}

TEST_F(TextureShaderTest, ExportWritesTheTextureMap) {
    // An image from a file, so that it has a name to export.
    std::string const path = temporaryPath(".tga");
    {
        std::vector<std::uint8_t> const bytes = encodeTga(2, 2, 24, [](int, int) { return Texel8{1, 2, 3, 255}; });
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_TRUE(file.good());
    }
    SharedPtr<ImageTexture> const image = cachedTexture(path);
    ASSERT_TRUE(image->isValid());
    // The cache hands out the same texture for the same file, with or without a file system.
    Io::SystemVfs const vfs;
    EXPECT_EQ(TextureShader::getImageTexture(toFilePath(path), Optional<Io::Abstract::VirtualFileSystem const&>(vfs)).get(),
              image.get());

    struct Case {
        char const* name;
        std::function<void(Config&)> edit;
        wchar_t const* expected;
    };
    Case const cases[] = {
        {"automatic gamma", [](Config&) {},
         L"<map class=\"Texture\" originalMapClass=\"TextureShader\"><image>assets/texture.tga</image>"
         L"<gamma>2.2</gamma></map>"},
        {"bicubic with crop",
         [](Config& config) {
             config.interpolation = Interpolation::Bicubic;
             config.crop = true;
             config.cropStartX = 0.25f;
             config.cropEndY = 0.5f;
             config.gamma = 1.f;
         },
         L"<map class=\"Texture\" originalMapClass=\"TextureShader\"><image>assets/texture.tga</image>"
         L"<gamma>1</gamma><interpolation>Bicubic</interpolation>"
         L"<crop><startX>0.25</startX><startY>0</startY><endX>1</endX><endY>0.5</endY></crop></map>"},
        {"placement, bump and nearest",
         [](Config& config) {
             config.interpolation = Interpolation::Nearest;
             config.bumpStrength = 0.5f;
             config.placement = true;
             config.placementStartY = 0.125f;
             // Mapping is not part of the texture map.
             config.wrapModeU = WrapMode::Mirror;
         },
         L"<map class=\"Texture\" originalMapClass=\"TextureShader\"><image>assets/texture.tga</image>"
         L"<gamma>2.2</gamma><bumpStrength>0.5</bumpStrength><interpolation>Nearest</interpolation>"
         L"<placement><startX>0</startX><startY>0.125</startY><endX>1</endX><endY>1</endY></placement></map>"},
        {"unknown interpolation", [](Config& config) { config.interpolation = Interpolation(7); },
         L"<map class=\"Texture\" originalMapClass=\"TextureShader\"><image>assets/texture.tga</image>"
         L"<gamma>2.2</gamma><interpolation>[ERROR]</interpolation></map>"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        config.image = image;
        c.edit(config);
        configure(config);
        RecordingResourceManager manager;
        XmlWriterNode node("map", "");
        EXPECT_TRUE(shader.exportMap(manager, node, false));
        EXPECT_EQ(wide(node.toString(false)), c.expected);
        ASSERT_EQ(manager.requested.size(), 1u);
        EXPECT_EQ(manager.requested[0], toFilePath(path));
    }
    std::filesystem::remove(path);

    // Without a valid image nothing is written.
    Config config;
    configure(config);
    RecordingResourceManager manager;
    XmlWriterNode node("map", "");
    EXPECT_FALSE(shader.exportMap(manager, node, true));
    config.image = cachedTexture(temporaryPath(".tga"));
    configure(config);
    EXPECT_FALSE(shader.exportMap(manager, node, true));
    EXPECT_EQ(wide(node.toString(false)), L"<map/>");
    EXPECT_TRUE(manager.requested.empty());
}

TEST(TextureShaderTexturesTest, StreamTexturesAreNewAndNamelessAndTheCheckSwitchIsShared) {
    std::vector<std::uint8_t> const bytes = encodeTga(3, 2, 24, [](int, int) { return Texel8{9, 9, 9, 255}; });
    Io::MemoryInputStream first(bytes.data(), std::int64_t(bytes.size()));
    Io::MemoryInputStream second(bytes.data(), std::int64_t(bytes.size()));
    SharedPtr<ImageTexture> const a = TextureShader::getImageTexture(first, ImageFormat::TGA);
    SharedPtr<ImageTexture> const b = TextureShader::getImageTexture(second, ImageFormat::TGA);
    ASSERT_TRUE(a->isValid());
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(a->fileName().isEmpty());
    EXPECT_EQ(a->resolution(), Pixel(3, 2));

    // A stream the reader rejects gives an invalid texture with the reader's message.
    std::vector<std::uint8_t> truncated(bytes.begin(), bytes.begin() + 10);
    Io::MemoryInputStream broken(truncated.data(), std::int64_t(truncated.size()));
    EXPECT_ANY_THROW({
        SharedPtr<ImageTexture> const bad = TextureShader::getImageTexture(broken, ImageFormat::TGA);
        if (!bad->isValid()) {
            throw Exception(bad->getLoadErrorMessage());
        }
    });

    bool const initial = TextureShader::isFileModificationCheckEnabled();
    TextureShader::setFileModificationCheckEnabled(!initial);
    EXPECT_EQ(TextureShader::isFileModificationCheckEnabled(), !initial);
    TextureShader::setFileModificationCheckEnabled(initial);
    EXPECT_EQ(TextureShader::isFileModificationCheckEnabled(), initial);
}
