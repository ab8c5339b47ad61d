/*
 * Parses whole material libraries from strings and checks the definition tables they fill, the
 * warnings they log and the messages they fail with. The fixture's helpers make a new parser for
 * each library while the tables stay, so definitions of one parse are seen by the next within a
 * test. Failing input goes through failureOf, which turns the exception into text. Tests that
 * reuse a name for a definition that was kept must clear the tables first, or they get a
 * redefinition error.
 */
#include "standalone/parsers/MtlParserXml.h"

#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/materials/maps/RaySwitcherMap.h"
#include "tests/standalone/parsers/MtlLibraryFixture.h"
#include "tests/standalone/parsers/ReferenceChains.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tessra {
namespace {

using namespace Testing;

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

class MtlLibraryTest : public MtlLibraryFixture {
protected:
    // Returns "<no exception>" when the library is read without failure, so the result can be
    // searched or compared in either case. Whatever the parser had stored before it threw remains
    // in the fixture's tables.
    std::string failureOf(std::string const& text) {
        return messageOf([&] { parseLibrary(text); });
    }
};

// Prefix of the failures that the parser reports for the library as a whole. Failures tied to an
// element are worded by the validator and do not start this way, which is why many expectations
// leave it out.
std::string const FATAL = "Fatal error in mtl-XML file: 'lib/mats.mtl': ";

// Each library breaks one rule, and the cases share the names 'a' and 'm'. That works because a
// definition that fails is not stored: if one case were accepted by mistake, the next with its
// name would report a redefinition in place of its own message.
TEST_F(MtlLibraryTest, BadLibrariesFailWithTheirMessages) {
    struct Case {
        // The message is a part of the expected text, not all of it, because validator failures
        // surround it with the file and the element.
        std::string library;
        std::string message;
    };
    std::vector<Case> const cases = {
        {"<mtlLib>", FATAL + "Input XML is not well formed"},
        {"<library/>", FATAL + "Input XML must contain a single root element called 'mtlLib'"},
        {"<mtlLib/><mtlLib/>", FATAL + "Input XML must contain a single root element called 'mtlLib'"},
        {"<mtlLib><mapDefinition name='a'><map class='tex'/></mapDefinition></mtlLib>",
         "Unrecognized map class 'tex'"},
        {"<mtlLib><mapDefinition name='a'><map/></mapDefinition></mtlLib>", "XML map definition is missing a class"},
        {"<mtlLib><mapDefinition name='a'>red</mapDefinition></mtlLib>",
         "Node can only have single or three floats in it"},
        {"<mtlLib><mapDefinition name='a'/></mtlLib>", "Empty color/map node"},
        {"<mtlLib><mapDefinition name='a'><map class='solid'/></mapDefinition></mtlLib>",
         "Invalid 'Solid' color declaration - must have value of either RGB or float"},
        // Map definitions see only what was defined before them.
        {"<mtlLib><mapDefinition name='a'><map class='reference'>later</map></mapDefinition>"
         "<mapDefinition name='later'>1</mapDefinition></mtlLib>",
         "Reference to undefined map: 'later'"},
        {"<mtlLib><materialDefinition name='m'><material class='plastic'/></materialDefinition></mtlLib>",
         "Unrecognized material class 'plastic'"},
        {"<mtlLib><materialDefinition name='m'><material/></materialDefinition></mtlLib>",
         "XML material definition is missing a class"},
        {"<mtlLib><materialDefinition name='m'><mat class='native'/></materialDefinition></mtlLib>",
         "Unknown child element: 'mat', allowed children: 'material'"},
        {"<mtlLib><materialDefinition name='m'><material class='reference'>nope</material>"
         "</materialDefinition></mtlLib>",
         "Reference to undefined material: 'nope'"},
        {"<mtlLib><materialDefinition name='m'>" +
             native("<reflect><color>1</color><ior>1.5</ior><glossiness>1</glossiness>"
                    "<bsdfType>Beckmann</bsdfType></reflect>") +
             "</materialDefinition></mtlLib>",
         "Invalid BSDF type. Allowed values are: 'Phong', 'Ward', 'Ashikhmin', 'Ggx'."},
        {"<mtlLib><materialDefinition name='m'>" + native("<refract><color>1</color><ior>1.5</ior>"
                                                          "<glossiness>1</glossiness><glassMode>Thin </glassMode>"
                                                          "</refract>") +
             "</materialDefinition></mtlLib>",
         "Invalid glass mode. Allowed values are: 'Caustics', 'Thin', 'Hybrid'."},
        {"<mtlLib><materialDefinition name='m'>" + native("<alphaMode></alphaMode>") + "</materialDefinition></mtlLib>",
         "Invalid Alpha interaction declaration. Allowed values: 'Default', 'Solid', 'Transparent'."},
        {"<mtlLib><materialDefinition name='m'>" + native("<bgOverride>1 0 0</bgOverride>") +
             "</materialDefinition></mtlLib>",
         "Background override map must of 'Rayswitcher' class"},
        {"<mtlLib><materialDefinition name='m'><material class='ShadowCatcher'><shadingMode>Preview</shadingMode>"
         "<emission>0</emission></material></materialDefinition></mtlLib>",
         "Invalid shading mode. Allowed values are: 'Final', 'Composite', 'FinalNoAlpha'."},
        // A ray switcher's slot without its "material": there is no element to point at, so the
        // diagnostic names the file.
        {"<mtlLib><materialDefinition name='m'><material class='Rayswitcher'><normal/></material>"
         "</materialDefinition></mtlLib>",
         FATAL + "XML material definition is empty"},
        {"<mtlLib><mapDefinition name='t'><map class='texture'><image>missing.tga</image></map></mapDefinition>"
         "</mtlLib>",
         FATAL + "Texture with file name: 'lib/missing.tga' not found/not accesible"},
        // A file that is there but holds no image says so.
        {"<mtlLib><mapDefinition name='broken'><map class='texture'><image>broken.png</image></map></mapDefinition>"
         "</mtlLib>",
         FATAL + "Texture with file name: 'lib/broken.png' could not be decoded: "},
    };
    // With this entry the file can be opened but not decoded, while "missing.tga" is never added;
    // the two failures must have different texts.
    files->add("lib/broken.png", "these bytes are no image");
    for (Case const& c : cases) {
        std::string const message = failureOf(c.library);
        // The library is printed with the message because the cases have no names of their own.
        EXPECT_NE(message.find(c.message), std::string::npos) << c.library << "\n" << message;
    }
}

TEST_F(MtlLibraryTest, NegativeColoursAreKeptAndSaidOncePerDefinition) {
    // The fixture's makeParser passes no logger, so the parser is built by hand here on the same
    // tables and files.
    RecordingLogger logger;
    MtlParserXml parser(FilePath(String(LIBRARY)), &logger, nullptr, &naming, &maps, &materials,
                        SharedPtr<Io::Abstract::VirtualFileSystem>(files));
    // Five definitions of which 'plain' has no negative value, so four warnings are due. 'm' has
    // negative values in its diffuse, reflection and volume emission but counts once; 'v' shows
    // that a later material gets its own warning.
    std::string const library =
        "<mtlLib>"
        "<mapDefinition name='plain'>0.5</mapDefinition>"
        "<mapDefinition name='dark'>-0.2 0.1 0.1</mapDefinition>"
        "<mapDefinition name='solid'><map class='solid'>0.1 -0.3 -0.4</map></mapDefinition>"
        "<materialDefinition name='m'>" +
        native("<diffuse>-0.1 0.5 0.5</diffuse>"
               "<reflect><color>-1</color><ior>1.5</ior><glossiness>0.8</glossiness></reflect>"
               "<volume><attenuationDist>1</attenuationDist><attenuationColor>1</attenuationColor>"
               "<emissionColor>-2 0 0</emissionColor></volume>") +
        "</materialDefinition><materialDefinition name='v'>" +
        native("<volume><attenuationDist>1</attenuationDist><attenuationColor>1</attenuationColor>"
               "<emissionColor>0 -2 0</emissionColor></volume>") +
        "</materialDefinition></mtlLib>";
    parser.parseLibrary(String::fromUtf8(library.c_str()));
    // The warning does not alter the value: negative channels are stored unclamped.
    EXPECT_EQ(mapDefinition("dark").color, Rgb(-0.2f, 0.1f, 0.1f));
    EXPECT_EQ(mapDefinition("solid").color, Rgb(0.1f, -0.3f, -0.4f));
    std::vector<std::string> const lines = logger.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("Negative colour in 'mapDefinition' (-0.2): kept as written; it takes light away"),
              std::string::npos)
        << lines[0];
    // The number quoted is the first negative channel, not the lowest: for 0.1 -0.3 -0.4 it is
    // -0.3.
    EXPECT_NE(lines[1].find("Negative colour in 'mapDefinition' (-0.3)"), std::string::npos) << lines[1];
    // One warning for the whole material, the first negative channel it holds.
    EXPECT_NE(lines[2].find("Negative colour in 'diffuse' (-0.1)"), std::string::npos) << lines[2];
    // The first channel of 0 -2 0 is not negative, so this line also shows that the search goes
    // past it to the second.
    EXPECT_NE(lines[3].find("Negative colour in 'emissionColor' (-2)"), std::string::npos) << lines[3];

