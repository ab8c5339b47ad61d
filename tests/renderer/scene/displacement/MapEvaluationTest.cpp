/*
 * Checks how map values become per-vertex displacement data, both when a base mesh is built and
 * when an edge split adds a vertex, and what the shading context handed to a map answers. Each
 * test puts a single triangle into a MeshRig and calls build, which works from the group as it
 * stands, so maps, UVs and vector flags have to be in place before it. The context tests then
 * query a DisplacementContext made from the rig's context.
 */
#include "renderer/scene/displacement/EdgeSubdivision.h"
#include "renderer/scene/displacement/MapEvaluation.h"
#include "tests/renderer/scene/displacement/MeshRig.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

using namespace Tessra;
using namespace Tessra::Displacement;
using namespace Tessra::Testing;

// Static initialisation registers the environment before main runs the tests; GoogleTest takes
// ownership and deletes it, so nothing here may.
static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

namespace {

using Index = MeshRig::Index;

SharedPtr<Abstract::Map> colourMap(Rgb const colour) {
    return makeSharedPtr<FunctionMap>([](IShadeContext const&) { return 0.f; },
                                      [colour](IShadeContext const&) { return colour; });
}

// One triangle (0, 0), (1, 0), (0, 1) facing +z, with one map channel whose UVs are the positions.
void addUnitTriangle(MeshRig& rig, SharedPtr<Abstract::Map> const& map, std::uint8_t const mode) {
    rig.s.group.setMapChannelCount(1);
    for (Pos const& p : {Pos(0.f, 0.f, 0.f), Pos(1.f, 0.f, 0.f), Pos(0.f, 1.f, 0.f)}) {
        rig.s.addVertex(p);
        rig.s.group.mapCoords.push(p);
        rig.s.group.mapCoordIndices.push(rig.s.group.mapCoords.size() - 1);
    }
    DisplacedTriangleData& t = rig.s.addTriangle(0, 1, 2, map, 0.f, 1.f);
    // These are positions in mapCoordIndices, not in mapCoords: each corner's entry for channel 0,
    // with the entries of further channels following it.
    t.mapIndexBase = StaticArray<std::int32_t, 3>(0, 1, 2);
    t.displacementMode = mode;
    t.tangentChannel = 0;
    t.smoothingGroups = 1;
}

TEST(MapEvaluationTest, EachModeStoresItsResult) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        Rgb colour;
        bool signedMap;
        bool withUvs;
        Float4 expected;
    };
    for (Case const c : {
             // An unsigned map is expanded from 0..1 to -1..1 first: (0.5, 0.5, 1) gives 2 * 0.5 -
             // 1 = 0 twice and 2 * 1 - 1 = 1, which is the +z normal. Since the UVs equal the
             // positions, the tangent is +x and the bitangent +y, so signed red and green come out
             // as those axes. Lane 3 is 0 in each vector case.
             Case{"object-space vector", 2, Rgb(1.f, 2.f, 3.f), true, true, Float4(1.f, 2.f, 3.f, 0.f)},
             Case{"unsigned tangent vector", 1, Rgb(0.5f, 0.5f, 1.f), false, true, Float4(0.f, 0.f, 1.f, 0.f)},
             Case{"tangent along u", 1, Rgb(1.f, 0.f, 0.f), true, true, Float4(1.f, 0.f, 0.f, 0.f)},
             Case{"bitangent along v", 1, Rgb(0.f, 1.f, 0.f), true, true, Float4(0.f, 1.f, 0.f, 0.f)},
         }) {
        MeshRig rig;
        addUnitTriangle(rig, colourMap(c.colour), c.mode);
        rig.s.group.displacedTriangles[0].signedVectorMap = c.signedMap;
        rig.build();
        for (Index v = 0; v < 3; ++v) {
            Float4 const word = rig.mesh.vertices[v].word;
            for (int lane = 0; lane < 4; ++lane) {
                EXPECT_NEAR(word[lane], c.expected[lane], 1e-5f) << c.name << " vertex " << v << " lane " << lane;
            }
        }
    }
}

// Mode 0 reads the scalar function instead of the colour: the vertex keeps the unit normal as its
// direction and stores 0.5 separately as the amount.
TEST(MapEvaluationTest, ScalarModeKeepsTheDirection) {
    MeshRig rig;
    addUnitTriangle(rig, constantMap(0.5f), 0);
    rig.build();
    EXPECT_EQ(rig.mesh.vertices[1].amount(), 0.5f);
    EXPECT_EQ(rig.mesh.vertices[1].direction(), Dir(0.f, 0.f, 1.f));
}

// The map asks for a unit step along the tangent. Without a UV gradient some perpendicular of the
// normal has to serve, so the test pins down only what holds for any such choice: finite values,
// length 1 and no z component.
TEST(MapEvaluationTest, FaceWithoutTangentsGetsAFrameAroundTheNormal) {
    MeshRig rig;
    addUnitTriangle(rig, colourMap(Rgb(1.f, 0.f, 0.f)), 1);
    // All UVs equal: the face has no tangent.
    for (Pos& uv : rig.s.group.mapCoords) {
        uv = Pos(0.3f, 0.3f, 0.f);
    }
    rig.build();
    Dir const d = rig.mesh.vertices[0].direction();
    EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
    EXPECT_NEAR(length(d), 1.f, 1e-5f);
    EXPECT_NEAR(d.z, 0.f, 1e-5f);
}

