/*
 * Parses scenes that declare render elements and checks what comes of them. A declaration shows up
 * in two places: as an element in run.context.renderElements, which carries its name, and as the
 * data recorded in run.core->elements, which carries its settings. parseElements adds the plain
 * camera and returns the error text, empty on success. The tests cover the accepted forms, the
 * refused ones, and the texmap element, whose content may be a colour or a map.
 */
#include "renderer/renderElements/IRenderElement.h"
#include "renderer/renderElements/RenderElementData.h"
#include "standalone/maps/SolidMap.h"
#include "tests/standalone/parsers/SceneRun.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tessra {
namespace {

// Registering in a variable's initializer makes this happen before the tests run. GoogleTest takes
// ownership of both environments, so they must not be deleted here; it sets them up in the order
// of registration and tears them down in reverse.
static auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);
static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);

using Testing::PLAIN_CAMERA;
using Testing::SceneRun;

// Parses a scene with the plain camera and the given render elements; "" on success.
std::string parseElements(SceneRun& run, std::string const& elements) {
    // The core has to be in place before parsing, because the tests read the element data from it.
    run.withCore();
    return run.parseScene(std::string(PLAIN_CAMERA) + elements);
}

TEST(RenderElementNodeTest, DeclarationsBecomeElementsInDocumentOrder) {
    SceneRun run;
    // The declarations also cover loose input: class names in mixed case, an instanceName that is
    // present but empty, and a child of the velocity element that is ignored.
    ASSERT_EQ("", parseElements(run, "<renderElement class='ZDEPTH' instanceName='depth'>"
                                     "<minimalT>5</minimalT><maximalT>2</maximalT></renderElement>"
                                     "<renderElement class='mapCoords' instanceName='uv'>2</renderElement>"
                                     "<renderElement class='Components' instanceName='mix'>"
                                     "<componentName>diffuseDirect</componentName>"
                                     "<componentName>REFLECTINDIRECT</componentName>"
                                     "<componentName>emission</componentName>"
                                     "<componentName>volumetricIndirect</componentName></renderElement>"
                                     "<renderElement class='sourceColor' instanceName='src'>Opacity</renderElement>"
                                     "<renderElement class='rawComponent' instanceName='raw'>refract</renderElement>"
                                     "<renderElement class='normals' instanceName='n'>Geometry</renderElement>"
                                     "<renderElement class='id' instanceName=''>material</renderElement>"
                                     "<renderElement class='Velocity' instanceName='v'><ignored/></renderElement>"));
    ASSERT_EQ(8, run.context.renderElements.size());
    char const* const names[] = {"depth", "uv", "mix", "src", "raw", "n", "", "v"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(String(names[i]), run.context.renderElements[i]->getName()) << i;
    }
    // The core receives the data in the same order, so data[i] belongs to the element named
    // names[i].
    std::vector<RenderElementData> const& data = run.core->elements;
    ASSERT_EQ(8u, data.size());
    // The class keeps the letters of the file.
    EXPECT_EQ(String("ZDEPTH"), data[0].typeName);
    // A minimum above the maximum is taken as written.
    EXPECT_EQ(5.f, data[0].zDepth.minimalT);
    EXPECT_EQ(2.f, data[0].zDepth.maximalT);
    EXPECT_TRUE(data[0].zDepth.clampToRange);
    // For mapCoords the element's text is the map channel itself.
    EXPECT_EQ(2, data[1].mapChannel);
    RenderElementData::Components const& components = data[2].components;
    // A component name is split into a component and a direct or indirect suffix, without regard
    // to case: diffuseDirect sets direct[0] and REFLECTINDIRECT sets indirect[2]. Emission and the
    // volumetric parts have fields of their own.
    EXPECT_TRUE(components.direct[0]);
    EXPECT_TRUE(components.indirect[2]);
    EXPECT_TRUE(components.emission);
    EXPECT_TRUE(components.volumetricIndirect);
    EXPECT_FALSE(components.volumetricDirect);
    // Counts all the flags set in both arrays. A total of 2 shows that the names above switched on
    // nothing else.
    int selected = 0;
    for (int i = 0; i < 4; ++i) {
        selected += int(components.direct[i]) + int(components.indirect[i]);
    }
    EXPECT_EQ(2, selected);
    // Opacity is component 4 for sourceColor, while refract is 3 for rawComponent.
    EXPECT_EQ(4u, data[3].sourceComponent);
    EXPECT_EQ(3, data[4].rawComponent);
    // Choosing Geometry turns the shading normal off.
    EXPECT_FALSE(data[5].shadingNormal);
    EXPECT_EQ(RenderElementData::IdType::MATERIAL, data[6].idType);
    EXPECT_EQ(String("Velocity"), data[7].typeName);
}

// The message is searched for within the full error text, which also names the file.
struct FailureRow {
    char const* element;
    char const* message;
};

