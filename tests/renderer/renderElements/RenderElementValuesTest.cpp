/*
 * Evaluates render elements on hand-made hits and misses and compares their colours with worked
 * values. A test prepares a ShadeContext through hitAt() or miss(), fills the lighting terms of
 * the shared ShadeResult, and calls eval(), which creates a new element, lets a setup function
 * change its description and asks it for a colour. Light and lobe colours go in through wide() and
 * reflectance(), since the elements read working-gamut values and give back linear RGB. The
 * expected numbers are therefore mostly in linear RGB.
 */
#include "renderer/renderElements/RenderElementFactory.h"

#include "renderer/renderElements/ElementValues.h"
#include "renderer/renderElements/IdElement.h"
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "renderer/shadingContext/ShadeResult.h"
#include "tests/renderer/shading/ShadingFixtures.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/PlainMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// The working-gamut form of a linear-RGB colour: what the shading core hands the elements.
WideRGB wide(Rgb const& linear) {
    // For light terms such as emission and direct. Lobe colours take the other helper, as the two
    // conversions are not interchangeable.
    return WideRGB::fromFloat4(ColorOrMap::toWide(linear.toFloat4()));
}

// The working-gamut reflectance of a linear-RGB colour, as a BSDF reports its lobe colours.
WideRGB reflectance(Rgb const& linear) {
    return ColorOrMap(linear).wideAlbedo;
}

// Compares three channels and ignores the fourth lane of the expected value. A tolerance of 0 asks
// for an exact match, which the id colours use.
void expectRgb(Rgb const& actual, Float4 const& expected, float const tolerance = 1e-5f) {
    EXPECT_NEAR(actual.r, expected[0], tolerance);
    EXPECT_NEAR(actual.g, expected[1], tolerance);
    EXPECT_NEAR(actual.b, expected[2], tolerance);
}

class RenderElementValuesTest : public ::testing::Test {
protected:
    using Setup = std::function<void(RenderElementData&)>;

    // A hit on the triangle at (0.25, 0.5, 0), reached straight down from `distance` above it.
    ShadeContext hitAt(float const distance = 10.f) {
        // The two weights of 0.25 leave 0.5 for the third, which PrimitiveCoords reports as its
        // blue channel.
        ShadeContext context = world.triangleHit(0.25f, 0.25f);
        // The origin lies right above the hit point and the direction has length 1, so the ray
        // length equals `distance`. ZDepth and Hybrid depend on that.
        context.ray.origin = Pos(0.25f, 0.5f, distance);
        context.ray.direction = Dir(0.f, 0.f, -1.f);
        context.interpolatedNormal = Dir(0.f, 0.f, 1.f);
        return context;
    }

    // A context that never receives a hit, so elements reading surface data have to take their
    // no-hit branch.
    ShadeContext miss() { return ShadeContext(ShadingParts::of(&world.session), 0, &world.sampler); }

    // A new element for each call means no setting leaks from one evaluation to the next. An empty
    // setup function is skipped, because calling it would throw std::bad_function_call.
    static Rgb eval(char const* const typeName, ShadeContext const& context, ShadeResult const& result,
                    Setup const& setup = {}) {
        RenderElementData data;
        data.typeName = typeName;
        data.name = "e";
        if (setup) {
            setup(data);
        }
        return createRenderElement(data)->getElement(context, result);
    }

    ShadingWorld world;
    // GoogleTest makes a new fixture for each test, so this starts out fresh. Within a test the
    // terms pile up until the result is assigned anew.
    ShadeResult result;
};