    // An element that a scene hands over is one input of its own.
    logger.clear();
    // The document is a named local because getFirstChild hands out a pointer to a node inside it,
    // used by both calls below.
    XmlReaderNode const document(String("<diffuse>-0.5</diffuse>"));
    XmlValidator validator(String("XML Scene"), FilePath(String(LIBRARY)));
    // The same element is parsed twice on one parser. Two lines are expected, so the state that
    // silences repeats within a definition must be reset for each input; if it lasted as long as
    // the parser, the second call would log nothing.
    parser.parseMap(validator, *document.getFirstChild(), SharedPtr<UvMapper>());
    parser.parseMap(validator, *document.getFirstChild(), SharedPtr<UvMapper>());
    EXPECT_EQ(logger.lines().size(), 2u);
}

// An attribute that the element does not allow is refused by the validator. Only the three facts
// needed to find the place are looked for, so the wording around them can change without breaking
// the test.
TEST_F(MtlLibraryTest, ValidatorFailuresNameTheValidatorTheFileAndTheElement) {
    std::string const message = failureOf("<mtlLib><mapDefinition name='a' extra='1'>1</mapDefinition></mtlLib>");
    EXPECT_NE(message.find("XML mtl lib"), std::string::npos) << message;
    EXPECT_NE(message.find("lib/mats.mtl"), std::string::npos) << message;
    EXPECT_NE(message.find("mapDefinition"), std::string::npos) << message;
    // The root element is held to the same rule: an attribute on 'mtlLib' fails too.
    EXPECT_NE(failureOf("<mtlLib version='2'/>").find("XML mtl lib"), std::string::npos);
}

