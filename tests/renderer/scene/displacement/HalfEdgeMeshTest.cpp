/*
 * Tests the stages of displacement one at a time on a half-edge mesh: the array that stores its
 * elements, building it from the group's triangles, marking and splitting edges, cutting faces
 * along the new vertices, and moving the vertices. Vertices and triangles go into the rig's
 * session first, and build then makes the mesh and the context the stages work on. The stages
 * depend on each other's flags, so a test calls evaluateEdgesForSubdivision, splitEdges and
 * triangulateFaces in that order and stops after the stage it examines.
 */
#include "base/thread/ParallelFor.h"
#include "renderer/scene/displacement/EdgeSubdivision.h"
#include "renderer/scene/displacement/Triangulation.h"
#include "tests/renderer/scene/displacement/MeshRig.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tessra;
using namespace Tessra::Displacement;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

namespace {

using Index = MeshRig::Index;
// Stands for an absent link, such as the twin of a half-edge on the boundary.
constexpr Index NO = NONE<Index>;

// Block k holds 2^k elements and begins at index 2^k - 1, so an index is located by the highest
// set bit of index + 1. Index 6 gives 7 = 4 + 3, which is block 2, slot 3. The last case needs
// 64-bit arithmetic.
TEST(ConcurrentArrayTest, ElementsLiveInBlocksOfDoublingSize) {
    struct Case {
        std::uint64_t index;
        int block;
        std::uint64_t slot;
    };
    for (Case const c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{2, 1, 1}, Case{3, 2, 0}, Case{6, 2, 3}, Case{7, 3, 0},
                         Case{(1ull << 40) - 1, 40, 0}}) {
        EXPECT_EQ(ConcurrentArray<int>::blockOf(c.index), c.block) << c.index;
        EXPECT_EQ(ConcurrentArray<int>::slotOf(c.index), c.slot) << c.index;
    }
}

TEST(ConcurrentArrayTest, ConcurrentAppendsGetDistinctStableElements) {
    ConcurrentArray<std::uint64_t> array;
    Scheduler scheduler("ConcurrentArrayTest", Scheduler::WORKER_PRIORITY_NORMAL);
    std::uint64_t const first = 0;
    std::uint64_t const count = 100000;
    // The address is kept during the appends and compared afterwards, which shows that growth does
    // not move existing elements.
    std::uint64_t* const zeroth = &array[array.reserveIndex()];
    *zeroth = 0;
    // The loop's own index is ignored; each call writes the index it reserved into that element.
    // Had two calls received the same index, the size or the check of each value would be expected
    // to show it.
    parallelFor(first, count, 100, TASK_PRIORITY_NORMAL, scheduler, Optional<long long>(), [&array](std::uint64_t) {
        std::uint64_t const index = array.reserveIndex();
        array[index] = index;
    });
    // One element was reserved before the loop, hence one more than the number of calls.
    ASSERT_EQ(array.size(), count + 1);
    EXPECT_EQ(&array[0], zeroth);
    for (std::uint64_t i = 0; i <= count; ++i) {
        ASSERT_EQ(array[i], i);
    }
    array.clear();
    EXPECT_EQ(array.size(), 0u);
    // Numbering starts again at 0 after clear, so an index from before it must not be kept.
    EXPECT_EQ(array.reserveIndex(), 0u);
    EXPECT_EQ(array[0], 0u);
}