TEST_F(RenderElementValuesTest, ZDepthMapsTheRayDistanceIntoTheRange) {
    Setup const unclamped = [](RenderElementData& d) { d.zDepth.clampToRange = false; };
    Setup const noHitAt50 = [](RenderElementData& d) {
        d.zDepth.useNoHitDepth = true;
        d.zDepth.noHitDepth = 50.f;
    };
    Setup const reversed = [](RenderElementData& d) {
        d.zDepth.minimalT = 100.f;
        d.zDepth.maximalT = 0.f;
    };
    // The value is 1 - (t - minimal) / (maximal - minimal). Over 0 to 100, t = 25 gives 0.75 and t
    // = 150 gives -0.5, which clamping turns into 0.
    EXPECT_FLOAT_EQ(eval("ZDepth", hitAt(25.f), result).r, 0.75f);
    EXPECT_FLOAT_EQ(eval("ZDepth", hitAt(150.f), result).r, 0.f);
    EXPECT_FLOAT_EQ(eval("ZDepth", miss(), result).r, 0.f);
    EXPECT_FLOAT_EQ(eval("ZDepth", hitAt(150.f), result, unclamped).r, -0.5f);
    // A miss stays 0 even without clamping, unless a no-hit depth is set. With 50 as that depth it
    // is mapped like a distance and gives 0.5.
    EXPECT_FLOAT_EQ(eval("ZDepth", miss(), result, unclamped).r, 0.f);
    EXPECT_FLOAT_EQ(eval("ZDepth", miss(), result, noHitAt50).r, 0.5f);
    // Swapped ends need no special case: (25 - 100) / (0 - 100) = 0.75, which leaves 0.25, so near
    // points turn dark and far ones bright.
    EXPECT_FLOAT_EQ(eval("ZDepth", hitAt(25.f), result, reversed).r, 0.25f);
    Rgb const value = eval("ZDepth", hitAt(25.f), result);
    EXPECT_EQ(value.g, value.r);
    EXPECT_EQ(value.b, value.r);
}

TEST_F(RenderElementValuesTest, NoHitValues) {
    // Set so that VisibleDiffuse has something to show without a surface: it comes through as 0.5,
    // and squared as 0.25.
    result.visibleDiffuse = reflectance(Rgb(0.5f));
    struct Row {
        char const* typeName;
        Float4 expected;
    };
    // Black is the usual answer on a miss. NormalMap is different and returns the colour of an
    // unbent normal, (0.5, 0.5, 1).
    Row const rows[] = {
        {"Normals", Float4(0.f)},          {"PrimitiveCoords", Float4(0.f)},   {"MapCoords", Float4(0.f)},
        {"WorldPosition", Float4(0.f)},    {"SourceColor", Float4(0.f)},       {"RawComponent", Float4(0.f)},
        {"Albedo", Float4(0.f)},           {"NormalsDotProduct", Float4(0.f)}, {"NormalsDiscrepancy", Float4(0.f)},
        {"VisibleNormals", Float4(0.f)},   {"SqrVisibleNormals", Float4(0.f)}, {"Id", Float4(0.f)},
        {"NormalMap", Float4(0.5f, 0.5f, 1.f, 0.f)},
        {"VisibleDiffuse", Float4(0.5f)},  {"SqrVisibleDiffuse", Float4(0.25f)},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.typeName);
        expectRgb(eval(row.typeName, miss(), result), row.expected);
    }
    // A miss counts as no movement, so what remains is the offset and not black.
    Setup const offset = [](RenderElementData& d) { d.velocity.offset = 0.5f; };
    expectRgb(eval("Velocity", miss(), result, offset), Float4(0.5f));
}

