/*
 * Writes render elements as scene text and compares the result with the exact XML expected. Tests
 * describe an element, create it through the factory and call saveScn with a recording exporter,
 * mostly by way of sceneLine(). The element supplies its value or children, and the exporter is
 * consulted when a map has to be written. Full strings are compared, so attribute order, child
 * order and number format are fixed here too.
 */
#include "renderer/renderElements/RenderElementFactory.h"

#include "base/xml/XmlWriterNode.h"
#include "renderer/api/IResourceManager.h"
#include "renderer/renderElements/RenderElement.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "tests/renderer/shading/ShadingFixtures.h"
#include "tests/support/StringPrinter.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// Records what an element asks of the exporter and writes a marker child in its place.
class RecordingManager : public IResourceManager {
public:
    String requestFile(FilePath const&) override { return String(); }
    void requestMaterial(IMaterial const*, XmlWriterNode&) override {}
    // Keeps the last request and counts the calls, so a second request would show in `calls` even
    // though it overwrites the rest. The marker child proves that the exporter writes straight
    // into the element's own node.
    void requestColorOrMap(ColorOrMap const& input, bool const scalar, XmlWriterNode& node) override {
        ++calls;
        map = input.map;
        color = input.color;
        wasScalar = scalar;
        node.addChild("map", String("exported"));
    }

    int calls = 0;
    SharedPtr<Abstract::Map> map;
    // This colour and the `true` below differ from what the texmap test expects (0 and false), so
    // values never set by a call cannot pass for recorded ones.
    Rgb color{9.f};
    bool wasScalar = true;
};

// The text starts as "untouched", so a save that appended to it instead of replacing it would fail
// the comparison in the calling test.
String sceneLine(RenderElementData const& data) {
    RecordingManager manager;
    String out("untouched");
    EXPECT_TRUE(createRenderElement(data)->saveScn(manager, out));
    return out;
}

RenderElementData description(char const* const typeName, char const* const name = "el") {
    RenderElementData data;
    data.typeName = typeName;
    data.name = name;
    return data;
}

// An element that declines to be written.
class SilentElement : public Abstract::RenderElement {
public:
    SilentElement() : RenderElement("Silent", "quiet", 0) {}
    // Returning false here is what makes saveScn report false and drop the entry.
    bool saveScnAdditional(IResourceManager&, XmlWriterNode&) const override { return false; }
    Rgb getElement(ShadeContext const&, ShadeResult const&) override { return Rgb(); }
};

} // namespace

TEST(RenderElementSceneTest, EntryCarriesValueThenClassAndInstanceName) {
    // The type name is in lower case on purpose: the class attribute must carry the registered
    // spelling "SourceColor".
    RenderElementData data = description("sourcecolor", "src");
    data.sourceComponent = 2;
    EXPECT_EQ(sceneLine(data), String("<renderElement class=\"SourceColor\" instanceName=\"src\">reflect</renderElement>"));

    data.typeName = "RawComponent";
    // RawComponent has an index field of its own, set to the same 2 here. The written value is the
    // bare component name, while the identifier puts the instance name in front of it.
    data.rawComponent = 2;
    EXPECT_EQ(sceneLine(data), String("<renderElement class=\"RawComponent\" instanceName=\"src\">reflect</renderElement>"));
    EXPECT_EQ(createRenderElement(data)->getIdentifier(), String("src.reflect"));
}

TEST(RenderElementSceneTest, SqrElementsAreWrittenAsTheirTwin) {
    SharedPtr<IRenderElement> const element = createRenderElement(description("SqrHybrid", "h2"));
    EXPECT_EQ(element->getIdentifier(), String("h2"));
    // The entry says Hybrid and has no trace of the squared form, so the two variants cannot be
    // told apart in the text apart from their instance names.
    EXPECT_EQ(sceneLine(description("SqrHybrid", "h2")), String("<renderElement class=\"Hybrid\" instanceName=\"h2\"/>"));
}