TEST(BaseMeshTest, TwinsJoinOppositeHalfEdgesOnly) {
    struct Case {
        const char* name;
        std::vector<IndexTriplet> triangles;
        int twinPairs;
    };
    // The first triangle runs along the shared edge from 2 to 0. (0, 2, 3) runs from 0 to 2 and
    // becomes its twin, while (0, 3, 2) also runs from 2 to 0 and cannot. In the last case two
    // triangles run from 2 to 0 and one the other way, so one of them stays without a twin.
    std::vector<Case> const cases = {
        {"opposite order", {IndexTriplet(0, 1, 2), IndexTriplet(0, 2, 3)}, 1},
        {"same direction", {IndexTriplet(0, 1, 2), IndexTriplet(0, 3, 2)}, 0},
        {"three on one edge", {IndexTriplet(0, 1, 2), IndexTriplet(0, 2, 3), IndexTriplet(2, 0, 4)}, 1},
    };
    for (Case const& c : cases) {
        MeshRig rig;
        for (Pos const& p : {Pos(0.f, 0.f, 0.f), Pos(1.f, 0.f, 0.f), Pos(1.f, 1.f, 0.f), Pos(0.f, 1.f, 0.f),
                             Pos(0.f, 0.f, 1.f)}) {
            rig.s.addVertex(p);
        }
        for (IndexTriplet const& t : c.triangles) {
            rig.s.addTriangle(t[0], t[1], t[2], constantMap(0.f), 0.f, 0.f);
        }
        rig.build();
        int twinned = 0;
        for (std::uint64_t i = 0; i < rig.mesh.halfEdges.size(); ++i) {
            twinned += rig.halfEdge(Index(i)).twin != NO;
        }
        // Both half-edges of a pair are counted, hence the factor of two.
        EXPECT_EQ(twinned, 2 * c.twinPairs) << c.name;
        // Five positions are always added to the group, but the mesh takes in only those a
        // triangle uses; vertex 4 is used in the case with three triangles.
        EXPECT_EQ(rig.mesh.vertices.size(), c.triangles.size() == 3 ? 5u : 4u) << c.name;
        rig.expectConsistent();
    }
}

TEST(BaseMeshTest, UnweldedTriangleSharesNothingAndMovesCopies) {
    MeshRig rig;
    rig.s.addSquare(1.f, constantMap(0.f), 0.f, 0.f);
    // Has to be set before build, which decides there which corners share a mesh vertex.
    rig.s.group.displacedTriangles[1].weldVertices = false;
    rig.build();
    EXPECT_EQ(rig.mesh.vertices.size(), 6u);
    // The four original entries are joined by three copies, one for each corner of the unwelded
    // triangle.
    EXPECT_EQ(rig.s.group.vertices.size(), 7);
    for (std::uint64_t i = 0; i < rig.mesh.halfEdges.size(); ++i) {
        EXPECT_EQ(rig.halfEdge(Index(i)).twin, NO);
    }
    // Every vertex-array entry belongs to one mesh vertex.
    std::vector<int> owners(rig.s.group.vertices.size(), 0);
    for (std::uint64_t v = 0; v < rig.mesh.vertices.size(); ++v) {
        ++owners[rig.mesh.vertices[v].position.staticValue()];
    }
    // Entries 0 to 2 belong to the welded triangle and 4 to 6 are the copies. Entry 3 was used by
    // the unwelded triangle alone, so after the move to copies no mesh vertex owns it.
    EXPECT_EQ(owners, (std::vector<int>{1, 1, 1, 0, 1, 1, 1}));
}