TEST_F(RenderElementValuesTest, IdColoursAreStableHashes) {
    ShadeContext context = hitAt();
    Setup const byGroup = [](RenderElementData& d) { d.idType = RenderElementData::IdType::GEOMETRY_GROUP; };
    // Id colours are compared exactly. Changing the hash would recolour existing id passes, and
    // the fixed bytes here would show it.
    expectRgb(eval("Id", context, result, byGroup), Float4(146.f, 207.f, 241.f, 0.f) / Float4(255.f), 0.f);

    Setup const byMaterial = [](RenderElementData& d) { d.idType = RenderElementData::IdType::MATERIAL; };
    PlainMaterial abc("abc");
    context.material = &abc;
    expectRgb(eval("Id", context, result, byMaterial), Float4(206.f, 200.f, 63.f, 0.f) / Float4(255.f), 0.f);
    PlainMaterial unnamed("");
    context.material = &unnamed;
    expectRgb(eval("Id", context, result, byMaterial), Float4(1.f, 147.f, 188.f, 0.f) / Float4(255.f), 0.f);
    // A null material does not stop the element. It gets the same colour as the material tested
    // just before it.
    context.material = nullptr;
    expectRgb(eval("Id", context, result, byMaterial), Float4(1.f, 147.f, 188.f, 0.f) / Float4(255.f), 0.f);

    Setup const byInstance = [](RenderElementData& d) { d.idType = RenderElementData::IdType::INSTANCE; };
    Setup const byNode = [](RenderElementData& d) { d.idType = RenderElementData::IdType::SOURCE_NODE; };
    expectRgb(eval("Id", context, result, byInstance), IdElement::colorOfKey(world.instance->getId()).toFloat4(), 0.f);
    // The key is the node's address, which changes from run to run, so the expected colour is
    // computed here instead of being written down.
    expectRgb(eval("Id", context, result, byNode),
              IdElement::colorOfKey(reinterpret_cast<std::uintptr_t>(&world.sourceNode)).toFloat4(), 0.f);

    Setup const unknown = [](RenderElementData& d) { d.idType = static_cast<RenderElementData::IdType>(7); };
    EXPECT_EQ(messageOf([&] { eval("Id", context, result, unknown); }).rfind("STOP@", 0), 0u);
    // The same invalid type that raises a stop on a hit gives black on a miss, so the miss is
    // handled before the type is looked at.
    expectRgb(eval("Id", miss(), result, unknown), Float4(0.f));
}

TEST_F(RenderElementValuesTest, NormalElementsOnFlatAndBentSurfaces) {
    ShadeContext flat = hitAt();
    // Normals are shown as n x 0.5 + 0.5, so (0, 0, 1) becomes (0.5, 0.5, 1).
    expectRgb(eval("NormalMap", flat, result), Float4(0.5f, 0.5f, 1.f, 0.f));
    expectRgb(eval("NormalsDiscrepancy", flat, result), Float4(0.f));
    expectRgb(eval("NormalsDotProduct", flat, result), Float4(1.f));
    expectRgb(eval("Normals", flat, result), Float4(0.5f, 0.5f, 1.f, 0.f));

    ShadeContext bumped = hitAt();
    // Bends the shading normal alone; the geometric one keeps pointing along z. The encoded colour
    // is (0.6 x 0.5 + 0.5, 0.5, 0.8 x 0.5 + 0.5) = (0.8, 0.5, 0.9), and the discrepancy is 1 - 0.8
    // = 0.2.
    bumped.hit.setShadingNormal(Dir(0.6f, 0.f, 0.8f));
    expectRgb(eval("NormalMap", bumped, result), Float4(0.8f, 0.5f, 0.9f, 0.f));
    expectRgb(eval("NormalsDiscrepancy", bumped, result), Float4(0.2f));
    expectRgb(eval("Normals", bumped, result), Float4(0.8f, 0.5f, 0.9f, 0.f));
    Setup const geometry = [](RenderElementData& d) { d.shadingNormal = false; };
    expectRgb(eval("Normals", bumped, result, geometry), Float4(0.5f, 0.5f, 1.f, 0.f));
    // VisibleNormals gives the raw components without the 0.5 shift. Its squared twin gives 0.6 x
    // 0.6 = 0.36 and 0.8 x 0.8 = 0.64.
    expectRgb(eval("VisibleNormals", bumped, result), Float4(0.6f, 0.f, 0.8f, 0.f));
    expectRgb(eval("SqrVisibleNormals", bumped, result), Float4(0.36f, 0.f, 0.64f, 0.f));

    ShadeContext away = hitAt();
    away.hit.setShadingNormal(Dir(0.6f, 0.f, -0.8f));
    // A negative dot product of -0.8 is shown by its size in red alone, while a positive one is
    // grey.
    expectRgb(eval("NormalsDotProduct", away, result), Float4(0.8f, 0.f, 0.f, 0.f));
}