TEST_F(MtlLibraryTest, NamesCollideAcrossLibrariesWhateverTheirSpelling) {
    // The two libraries are read by two parsers, so the clash can only be found through the map
    // table they share.
    parseLibrary("<mtlLib><mapDefinition name='Red Brick'>1 0 0</mapDefinition></mtlLib>");
    std::string const message =
        failureOf("<mtlLib><mapDefinition name='RED-BRICK'>0 1 0</mapDefinition></mtlLib>");
    // Spaces and hyphens become underscores and case is ignored when names are compared, so 'Red
    // Brick' and 'RED-BRICK' meet. The message shows the new name with its own capitals, after the
    // underscores are put in.
    EXPECT_NE(message.find("Attempting to redefine map: RED_BRICK"), std::string::npos) << message;
    // The first definition stays.
    EXPECT_EQ(mapDefinition("red_brick").color, Rgb(1.f, 0.f, 0.f));

    defineMaterial(native(""));
    // The name is checked before the body is read: the class 'unknown' would be an error as well,
    // yet the redefinition is what gets reported.
    EXPECT_EQ(failureOf("<mtlLib><materialDefinition name='M'><material class='unknown'/></materialDefinition>"
                        "</mtlLib>"),
              FATAL + "Attempting to redefine material: M");
}

