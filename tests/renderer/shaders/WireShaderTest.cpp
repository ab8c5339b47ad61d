/*
 * Checks WireShader::eval, which classifies a hit as 0 (base), 1 (edge) or 2 (vertex) by its
 * distance to the corners and edge lines of the triangle it struck. The fixture adds triangles
 * with chosen visible edges to the shared world, then forges hits on them at arbitrary positions.
 * From there the tests vary one influence at a time: visibility flags, pixel or world widths,
 * instance motion and animated corners. The final test covers hits that offer no usable triangle
 * or edge.
 */
#include "renderer/shaders/WireShader.h"

#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "renderer/scene/geometry/primitives/Triangle.h"
#include "tests/renderer/shading/ShadingFixtures.h"
#include "tests/support/StubShadeContext.h"

#include <gtest/gtest.h>

#include <typeinfo>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// The fixture's triangle (0,0,0) (1,0,0) (0,1,0): edge 0 is the diagonal x + y = 1, edge 1 the
// side x = 0, edge 2 the side y = 0.
class WireShaderTest : public testing::Test {
protected:
    // A static triangle over the fixture's first three vertices with the given visible edges.
    Abstract::Primitive* addTriangle(bool const edge0, bool const edge1, bool const edge2) {
        TriangleData data;
        data.materialId = 0;
        data.vertexIndices.staticValue() = IndexTriplet(0, 1, 2);
        data.normalIndices.staticValue() = IndexTriplet(0, 1, 2);
        // The flag order is the edge numbering, so the first flag controls the diagonal.
        data.edgeFlags = StaticArray<bool, 3>(edge0, edge1, edge2);
        return world.group.addPrimitive(data);
    }

    // Takes an ordinary hit and replaces its primitive and position. Nothing ties the position to
    // the primitive, which lets tests place it off the plane, outside the triangle or on a null
    // primitive.
    ShadeContext hitAt(Abstract::Primitive const* const primitive, Pos const& position) {
        ShadeContext context = world.triangleHit(0.2f, 0.2f);
        context.primitive = primitive;
        context.hit.setPosition(position);
        return context;
    }

    // Builds a shader whose widths are world distances, so no camera ratio enters. Vertices and
    // edges are both switched on; tests that need less turn them off afterwards.
    static WireShader worldWidths(float const edgeWidth, float const vertexWidth) {
        WireShader shader;
        shader.worldSpace = true;
        shader.showVertices = true;
        shader.showEdges = true;
        shader.edgeWidth = edgeWidth;
        shader.vertexWidth = vertexWidth;
        return shader;
    }

    ShadingWorld world;
};

} // namespace

TEST_F(WireShaderTest, ClassifiesPointsByVertexThenEdge) {
    Abstract::Primitive const* const allVisible = addTriangle(true, true, true);
    Abstract::Primitive const* const diagonalHidden = addTriangle(false, true, true);
    struct Case {
        char const* name;
        Abstract::Primitive const* primitive;
        Pos position;
        bool showVertices;
        bool showEdges;
        // Makes hidden edges count as well.
        bool allEdges;
        int expected;
    };
    // A width is the reach from the line or corner, not the total thickness: (0.04, 0.04) lies
    // 0.04 from two sides and counts at edge width 0.05. The point (0.05, 0.05) is 0.071 from the
    // corner, inside the vertex width of 0.1. Edges act as endless lines, so (1.5, 0.02) counts
    // although the side y = 0 ends at x = 1.
    const std::vector<Case> cases = {
        {"near a vertex and two edges: vertices first", allVisible, Pos(0.05f, 0.05f, 0.f), true, true, false, 2},
        {"near a vertex without vertices shown", allVisible, Pos(0.04f, 0.04f, 0.f), false, true, false, 1},
        {"near a vertex with nothing shown", allVisible, Pos(0.05f, 0.05f, 0.f), false, false, false, 0},
        {"near the far vertex", allVisible, Pos(0.02f, 0.95f, 0.f), true, false, false, 2},
        {"inside, away from everything", allVisible, Pos(0.3f, 0.3f, 0.f), true, true, false, 0},
        {"near the diagonal", allVisible, Pos(0.48f, 0.48f, 0.f), true, true, false, 1},
        {"near the diagonal without edges shown", allVisible, Pos(0.48f, 0.48f, 0.f), true, false, false, 0},
        {"near a hidden diagonal", diagonalHidden, Pos(0.48f, 0.48f, 0.f), true, true, false, 0},
        {"near a hidden diagonal with all edges", diagonalHidden, Pos(0.48f, 0.48f, 0.f), true, true, true, 1},
        {"near a visible side of that triangle", diagonalHidden, Pos(0.03f, 0.5f, 0.f), true, true, false, 1},
        {"beyond the end of an edge, on its line", allVisible, Pos(1.5f, 0.02f, 0.f), true, true, false, 1},
        {"above the plane near an edge", allVisible, Pos(0.5f, 0.f, 0.03f), true, true, false, 1},
        {"above the plane, too far", allVisible, Pos(0.3f, 0.3f, 0.2f), true, true, false, 0},
    };
    for (Case const& c : cases) {
        WireShader shader = worldWidths(0.05f, 0.1f);
        shader.showVertices = c.showVertices;
        shader.showEdges = c.showEdges;
        shader.allEdges = c.allEdges;
        EXPECT_EQ(shader.eval(hitAt(c.primitive, c.position)), c.expected) << c.name;
    }
}