TEST(BaseMeshTest, VertexDirectionIsTheMeanOfItsDistinctNormals) {
    MeshRig rig;
    rig.s.addSquare(1.f, constantMap(0.f), 0.f, 0.f);
    rig.s.group.normals.push(Dir(0.f, 0.f, -1.f));
    rig.s.group.normals.push(Dir(1.f, 0.f, 0.f));
    // Vertex 0 lists normals 0 and 1, which cancel; vertex 2 lists normals 0 and 2.
    rig.s.group.displacedTriangles[1].normalIndices.staticValue() = IndexTriplet(1, 2, 0);
    rig.build();
    // Looks a mesh vertex up by its entry in the group, so the test does not depend on the order
    // in which build creates them. The result (9, 9, 9) for a missing vertex is no unit vector and
    // matches none of the expected directions.
    auto const directionOf = [&](int const groupVertex) {
        for (std::uint64_t v = 0; v < rig.mesh.vertices.size(); ++v) {
            if (rig.mesh.vertices[v].position.staticValue() == groupVertex) {
                return rig.mesh.vertices[v].direction();
            }
        }
        return Dir(9.f, 9.f, 9.f);
    };
    // Opposite normals have no mean direction; the result must be exactly zero, not a division by
    // a zero length.
    EXPECT_EQ(directionOf(0), Dir(0.f, 0.f, 0.f));
    Dir const mixed = directionOf(2);
    // (0, 0, 1) and (1, 0, 0) add up to (1, 0, 1), which has length sqrt(2), so both components
    // become about 0.707.
    EXPECT_NEAR(mixed.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(mixed.z, std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ(directionOf(1), Dir(0.f, 0.f, 1.f));
}

TEST(BaseMeshTest, SeveralInstancesPutEveryFaceInTheFrustum) {
    MeshRig rig;
    // Behind the camera, which looks down from z = 100 towards the origin.
    rig.s.scene.camera.origin = AnimatedType<Pos>(Pos(0.f, 0.f, -100.f));
    rig.s.addSquare(1.f, constantMap(0.f), 0.f, 0.f);
    rig.s.addInstance();
    rig.s.addInstance(DisplacementSession::translation(5.f, 0.f, 0.f));
    rig.build(true);
    for (std::uint64_t f = 0; f < rig.mesh.faces.size(); ++f) {
        EXPECT_TRUE(rig.face(Index(f)).flags & FaceFlag::IN_FRUSTUM);
    }
}

// The factor is rounded up to a number of pieces n, and the cut falls after floor(n / 2) of them.
// 4.5 needs five pieces and is cut after two, at 0.4; 6 is cut after three, at 0.5. For an odd n
// two boundaries are equally near the middle, and the lower one is taken.
TEST(EdgeSubdivisionTest, SplitPointIsThePieceBoundaryNearestTheMiddle) {
    struct Case {
        float factor;
        float fraction;
    };
    for (Case const c : {Case{1.5f, 0.5f}, Case{2.5f, 1.f / 3.f}, Case{3.5f, 0.5f}, Case{4.5f, 0.4f}, Case{6.f, 0.5f},
                         Case{2.9f, 1.f / 3.f}}) {
        EXPECT_NEAR(splitFraction(1.f, c.factor), c.fraction, 1e-6f) << c.factor;
    }
}

TEST(EdgeSubdivisionTest, LongestEdgeAndEdgesWithinNinetyFivePercentAreMarked) {
    MeshRig rig;
    // Edges 3.0 (h0), 2.9 (h1) and 1.0 (h2).
    float const x = (9.f + 1.f - 8.41f) / 6.f;
    rig.s.addVertex(Pos(0.f, 0.f, 0.f));
    rig.s.addVertex(Pos(3.f, 0.f, 0.f));
    rig.s.addVertex(Pos(x, std::sqrt(1.f - x * x), 0.f));
    rig.s.addTriangle(0, 1, 2, constantMap(0.f), 0.f, 0.f);
    rig.build();
    EXPECT_TRUE(evaluateEdgesForSubdivision(*rig.context));
    Index const h0 = rig.face(0).halfEdge;
    Index const h1 = rig.halfEdge(h0).next;
    Index const h2 = rig.halfEdge(h1).next;
    EXPECT_TRUE(rig.halfEdge(h0).flags & HalfEdgeFlag::MARKED);
    // 2.9 is about 97 percent of 3.0 and is marked with it, while 1.0 is far below the 2.85 that
    // 95 percent requires.
    EXPECT_TRUE(rig.halfEdge(h1).flags & HalfEdgeFlag::MARKED);
    EXPECT_FALSE(rig.halfEdge(h2).flags & HalfEdgeFlag::MARKED);
    // Lengths 3.0 and 2.9 both need three pieces, hence one third. The fraction is stored in half
    // precision, which is why the tolerance is wide.
    EXPECT_NEAR(fromHalfBits(rig.halfEdge(h0).splitAtBits), 1.f / 3.f, 1e-3f);
    EXPECT_NEAR(fromHalfBits(rig.halfEdge(h1).splitAtBits), 1.f / 3.f, 1e-3f);
    EXPECT_FALSE(rig.face(0).flags & FaceFlag::FINISHED);

    // The boundary edges are split on one side only.
    splitEdges(*rig.context);
    // Each of the two cuts adds one vertex and, as there is no face on the other side, one
    // half-edge: 3 + 2 = 5 of both.
    EXPECT_EQ(rig.mesh.vertices.size(), 5u);
    EXPECT_EQ(rig.mesh.halfEdges.size(), 5u);
    // The cut half-edge keeps its start and the inserted one follows it, so the new vertex is the
    // start of h0's successor, a third of the way from 0 to 3.
    EXPECT_NEAR(rig.position(rig.halfEdge(rig.halfEdge(h0).next).vertex).x, 1.f, 1e-3f);
}

TEST(EdgeSubdivisionTest, FaceWithinTheLimitIsFinished) {
    // A longest edge of exactly 1 already counts as within the limit, so the comparison has to
    // include equality.
    for (float const longest : {1.f, 0.5f}) {
        MeshRig rig;
        rig.s.addVertex(Pos(0.f, 0.f, 0.f));
        rig.s.addVertex(Pos(longest, 0.f, 0.f));
        rig.s.addVertex(Pos(0.5f * longest, 0.5f * longest, 0.f));
        rig.s.addTriangle(0, 1, 2, constantMap(0.f), 0.f, 0.f);
        rig.build();
        EXPECT_FALSE(evaluateEdgesForSubdivision(*rig.context)) << longest;
        EXPECT_TRUE(rig.face(0).flags & FaceFlag::FINISHED) << longest;
    }
}

// With all corners at one point each edge is as long as the longest, namely zero. The face must
// still finish, or the rounds would go on without anything to refine.
TEST(EdgeSubdivisionTest, DegenerateFaceIsFinished) {
    MeshRig rig;
    rig.s.addVertex(Pos(0.f, 0.f, 0.f));
    rig.s.addVertex(Pos(0.f, 0.f, 0.f));
    rig.s.addVertex(Pos(0.f, 0.f, 0.f));
    rig.s.addTriangle(0, 1, 2, constantMap(0.f), 0.f, 0.f);
    rig.build();
    EXPECT_FALSE(evaluateEdgesForSubdivision(*rig.context));
    EXPECT_TRUE(rig.face(0).flags & FaceFlag::FINISHED);
}

TEST(EdgeSubdivisionTest, SharedEdgeIsSplitOnceWhenBothSidesWantIt) {
    MeshRig rig;
    // The diagonal is about 2.12 long, and 95 percent of that is 2.02, so the sides of 1.5 are
    // left unmarked although they exceed the limit. One cut is expected, shared by both faces.
    rig.s.addSquare(1.5f, constantMap(0.f), 0.f, 0.f);
    rig.build();
    ASSERT_TRUE(evaluateEdgesForSubdivision(*rig.context));
    // The diagonal (longest on both sides) is marked on both half-edges.
    Index diagonal = NO;
    for (Index i = 0; i < 6; ++i) {
        if (rig.halfEdge(i).twin != NO) {
            diagonal = i;
            break;
        }
    }
    ASSERT_NE(diagonal, NO);
    EXPECT_TRUE(rig.halfEdge(diagonal).flags & HalfEdgeFlag::MARKED);
    EXPECT_TRUE(rig.halfEdge(rig.halfEdge(diagonal).twin).flags & HalfEdgeFlag::MARKED);
    splitEdges(*rig.context);
    EXPECT_EQ(rig.mesh.vertices.size(), 5u);
    // The diagonal needs three pieces: a third of the way from the start of the lower-indexed
    // half-edge, the one from (1.5, 1.5).
    Pos const cut = rig.position(4);
    EXPECT_NEAR(cut.x, 1.f, 1e-3f);
    EXPECT_NEAR(cut.y, 1.f, 1e-3f);
    // The split sets the position, while the map value for this vertex is still to be evaluated.
    // The second flag records that the vertex lies on an edge of an input triangle.
    EXPECT_TRUE(rig.mesh.vertices[4].flags & VertexFlag::NOT_EVALUATED);
    EXPECT_TRUE(rig.mesh.vertices[4].flags & VertexFlag::ON_BASE_EDGE);
    triangulateFaces(*rig.context);
    // Each face has one cut edge and becomes two.
    EXPECT_EQ(rig.mesh.faces.size(), 4u);
    rig.expectConsistent();
}

TEST(EdgeSubdivisionTest, NeighbourStillRefinedThatDidNotMarkVetoesTheSplit) {
    MeshRig rig;
    // Face A (0, 1, 2) has the shared edge 1-2 as its longest; face B (2, 1, 3) has a much longer
    // edge and does not mark the shared one.
    rig.s.addVertex(Pos(0.f, 0.f, 0.f));
    rig.s.addVertex(Pos(2.f, 0.f, 0.f));
    rig.s.addVertex(Pos(0.f, 2.f, 0.f));
    rig.s.addVertex(Pos(10.f, 10.f, 0.f));
    rig.s.addTriangle(0, 1, 2, constantMap(0.f), 0.f, 0.f);
    rig.s.addTriangle(2, 1, 3, constantMap(0.f), 0.f, 0.f);
    rig.build();
    // Face A would mark just the shared edge, 2.83 long against sides of 2. Face B has two edges
    // of about 12.8, and 95 percent of that is 12.2, so it leaves the shared edge alone. The round
    // still reports work because B has edges to split.
    ASSERT_TRUE(evaluateEdgesForSubdivision(*rig.context));
    Index const shared = rig.halfEdge(rig.face(0).halfEdge).next;
    ASSERT_NE(rig.halfEdge(shared).twin, NO);
    EXPECT_FALSE(rig.halfEdge(shared).flags & HalfEdgeFlag::MARKED);
    EXPECT_FALSE(rig.halfEdge(rig.halfEdge(shared).twin).flags & HalfEdgeFlag::MARKED);
    // A keeps a note that its neighbour is still being refined; triangulateFaces reads and clears
    // it.
    EXPECT_TRUE(rig.face(0).flags & FaceFlag::NEIGHBOUR_ACTIVE);
}

TEST(EdgeSubdivisionTest, FlatMapMarksTheFaceButStillSplitsIt) {
    MeshRig rig;
    rig.s.addSquare(3.f, constantMap(0.25f), 0.f, 0.f);
    for (DisplacedTriangleData& t : rig.s.group.displacedTriangles) {
        t.detectFlatMap = true;
    }
    rig.build();
    ASSERT_TRUE(evaluateEdgesForSubdivision(*rig.context));
    EXPECT_TRUE(rig.face(0).flags & FaceFlag::FLAT);
    EXPECT_TRUE(rig.face(1).flags & FaceFlag::FLAT);
    // Which of the three edges is the diagonal depends on where the face's loop starts, so a mark
    // on one of them is enough.
    EXPECT_TRUE(rig.halfEdge(rig.face(0).halfEdge).flags & HalfEdgeFlag::MARKED ||
                rig.halfEdge(rig.halfEdge(rig.face(0).halfEdge).next).flags & HalfEdgeFlag::MARKED ||
                rig.halfEdge(rig.halfEdge(rig.face(0).halfEdge).prev).flags & HalfEdgeFlag::MARKED);

    MeshRig varying;
    // Both range limits are 0, so the surface would not move in either case. The flat mark depends
    // on the map's values, which change with x here.
    varying.s.addSquare(3.f, makeSharedPtr<FunctionMap>([](IShadeContext const& c) { return c.getPosition().x; }),
                        0.f, 0.f);
    varying.s.group.displacedTriangles[0].detectFlatMap = true;
    varying.build();
    evaluateEdgesForSubdivision(*varying.context);
    EXPECT_FALSE(varying.face(0).flags & FaceFlag::FLAT);
}

// A single triangle A (0, 0), B (4, 0), C (0, 4) with the given edges split at their middles.
class TriangulationTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.s.addVertex(a);
        rig.s.addVertex(b);
        rig.s.addVertex(c);
        rig.s.addTriangle(0, 1, 2, constantMap(0.f), 0.f, 0.f);
        rig.build();
        // Set by hand, as no evaluation runs in these tests, so that they can observe what
        // triangulateFaces does with the marks.
        rig.face(0).flags |= FaceFlag::NEIGHBOUR_ACTIVE | FaceFlag::FLAT;
    }

    // Splits the half-edge of the face that starts at the corner (0 A, 1 B, 2 C).
    void split(int const corner) {
        Index h = rig.face(0).halfEdge;
        while (rig.position(rig.halfEdge(h).vertex) != (corner == 0 ? a : corner == 1 ? b : c)) {
            h = rig.halfEdge(h).next;
        }
        // A half-edge stores its start vertex, so the end of the edge is the start of the next
        // one.
        Index const end = rig.halfEdge(rig.halfEdge(h).next).vertex;
        Index const start = rig.halfEdge(h).vertex;
        // The second half-edge record is left empty because the single triangle has no neighbour
        // across the edge. The fraction of 0.5 puts the new vertex at the middle.
        splitEdge<Index>(StaticArray<MeshRecord<Index, Vertex>, 2>(MeshRecord<Index, Vertex>{start, &rig.mesh.vertices[start]},
                                                                 MeshRecord<Index, Vertex>{end, &rig.mesh.vertices[end]}),
                         StaticArray<MeshRecord<Index, HalfEdge>, 2>(MeshRecord<Index, HalfEdge>{h, &rig.halfEdge(h)},
                                                                   MeshRecord<Index, HalfEdge>{}),
                         0.5f, *rig.context);
    }

    Pos const a{0.f, 0.f, 0.f};
    Pos const b{4.f, 0.f, 0.f};
    Pos const c{0.f, 4.f, 0.f};
    MeshRig rig;
};