TEST_F(MtlLibraryTest, ConstantsAndReferencesFollowTheNodeText) {
    // Later entries refer to earlier ones, so their order matters: 'red' and 'Red_Brick' must come
    // before the two references at the end.
    parseLibrary("<mtlLib>"
                 "<mapDefinition name='red'>1 0 0</mapDefinition>"
                 "<mapDefinition name='grey'>0.5</mapDefinition>"
                 "<mapDefinition name='two'>1 0</mapDefinition>"
                 "<mapDefinition name='commas'>1, 0, 0</mapDefinition>"
                 "<mapDefinition name='solid'>0.1<map class='SOLID'>0.7</map></mapDefinition>"
                 "<mapDefinition name='Red_Brick'>0.2 0.3 0.4<map class='raySwitcher'><base>1</base>"
                 "<refract>0</refract></map></mapDefinition>"
                 "<mapDefinition name='refConstant'>0 0 1<map class='reference'>red</map></mapDefinition>"
                 "<mapDefinition name='refMap'>0 0 1<map class='Reference'>red brick</map></mapDefinition>"
                 "</mtlLib>");
    EXPECT_EQ(mapDefinition("red").color, Rgb(1.f, 0.f, 0.f));
    EXPECT_EQ(mapDefinition("grey").color, Rgb(0.5f));
    // Text that does not read as three numbers falls back to its first number for all channels. "1
    // 0" has only two, and in "1, 0, 0" the comma ends the list after the first, so both give 1 1
    // 1, not red.
    EXPECT_EQ(mapDefinition("two").color, Rgb(1.f));
    EXPECT_EQ(mapDefinition("commas").color, Rgb(1.f));
    // A solid map is folded into the constant: its 0.7 replaces the node's own 0.1 and no map
    // object is kept.
    EXPECT_EQ(mapDefinition("solid").color, Rgb(0.7f));
    EXPECT_FALSE(mapDefinition("solid").map);

    // The definition was written 'Red_Brick' and is found in lower case.
    ColorOrMap const& switcher = mapDefinition("red_brick");
    auto const* const rays = dynamic_cast<RaySwitcherMap const*>(switcher.map.get());
    // Stops the test here if the map is missing or of another class, since the checks below
    // dereference the pointer.
    ASSERT_NE(rays, nullptr);
    // Unlike a solid map, a ray switcher leaves the node's own text in place as the colour beside
    // the map.
    EXPECT_EQ(switcher.color, Rgb(0.2f, 0.3f, 0.4f));
    // Slot 1 is the reflection, which the library leaves out, and slot 2 the refraction, given as
    // 0. The flag is what separates a slot set to black from one not set, since the colour alone
    // could not tell them apart.
    EXPECT_FALSE(rays->overridden[1]);
    EXPECT_TRUE(rays->overridden[2]);
    EXPECT_EQ(rays->slots[2].color, Rgb(0.f));

    // A reference to a constant is the constant; a reference to a map shares the map and keeps
    // the node's own colour.
    EXPECT_EQ(mapDefinition("refConstant").color, Rgb(1.f, 0.f, 0.f));
    EXPECT_FALSE(mapDefinition("refConstant").map);
    // Comparing the pointers proves that the map is shared; an equal copy would not pass. The
    // reference is written 'red brick', so it follows the same name rules as a definition.
    EXPECT_EQ(mapDefinition("refMap").map.get(), switcher.map.get());
    EXPECT_EQ(mapDefinition("refMap").color, Rgb(0.f, 0.f, 1.f));
}

// The maps of a library are read before its materials, wherever they stand: 'first' uses 'late',
// which is defined at the very end. Materials are read in order among themselves, so 'second' has
// to follow 'first'.
TEST_F(MtlLibraryTest, MaterialsSeeEveryMapOfTheLibraryAndTheMaterialsBeforeThem) {
    parseLibrary("<mtlLib>"
                 "<materialDefinition name='first'>" +
                 native("<diffuse><map class='reference'>late</map></diffuse>") +
                 "</materialDefinition>"
                 "<materialDefinition name='second'><material class='reference'>FIRST</material>"
                 "</materialDefinition>"
                 "<mapDefinition name='late'><map class='raySwitcher'><base>1</base></map></mapDefinition>"
                 "</mtlLib>");
    // A cast to a reference throws std::bad_cast when the type is wrong, so no null check is
    // needed.
    auto const& first = dynamic_cast<NativeMtl const&>(*materials.at(String("first")).set->materials[0]);
    EXPECT_EQ(first.data.diffuse.map.get(), mapDefinition("late").map.get());
    // A reference is a copy of the set that shares its materials.
    SharedPtr<IMaterialSet> const& second = materials.at(String("second")).set;
    // The sets must be separate objects while the material inside is the same one. Replacing a
    // material in one set would therefore leave the other alone, but changing the material itself
    // shows through both.
    EXPECT_NE(second.get(), materials.at(String("first")).set.get());
    EXPECT_EQ(second->materials[0].get(), materials.at(String("first")).set->materials[0].get());
}