TEST_F(RenderElementValuesTest, PositionAndCoordinateElements) {
    ShadeContext const context = hitAt();
    expectRgb(eval("PrimitiveCoords", context, result), Float4(0.25f, 0.25f, 0.5f, 0.f));
    expectRgb(eval("MapCoords", context, result), Float4(0.25f, 0.5f, 0.f, 0.f));
    expectRgb(eval("WorldPosition", context, result), Float4(0.25f, 0.5f, 0.f, 0.f));
}

TEST_F(RenderElementValuesTest, LightingElementsGiveBackLinearColours) {
    ShadeContext context = hitAt();
    Rgb const diffuseLight(0.1f, 0.2f, 0.3f);
    Rgb const reflectLight(0.4f, 0.1f, 0.05f);
    // The terms get different values so that a wrong selection cannot add up to the right sum.
    result.direct[ShadeResult::DIFFUSE] = wide(diffuseLight);
    result.indirect[ShadeResult::REFLECT] = wide(reflectLight);
    result.emission = wide(Rgb(0.01f));
    result.customShading = wide(Rgb(0.02f));
    result.volumetricDirect = wide(Rgb(0.5f));
    result.shadows = wide(Rgb(0.7f, 0.6f, 0.5f));
    result.transparency = 0.25f;

    Setup const diffuseOnly = [](RenderElementData& d) { d.components.direct[0] = true; };
    Setup const withEmission = [](RenderElementData& d) {
        d.components.direct[0] = true;
        d.components.indirect[2] = true;
        d.components.emission = true;
    };
    Setup const volumetric = [](RenderElementData& d) { d.components.volumetricDirect = true; };
    expectRgb(eval("Components", context, result, diffuseOnly), diffuseLight.toFloat4());
    // Selecting emission also brings in customShading: red is 0.1 + 0.4 + 0.01 + 0.02 = 0.53,
    // green 0.2 + 0.1 + 0.03 = 0.33, blue 0.3 + 0.05 + 0.03 = 0.38.
    expectRgb(eval("Components", context, result, withEmission), Float4(0.53f, 0.33f, 0.38f, 0.f));
    expectRgb(eval("Components", context, result, volumetric), Float4(0.5f));
    expectRgb(eval("Components", context, result), Float4(0.f));
    expectRgb(eval("Shadows", context, result), Float4(0.7f, 0.6f, 0.5f, 0.f));
    // Alpha is 1 - transparency, here 1 - 0.25, the same in the three channels.
    expectRgb(eval("Alpha", context, result), Float4(0.75f));
}

TEST_F(RenderElementValuesTest, SurfaceColourElements) {
    ShadeContext context = hitAt();
    Rgb const diffuse(0.2f, 0.4f, 0.6f);
    context.bsdf.diffuse = reflectance(diffuse);
    context.bsdf.reflect = reflectance(Rgb(0.3f));
    context.transparency = WideRGB(0.25f);
    Setup const component = [](RenderElementData& d) { d.sourceComponent = 0; };
    expectRgb(eval("SourceColor", context, result, component), diffuse.toFloat4());
    Setup const reflect = [](RenderElementData& d) { d.sourceComponent = 2; };
    expectRgb(eval("SourceColor", context, result, reflect), Float4(0.3f));
    Setup const opacity = [](RenderElementData& d) { d.sourceComponent = 4; };
    // Opacity is 1 - 0.25 = 0.75 in the working gamut, so the expected value goes through the same
    // conversion to RGB as the element's own.
    expectRgb(eval("SourceColor", context, result, opacity), Detail::reflectanceToRgb(Float4(0.75f)));
    Setup const volumetric = [](RenderElementData& d) { d.sourceComponent = 5; };
    // Component 5 is a valid index but has no surface colour to show, so it gives black even on a
    // hit.
    expectRgb(eval("SourceColor", context, result, volumetric), Float4(0.f));

    result.visibleDiffuse = reflectance(Rgb(0.1f));
    // The surface's diffuse colour is added to what the result already holds: 0.2 + 0.1, 0.4 + 0.1
    // and 0.6 + 0.1. The squared twin squares these sums and not the parts.
    expectRgb(eval("VisibleDiffuse", context, result), Float4(0.3f, 0.5f, 0.7f, 0.f));
    expectRgb(eval("SqrVisibleDiffuse", context, result), Float4(0.09f, 0.25f, 0.49f, 0.f));
}

