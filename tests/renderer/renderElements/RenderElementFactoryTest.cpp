/*
 * Creates render elements from a description and checks which class comes out and what it reports
 * about itself. The helper make() fills in a type name, an instance name and the every-sample
 * switch, and base() reaches the getters that the interface pointer does not offer directly. A
 * table drives the main test, pairing type names with the expected dynamic type, class name and
 * flags. The remaining tests cover name matching, the passing on of parameters and the refusal of
 * bad component indices.
 */
#include "renderer/renderElements/RenderElementFactory.h"

#include "renderer/renderElements/AdaptivityElements.h"
#include "renderer/renderElements/GeometryElements.h"
#include "renderer/renderElements/IdElement.h"
#include "renderer/renderElements/LightingElements.h"
#include "renderer/renderElements/MapElement.h"
#include "renderer/renderElements/RenderElement.h"
#include "renderer/renderElements/VelocityElement.h"
#include "renderer/renderElements/VirtualElements.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/StringPrinter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <typeinfo>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// Fields other than these three keep the defaults of RenderElementData, so a test that needs more
// fills in its own description and calls the factory directly.
SharedPtr<IRenderElement> make(String const& typeName, bool const everySample = true) {
    RenderElementData data;
    data.typeName = typeName;
    data.name = "element";
    data.everySample = everySample;
    return createRenderElement(data);
}

// The reference does not keep the element alive. Calling it on a temporary, as in
// base(make("ZDepth")).getFlags(), works because the temporary lives until the end of the full
// expression.
Abstract::RenderElement const& base(SharedPtr<IRenderElement> const& element) {
    return dynamic_cast<Abstract::RenderElement const&>(*element);
}

// typeName is what the factory is asked for and className is what the element then reports. They
// are separate because they can differ, as for SqrHybrid, which reports Hybrid.
struct TypeRow {
    char const* typeName;
    std::type_info const* type;
    char const* className;
    bool colorMapped;
    bool isVirtual;
};

// SqrVisibleDiffuse, SqrVisibleNormals and SqrHybrid report the class name of their plain twin,
// while SqrBeauty reports its own. VirtualBeauty is the one row that is both colour mapped and
// virtual. A new element type needs a row here to be covered.
const TypeRow TYPE_ROWS[] = {
    {"Components", &typeid(ComponentsElement), "Components", true, false},
    {"Shadows", &typeid(ShadowsElement), "Shadows", true, false},
    {"Alpha", &typeid(AlphaElement), "Alpha", false, false},
    {"SourceColor", &typeid(SourceColorElement), "SourceColor", false, false},
    {"Albedo", &typeid(AlbedoElement), "Albedo", false, false},
    {"RawComponent", &typeid(RawComponentElement), "RawComponent", true, false},
    {"Normals", &typeid(NormalsElement), "Normals", false, false},
    {"NormalsDotProduct", &typeid(DotProductElement), "NormalsDotProduct", false, false},
    {"NormalsDiscrepancy", &typeid(NormalsDiscrepancyElement), "NormalsDiscrepancy", false, false},
    {"NormalMap", &typeid(NormalMapElement), "NormalMap", false, false},
    {"PrimitiveCoords", &typeid(PrimitiveCoordinatesElement), "PrimitiveCoords", false, false},
    {"MapCoords", &typeid(MapCoordsElement), "MapCoords", false, false},
    {"Velocity", &typeid(VelocityElement), "Velocity", false, false},
    {"ZDepth", &typeid(ZDepthElement), "ZDepth", false, false},
    {"WorldPosition", &typeid(WorldPositionElement), "WorldPosition", false, false},
    {"Texmap", &typeid(MapElement), "Texmap", false, false},
    {"Id", &typeid(IdElement), "Id", false, false},
    {"SqrBeauty", &typeid(SqrBeautyElement), "SqrBeauty", false, false},
    {"VisibleDiffuse", &typeid(VisibleDiffuseElement), "VisibleDiffuse", false, false},
    {"SqrVisibleDiffuse", &typeid(SqrVisibleDiffuseElement), "VisibleDiffuse", false, false},
    {"VisibleNormals", &typeid(VisibleNormalsElement), "VisibleNormals", false, false},
    {"SqrVisibleNormals", &typeid(SqrVisibleNormalsElement), "VisibleNormals", false, false},
    {"Hybrid", &typeid(HybridElement), "Hybrid", false, false},
    {"SqrHybrid", &typeid(SqrHybridElement), "Hybrid", false, false},
    {"Denoised", &typeid(DenoisedElement), "Denoised", false, true},
    {"VirtualBeauty", &typeid(VirtualBeautyElement), "VirtualBeauty", true, true},
    {"RenderStamp", &typeid(RenderStampElement), "RenderStamp", false, true},
    {"SamplingFocus", &typeid(SamplingFocusElement), "SamplingFocus", false, true},
};

} // namespace