TEST_F(WireShaderTest, HiddenEdgesDoNotHideAVisibleEdgeNearby) {
    // Nearest to the hidden diagonal, but within the width of the visible side x = 0 too.
    Abstract::Primitive const* const diagonalHidden = addTriangle(false, true, true);
    WireShader shader = worldWidths(0.1f, 0.f);
    // The diagonal is (1 - 0.96) / sqrt(2) = 0.028 away but hidden; the side x = 0 is 0.06 away
    // and within 0.1. Testing only the nearest edge would give 0.
    EXPECT_EQ(shader.eval(hitAt(diagonalHidden, Pos(0.06f, 0.9f, 0.f))), 1);
    Abstract::Primitive const* const onlyDiagonal = addTriangle(true, false, false);
    // The reverse case: the side 0.06 away is hidden, and the visible diagonal is 0.31 away, out
    // of reach.
    EXPECT_EQ(shader.eval(hitAt(onlyDiagonal, Pos(0.06f, 0.5f, 0.f))), 0);
}

TEST_F(WireShaderTest, PixelWidthsScaleByTheCameraRatio) {
    // The recording camera answers two world units per pixel.
    Abstract::Primitive const* const triangle = addTriangle(true, true, true);
    WireShader shader = worldWidths(0.05f, 0.04f);
    // The point is 0.08 from the side y = 0: outside the width 0.05 in world units, inside 0.05 *
    // 2 = 0.1 once the width is in pixels.
    ShadeContext context = hitAt(triangle, Pos(0.5f, 0.08f, 0.f));
    context.rayType = RayType::REFLECT;
    context.time = 0.75f;
    EXPECT_EQ(shader.eval(context), 0);
    shader.worldSpace = false;
    EXPECT_EQ(shader.eval(context), 1);
    // The camera must be asked at the ray's time and the hit position, since the ratio may depend
    // on both.
    EXPECT_EQ(world.camera.lastTime, 0.75f);
    EXPECT_EQ(world.camera.lastPoint, Pos(0.5f, 0.08f, 0.f));
    // Asked with the shading normal whatever the ray type.
    EXPECT_TRUE(world.camera.hadNormal);
    EXPECT_EQ(world.camera.lastNormal, Dir(0.f, 0.f, 1.f));

    // The corner (1, 0) is 0.078 away. The vertex width of 0.04 misses it in world units and
    // reaches it as 0.08 in pixels. The diagonal is only 0.007 away, so the world-space answer is
    // an edge.
    ShadeContext nearVertex = hitAt(triangle, Pos(0.95f, 0.06f, 0.f));
    shader.worldSpace = true;
    EXPECT_EQ(shader.eval(nearVertex), 1);
    shader.worldSpace = false;
    EXPECT_EQ(shader.eval(nearVertex), 2);
}

TEST_F(WireShaderTest, CornersFollowTheInstanceTransformAtTheRayTime) {
    Abstract::Primitive const* const triangle = addTriangle(true, true, true);
    WireShader const shader = worldWidths(0.05f, 0.f);
    world.instance->setTm(AnimatedType<AffineTm>(translation(10.f, 0.f, 0.f)));
    // Hit positions are in world space, so the corners have to be moved there: the side x = 0 now
    // lies at x = 10, and its old place must no longer match.
    EXPECT_EQ(shader.eval(hitAt(triangle, Pos(10.02f, 0.5f, 0.f))), 1);
    EXPECT_EQ(shader.eval(hitAt(triangle, Pos(0.02f, 0.5f, 0.f))), 0);

    AnimatedType<AffineTm> moving;
    moving.samples().resize(2, false);
    moving.sample(0) = AffineTm::IDENTITY;
    moving.sample(1) = translation(4.f, 0.f, 0.f);
    world.instance->setTm(moving);
    // At t = 0.25 the object sits one unit along +x.
    ShadeContext context = hitAt(triangle, Pos(1.02f, 0.5f, 0.f));
    // The translation is interpolated, 0.25 * 4 = 1, which puts the side at x = 1, 0.02 from the
    // hit. At 0.75 it has moved on to x = 3.
    context.time = 0.25f;
    EXPECT_EQ(shader.eval(context), 1);
    context.time = 0.75f;
    EXPECT_EQ(shader.eval(context), 0);
}

