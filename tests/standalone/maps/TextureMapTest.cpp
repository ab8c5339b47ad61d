/*
 * Parses texture map elements against a real one-pixel image and checks the shader configuration,
 * the evaluated texel and the error messages. The fixture writes the image into a temporary folder
 * and places the library path beside it, so relative image names resolve there. Single maps go
 * through build(), which keeps the parsed input in the fixture; the sharing test parses a whole
 * library instead and compares the images of its two maps.
 */
#include "standalone/maps/TextureMap.h"

#include "renderer/shaders/imageTexture/ImageTexture.h"
#include "tests/standalone/maps/MapTestSupport.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace Tessra {
namespace {

using Testing::messageOf;

// A folder with a material library path and a 1 x 1 TGA image "texel.tga" of the colour
// (255, 128, 0) and alpha 77 beside it.
class TextureMapTest : public testing::Test {
protected:
    // The builder needs the folder's path. Members are initialised in the order of their
    // declaration, so the folder must stay declared before the builder.
    TextureMapTest() : builder(folder.filePath("maps.mtl")) {
        std::uint8_t const tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 8,
                                    0, 128, 255, 77};
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test can load it. Binary mode keeps the bytes from being translated
        // as line ends.
        std::ofstream(folder.path() / "texel.tga", std::ios::binary)
            .write(reinterpret_cast<char const*>(tga), sizeof(tga));
    }

    // The reference points into the map held by the input member and is good only until the next
    // call, which replaces that input. The cast is unchecked and relies on the texture class
    // written into the text.
    TextureMap const& build(String const& children) {
        input = builder.parse("<v><map class=\"texture\">" + children + "</map></v>");
        return static_cast<TextureMap const&>(*input.map);
    }

    std::string failure(String const& children) {
        return messageOf([&] { build(children); });
    }

    static void expectContains(std::string const& text, std::string const& part) {
        EXPECT_NE(text.find(part), std::string::npos) << text;
    }

    Testing::TemporaryFolder const folder{"tessra-texture"};
    Testing::MapBuilder builder;
    ColorOrMap input;
    Testing::StubShadeContext context = Testing::unMapShowingContext();
};

TEST_F(TextureMapTest, EvaluatesTheLoadedImage) {
    // A gamma of 1 leaves the stored values linear, so 128 comes back as 128 / 255, about 0.502.
    TextureMap const& map = build("<image>texel.tga</image><gamma>1</gamma>");
    ASSERT_TRUE(map.shader().getConfig().image);
    float alpha = -1.f;
    Rgb const color = map.evalColor(context, nullptr, alpha);
    EXPECT_NEAR(color.r, 1.f, 1e-5f);
    EXPECT_NEAR(color.g, 128.f / 255.f, 1e-5f);
    EXPECT_NEAR(color.b, 0.f, 1e-5f);
    EXPECT_NEAR(alpha, 77.f / 255.f, 1e-5f);
    alpha = -1.f;
    // The mono value is the mean of the three channels, about 0.501. Its alpha is 1 and not the
    // image's 77 / 255, which only the colour evaluation returns.
    EXPECT_NEAR(map.evalMono(context, nullptr, alpha), (1.f + 128.f / 255.f) / 3.f, 1e-5f);
    EXPECT_EQ(alpha, 1.f);
    EXPECT_EQ(map.name(), String("TextureMap"));
}

TEST_F(TextureMapTest, ElementsReachTheShadersConfiguration) {
    TextureMap const& map = build(
        "<image>texel.tga</image><gamma>2.2</gamma><bumpStrength>0.5</bumpStrength>"
        "<crop><startX>0.1</startX><endX>0.9</endX><startY>0.2</startY><endY>0.8</endY></crop>"
        "<placement><startX>0.3</startX><endX>0.7</endX><startY>0.4</startY><endY>0.6</endY></placement>"
        "<uvMap><mode>world</mode><wrapModeU>Mirror</wrapModeU></uvMap>");
    TextureShader::Config const& config = map.shader().getConfig();
    EXPECT_EQ(config.gamma, 2.2f);
    EXPECT_EQ(config.bumpStrength, 0.5f);
    // No element sets this flag directly; the presence of the crop element does, and placement
    // works the same way.
    EXPECT_TRUE(config.crop);
    EXPECT_EQ(config.cropStartX, 0.1f);
    EXPECT_EQ(config.cropEndX, 0.9f);
    EXPECT_EQ(config.cropStartY, 0.2f);
    EXPECT_EQ(config.cropEndY, 0.8f);
    EXPECT_TRUE(config.placement);
    EXPECT_EQ(config.placementStartX, 0.3f);
    EXPECT_EQ(config.placementEndY, 0.6f);
    EXPECT_EQ(config.mode, UvMapper::MappingMode::World);
    EXPECT_EQ(config.wrapModeU, UvMapper::WrapMode::Mirror);
    EXPECT_EQ(config.interpolation, TextureShader::InterpolationMode::Bilinear);
}