TEST(RenderElementFactoryTest, EveryTypeNameMakesItsClassWithItsFlags) {
    for (TypeRow const& row : TYPE_ROWS) {
        SCOPED_TRACE(row.typeName);
        SharedPtr<IRenderElement> const element = make(row.typeName);
        // A fatal check, because the lines below dereference the pointer.
        ASSERT_TRUE(element);
        // typeid of the dereferenced pointer gives the exact dynamic type. A dynamic_cast would
        // also accept a derived class and so could miss a mix-up between a class and its relative.
        EXPECT_EQ(typeid(*element), *row.type);
        Abstract::RenderElement const& made = base(element);
        EXPECT_EQ(made.getClassName(), String(row.className));
        EXPECT_EQ(made.getName(), String("element"));
        EXPECT_EQ(made.isColorMapped(), row.colorMapped);
        EXPECT_EQ(made.isVirtual(), row.isVirtual);
        // Bit 1 stands for colour mapped, bit 2 for virtual and bit 4 for every sample, which
        // make() turns on by default. VirtualBeauty therefore gives 1 + 2 + 4 = 7 and Alpha gives
        // 4.
        EXPECT_EQ(made.getFlags(), (row.colorMapped ? 1u : 0u) | (row.isVirtual ? 2u : 0u) | 4u);
    }
}

TEST(RenderElementFactoryTest, TypeNamesMatchIgnoringCaseButNothingElse) {
    SharedPtr<IRenderElement> const velocity = make("vElOcItY");
    EXPECT_EQ(typeid(*velocity), typeid(VelocityElement));
    // The reported name has the factory's own spelling, not the one the caller typed.
    EXPECT_EQ(base(velocity).getClassName(), String("Velocity"));
    EXPECT_EQ(typeid(*make("TEXMAP")), typeid(MapElement));

    for (char const* const typeName : {"Velocity ", " Velocity", "Velocityx", "Velocit", "", "Texture"}) {
        SCOPED_TRACE(typeName);
        // rfind with position 0 can match at the very start alone, so this tests for a prefix and
        // leaves the rest of the message open. Names with added blanks, a missing or extra letter,
        // or no letters at all are refused in the same way.
        EXPECT_EQ(messageOf([&] { make(typeName); }).rfind("STOP@", 0), 0u);
    }
    // Only A to Z fold: a letter outside ASCII must match exactly.
    EXPECT_EQ(messageOf([&] { make(String(L"Vel\u00d3city")); }).rfind("STOP@", 0), 0u);
}

// Switching everySample off removes bit 4 and leaves the others: ZDepth drops from 4 to 0,
// Components keeps 1 and VirtualBeauty keeps 1 + 2 = 3.
TEST(RenderElementFactoryTest, EverySampleFollowsTheDescription) {
    EXPECT_EQ(base(make("ZDepth", true)).getFlags(), 4u);
    EXPECT_EQ(base(make("ZDepth", false)).getFlags(), 0u);
    EXPECT_EQ(base(make("Components", false)).getFlags(), 1u);
    EXPECT_EQ(base(make("VirtualBeauty", false)).getFlags(), 3u);
}

TEST(RenderElementFactoryTest, ParametersReachTheElement) {
    RenderElementData data;
    data.typeName = "VirtualBeauty";
    data.blendParameter = 0.25f;
    // The pointer cast yields null for an element of another class, so the assertion that follows
    // also checks the type.
    auto const beauty = dynamicPointerCast<VirtualBeautyElement>(createRenderElement(data));
    ASSERT_TRUE(beauty);
    EXPECT_EQ(beauty->getBlendParameter(), 0.25f);

    data.typeName = "SamplingFocus";
    data.multiplier = 3.f;
    data.divideByPasses = false;
    auto const focus = dynamicPointerCast<SamplingFocusElement>(createRenderElement(data));
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->getMultiplier(), 3.f);
    EXPECT_FALSE(focus->getDivideByPasses());

    // Only the low 8 bits of the source component count.
    data.typeName = "SourceColor";
    data.name = "src";
    // 0x102 is 258, whose low 8 bits are 2, the index of "reflect". The identifier joins the
    // instance name and the component name with a dot.
    data.sourceComponent = 0x102;
    EXPECT_EQ(createRenderElement(data)->getIdentifier(), String("src.reflect"));
}

TEST(RenderElementFactoryTest, ComponentOutsideTheNameTableIsRefused) {
    RenderElementData data;
    data.name = "src";
    data.typeName = "SourceColor";
    // Index 5 still has a name, as the last line of the test shows, so 6 is the first one refused.
    // The exception comes out of the creation, before an element exists to be used.
    data.sourceComponent = 6;
    EXPECT_EQ(messageOf([&] { createRenderElement(data); }), "Render element component index out of range: 6");
    data.typeName = "RawComponent";
    data.rawComponent = 200;
    EXPECT_EQ(messageOf([&] { createRenderElement(data); }), "Render element component index out of range: 200");
    data.rawComponent = 5;
    // sourceComponent still holds 6 from above, yet the creation succeeds: RawComponent checks its
    // own index alone.
    EXPECT_EQ(createRenderElement(data)->getIdentifier(), String("src.volumetric"));
}