TEST(MapEvaluationTest, NewVertexBlendsInterpolatedAndEvaluatedValuesByEdgeSize) {
    struct Case {
        float edge;
        float expected;
    };
    // The map is x squared: the split interpolates L^2 / 2 at the middle, the map gives L^2 / 4.
    for (Case const c : {Case{1.5f, (1.125f + 0.5625f) / 2.f}, Case{0.8f, 0.32f}, Case{2.f, 1.f}, Case{3.f, 2.25f}}) {
        MeshRig rig;
        rig.s.addVertex(Pos(0.f, 0.f, 0.f));
        rig.s.addVertex(Pos(c.edge, 0.f, 0.f));
        rig.s.addVertex(Pos(0.f, 0.1f, 0.f));
        auto const square = makeSharedPtr<FunctionMap>([](IShadeContext const& context) {
            return context.getPosition().x * context.getPosition().x;
        });
        rig.s.addTriangle(0, 1, 2, square, 0.f, 1.f);
        rig.build();
        Index const h = rig.mesh.faces[0].halfEdge;
        // The edge from vertex 0 to vertex 1 borders a lone triangle, so it has no twin and the
        // second half-edge record stays empty. Three vertices exist already, so the new one gets
        // index 3.
        splitEdge<Index>(StaticArray<MeshRecord<Index, Vertex>, 2>(MeshRecord<Index, Vertex>{0, &rig.mesh.vertices[0]},
                                                                 MeshRecord<Index, Vertex>{1, &rig.mesh.vertices[1]}),
                         StaticArray<MeshRecord<Index, HalfEdge>, 2>(MeshRecord<Index, HalfEdge>{h, &rig.halfEdge(h)},
                                                                   MeshRecord<Index, HalfEdge>{}),
                         0.5f, *rig.context);
        // The split supplies only the interpolated amount; this pass mixes in the map value and
        // has to leave NOT_EVALUATED cleared.
        evalDisplacementMapForNewVertices(*rig.context);
        EXPECT_NEAR(rig.mesh.vertices[3].amount(), c.expected, 1e-5f) << c.edge;
        EXPECT_FALSE(rig.mesh.vertices[3].flags & VertexFlag::NOT_EVALUATED);
    }
}

TEST(DisplacementContextTest, AnswersAsAShadingPointWithoutHit) {
    MeshRig rig;
    addUnitTriangle(rig, constantMap(0.f), 0);
    rig.s.group.setMapChannelCount(2);
    rig.s.group.mapCoords.push(Pos(7.f, 8.f, 9.f));
    rig.s.group.mapCoordIndices.push(rig.s.group.mapCoords.size() - 1);
    rig.build();
    DisplacementContext context = makeDisplacementContext(*rig.context, 3);
    context.triangleData = &rig.s.group.displacedTriangles[0];
    context.shadingNormal = Dir(0.f, 0.f, 1.f);
    context.position = Pos(0.25f, 0.5f, 0.f);
    context.mapIndexBase = 2;

    EXPECT_EQ(context.hitType(), HitType::SURFACE);
    EXPECT_EQ(context.getThreadId(), 3);
    // Channel 1 of the corner at index-list entry 2 is entry 3; channels beyond read the last one.
    EXPECT_EQ(context.getMapCoords(1), Pos(7.f, 8.f, 9.f));
    EXPECT_EQ(context.getMapCoords(5), Pos(7.f, 8.f, 9.f));
    Pos const coords[2] = {Pos(1.f, 2.f, 3.f), Pos(4.f, 5.f, 6.f)};
    // Coordinates set directly on the context take precedence over the lookup through
    // mapIndexBase.
    context.mapCoords = coords;
    EXPECT_EQ(context.getMapCoords(0), coords[0]);

    Matrix33 const frame = context.bumpBase(0);
    EXPECT_EQ(frame.column(0), Dir(1.f, 0.f, 0.f));
    EXPECT_EQ(frame.column(1), Dir(0.f, 1.f, 0.f));
    EXPECT_EQ(frame.column(2), Dir(0.f, 0.f, 1.f));

    // Unit UV gradients along x and y.
    Dir const rate = context.dUvw(0);
    EXPECT_NEAR(rate.x, 1.f, 1e-5f);
    EXPECT_NEAR(rate.y, 1.f, 1e-5f);
    EXPECT_NEAR(rate.z, 0.f, 1e-5f);

    Pos const relative = context.getPositionRelativeToObj();
    EXPECT_TRUE(std::isnan(relative.x) && std::isnan(relative.y) && std::isnan(relative.z));
    // A NaN does not compare equal even to itself, so the exact bit pattern is compared as an
    // integer.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(context.getLocalCoords().x), 0x7FA00000u);
    EXPECT_EQ(context.getPrimitiveId(), rig.s.group.displacedTriangles[0].primitiveId);
    EXPECT_EQ(context.refractionIor(), 1.52f);
    EXPECT_EQ(context.sceneBbox().maximum, Pos(100.f, 100.f, 100.f));
    EXPECT_TRUE(context.getObjectBbox().isEmpty());

    // The generator starts from a non-zero state and keeps moving.
    float const first = context.generateRandom();
    Vector2 const pair = context.generateRandom2();
    for (float const r : {first, pair.x, pair.y}) {
        EXPECT_GE(r, 0.f);
        EXPECT_LT(r, 1.f);
    }
    EXPECT_NE(first, context.generateRandom());
}

TEST(DisplacementContextTest, DegenerateTriangleHasNoUvRate) {
    MeshRig rig;
    addUnitTriangle(rig, constantMap(0.f), 0);
    rig.build();
    // Vertex 1 moves onto vertex 0 only after build, so the mesh still comes from a proper
    // triangle and just the rate sees zero area. The result has to be zero, not infinite or NaN.
    rig.s.group.vertices[1] = rig.s.group.vertices[0];
    DisplacementContext context = makeDisplacementContext(*rig.context, 0);
    context.triangleData = &rig.s.group.displacedTriangles[0];
    EXPECT_EQ(context.dUvw(0), Dir(0.f, 0.f, 0.f));
}

} // namespace