TEST_F(TriangulationTest, FaceWithoutSplitKeepsItsHalfEdgesAndFlags) {
    // Saved before the call because the same face record is reused and its flags are rewritten.
    std::uint8_t const flags = rig.face(0).flags;
    triangulateFaces(*rig.context);
    EXPECT_EQ(rig.mesh.faces.size(), 1u);
    EXPECT_EQ(rig.face(0).flags & FaceFlag::IN_FRUSTUM, flags & FaceFlag::IN_FRUSTUM);
    EXPECT_TRUE(rig.isTriangle(0, {a, b, c}));
    // A neighbour's activity clears the flat mark.
    EXPECT_FALSE(rig.face(0).flags & (FaceFlag::FLAT | FaceFlag::NEIGHBOUR_ACTIVE));
}

TEST_F(TriangulationTest, OneSplitEdgeJoinsItsMiddleToTheOppositeCorner) {
    split(0);
    triangulateFaces(*rig.context);
    Pos const m(2.f, 0.f, 0.f);
    ASSERT_EQ(rig.mesh.faces.size(), 2u);
    EXPECT_TRUE(rig.isTriangle(0, {m, c, a}));
    EXPECT_TRUE(rig.isTriangle(1, {c, m, b}));
    rig.expectConsistent();
    // The outer edges have no twins, so having one identifies this half-edge as the cut from m to
    // c. Its partner runs from c to m in the new face.
    Index const cut = rig.face(0).halfEdge;
    ASSERT_NE(rig.halfEdge(cut).twin, NO);
    EXPECT_EQ(rig.halfEdge(rig.halfEdge(cut).twin).face, 1u);
}

