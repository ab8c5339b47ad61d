/*
 * Builds a wire map from a short XML text and evaluates it at chosen points of one triangle, to
 * show when the vertex, the edge or the base colour wins. Each test passes child elements to
 * build() and compares the result of colorAt() with a solid colour. colorAt() also checks the
 * alpha and the mono value, so one comparison covers both evaluation paths.
 */
#include "standalone/maps/WireMap.h"

#include "tests/renderer/shading/ShadingFixtures.h"
#include "tests/standalone/maps/MapXml.h"
#include "tests/standalone/maps/ParserFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// Hits on the fixture's triangle (0,0,0) (1,0,0) (0,1,0) with every edge visible.
class WireMapTest : public ::testing::Test {
protected:
    WireMapTest() {
        TriangleData data;
        data.materialId = 0;
        data.vertexIndices.staticValue() = IndexTriplet(0, 1, 2);
        data.normalIndices.staticValue() = IndexTriplet(0, 1, 2);
        data.edgeFlags = StaticArray<bool, 3>(true, true, true);
        mTriangle = world.group.addPrimitive(data);
    }

    // The XML document lives until build() returns, so the returned map outlives the text it was
    // read from. The mapper is left null.
    SharedPtr<WireMap> build(char const* const inner) {
        std::string const text = std::string("<map class='wire'>") + inner + "</map>";
        MapXml xml(text.c_str());
        SharedPtr<UvMapper> mapper;
        return makeSharedPtr<WireMap>(xml.validator, xml.map(), fixture.parser, mapper);
    }

    Rgb colorAt(WireMap const& wire, Pos const& position) {
        ShadeContext context = world.triangleHit(0.2f, 0.2f);
        context.primitive = mTriangle;
        context.hit.setPosition(position);
        // Starts at 0 so that the expected 1 shows that evalColor() wrote it.
        float alpha = 0.f;
        Rgb const color = wire.evalColor(context, nullptr, alpha);
        EXPECT_EQ(alpha, 1.f);
        float monoAlpha = 0.f;
        EXPECT_FLOAT_EQ(wire.evalMono(context, nullptr, monoAlpha),
                        color.r * 0.33333334f + color.g * 0.33333334f + color.b * 0.33333334f);
        EXPECT_EQ(monoAlpha, 1.f);
        return color;
    }

    ParserFixture fixture;
    ShadingWorld world;

private:
    Abstract::Primitive* mTriangle = nullptr;
};

// NEAR_VERTEX is about 0.071 from the corner at 0 0 0, within a vertex width of 0.1. ON_DIAGONAL
// is (1 - 0.96) / sqrt(2), about 0.028, from the long edge, within an edge width of 0.05. INSIDE
// is at least 0.28 from each edge.
Pos const NEAR_VERTEX(0.05f, 0.05f, 0.f);
Pos const ON_DIAGONAL(0.48f, 0.48f, 0.f);
Pos const INSIDE(0.3f, 0.3f, 0.f);

Rgb const BLUE(0.f, 0.f, 1.f);
Rgb const RED(1.f, 0.f, 0.f);
Rgb const GREEN(0.f, 1.f, 0.f);

} // namespace

TEST_F(WireMapTest, ShowsTheVertexTheEdgeOrTheBaseInput) {
    SharedPtr<WireMap> const wire =
        build("<base>0 0 1</base><edge>1 0 0</edge><vertex>0 1 0</vertex><edgeWidth>0.05</edgeWidth>"
              "<vertexWidth>0.1</vertexWidth><worldSpace>true</worldSpace>");
    EXPECT_EQ(colorAt(*wire, NEAR_VERTEX), GREEN);
    EXPECT_EQ(colorAt(*wire, ON_DIAGONAL), RED);
    EXPECT_EQ(colorAt(*wire, INSIDE), BLUE);
}

TEST_F(WireMapTest, EdgesNeedAWidthAndVerticesNeedTheirInput) {
    SharedPtr<WireMap> const noWidth =
        build("<base>0 0 1</base><edge>1 0 0</edge><vertexWidth>0.1</vertexWidth><worldSpace>1</worldSpace>");
    EXPECT_EQ(colorAt(*noWidth, ON_DIAGONAL), BLUE);
    // Without a "vertex" input vertices stay off, and the point near one is on no edge either.
    EXPECT_EQ(colorAt(*noWidth, NEAR_VERTEX), BLUE);

    // A width of 2 would cover the whole triangle, so blue shows that edges stay off without their
    // input.
    SharedPtr<WireMap> const noEdge = build("<base>0 0 1</base><edgeWidth>2</edgeWidth><worldSpace>1</worldSpace>");
    EXPECT_EQ(colorAt(*noEdge, ON_DIAGONAL), BLUE);

    // A vertex input without a width is switched on but reaches no point.
    SharedPtr<WireMap> const noVertexWidth =
        build("<base>0 0 1</base><vertex>0 1 0</vertex><worldSpace>1</worldSpace>");
    EXPECT_TRUE(noVertexWidth->shader().showVertices);
    EXPECT_EQ(colorAt(*noVertexWidth, NEAR_VERTEX), BLUE);
}