TEST_F(TextureMapTest, DefaultsTakeTheImagesGammaAndTheDefaultMapping) {
    // The map stays in the input member after this statement, so the configuration can be read
    // until the next build.
    TextureShader::Config const& config = build("<image>texel.tga</image>").shader().getConfig();
    EXPECT_EQ(config.gamma, 2.2f);
    EXPECT_FALSE(config.crop);
    EXPECT_FALSE(config.placement);
    EXPECT_EQ(config.mode, UvMapper::MappingMode::Uvw);
    EXPECT_EQ(config.wrapModeU, UvMapper::WrapMode::Repeat);
    EXPECT_EQ(config.bumpStrength, 1.f);
}

TEST_F(TextureMapTest, InterpolationTakesTheFirstWord) {
    struct Case {
        char const* text;
        TextureShader::InterpolationMode mode;
    };
    // Spaces around the word and any words after the first are ignored, and case does not matter.
    // An empty or blank element gives the bilinear default instead of an error.
    Case const cases[] = {
        {"bicubic", TextureShader::InterpolationMode::Bicubic},
        {"  Bicubic  ", TextureShader::InterpolationMode::Bicubic},
        {"Nearest please", TextureShader::InterpolationMode::Nearest},
        {"", TextureShader::InterpolationMode::Bilinear},
        {"   ", TextureShader::InterpolationMode::Bilinear},
    };
    for (Case const& c : cases) {
        TextureMap const& map =
            build(String("<image>texel.tga</image><interpolation>") + c.text + "</interpolation>");
        EXPECT_EQ(map.shader().getConfig().interpolation, c.mode) << c.text;
    }
    // A word outside the list is refused. The message lists the allowed words and names the
    // element.
    std::string const message = failure("<image>texel.tga</image><interpolation>Linear</interpolation>");
    expectContains(message, "Invalid interpolation mode: 'Linear', expected:'Bilinear', 'Bicubic', 'Nearest', ");
    expectContains(message, "<interpolation>");
}

TEST_F(TextureMapTest, MalformedElementsFail) {
    expectContains(failure("<gamma>1</gamma>"), "Missing mandatory child element(s) 'image'");
    expectContains(failure("<image>texel.tga</image><crop><startX>0</startX><endX>1</endX></crop>"),
                   "Missing mandatory child element(s) 'endY'");
    // All four children are present, so the attribute alone causes this failure.
    expectContains(failure("<image>texel.tga</image><crop mode=\"1\"><startX>0</startX><endX>1</endX>"
                           "<startY>0</startY><endY>1</endY></crop>"),
                   "cannot have attributes");
    // The message is checked in two parts because the text between them depends on the temporary
    // folder.
    expectContains(failure("<image>missing.tga</image>"), "Texture with file name: '");
    expectContains(failure("<image>missing.tga</image>"), "missing.tga' not found/not accesible");
}

TEST_F(TextureMapTest, MapsOfOneLibraryShareOneLoad) {
    builder.parser.parseLibrary(
        "<mtlLib><mapDefinition name=\"first\"><map class=\"texture\"><image>texel.tga</image></map></mapDefinition>"
        "<mapDefinition name=\"second\"><map class=\"texture\"><image>texel.tga</image></map></mapDefinition>"
        "</mtlLib>");
    // Two entries are required before the iterators are dereferenced below.
    ASSERT_EQ(builder.maps.size(), 2u);
    auto const& first = static_cast<TextureMap const&>(*builder.maps.begin()->second.input.map);
    auto const& second = static_cast<TextureMap const&>(*std::next(builder.maps.begin())->second.input.map);
    // Two empty pointers would also compare equal, so the image has to be loaded for the
    // comparison to prove sharing.
    ASSERT_TRUE(first.shader().getConfig().image);
    EXPECT_EQ(first.shader().getConfig().image.get(), second.shader().getConfig().image.get());
}

} // namespace
} // namespace Tessra