TEST_F(RenderElementValuesTest, AlbedoTurnsRedAboveTheDiffuseLimit) {
    ShadeContext context = hitAt();
    context.bsdf.diffuse = WideRGB(0.5f);
    context.bsdf.translucency = WideRGB(0.425f);
    // Diffuse and translucency add up to 0.925. Red keeps the sum, while green and blue are halved
    // to 0.4625 as a warning colour.
    expectRgb(eval("Albedo", context, result), Float4(0.925f, 0.4625f, 0.4625f, 0.f));
    context.bsdf.translucency = WideRGB(0.f);
    context.bsdf.reflect = WideRGB(0.2f);
    // Reflection counts towards the albedo as well: 0.5 + 0.2 = 0.7, shown as plain grey.
    expectRgb(eval("Albedo", context, result), Float4(0.7f));
}

TEST_F(RenderElementValuesTest, RawComponentDividesOutTheLobeColour) {
    ShadeContext context = hitAt();
    Rgb const lighting(0.2f, 0.4f, 0.6f);
    context.bsdf.diffuse = WideRGB(0.5f);
    result.direct[ShadeResult::DIFFUSE] = wide(lighting * 0.25f);
    result.indirect[ShadeResult::DIFFUSE] = wide(lighting * 0.25f);
    // Direct and indirect are summed before the division: lighting x (0.25 + 0.25) / 0.5 gives the
    // lighting back.
    expectRgb(eval("RawComponent", context, result), lighting.toFloat4());

    // A lobe lane below 1e-6 gives 0 there, not a division by 0.
    context.bsdf.refract = WideRGB(0.f, 0.5f, 1e-7f);
    result.direct[ShadeResult::REFRACT] = WideRGB(1.f, 0.25f, 1.f);
    Setup const refract = [](RenderElementData& d) { d.rawComponent = 3; };
    Rgb const value = eval("RawComponent", context, result, refract);
    // The division happens per lane in the working gamut: 0.25 / 0.5 = 0.5 in the middle lane and
    // 0 in the two that are skipped. The conversion to RGB comes after it and mixes the lanes, so
    // the expected value needs it too.
    expectRgb(value, Detail::toRgb(Float4(0.f, 0.5f, 0.f, 0.f)));
    EXPECT_TRUE(std::isfinite(value.r) && std::isfinite(value.g) && std::isfinite(value.b));

    // Indices 4 and 5 pass the factory's check but have no lobe to divide by, so they give black.
    for (std::uint8_t const component : {std::uint8_t(4), std::uint8_t(5)}) {
        Setup const other = [component](RenderElementData& d) { d.rawComponent = component; };
        expectRgb(eval("RawComponent", context, result, other), Float4(0.f));
    }
}

TEST_F(RenderElementValuesTest, SqrBeautyClampsTheMeanBeforeSquaring) {
    ShadeContext const context = hitAt();
    result.emission = wide(Rgb(1.5f));
    result.direct[ShadeResult::REFLECT] = wide(Rgb(0.5f));
    // The sum is 1.5 + 0.5 = 2, squared 4. A clamp of 1 cuts the 2 to 1 first, so its square is 1.
    expectRgb(eval("SqrBeauty", context, result), Float4(4.f), 1e-4f);
    Setup const clamp = [](RenderElementData& d) { d.sqrBeautyClamp = 1.f; };
    expectRgb(eval("SqrBeauty", context, result, clamp), Float4(1.f), 1e-4f);

    result = ShadeResult();
    // Negative light has to be cut to 0 before squaring; otherwise -2 would come out as a bright
    // 4.
    result.emission = WideRGB(-1.f, -2.f, -3.f);
    expectRgb(eval("SqrBeauty", context, result), Float4(0.f));

    // The beauty is the twelve light terms; shadows, guides and visible diffuse are not in it.
    result = ShadeResult();
    WideRGB const quarter = wide(Rgb(0.25f));
    result.emission = quarter;
    result.customShading = quarter;
    for (int k = 0; k < ShadeResult::COMPONENT_COUNT; ++k) {
        result.direct[k] = quarter;
        result.indirect[k] = quarter;
    }
    result.volumetricDirect = quarter;
    result.volumetricIndirect = quarter;
    result.shadows = quarter;
    result.visibleDiffuse = quarter;
    result.hybridColor = quarter;
    // Emission, custom shading, four direct and four indirect lobes and two volumetric terms make
    // 12 x 0.25 = 3, squared 9. Counting one more term would give 3.25 squared, about 10.56.
    expectRgb(eval("SqrBeauty", context, result), Float4(9.f), 1e-4f);
}