// The corner between the two cut edges is separated first and stays in face 0. The remaining
// quadrilateral m1, m2, c, a is divided along m2 to a. The areas 2, 2 and 4 add up to the original
// 8.
TEST_F(TriangulationTest, TwoSplitEdgesCutTheQuadrilateralFromTheSecondMiddleToTheFirstCorner) {
    split(0);
    split(1);
    triangulateFaces(*rig.context);
    Pos const m1(2.f, 0.f, 0.f);
    Pos const m2(2.f, 2.f, 0.f);
    ASSERT_EQ(rig.mesh.faces.size(), 3u);
    EXPECT_TRUE(rig.isTriangle(0, {m2, m1, b}));
    EXPECT_TRUE(rig.isTriangle(1, {m2, a, m1}));
    EXPECT_TRUE(rig.isTriangle(2, {a, m2, c}));
    rig.expectConsistent();
}

// The triangle of the three middles reuses face 0, and the three corner triangles are appended
// after it. Each of the four has area 2, which together gives the original 8.
TEST_F(TriangulationTest, ThreeSplitEdgesKeepTheInnerTriangleInTheCutFace) {
    split(0);
    split(1);
    split(2);
    triangulateFaces(*rig.context);
    Pos const m0(2.f, 0.f, 0.f);
    Pos const m1(2.f, 2.f, 0.f);
    Pos const m2(0.f, 2.f, 0.f);
    ASSERT_EQ(rig.mesh.faces.size(), 4u);
    EXPECT_TRUE(rig.isTriangle(0, {m0, m1, m2}));
    EXPECT_TRUE(rig.isTriangle(1, {m1, m0, b}));
    EXPECT_TRUE(rig.isTriangle(2, {m2, m1, c}));
    EXPECT_TRUE(rig.isTriangle(3, {m0, m2, a}));
    rig.expectConsistent();
    // Every new face inherits only the finished and flat marks; no half-edge keeps a new-vertex mark.
    for (std::uint64_t i = 0; i < rig.mesh.halfEdges.size(); ++i) {
        EXPECT_FALSE(rig.halfEdge(Index(i)).flags & HalfEdgeFlag::NEW_VERTEX);
    }
}