TEST_F(MtlLibraryTest, RaySwitcherMaterialsShowTheirSlotsAndHideTheMissingOnes) {
    parseLibrary("<mtlLib>"
                 "<materialDefinition name='two'><material class='rayswitcher'>"
                 "<normal>" + native("") + "</normal><reflect>" + native("") + "</reflect>"
                 "</material></materialDefinition>"
                 "<materialDefinition name='none'><material class='Rayswitcher'/></materialDefinition>"
                 "</mtlLib>");
    // Slots 0 and 1 hold the normal and the reflection material; the other two are not given and
    // stay null.
    IMaterialSet const& two = *materials.at(String("two")).set;
    EXPECT_TRUE(two.materials[0]);
    EXPECT_TRUE(two.materials[1]);
    EXPECT_FALSE(two.materials[2]);
    EXPECT_FALSE(two.materials[3]);
    // The four flags are gathered into vectors so that one comparison covers them all. A slot
    // without a material has to be marked invisible, since nothing is there to shade it.
    EXPECT_EQ((std::vector<bool>{two.visible[0], two.visible[1], two.visible[2], two.visible[3]}),
              (std::vector<bool>{true, true, false, false}));
    // A ray switcher without any slot is accepted: it gives a set that hides everything, not an
    // error.
    IMaterialSet const& none = *materials.at(String("none")).set;
    EXPECT_EQ((std::vector<bool>{none.visible[0], none.visible[1], none.visible[2], none.visible[3]}),
              (std::vector<bool>{false, false, false, false}));
}

// Only the creation of both materials is checked, not their parameters. The second one also spells
// its class, its modes and its boolean in unusual case and has no reflection, which must not be
// required.
TEST_F(MtlLibraryTest, LayeredAndShadowCatcherMaterialsAreMade) {
    parseLibrary("<mtlLib><materialDefinition name='layered'><material class='Layered'>"
                 "<base>" + native("") + "</base>"
                 "<layer>" + native("") + "<weight>0.5</weight></layer>"
                 "<layer>" + native("") + "<weight>0.25</weight></layer>"
                 "</material></materialDefinition>"
                 "<materialDefinition name='catcher'><material class='shadowcatcher'>"
                 "<shadingMode>finalnoalpha</shadingMode><projectionMode>none</projectionMode>"
                 "<projectAllMaps>TRUE</projectAllMaps><emission>0.5</emission></material></materialDefinition>"
                 "</mtlLib>");
    EXPECT_TRUE(materials.at(String("layered")).set->materials[0]);
    EXPECT_TRUE(materials.at(String("catcher")).set->materials[0]);
}