TEST_F(RenderElementValuesTest, HybridGuides) {
    ShadeContext context = hitAt(25.f);
    context.bsdf.reflect = reflectance(Rgb(0.4f));
    result.hybridDistance = 5.f;
    result.emission = wide(Rgb(0.1f));
    result.customShading = wide(Rgb(0.2f));
    // Red matches the ray length 25 plus hybridDistance 5, divided by 1000. Green is the reflect
    // colour, and blue is emission plus customShading, 0.1 + 0.2.
    expectRgb(eval("Hybrid", context, result), Float4(0.03f, 0.4f, 0.3f, 0.f));
    expectRgb(eval("SqrHybrid", context, result), Float4(0.0009f, 0.16f, 0.09f, 0.f));
    result.hybridColor = wide(Rgb(0.6f));
    // A hybridColor that is set replaces the emission sum: blue becomes 0.6, not 0.9.
    expectRgb(eval("Hybrid", context, result), Float4(0.03f, 0.4f, 0.6f, 0.f));
    // On a miss, distance and reflect colour fall to 0 although hybridDistance is still set, while
    // the hybrid colour remains.
    expectRgb(eval("Hybrid", miss(), result), Float4(0.f, 0.f, 0.6f, 0.f));
}

TEST_F(RenderElementValuesTest, TexmapReadsTheMapOrTheConstant) {
    SharedPtr<Abstract::Map> const map = makeSharedPtr<FixedMap>(Rgb(0.1f, 0.2f, 0.3f), 0.5f);
    Float4 const mapColor(0.1f, 0.2f, 0.3f, 0.f);
    Float4 const constant(0.9f, 0.8f, 0.7f, 0.f);
    auto const texmap = [&](bool const withMap, bool const include, bool const listed, bool const forNoHit) {
        // The flags are captured by value because the returned function outlives the call that
        // made it; references to the parameters would dangle. `this` is needed for the source
        // node.
        return [=, this](RenderElementData& d) {
            if (withMap) {
                d.map.map = map;
            }
            d.map.constantColor = Rgb(0.9f, 0.8f, 0.7f);
            d.map.constantForNoHit = forNoHit;
            d.map.excluded.include = include;
            if (listed) {
                d.map.excluded.nodes.push(&world.sourceNode);
            }
        };
    };
    struct Row {
        bool hit, withMap, include, listed, forNoHit;
        Float4 expected;
    };
    // With include off, a listed node gets the constant; with include on, an unlisted one does. On
    // a miss the list plays no part: forNoHit picks the constant, otherwise the map is read.
    // Without a map the constant is used in both cases.
    Row const rows[] = {
        {true, true, false, false, false, mapColor},  {true, true, false, true, false, constant},
        {true, true, true, true, false, mapColor},    {true, true, true, false, false, constant},
        {false, true, false, false, true, constant},  {false, true, false, false, false, mapColor},
        {true, false, false, false, false, constant}, {false, false, false, false, false, constant},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(testing::Message() << row.hit << row.withMap << row.include << row.listed << row.forNoHit);
        ShadeContext const context = row.hit ? hitAt() : miss();
        expectRgb(eval("Texmap", context, result, texmap(row.withMap, row.include, row.listed, row.forNoHit)),
                  row.expected);
    }
}