TEST(RenderElementSceneTest, ValuesByClass) {
    struct Row {
        RenderElementData data;
        char const* expected;
    };
    RenderElementData normals = description("Normals");
    normals.shadingNormal = false;
    RenderElementData coords = description("MapCoords");
    // A negative channel is written as it stands, neither clamped nor refused.
    coords.mapChannel = -3;
    RenderElementData id = description("Id");
    id.idType = RenderElementData::IdType::GEOMETRY_GROUP;
    RenderElementData badId = description("Id");
    // A value outside the enumeration does not make the save fail. The entry is still written,
    // with "[ERROR]" as its text.
    badId.idType = static_cast<RenderElementData::IdType>(7);
    RenderElementData velocity = description("Velocity");
    // The changed scale leaves no mark: a Velocity entry has no value or children, whatever its
    // settings.
    velocity.velocity.scale = 4.f;
    Row const rows[] = {
        {description("Normals"), "<renderElement class=\"Normals\" instanceName=\"el\">shading</renderElement>"},
        {normals, "<renderElement class=\"Normals\" instanceName=\"el\">geometry</renderElement>"},
        {coords, "<renderElement class=\"MapCoords\" instanceName=\"el\">-3</renderElement>"},
        {id, "<renderElement class=\"Id\" instanceName=\"el\">GeometryGroup</renderElement>"},
        {badId, "<renderElement class=\"Id\" instanceName=\"el\">[ERROR]</renderElement>"},
        {velocity, "<renderElement class=\"Velocity\" instanceName=\"el\"/>"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(sceneLine(row.data), String(row.expected));
    }
}

TEST(RenderElementSceneTest, ZDepthWritesTheRangeItKeeps) {
    struct Row {
        float minimal;
        float maximal;
        char const* expected;
    };
    // The first two rows come back unchanged, including the range of zero length. In the third the
    // ends lie 0.00005 apart and the upper one is written as 5.0001, so the text can differ from
    // the description given.
    Row const rows[] = {
        {0.f, 100.f, "<minimalT>0</minimalT><maximalT>100</maximalT>"},
        {5.f, 5.f, "<minimalT>5</minimalT><maximalT>5</maximalT>"},
        {5.f, 5.00005f, "<minimalT>5</minimalT><maximalT>5.0001</maximalT>"},
    };
    for (Row const& row : rows) {
        RenderElementData data = description("ZDepth", "z");
        data.zDepth.minimalT = row.minimal;
        data.zDepth.maximalT = row.maximal;
        EXPECT_EQ(sceneLine(data),
                  String("<renderElement class=\"ZDepth\" instanceName=\"z\">") + String(row.expected) +
                      String("</renderElement>"));
    }
}

TEST(RenderElementSceneTest, ComponentsWriteEverySelectedWordInOrder) {
    // With nothing selected the entry closes itself and has no componentName children.
    EXPECT_EQ(sceneLine(description("Components", "c")), String("<renderElement class=\"Components\" instanceName=\"c\"/>"));

    RenderElementData all = description("Components", "c");
    // The four positions are diffuse, translucency, reflect and refract. In the output each gives
    // its direct word before its indirect one, after the emission and volumetric words.
    for (int k = 0; k < 4; ++k) {
        all.components.direct[k] = true;
        all.components.indirect[k] = true;
    }
    all.components.emission = true;
    all.components.volumetricDirect = true;
    all.components.volumetricIndirect = true;
    String expected("<renderElement class=\"Components\" instanceName=\"c\">");
    for (char const* const word :
         {"emission", "volumetricDirect", "volumetricIndirect", "diffuseDirect", "diffuseIndirect", "translucencyDirect",
          "translucencyIndirect", "reflectDirect", "reflectIndirect", "refractDirect", "refractIndirect"}) {
        expected += String("<componentName>") + String(word) + String("</componentName>");
    }
    expected += String("</renderElement>");
    EXPECT_EQ(sceneLine(all), expected);

    RenderElementData some = description("Components", "c");
    // Position 2 in the indirect list is reflect, and a single selection gives a single child.
    some.components.indirect[2] = true;
    EXPECT_EQ(sceneLine(some), String("<renderElement class=\"Components\" instanceName=\"c\"><componentName>"
                                      "reflectIndirect</componentName></renderElement>"));
}

TEST(RenderElementSceneTest, TexmapHandsItsMapToTheExporter) {
    RenderElementData data = description("texmap", "t");
    data.map.map = makeSharedPtr<FixedMap>(Rgb(0.5f), 1.f);
    // A constant other than black, so that the check for Rgb(0) below can tell whether it was
    // passed on. With a map set, the exporter receives black instead.
    data.map.constantColor = Rgb(0.2f);
    RecordingManager manager;
    String out;
    SharedPtr<IRenderElement> const element = createRenderElement(data);
    ASSERT_TRUE(element->saveScn(manager, out));
    EXPECT_EQ(manager.calls, 1);
    // The pointers are compared, so the exporter must get the very map from the description and
    // not an equal copy.
    EXPECT_EQ(manager.map.get(), data.map.map.get());
    EXPECT_EQ(manager.color, Rgb(0.f));
    EXPECT_FALSE(manager.wasScalar);
    EXPECT_EQ(out, String("<renderElement class=\"Texmap\" instanceName=\"t\"><map>exported</map></renderElement>"));
}

TEST(RenderElementSceneTest, DeclinedEntryLeavesTheTextAlone) {
    SilentElement element;
    RecordingManager manager;
    String out("kept");
    EXPECT_FALSE(element.saveScn(manager, out));
    // The text must survive a declined save in full, so a caller can keep using one string across
    // elements.
    EXPECT_EQ(out, String("kept"));
}