// A definition evaluates every map and material of what it refers to, once per reference: chains
// that double at every step are refused at the definition that passes the limit, naming it and the
// reference; what stays below is kept, whatever the number of definitions.
TEST_F(MtlLibraryTest, ReferencesAreCountedWithEverythingTheyEvaluate) {
    // The middle part that the refusals have in common; each case adds the definition's name
    // before it and, where it is checked, the place after it.
    std::string const limit = "evaluates more than 100000 maps and materials at every shading point, counting each "
                              "reference with everything it names";
    // The name labels a failure through SCOPED_TRACE, because the definitions are far too long to
    // print.
    struct Case {
        char const* name;
        std::string definitions;
        // Empty when the library is read.
        std::string message;
    };
    // Each level refers once to the one before it, so the count grows by addition and the last of
    // the 2000 levels stays far below the limit. Summed over all levels, at one or more for each,
    // it would pass 2,000,000, so the case also proves that the limit holds for a single
    // definition and not for the library.
    std::string linear = "<mapDefinition name='l0'><map class='checker'><size>1</size></map></mapDefinition>";
    for (int level = 1; level < 2000; ++level) {
        linear += "<mapDefinition name='l" + std::to_string(level) + "'><map class='mix'><a><map class='reference'>l" +
                  std::to_string(level - 1) + "</map></a><b>0.5</b><operation>add</operation></map></mapDefinition>";
    }
    // Each doubling evaluates the previous map twice and itself once. After 15 steps this gives
    // 65535, which is allowed; step 16 gives 2 * 65535 + 1 = 131071 and is refused. The chain of
    // forty stops at the same definition, so the count never grows towards 2^41 and cannot
    // overflow on the way.
    std::vector<Case> const cases = {
        // 2^16 - 1 maps.
        {"fifteen doublings", doublingMapChain(15), ""},
        {"sixteen doublings", doublingMapChain(16),
         "The definition 'm16' " + limit + " (passed at the reference to 'm15')"},
        {"forty doublings", doublingMapChain(40),
         "The definition 'm16' " + limit + " (passed at the reference to 'm15')"},
        {"materials", doublingMaterialChain(20),
         "The definition 'mat16' " + limit + " (passed at the reference to 'mat15')"},
        // A material using the largest map twice passes the limit itself.
        {"material of two references",
         doublingMapChain(15) + "<materialDefinition name='twice'>" +
             native("<diffuse><map class='reference'>m15</map></diffuse><bump><map class='reference'>m15"
                    "</map></bump>") +
             "</materialDefinition>",
         "The definition 'twice' " + limit + " (passed at the reference to 'm15')"},
        {"a long chain of single references", linear, ""},
        // Each Layered material evaluates its layers' coverage and weights again: nested three deep
        // it stays below the limit, four deep it passes it (counted as before, without layers'
        // coverage and weights, it would stay below), inline or through references alike.
        {"Layered materials nested 8 x 8 x 6", nestedLayeredMaterial({8, 8, 6}, false), ""},
        {"Layered materials nested 8 x 8 x 8 x 6", nestedLayeredMaterial({8, 8, 8, 6}, false),
         "The definition 'deep' " + limit +
             " (passed at a Layered material, which evaluates its layers' coverage and weights again)"},
        {"Layered materials nested 8 x 8 x 8 x 6 by reference", nestedLayeredMaterial({8, 8, 8, 6}, true),
         "The definition 'deep' " + limit},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The chains use the same names again, so whatever a previous case stored would turn this
        // one into a redefinition error.
        maps.clear();
        materials.clear();
        std::string const message = failureOf("<mtlLib>" + c.definitions + "</mtlLib>");
        // An accepted case ends here; the checks below apply to refusals.
        if (c.message.empty()) {
            EXPECT_EQ(message, "<no exception>");
            continue;
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // The refused definition is not kept.
        EXPECT_EQ(maps.count(String("m16")) + materials.count(String("mat16")) + materials.count(String("deep")), 0u);
    }
    // A scene's input that refers to a defined map counts it too.
    maps.clear();
    // Reads the largest chain that is allowed, which gives the input below something to refer to.
    parseLibrary("<mtlLib>" + doublingMapChain(15) + "</mtlLib>");
    // 2^16 - 1, the count stored with the definition. References can add this number without
    // walking the chain again.
    EXPECT_EQ(maps.at(String("m15")).expandedNodes, 65535);
    XmlValidator validator("XML scene", FilePath(String("scene.scn")));
    XmlReaderNode const input(String("<diffuse><map class='mix'><a><map class='reference'>m15</map></a><b><map "
                                     "class='reference'>m15</map></b><operation>add</operation></map></diffuse>"));
    // Each reference alone is below the limit, so it is passed at the second one: 65535 + 65535 =
    // 131070. The parser is a new one that finds 'm15' in the shared table, and as this input has
    // no name of its own, the message calls it "The input".
    std::string const sceneMessage = messageOf([&] { makeParser()->parseMap(validator, *input.getFirstChild(), {}); });
    EXPECT_NE(sceneMessage.find("The input " + limit + " (passed at the reference to 'm15')"), std::string::npos)
        << sceneMessage;
}

} // namespace
} // namespace Tessra