TEST_F(WireShaderTest, AnimatedTriangleBlendsItsCornerSamples) {
    // Sample 1 is the triangle moved by two units along +x.
    for (int k = 0; k < 3; ++k) {
        // Copied by value, because a reference into the list could dangle if push moves its
        // storage.
        Pos const corner = world.group.vertices[k];
        world.group.vertices.push(Pos(corner.x + 2.f, corner.y, corner.z));
    }
    TriangleData data;
    data.materialId = 0;
    data.vertexIndices.samples().resize(2, false);
    data.vertexIndices.samples()[0] = IndexTriplet(0, 1, 2);
    // The moved corners have indices 3 to 5 only if the group held exactly three vertices before
    // the loop.
    data.vertexIndices.samples()[1] = IndexTriplet(3, 4, 5);
    data.normalIndices.samples().resize(2, false);
    data.normalIndices.samples()[0] = IndexTriplet(0, 1, 2);
    data.normalIndices.samples()[1] = IndexTriplet(0, 1, 2);
    data.edgeFlags = StaticArray<bool, 3>(true, false, true);
    Abstract::Primitive const* const moving = world.group.addPrimitive(data);
    // Confirms that two index samples produce the animated class; otherwise the cases below would
    // exercise a different triangle type.
    ASSERT_EQ(typeid(*moving), typeid(AnimatedTriangle));

    WireShader const shader = worldWidths(0.05f, 0.f);
    struct Case {
        float time;
        Pos position;
        int expected;
    };
    const std::vector<Case> cases = {
        // At t = 0.5 the side x = 0 has moved to x = 1; it is hidden, the diagonal x + y = 2 is not.
        {0.5f, Pos(1.5f, 0.48f, 0.f), 1},
        {0.5f, Pos(1.02f, 0.5f, 0.f), 0},
        {0.5f, Pos(0.02f, 0.5f, 0.f), 0},
        {0.f, Pos(0.48f, 0.48f, 0.f), 1},
        {0.5f, Pos(1.3f, 0.02f, 0.f), 1},
    };
    // At t = 0.5 the corners are (1, 0), (2, 0) and (1, 1). The point (1.5, 0.48) is 0.014 from
    // the diagonal, while (0.02, 0.5) sits where the side was at t = 0 and matches nothing.
    for (Case const& c : cases) {
        ShadeContext context = hitAt(moving, c.position);
        context.time = c.time;
        EXPECT_EQ(shader.eval(context), c.expected) << "t " << c.time << " at " << c.position.x;
    }
}

TEST_F(WireShaderTest, AnythingButATriangleHitIsBase) {
    // With widths of 100 a corner or edge of a nearby triangle would be in reach, so a 0 can only
    // come from rejecting the hit itself.
    WireShader const shader = worldWidths(100.f, 100.f);
    EXPECT_EQ(shader.eval(hitAt(world.sphere, Pos(0.f, 0.f, 0.f))), 0);
    ShadeContext noPrimitive = hitAt(nullptr, Pos(0.f, 0.f, 0.f));
    EXPECT_EQ(shader.eval(noPrimitive), 0);
    StubShadeContext other;
    EXPECT_EQ(shader.eval(other), 0);
    // A degenerate triangle: its edges have no direction and never count.
    TriangleData data;
    // All three corners are the same vertex, (0, 0, 0), so the edges have zero length.
    data.vertexIndices.staticValue() = IndexTriplet(0, 0, 0);
    data.normalIndices.staticValue() = IndexTriplet(0, 1, 2);
    Abstract::Primitive const* const point = world.group.addPrimitive(data);
    WireShader edgesOnly = shader;
    edgesOnly.showVertices = false;
    EXPECT_EQ(edgesOnly.eval(hitAt(point, Pos(0.f, 0.f, 0.f))), 0);
    // The corners remain usable without edges: the hit is at distance 0 from them and counts as a
    // vertex.
    EXPECT_EQ(shader.eval(hitAt(point, Pos(0.f, 0.f, 0.f))), 2);
}
