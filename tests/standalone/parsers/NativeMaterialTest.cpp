/*
 * Checks how the children of a native material element end up in NativeMtlData, from the defaults
 * of an empty element to modes, colours, flags and light profiles. Small helpers build the XML,
 * nativeMaterial parses it as material "m" and returns the stored object, and the tests compare
 * its fields. That name is the same each time, so loops clear the material table before each
 * round. Failing input is turned into text by messageOf, and the transform reader is also called
 * directly.
 */
#include "standalone/parsers/MtlParserXml.h"

#include "renderer/materials/NativeMtl.h"
#include "renderer/materials/maps/RaySwitcherMap.h"
#include "standalone/parsers/IesTransform.h"
#include "tests/base/io/IesTestText.h"
#include "tests/standalone/parsers/MtlLibraryFixture.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tessra {
namespace {

using namespace Testing;

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

using NativeMaterialTest = MtlLibraryFixture;

// Supplies the colour, index and glossiness so that a test can add a single child without failing
// on a missing one.
std::string reflect(std::string const& extra) {
    return "<reflect><color>1</color><ior>1.5</ior><glossiness>0.8</glossiness>" + extra + "</reflect>";
}

// The spaces around the file name are deliberate: the reader has to trim them before it looks for
// the profile beside the library.
std::string iesEmission(std::string const& tm) {
    return "<emission><color>1</color><ies><file> profiles/lamp.ies </file><tm>" + tm + "</tm></ies></emission>";
}

TEST_F(NativeMaterialTest, AChildlessMaterialHasTheCoreDefaults) {
    // The reference points into the material kept by the fixture's table, so it is good only until
    // that table is cleared or the entry replaced.
    NativeMtlData const& data = nativeMaterial(native("")).data;
    EXPECT_EQ(data.bsdfFlags.value(), 2u);
    EXPECT_EQ(data.opacity.color, Rgb(1.f));
    EXPECT_EQ(data.bsdfType, BsdfLobeType::Ggx);
    EXPECT_EQ(data.glassMode, GlassMode::Hybrid);
    EXPECT_EQ(data.alphaMode, AlphaInteraction::Default);
    EXPECT_EQ(data.anisotropyOrientationMode, NativeMtlData::Reflect::AnisotropyOrientationMode::Object);
    EXPECT_EQ(data.diffuse.color, Rgb(0.f));
    EXPECT_EQ(data.emission.color.color, Rgb(0.f));
    // Bump and light profile are pointers and stay null when they are not given.
    EXPECT_FALSE(data.bump);
    EXPECT_FALSE(data.emission.iesProfile);
}

// Each case sets one or two modes and expects the defaults for the rest, so a word that lands in
// the wrong field is noticed. The last case writes the element name itself in lower case.
TEST_F(NativeMaterialTest, WordsMatchWithoutRegardToCase) {
    struct Case {
        std::string children;
        BsdfLobeType bsdf;
        NativeMtlData::Reflect::AnisotropyOrientationMode orientation;
        GlassMode glass;
        AlphaInteraction alpha;
    };
    using Orientation = NativeMtlData::Reflect::AnisotropyOrientationMode;
    // Left open on purpose: the case that uses it appends the glass mode and the closing tag.
    std::string const glass = "<refract><color>1</color><ior>1.5</ior><glossiness>1</glossiness>";
    std::vector<Case> const cases = {
        {reflect("<bsdfType>ward</bsdfType><anisotropyOrientationMode>uvw</anisotropyOrientationMode>"),
         BsdfLobeType::Ward, Orientation::UVW, GlassMode::Hybrid, AlphaInteraction::Default},
        {reflect("<bsdfType>ASHIKHMIN</bsdfType>") + glass + "<glassMode>thin</glassMode></refract>",
         BsdfLobeType::Ashikhmin, Orientation::Object, GlassMode::Thin, AlphaInteraction::Default},
        {reflect("<bsdftype>phong</bsdftype>") + "<alphaMode>transparent</alphaMode>", BsdfLobeType::Phong,
         Orientation::Object, GlassMode::Hybrid, AlphaInteraction::Transparent},
    };
    for (Case const& c : cases) {
        materials.clear();
        NativeMtlData const& data = nativeMaterial(native(c.children)).data;
        EXPECT_EQ(data.bsdfType, c.bsdf) << c.children;
        EXPECT_EQ(data.anisotropyOrientationMode, c.orientation) << c.children;
        EXPECT_EQ(data.glassMode, c.glass) << c.children;
        EXPECT_EQ(data.alphaMode, c.alpha) << c.children;
    }
}

TEST_F(NativeMaterialTest, ChildrenFillTheirFields) {
    NativeMtlData const& data = nativeMaterial(native(
        "<diffuse>0.1 0.2 0.3</diffuse>" +
        reflect("<anisotropyOrientationMappingChannel>2</anisotropyOrientationMappingChannel>") +
        "<emission><color>1</color><glossiness>abc</glossiness><twosided>True</twosided>"
        "<includeExclude><excluded>lamp</excluded><excluded>lamp</excluded></includeExclude></emission>"
        "<volume><attenuationDist>2</attenuationDist><attenuationColor>1</attenuationColor>"
        "<emissionColor>1 0.5 0</emissionColor><sssMode>1</sssMode></volume>"
        "<bump>0.5</bump><bgOverride><map class='raySwitcher'><base>1</base></map></bgOverride>"
        "<portal>TRUE</portal><bsdfFlags>5</bsdfFlags>")).data;
    EXPECT_EQ(data.diffuse.color, Rgb(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(data.reflectIor.color, Rgb(1.5f));
    EXPECT_EQ(data.reflectGlossiness.color, Rgb(0.8f));
    // No anisotropy was given, so this is the default of a reflection.
    EXPECT_EQ(data.anisotropy.color, Rgb(0.5f));
    EXPECT_EQ(data.anisotropyOrientationMappingChannel, 2);
    // The text 'abc' is no number and reads as 0 without an error.
    EXPECT_EQ(data.emission.glossiness, 0.f);
    EXPECT_TRUE(data.emission.twosided);
    EXPECT_FALSE(data.emission.includeExclude.include);
    // Listing the same node twice keeps both entries.
    ASSERT_EQ(data.emission.includeExclude.nodes.size(), 2);
    // Nodes are stored as their ids cast to pointers. Asking the same NodeNaming for 'lamp' gives
    // the id the parser was given, so the table must be shared between them.
    EXPECT_EQ(data.emission.includeExclude.nodes[0], reinterpret_cast<void*>(naming.getId(String("lamp"))));
    EXPECT_EQ(data.attenuationDist, 2.f);
    EXPECT_EQ(data.volumeEmissionColor, Rgb(1.f, 0.5f, 0.f));
    EXPECT_TRUE(data.sssMode);
    // A constant bump keeps no map; the background override is the ray switcher itself.
    EXPECT_FALSE(data.bump);
    EXPECT_NE(dynamic_cast<RaySwitcherMap const*>(data.bgOverride.get()), nullptr);
    EXPECT_TRUE(data.portal);
    EXPECT_EQ(data.bsdfFlags.value(), 5u);
}

TEST_F(NativeMaterialTest, IesProfilesAreReadBesideTheLibraryAndTheirTransformLosesItsScale) {
    files->add("lib/profiles/lamp.ies", IesText().str());
    // The twelve numbers are three rows of four, the fourth being the translation. This one scales
    // by 2, and the orientation must come out as the identity.
    NativeMtlData const& data = nativeMaterial(native(iesEmission("2 0 0 0 0 2 0 0 0 0 2 0"))).data;
    ASSERT_TRUE(data.emission.iesProfile);
    Matrix33 const& orientation = data.emission.iesOrientation.staticValue();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            EXPECT_NEAR(orientation[row][column], row == column ? 1.f : 0.f, 1e-3f) << row << " " << column;
        }
    }

    // The translation is read from the end of each row, 5, 6 and 7, and text after the twelfth
    // number is ignored.
    Optional<IesTransform> const moved = readIesTransform(String("1 0 0 5 0 1 0 6 0 0 1 7 trailing"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->position.x, 5.f);
    EXPECT_EQ(moved->position.y, 6.f);
    EXPECT_EQ(moved->position.z, 7.f);
    EXPECT_NEAR(moved->orientation[1][1], 1.f, 1e-6f);

    // A rotation stays a rotation.
    Optional<IesTransform> const turned = readIesTransform(String("0 -3 0 0 3 0 0 0 0 0 3 0"));
    ASSERT_TRUE(turned);
    EXPECT_NEAR(turned->orientation[0][1], -1.f, 1e-3f);
    EXPECT_NEAR(turned->orientation[1][0], 1.f, 1e-3f);
}

TEST_F(NativeMaterialTest, BadIesDataFailOnTheirElements) {
    // The profile is present here, so the matrix is the only thing left to fail on.
    files->add("lib/profiles/lamp.ies", IesText().str());
    std::vector<std::string> const badMatrices = {
        "1 0 0 0 0 1 0 0 0 0 1",         // eleven numbers
        "0 0 0 0 0 0 0 0 0 0 0 0",       // singular
        "1 0 0 0 2 0 0 0 0 0 0 0",       // singular
        "1 0 0 0 0 1 0 0 0 0 nan 0",     // not finite
        "1 0 0 inf 0 1 0 0 0 0 1 0",     // not finite
    };
    for (std::string const& tm : badMatrices) {
        materials.clear();
        std::string const message = messageOf([&] { defineMaterial(native(iesEmission(tm))); });
        EXPECT_NE(message.find("Cannot read transformation matrix"), std::string::npos) << tm << "\n" << message;
    }
    // The parser is made anew for every library and takes the file system from this member, so an
    // empty one makes the profile disappear. The matrix is now valid and cannot be the cause.
    files = makeSharedPtr<Io::Testing::MemoryVfs>();
    std::string const missing = messageOf([&] { defineMaterial(native(iesEmission("1 0 0 0 0 1 0 0 0 0 1 0"))); });
    EXPECT_NE(missing.find("Invalid IES file 'lib/profiles/lamp.ies': Cannot open/read/write file "
                           "'lib/profiles/lamp.ies'"),
              std::string::npos)
        << missing;
    // An empty profile is a profile error naming the file, not an escaped library failure.
    files->add("lib/profiles/lamp.ies", "");
    std::string const empty = messageOf([&] { defineMaterial(native(iesEmission("1 0 0 0 0 1 0 0 0 0 1 0"))); });
    EXPECT_NE(empty.find("Invalid IES file 'lib/profiles/lamp.ies': Error in IES file: the file ends before its "
                         "TILT= line"),
              std::string::npos)
        << empty;
}

// Besides missing children, the cases cover a repeated child, a negative mapping channel and a
// colour of two numbers. The last is refused for emissionColor, although a map definition accepts
// two numbers.
TEST_F(NativeMaterialTest, MissingMandatoryChildrenFailInTheValidator) {
    std::vector<std::string> const cases = {
        "<reflect><color>1</color><glossiness>1</glossiness></reflect>",
        "<diffuse>1</diffuse><diffuse>0</diffuse>",
        "<volume><attenuationColor>1</attenuationColor></volume>",
        "<reflect><color>1</color><ior>1</ior><glossiness>1</glossiness>"
        "<anisotropyOrientationMappingChannel>-1</anisotropyOrientationMappingChannel></reflect>",
        "<volume><attenuationDist>1</attenuationDist><attenuationColor>1</attenuationColor>"
        "<emissionColor>1 0.5</emissionColor></volume>",
    };
    for (std::string const& children : cases) {
        materials.clear();
        std::string const message = messageOf([&] { defineMaterial(native(children)); });
        // The validator's name in the message shows who refused the element; the exact wording is
        // left open.
        EXPECT_NE(message.find("XML mtl lib"), std::string::npos) << children << "\n" << message;
    }
}

} // namespace
} // namespace Tessra
