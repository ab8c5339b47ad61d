/*
 * Checks the last steps of displacement, where the refined mesh is cut at the water level and
 * written back to the group as ordinary triangles. The first tests exercise the holders that
 * decide when faces meeting at a vertex share a normal. The others build a mesh from a square of
 * two displaced triangles, run the steps they need and look at the primitives and normals added to
 * the group. Water processing comes before the copy, so that the copied triangles already reflect
 * the cut.
 */
#include "renderer/scene/displacement/CopyBack.h"

#include "renderer/scene/displacement/Triangulation.h"
#include "renderer/scene/displacement/VertexNormalHolders.h"
#include "renderer/scene/displacement/WaterLevel.h"
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "tests/renderer/scene/displacement/MeshRig.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tessra;
using namespace Tessra::Displacement;
using namespace Tessra::Testing;

// Google Test takes ownership of the environment and needs it registered before the tests run,
// which initialising a namespace-scope variable achieves.
static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

namespace {

// A vertex inside a base triangle has one normal whatever the smoothing masks are. Masks 1 and 2
// have no bit in common and still return the same index, with the face normals added up.
TEST(NormalHolderTest, InnerVertexSumsEveryFaceNormal) {
    DisplacementSession s;
    InnerVertexNormalHolder holder;
    Dir const up(0.f, 0.f, 1.f);
    Dir const side(1.f, 0.f, 0.f);
    std::int32_t const index = holder.addNormal(1, &up, 1, s.group);
    EXPECT_EQ(holder.addNormal(2, &side, 1, s.group), index);
    EXPECT_EQ(s.group.normals[index], Dir(1.f, 0.f, 1.f));
    // A sum of nothing is refused: the normal keeps its value.
    Dir const back(-1.f, 0.f, -1.f);
    // Adding this would give exactly (0, 0, 0), which has no direction and could not be normalised
    // later.
    holder.addNormal(4, &back, 1, s.group);
    EXPECT_EQ(s.group.normals[index], Dir(1.f, 0.f, 1.f));
}

// These holders reuse a normal only when the new mask shares a bit with the mask it was created
// with; otherwise they add another one.
TEST(NormalHolderTest, EdgeAndBaseVerticesSplitNormalsBySmoothingMasks) {
    DisplacementSession s;
    Dir const n(0.f, 0.f, 1.f);
    EdgeVertexNormalHolder edge;
    std::int32_t const first = edge.addNormal(1, &n, 1, s.group);
    std::int32_t const second = edge.addNormal(2, &n, 1, s.group);
    EXPECT_NE(first, second);
    EXPECT_EQ(edge.addNormal(3, &n, 1, s.group), first);
    // Mask 6 shares bit 2 with the second normal. The call with mask 3 matched the first normal
    // but must not widen its mask: with 1 | 3 = 3 stored there, 6 would match the first one
    // instead.
    EXPECT_EQ(edge.addNormal(6, &n, 1, s.group), second);
    // Two contributions, from masks 1 and 3, are summed without normalising.
    EXPECT_EQ(s.group.normals[first], Dir(0.f, 0.f, 2.f));

    OriginalVertexNormalHolder original;
    std::int32_t const a = original.addNormal(1, &n, 1, s.group);
    EXPECT_EQ(original.addNormal(3, &n, 1, s.group), a);
    EXPECT_NE(original.addNormal(4, &n, 1, s.group), a);
    // A mask of 0 never matches.
    std::int32_t const zero = original.addNormal(0, &n, 1, s.group);
    // Two faces without a smoothing group stay separate, even from each other.
    EXPECT_NE(original.addNormal(0, &n, 1, s.group), zero);
}

// Smoothing needs both the setting and smoothing groups on the triangles. No groups are assigned
// here, so turning the setting on changes nothing, and each of the two triangles gets one normal
// used by all its corners.
TEST(CopyBackTest, FlatNormalsWithoutSmoothingOrSmoothingGroups) {
    for (bool const smoothSetting : {false, true}) {
        MeshRig rig;
        rig.s.settings.setValue<SettingId::GeometryDisplaceSmoothNormals>(smoothSetting);
        rig.s.addSquare(1.f, constantMap(0.f), 0.f, 0.f);
        rig.build();
        int const normalsBefore = rig.s.group.normals.size();
        copyDisplacementMeshToBaseMesh(*rig.context);
        ASSERT_EQ(rig.s.group.primitives.size(), 2) << smoothSetting;
        EXPECT_EQ(rig.s.group.normals.size(), normalsBefore + 2) << smoothSetting;
        for (Abstract::Primitive const* const primitive : rig.s.group.primitives) {
            auto const& triangle = dynamic_cast<Triangle const&>(*primitive);
            EXPECT_EQ(triangle.normalIndex[0], triangle.normalIndex[1]);
            EXPECT_EQ(triangle.normalIndex[0], triangle.normalIndex[2]);
        }
    }
}

TEST(CopyBackTest, SmoothedNormalsAreSharedAndBentByTheBaseNormals) {
    DisplacementSession s(1.f);
    s.addSquare(2.f, constantMap(0.f), 0.f, 0.f);
    // The base mesh leans towards +x at vertices 1 and 2.
    s.group.normals.push(normalize(Dir(1.f, 0.f, 1.f)));
    // Index 1 is meant to reach the normal just pushed, which holds only if the group began with a
    // single normal.
    s.group.displacedTriangles[0].normalIndices.staticValue() = IndexTriplet(0, 1, 1);
    s.group.displacedTriangles[1].normalIndices.staticValue() = IndexTriplet(0, 1, 0);
    for (DisplacedTriangleData& t : s.group.displacedTriangles) {
        // One common bit lets normals be shared across all the triangles.
        t.smoothingGroups = 1;
    }
    s.addInstance();
    // New normals are appended after the existing ones, so this is also where the loop over the
    // results starts.
    int const normalsBefore = s.group.normals.size();
    s.displace();
    ASSERT_GT(s.group.primitives.size(), 2);
    // One normal per output vertex, fewer than one per triangle.
    int const added = s.group.normals.size() - normalsBefore;
    EXPECT_LT(added, s.group.primitives.size());
    float leaning = 0.f;
    for (int i = normalsBefore; i < s.group.normals.size(); ++i) {
        Dir const n = s.group.normals[i];
        EXPECT_NEAR(length(n), 1.f, 1e-5f);
        EXPECT_GT(n.z, 0.f);
        leaning = std::max(leaning, n.x);
    }
    // Vertices made inside the base triangles lean with the base normals; base vertices do not.
    EXPECT_GT(leaning, 0.1f);
    for (Abstract::Primitive const* const primitive : s.group.primitives) {
        auto const& triangle = dynamic_cast<Triangle const&>(*primitive);
        for (int c = 0; c < 3; ++c) {
            Pos const p = s.group.vertices[triangle.vertexIndex[c]];
            // A corner of the base square. The exact comparison works because a displacement of 0
            // leaves its position unchanged. A unit normal with z near 1 points straight up,
            // without the lean.
            if (p.x == 2.f && p.y == 0.f) {
                EXPECT_NEAR(s.group.normals[triangle.normalIndex[c]].z, 1.f, 1e-6f);
            }
        }
    }
}

TEST(CopyBackTest, CollapsedFacesAreDropped) {
    MeshRig rig;
    // Every vertex moves to the origin.
    auto const collapse = makeSharedPtr<FunctionMap>([](IShadeContext const&) { return 0.f; },
                                                     [](IShadeContext const& c) {
                                                         Pos const p = c.getPosition();
                                                         return Rgb(-p.x, -p.y, -p.z);
                                                     });
    rig.s.addSquare(1.f, collapse, 0.f, 1.f);
    rig.s.group.displacedTriangles[0].displacementMode = 2;
    rig.s.group.displacedTriangles[1].displacementMode = 2;
    rig.build();
    displaceVertices(*rig.context);
    copyDisplacementMeshToBaseMesh(*rig.context);
    // All faces now have zero area and no usable normal, so none may reach the group.
    EXPECT_EQ(rig.s.group.primitives.size(), 0);
}

TEST(WaterLevelTest, TrianglesWhollyBelowVanishAndWhollyAboveStay) {
    struct Case {
        const char* name;
        float level;
        int primitives;
    };
    // The map gives 1 everywhere. A level of 2 puts every vertex below the water and removes both
    // triangles, while 0.5 leaves both uncut. A level of exactly 1 counts as not below, so the
    // comparison has to be strict.
    for (Case const c : {Case{"below", 2.f, 0}, Case{"above", 0.5f, 2}, Case{"exactly at", 1.f, 2}}) {
        MeshRig rig;
        rig.s.addSquare(1.f, constantMap(1.f), 0.f, 0.f);
        for (DisplacedTriangleData& t : rig.s.group.displacedTriangles) {
            // Set before build, which works out from the triangles whether the context has a water
            // level.
            t.waterLevel = c.level;
        }
        rig.build();
        EXPECT_TRUE(rig.context->hasWaterLevel);
        processWaterLevel(*rig.context);
        copyDisplacementMeshToBaseMesh(*rig.context);
        EXPECT_EQ(rig.s.group.primitives.size(), c.primitives) << c.name;
    }
}

TEST(WaterLevelTest, CrossingsWithoutAUsableLevelAreNotCut) {
    MeshRig rig;
    // Rises from 0 to 1 along x, so a level of 0.5 falls between the two sides of the square.
    auto const ramp = makeSharedPtr<FunctionMap>([](IShadeContext const& c) { return c.getPosition().x; });
    rig.s.addSquare(1.f, ramp, 0.f, 0.f);
    // Only the first triangle has a level; the second's edges cross from a marked vertex with -inf.
    rig.s.group.displacedTriangles[0].waterLevel = 0.5f;
    rig.build();
    processWaterLevel(*rig.context);
    rig.expectConsistent();
    for (std::uint64_t v = 0; v < rig.mesh.vertices.size(); ++v) {
        Float4 const word = rig.mesh.vertices[v].word;
        // A cut point computed from a level of -inf would be infinite or NaN and would show up in
        // this lane or in the position.
        EXPECT_TRUE(std::isfinite(word[3]));
        Pos const p = rig.position(MeshRig::Index(v));
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        // A proper cut lies between the ends of its edge, so no vertex may leave the range of the
        // square.
        EXPECT_GE(p.x, 0.f);
        EXPECT_LE(p.x, 1.f);
    }
}

TEST(CopyBackTest, MovingGroupGivesAnimatedTrianglesWithANormalPerSample) {
    MeshRig rig;
    rig.s.addSquare(1.f, constantMap(0.f), 0.f, 0.f);
    // Every corner moves up by one over the shutter interval.
    int const count = rig.s.group.vertices.size();
    for (int v = 0; v < count; ++v) {
        Pos const p = rig.s.group.vertices[v];
        rig.s.addVertex(Pos(p.x, p.y, p.z + 1.f));
    }
    for (DisplacedTriangleData& t : rig.s.group.displacedTriangles) {
        IndexTriplet const corners = t.vertexIndices.staticValue();
        t.vertexIndices.samples().resize(2, false);
        t.vertexIndices.sample(0) = corners;
        // The second sample uses the same corners shifted by count: with count 4, corners 0, 1 and
        // 2 become 4, 5 and 6.
        t.vertexIndices.sample(1) = IndexTriplet(corners[0] + count, corners[1] + count, corners[2] + count);
    }
    rig.build();
    int const normalsBefore = rig.s.group.normals.size();
    copyDisplacementMeshToBaseMesh(*rig.context);
    ASSERT_EQ(rig.s.group.primitives.size(), 2);
    for (Abstract::Primitive const* const primitive : rig.s.group.primitives) {
        auto const* const triangle = dynamic_cast<AnimatedTriangle const*>(primitive);
        // The pointer form of the cast gives null for a static triangle, so a wrong type fails
        // here before it is used.
        ASSERT_NE(triangle, nullptr);
        EXPECT_EQ(triangle->vertexIndices.sampleCount(), 2);
        EXPECT_EQ(triangle->normalIndices.sampleCount(), 2);
    }
    // Two triangles with one flat normal for each of two samples make 2 * 2 = 4.
    EXPECT_EQ(rig.s.group.normals.size(), normalsBefore + 4);
}

} // namespace