TEST_F(RenderElementValuesTest, VirtualElementsAreNeverEvaluated) {
    for (char const* const typeName : {"Denoised", "VirtualBeauty", "RenderStamp", "SamplingFocus"}) {
        SCOPED_TRACE(typeName);
        // These elements exist as descriptions of later output, so asking one for a colour raises
        // a stop instead of returning black.
        EXPECT_EQ(messageOf([&] { eval(typeName, hitAt(), result); }).rfind("STOP@", 0), 0u);
    }
}

TEST_F(RenderElementValuesTest, VelocityOfAStaticObjectIsTheOffset) {
    for (std::int32_t const screenSpace : {0, 1}) {
        Setup const setup = [screenSpace](RenderElementData& d) {
            d.velocity.screenSpace = screenSpace;
            d.velocity.scale = 3.f;
            d.velocity.offset = 0.5f;
        };
        // No movement times a scale of 3 is still 0, which leaves the offset of 0.5 in both world
        // and screen space.
        expectRgb(eval("Velocity", hitAt(), result, setup), Float4(0.5f));
    }
}

TEST_F(RenderElementValuesTest, VelocityFollowsAMovingInstance) {
    AnimatedType<AffineTm> motion;
    motion.samples().resize(2, false);
    motion.sample(0) = AffineTm::IDENTITY;
    // Two samples, at rest and moved by 2 in x, describe the motion over the shutter.
    motion.sample(1) = translation(2.f, 0.f, 0.f);
    world.instance->setTm(motion);
    Setup const world2 = [](RenderElementData& d) {
        d.velocity.scale = 2.f;
        d.velocity.offset = 0.5f;
    };
    // The measured move falls a millionth short of the full 2 units. With scale 2 and offset 0.5,
    // red comes to about 4.5, while the still axes show the offset.
    float const moved = 2.f * 0.999999f;
    expectRgb(eval("Velocity", hitAt(), result, world2), Float4(2.f * moved + 0.5f, 0.5f, 0.5f, 0.f));

    // The recording camera's image position is the point's x and y plus the lens sample.
    Setup const screen = [](RenderElementData& d) { d.velocity.screenSpace = 7; };
    expectRgb(eval("Velocity", hitAt(), result, screen), Float4(moved, 0.f, 0.f, 0.f));
}

TEST_F(RenderElementValuesTest, VelocityFollowsMovingVertices) {
    for (Pos const& p : {Pos(0.f, 0.f, 4.f), Pos(1.f, 0.f, 4.f), Pos(0.f, 1.f, 4.f)}) {
        // These three become vertices 3 to 5, which the second index sample below refers to, so
        // they must be pushed before the primitive is added.
        world.group.vertices.push(p);
    }
    TriangleData data;
    // One index triplet per time sample: the triangle runs from vertices 0 to 2 at the start to 3
    // to 5 at the end, 4 units higher in z. The normals stay the same.
    data.vertexIndices.samples().resize(2, false);
    data.vertexIndices.sample(0) = IndexTriplet(0, 1, 2);
    data.vertexIndices.sample(1) = IndexTriplet(3, 4, 5);
    data.normalIndices.samples().resize(2, false);
    data.normalIndices.sample(0) = IndexTriplet(0, 1, 2);
    data.normalIndices.sample(1) = IndexTriplet(0, 1, 2);
    Abstract::Primitive* const moving = world.group.addPrimitive(data);
    // Makes sure that two samples led to the animated class; with a static triangle the check
    // below would test the wrong code.
    ASSERT_EQ(typeid(*moving), typeid(AnimatedTriangle));

    ShadeContext context = hitAt();
    // Swaps the primitive and keeps the hit's weights, so the element follows that same point on
    // the moving triangle. The instance stands still, so the whole velocity comes from the
    // vertices.
    context.primitive = moving;
    expectRgb(eval("Velocity", context, result), Float4(0.f, 0.f, 4.f * 0.999999f, 0.f), 1e-5f);
}

} // namespace
