/*
 * Checks when the material parser loads the image files that texture maps name. While a library is
 * parsed, each file becomes one request that lists the shaders waiting for it, and the files are
 * loaded once the library has been read. A map parsed outside a library gets its image at once and
 * leaves no request behind. The tests look at the request list, at the number of files opened and
 * at the image each shader ends up with.
 */
#include "standalone/parsers/MtlParserXml.h"

#include "renderer/shaders/imageTexture/ImageTexture.h"
#include "standalone/maps/TextureMap.h"
#include "tests/renderer/shaders/imageTexture/TextureImages.h"
#include "tests/standalone/parsers/MtlLibraryFixture.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace Tessra {
namespace {

using namespace Testing;

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

class TextureRequestsTest : public MtlLibraryFixture {
protected:
    // A small picture at the path, inside the files of the run.
    void addPicture(std::string const& path) {
        // For the 2 by 2 picture the formula gives the greys 0, 40, 80 and 120, so no two pixels
        // are equal.
        Bytes const bytes = greyTga(2, 2, [](int x, int y) { return 40 * x + 80 * y; });
        files->add(path, std::string(bytes.begin(), bytes.end()));
    }

    // A null result means the texture map exists but has no image, while a map of another kind
    // throws. An ASSERT cannot be used here, because googletest allows it only in functions that
    // return void. The pointer is borrowed from the shader's configuration.
    ImageTexture const* imageOf(char const* map) {
        auto const* const texture = dynamic_cast<TextureMap const*>(mapDefinition(map).map.get());
        if (!texture) {
            throw std::runtime_error("not a texture map");
        }
        return texture->shader().getConfig().image.get();
    }
};

std::string textureDefinition(std::string const& name, std::string const& image) {
    return "<mapDefinition name='" + name + "'><map class='texture'><image>" + image + "</image></map></mapDefinition>";
}

TEST_F(TextureRequestsTest, OneFileNamedTwiceIsRequestedAndLoadedOnce) {
    addPicture("lib/maps/wood.tga");
    SharedPtr<MtlParserXml> const parser = makeParser();
    // The two definitions spell one path with a slash and with a backslash. Both must become
    // 'lib/maps/wood.tga', relative to the library's own folder, for the requests to be merged.
    parser->parseLibrary(String::fromUtf8(("<mtlLib>" + textureDefinition("a", "maps/wood.tga") +
                                           textureDefinition("b", "maps\\wood.tga") + "</mtlLib>")
                                              .c_str()));
    EXPECT_EQ(files->openedFiles(), 1);
    ASSERT_EQ(parser->textureRequests().size(), 1);
    EXPECT_EQ(parser->textureRequests()[0].targets.size(), 2);
    // The request keeps the path of the first map.
    EXPECT_EQ(parser->textureRequests()[0].file.text(), String("lib/maps/wood.tga"));
    ASSERT_NE(imageOf("a"), nullptr);
    EXPECT_TRUE(imageOf("a")->isValid());
    // Comparing the pointers shows that both shaders share one image, not two equal copies.
    EXPECT_EQ(imageOf("a"), imageOf("b"));
}

TEST_F(TextureRequestsTest, AMissingFileFailsAfterTheOtherFilesWereLoaded) {
    addPicture("lib/first.tga");
    addPicture("lib/last.tga");
    std::string const message = messageOf([&] {
        // The missing file stands between two good ones. Since 'last' must still be loaded, the
        // error has to be held back until the remaining requests are done. The definition of
        // 'gone' stays in place with a null image.
        parseLibrary("<mtlLib>" + textureDefinition("first", "first.tga") + textureDefinition("gone", "gone.tga") +
                     textureDefinition("last", "last.tga") + "</mtlLib>");
    });
    EXPECT_EQ(message,
              "Fatal error in mtl-XML file: 'lib/mats.mtl': Texture with file name: 'lib/gone.tga' not found/not "
              "accesible");
    ASSERT_NE(imageOf("first"), nullptr);
    ASSERT_NE(imageOf("last"), nullptr);
    EXPECT_TRUE(imageOf("last")->isValid());
    EXPECT_EQ(imageOf("gone"), nullptr);
}

TEST_F(TextureRequestsTest, AShaderWhoseMapWasDroppedIsSkipped) {
    addPicture("lib/dropped.tga");
    // The inner switcher's refract material is discarded by the outer switcher, which keeps only
    // the inner base material; its texture map is freed before the textures are loaded.
    std::string const textured = native("<diffuse><map class='texture'><image>dropped.tga</image></map></diffuse>");
    // The parser is kept in a variable, since the request list is read from it after the library
    // has been parsed.
    SharedPtr<MtlParserXml> const parser = makeParser();
    parser->parseLibrary(String::fromUtf8(
        ("<mtlLib>" + textureDefinition("kept", "dropped.tga") +
         "<materialDefinition name='m'><material class='Rayswitcher'><normal><material class='Rayswitcher'>"
         "<normal>" + native("") + "</normal><refract>" + textured + "</refract>"
         "</material></normal></material></materialDefinition></mtlLib>")
            .c_str()));
    // Both maps name dropped.tga, so there is one request with two targets in the order of the
    // text: first the map 'kept', then the shader of the discarded material. A target does not
    // keep its shader alive, so the second has expired by the time of loading. The image must
    // still reach the first.
    ASSERT_EQ(parser->textureRequests().size(), 1);
    ASSERT_EQ(parser->textureRequests()[0].targets.size(), 2);
    EXPECT_FALSE(parser->textureRequests()[0].targets[0].shader.expired());
    EXPECT_TRUE(parser->textureRequests()[0].targets[1].shader.expired());
    EXPECT_NE(imageOf("kept"), nullptr);
}

TEST_F(TextureRequestsTest, OutsideALibraryTexturesLoadAtOnceEvenAfterAFailedLibrary) {
    addPicture("lib/now.tga");
    SharedPtr<MtlParserXml> const parser = makeParser();
    // The empty definition makes the library fail half way. If the parser then still behaved as if
    // inside a library, the map below would only be queued and its image would stay null.
    EXPECT_NE(messageOf([&] { parser->parseLibrary(String("<mtlLib><mapDefinition name='x'/></mtlLib>")); }),
              "<no exception>");

    XmlReaderNode const document(String("<diffuse><map class='texture'><image>now.tga</image></map></diffuse>"));
    XmlValidator validator(String("XML Scene"), FilePath(String(LIBRARY)));
    ColorOrMap const input = parser->parseMap(validator, *document.getFirstChild(), SharedPtr<UvMapper>());
    auto const* const texture = dynamic_cast<TextureMap const*>(input.map.get());
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture->shader().getConfig().image.get(), nullptr);
    // An empty list shows that the image was loaded directly and not through a request.
    EXPECT_EQ(parser->textureRequests().size(), 0);

    XmlReaderNode const missing(String("<diffuse><map class='texture'><image>absent.tga</image></map></diffuse>"));
    // With no later loading step to report it, a missing file has to be raised by parseMap itself,
    // with the same message as in a library.
    EXPECT_EQ(messageOf([&] { parser->parseMap(validator, *missing.getFirstChild(), SharedPtr<UvMapper>()); }),
              "Fatal error in mtl-XML file: 'lib/mats.mtl': Texture with file name: 'lib/absent.tga' not found/not "
              "accesible");
}

} // namespace
} // namespace Tessra