TEST(RenderElementNodeTest, BadDeclarationsFailAndKeepTheEarlierElements) {
    // A missing instanceName is reported before an unknown class, as the 'fancy' row shows. In the
    // component rows the suffix is cut off and the rest put in lower case, so opacityDirect is
    // reported as "opacity" and a bare "direct" as an empty name; the line break in the expected
    // text pins where the name ends. Opacity is valid for sourceColor but not for components or
    // rawComponent.
    FailureRow const rows[] = {
        {"<renderElement/>", "Invalid class '' of a render element"},
        {"<renderElement class='fancy'/>", "Render element instanceName not specified for element 'fancy'"},
        {"<renderElement class='SqrBeauty' instanceName='a'/>", "Unknown render element class: 'SqrBeauty'"},
        {"<renderElement class='NormalMap' instanceName='a'/>", "Unknown render element class: 'NormalMap'"},
        {"<renderElement class='zDepth' instanceName='a'><minimalT>1</minimalT></renderElement>",
         "Missing mandatory child element(s) 'maximalT'"},
        {"<renderElement class='zDepth' instanceName='a'><minimalT>1</minimalT><maximalT>2</maximalT><x/>"
         "</renderElement>",
         "Unknown child element: 'x'"},
        {"<renderElement class='components' instanceName='a'><componentName>opacityDirect</componentName>"
         "</renderElement>",
         "Unknown render element component: opacity\n"},
        {"<renderElement class='components' instanceName='a'><componentName>direct</componentName>"
         "</renderElement>",
         "Unknown render element component: \n"},
        {"<renderElement class='components' instanceName='a'><componentName>Diffuse</componentName>"
         "</renderElement>",
         "Unknown render element component: diffuse\n"},
        {"<renderElement class='components' instanceName='a'/>", "Missing mandatory child element(s) 'componentName'"},
        {"<renderElement class='sourceColor' instanceName='a'>volumetric</renderElement>",
         "Unknown render element component: volumetric"},
        {"<renderElement class='rawComponent' instanceName='a'>opacity</renderElement>",
         "Unknown render element component: opacity"},
        {"<renderElement class='normals' instanceName='a'>bumped</renderElement>",
         "Invalid normal render element type specification: 'bumped'. Must be either 'shading' or 'geometry'"},
        {"<renderElement class='id' instanceName='a'>Object</renderElement>",
         "Invalid id render element type specification: 'Object'"},
        {"<renderElement class='mapCoords' instanceName='a'>-1</renderElement>", "Element value mismatch"},
    };
    for (FailureRow const& row : rows) {
        // A fresh run for each row keeps elements of earlier rows out of the count below.
        SceneRun run;
        std::string const message =
            parseElements(run, std::string("<renderElement class='Alpha' instanceName='first'/>") + row.element);
        // The valid Alpha element comes first in the scene, so a count of 1 shows both that it was
        // kept and that the failed declaration added nothing.
        EXPECT_NE(std::string::npos, message.find(row.message)) << row.element << "\n" << message;
        EXPECT_NE(std::string::npos, message.find("scene.scn")) << message;
        EXPECT_EQ(1, run.context.renderElements.size()) << row.element;
    }
}

TEST(RenderElementNodeTest, TexmapOfAColourGetsASolidMapAndAReferenceSharesTheDefinedMap) {
    SceneRun run;
    // The library must be available before the scene that names it is parsed. It defines 'Red
    // Brick' and the scene asks for RED_BRICK, so the lookup has to treat blank and underscore
    // alike and ignore case.
    run.addFile("lib.xml", "<mtlLib><mapDefinition name='Red Brick'><map class='checker'><size>2</size></map>"
                           "</mapDefinition></mtlLib>");
    ASSERT_EQ("", parseElements(run, "<mtlLib>lib.xml</mtlLib>"
                                     "<renderElement class='texmap' instanceName='plain'>0.2 0.4 0.6</renderElement>"
                                     "<renderElement class='Texmap' instanceName='shared'>"
                                     "<map class='reference'>RED_BRICK</map></renderElement>"));
    ASSERT_EQ(2u, run.core->elements.size());
    // A plain colour is wrapped in a map; the cast gives null if it became a map of another type.
    SolidMap const* const solid = dynamic_cast<SolidMap const*>(run.core->elements[0].map.map.get());
    ASSERT_NE(nullptr, solid);
    EXPECT_FLOAT_EQ(0.4f, solid->colour().g);
    // Exactly one definition is required before begin() is dereferenced.
    ASSERT_EQ(1u, run.context.mapDefinitions.size());
    SharedPtr<Abstract::Map> const& defined = run.context.mapDefinitions.begin()->second.input.map;
    // Without this check two null pointers would compare equal below and the test would pass.
    ASSERT_TRUE(defined);
    // Equal addresses prove that the reference uses the defined map itself and not a copy.
    EXPECT_EQ(defined.get(), run.core->elements[1].map.map.get());
}

TEST(RenderElementNodeTest, TexmapContentIsReadAsAColourOrMapOfTheSceneFile) {
    SceneRun run;
    // The class 'tex' is not a known map class, so the error must come from the reading of maps
    // nested in the element, and no element may be left behind.
    std::string const message =
        parseElements(run, "<renderElement class='texmap' instanceName='t'><map class='tex'/></renderElement>");
    EXPECT_NE(std::string::npos, message.find("Unrecognized map class 'tex'")) << message;
    EXPECT_EQ(0, run.context.renderElements.size());
}

} // namespace
} // namespace Tessra