TEST(DisplaceVerticesTest, ScalarAndVectorModesMoveEveryEntryOfAVertex) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        Float4 word;
        float minimum;
        float maximum;
        Dir offset;
    };
    // In scalar mode the first three components are the direction and the fourth is the map value,
    // so the distance is minimum + value * (maximum - minimum): -1 + 0.25 * 4 = 0, and -1 + 1 * 4
    // = 3. In vector mode the three components are multiplied by the maximum and the minimum of 7
    // plays no part. An unknown mode moves nothing.
    for (Case const c : {Case{"scalar quarter", 0, Float4(0.f, 0.f, 1.f, 0.25f), -1.f, 3.f, Dir(0.f, 0.f, 0.f)},
                         Case{"scalar full", 0, Float4(0.f, 0.f, 1.f, 1.f), -1.f, 3.f, Dir(0.f, 0.f, 3.f)},
                         Case{"vector", 2, Float4(1.f, 0.f, 0.f, 0.f), 7.f, 2.f, Dir(2.f, 0.f, 0.f)},
                         Case{"unknown mode", 5, Float4(1.f, 0.f, 0.f, 1.f), 7.f, 2.f, Dir(0.f, 0.f, 0.f)}}) {
        MeshRig rig;
        // Three time samples of corner 0: entries 0, 3 and 4.
        rig.s.addVertex(Pos(0.f, 0.f, 0.f));
        rig.s.addVertex(Pos(1.f, 0.f, 0.f));
        rig.s.addVertex(Pos(0.f, 1.f, 0.f));
        rig.s.addVertex(Pos(0.f, 0.f, 1.f));
        rig.s.addVertex(Pos(0.f, 0.f, 2.f));
        DisplacedTriangleData& t = rig.s.addTriangle(0, 1, 2, constantMap(0.f), c.minimum, c.maximum);
        // Corner 0 refers to a different entry at each time sample, while the other two corners
        // use the same entry throughout.
        t.vertexIndices.samples().resize(3, false);
        t.vertexIndices.sample(0) = IndexTriplet(0, 1, 2);
        t.vertexIndices.sample(1) = IndexTriplet(3, 1, 2);
        t.vertexIndices.sample(2) = IndexTriplet(4, 1, 2);
        t.displacementMode = c.mode;
        rig.build();
        // Copied after build, which may add entries to the group's array, so the two states can be
        // compared entry by entry.
        std::vector<Pos> const before(rig.s.group.vertices.begin(), rig.s.group.vertices.end());
        rig.mesh.vertices[0].word = c.word;
        for (Index v = 1; v < 3; ++v) {
            // A zero word has no direction, so these vertices stay in place even in scalar mode,
            // where a value of 0 alone would mean the minimum of -1.
            rig.mesh.vertices[v].word = Float4(0.f);
        }
        displaceVertices(*rig.context);
        // All three entries belong to mesh vertex 0 and must receive the same offset, or the
        // displaced surface would change shape over time.
        for (int entry : {0, 3, 4}) {
            EXPECT_EQ(rig.s.group.vertices[entry], before[entry] + c.offset) << c.name << " entry " << entry;
        }
        EXPECT_EQ(rig.s.group.vertices[1], before[1]) << c.name;
    }
}

} // namespace
