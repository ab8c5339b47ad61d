/*
 * Tests ray intersection with a static triangle and the values the triangle reports about itself.
 * A test adds a triangle by indices into the fixture's shared group, sends a ray through intersect
 * and, where surface data matters, passes the same hit record on to finalize. The work is split:
 * intersect writes the distance and the barycentric weights, finalize keeps them and adds
 * position, normals and map bases. So finalize has to follow a successful intersect on the same
 * record.
 */
#include "renderer/scene/geometry/primitives/Triangle.h"

#include "tests/renderer/scene/geometry/GeometryFixtures.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

using namespace Testing;

class TriangleTest : public ::testing::Test, public GroupFixture {
protected:
    // A right triangle with legs of length 1 in the plane z = 0, counterclockwise seen from +z,
    // which makes its geometric normal (0, 0, 1). The vertex normals differ in length and
    // direction, so that blending them gives a result distinct from each.
    TriangleTest() {
        for (const Pos& p : {Pos(0.f, 0.f, 0.f), Pos(1.f, 0.f, 0.f), Pos(0.f, 1.f, 0.f)}) {
            group.vertices.push(p);
        }
        for (const Dir& n : {Dir(0.f, 0.f, 1.f), Dir(0.f, 0.f, 2.f), Dir(1.f, 0.f, 1.f)}) {
            group.normals.push(n);
        }
    }

    // Adds a triangle over the given vertex indices and returns it.
    const Triangle& add(const IndexTriplet& vertices, const IndexTriplet& normals = IndexTriplet(0, 1, 2)) {
        return *static_cast<Triangle*>(group.addPrimitive(triangleData(vertices, normals)));
    }

    // The constructor's corners hold indices 0 to 2, so the first vertex added here gets 3.
    int addVertex(const Pos& p) {
        group.vertices.push(p);
        return group.vertices.size() - 1;
    }

    // The time has no influence on a static triangle, so tests may pass a different one to
    // finalize.
    bool intersect(const Triangle& triangle, const LimitedRay& ray, HitGeometry& hit) const {
        return triangle.intersect(0.5f, ray, group, hit);
    }
};

TEST_F(TriangleTest, HitThroughTheInteriorReportsDistanceWeightsAndNormal) {
    const Triangle& triangle = add(IndexTriplet(0, 1, 2));
    HitGeometry hit;
    ASSERT_TRUE(intersect(triangle, makeRay(Pos(0.25f, 0.25f, 1.f), Dir(0.f, 0.f, -1.f)), hit));
    EXPECT_EQ(hit.distance(), 1.f);
    // localU is the weight of corner 0 and localV that of corner 1; corner 2 gets the rest. The
    // point (0.25, 0.25) has weights 0.5, 0.25 and 0.25, which floats hold exactly, so no
    // tolerance is needed.
    EXPECT_EQ(hit.localU(), 0.5f);
    EXPECT_EQ(hit.localV(), 0.25f);

    triangle.finalize(0.5f, group, hit);
    EXPECT_EQ(hit.geometryNormal(), Dir(0.f, 0.f, 1.f));
    EXPECT_EQ(hit.position(), Pos(0.25f, 0.25f, 0.f));
    // Finalisation keeps the values that intersect wrote.
    EXPECT_EQ(hit.distance(), 1.f);
    EXPECT_EQ(hit.localU(), 0.5f);
    EXPECT_EQ(hit.localV(), 0.25f);
}

TEST_F(TriangleTest, AHitExactlyAtTheFarLimitIsRejectedAndTheRecordUntouched) {
    const Triangle& triangle = add(IndexTriplet(0, 1, 2));
    HitGeometry hit;
    // No accepted hit can have a negative distance or weight here, so if these values survive, the
    // rejected ray wrote neither.
    hit.setDistance(-7.f);
    hit.setLocalU(-8.f);
    EXPECT_FALSE(intersect(triangle, makeRay(Pos(0.25f, 0.25f, 1.f), Dir(0.f, 0.f, -1.f), 0.f, 1.f), hit));
    EXPECT_EQ(hit.distance(), -7.f);
    EXPECT_EQ(hit.localU(), -8.f);
    // The far limit is exclusive: distance 1 fails against a limit of 1 but passes against
    // 1.00001.
    EXPECT_TRUE(intersect(triangle, makeRay(Pos(0.25f, 0.25f, 1.f), Dir(0.f, 0.f, -1.f), 0.f, 1.00001f), hit));
}

// Border points belong to the triangle: (0.5, 0.5) on the hypotenuse gives corner 0 a weight of
// exactly 0 and still hits, while a point 0.0001 outside misses. Rays parallel to the plane miss,
// even when they run inside it.
TEST_F(TriangleTest, EdgesAndCornersHitBothSidesAndOutsideMisses) {
    const Triangle& triangle = add(IndexTriplet(0, 1, 2));
    const struct {
        const char* name;
        Pos origin;
        Dir direction;
        bool hits;
        // Compared only in rows that expect a hit; for the misses 0 is a filler.
        float distance;
    } cases[] = {
        {"front, interior", Pos(0.2f, 0.3f, 2.f), Dir(0.f, 0.f, -1.f), true, 2.f},
        {"back, interior", Pos(0.2f, 0.3f, -2.f), Dir(0.f, 0.f, 1.f), true, 2.f},
        {"edge on the x axis", Pos(0.5f, 0.f, 1.f), Dir(0.f, 0.f, -1.f), true, 1.f},
        {"hypotenuse", Pos(0.5f, 0.5f, 1.f), Dir(0.f, 0.f, -1.f), true, 1.f},
        {"corner 0", Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, -1.f), true, 1.f},
        {"corner 2", Pos(0.f, 1.f, 1.f), Dir(0.f, 0.f, -1.f), true, 1.f},
        {"just outside the x-axis edge", Pos(0.5f, -0.0001f, 1.f), Dir(0.f, 0.f, -1.f), false, 0.f},
        {"just outside the hypotenuse", Pos(0.5f, 0.5001f, 1.f), Dir(0.f, 0.f, -1.f), false, 0.f},
        {"pointing away", Pos(0.2f, 0.2f, 1.f), Dir(0.f, 0.f, 1.f), false, 0.f},
        {"parallel above the plane", Pos(-1.f, 0.2f, 1.f), Dir(1.f, 0.f, 0.f), false, 0.f},
        {"in the plane", Pos(-1.f, 0.2f, 0.f), Dir(1.f, 0.f, 0.f), false, 0.f},
    };
    for (const auto& c : cases) {
        HitGeometry hit;
        EXPECT_EQ(intersect(triangle, makeRay(c.origin, c.direction), hit), c.hits) << c.name;
        if (c.hits) {
            EXPECT_FLOAT_EQ(hit.distance(), c.distance) << c.name;
        }
    }
}

// Without an area there is no plane to hit, so these triangles must miss even where the ray passes
// through the segment or point they collapse to.
TEST_F(TriangleTest, DegenerateTrianglesReportNoHit) {
    // Lies on the line through corners 0 and 1, so the three together enclose no area.
    const int onLine = addVertex(Pos(2.f, 0.f, 0.f));
    const struct {
        const char* name;
        IndexTriplet corners;
        Pos origin;
        Dir direction;
    } cases[] = {
        {"collinear corners, ray through the line", IndexTriplet(0, 1, onLine), Pos(0.5f, 0.f, 1.f), Dir(0.f, 0.f, -1.f)},
        {"collinear corners, ray along the line", IndexTriplet(0, 1, onLine), Pos(-1.f, 0.f, 0.f), Dir(1.f, 0.f, 0.f)},
        {"two equal corners", IndexTriplet(0, 0, 1), Pos(0.5f, 0.f, 1.f), Dir(0.f, 0.f, -1.f)},
        {"one point", IndexTriplet(1, 1, 1), Pos(1.f, 0.f, 1.f), Dir(0.f, 0.f, -1.f)},
    };
    for (const auto& c : cases) {
        const Triangle& triangle = add(c.corners);
        HitGeometry hit;
        EXPECT_FALSE(intersect(triangle, makeRay(c.origin, c.direction), hit)) << c.name;
    }
}

TEST_F(TriangleTest, NearLimitMarginGrowsWithTheAngleUpToTwentyTimesTheBias) {
    // A large triangle in the plane z = 0 with power-of-two sizes, so that every distance is exact.
    const int a = addVertex(Pos(-128.f, -128.f, 0.f));
    const int b = addVertex(Pos(128.f, -128.f, 0.f));
    const int c = addVertex(Pos(-128.f, 128.f, 0.f));
    const Triangle& triangle = add(IndexTriplet(a, b, c));
    // The ray sinks 2^-10 per unit of x and starts 2^-10 above the plane, so it meets it at
    // distance 1 in (-10, -10, 0). Without the cap the margin would be about 1024 x 2^-7 = 8, and
    // the last row would miss as well.
    const Dir grazing(1.f, 0.f, -0.0009765625f);
    const Pos grazingOrigin(-11.f, -10.f, 0.0009765625f);
    const Dir straight(0.f, 0.f, -1.f);
    const Pos straightOrigin(-10.f, -10.f, 1.f);
    const struct {
        const char* name;
        Pos origin;
        Dir direction;
        float tNear;
        float bias;
        bool hits;
    } cases[] = {
        {"no bias, hit exactly at the near limit", straightOrigin, straight, 1.f, 0.f, false},
        {"no bias, hit just beyond the near limit", straightOrigin, straight, 0.9999f, 0.f, true},
        {"perpendicular, margin of one bias", straightOrigin, straight, 0.499f, 0.5f, true},
        {"perpendicular, beyond one bias", straightOrigin, straight, 0.502f, 0.5f, false},
        // 1 / cos is about 1024 here: the margin is capped at 20 x 2^-7 = 0.15625.
        {"grazing, hit exactly at the capped margin", grazingOrigin, grazing, 0.84375f, 0.0078125f, false},
        {"grazing, hit just beyond the capped margin", grazingOrigin, grazing, 0.8437f, 0.0078125f, true},
    };
    for (const auto& test : cases) {
        HitGeometry hit;
        EXPECT_EQ(intersect(triangle, makeRay(test.origin, test.direction, test.tNear, INF, test.bias), hit), test.hits)
            << test.name;
        if (test.hits) {
            // The margin decides only whether a hit is accepted; it must not show up in the
            // reported distance.
            EXPECT_EQ(hit.distance(), 1.f) << test.name;
        }
    }
}

// Directions need not be of unit length: the distance counts in multiples of the direction vector.
// The reference hit lies at distance 3, so scale 2 gives 1.5 and scale 100 gives 0.03, while the
// hit point (0.25, 0.5, 0) and its weights stay the same.
TEST_F(TriangleTest, ScalingTheDirectionScalesTheDistanceOnly) {
    const Triangle& triangle = add(IndexTriplet(0, 1, 2));
    const Pos origin(0.1f, 0.2f, 3.f);
    const Dir direction(0.05f, 0.1f, -1.f);
    HitGeometry reference;
    ASSERT_TRUE(intersect(triangle, makeRay(origin, direction), reference));
    for (const float scale : {0.5f, 2.f, 3.f, 100.f}) {
        HitGeometry hit;
        ASSERT_TRUE(intersect(triangle, makeRay(origin, direction * scale), hit)) << scale;
        EXPECT_FLOAT_EQ(hit.distance(), reference.distance() / scale) << scale;
        EXPECT_NEAR(hit.localU(), reference.localU(), 1e-6f) << scale;
        EXPECT_NEAR(hit.localV(), reference.localV(), 1e-6f) << scale;
    }
}

TEST_F(TriangleTest, FinalizeBlendsTheNormalsAndPlacesTheHitOnTheRay) {
    const Triangle& triangle = add(IndexTriplet(0, 1, 2), IndexTriplet(0, 1, 2));
    const Pos origin(0.2f, 0.3f, 2.f);
    const Dir direction(0.1f, -0.05f, -1.f);
    HitGeometry hit;
    // Set before intersect, so that the check at the end covers both calls.
    hit.backside = true;
    ASSERT_TRUE(intersect(triangle, makeRay(origin, direction), hit));
    triangle.finalize(0.f, group, hit);

    const Pos expected = origin + direction * hit.distance();
    EXPECT_NEAR(hit.position().x, expected.x, 1e-6f);
    EXPECT_NEAR(hit.position().y, expected.y, 1e-6f);
    EXPECT_NEAR(hit.position().z, 0.f, 1e-6f);

    // The ray meets the plane at distance 2 in (0.4, 0.2, 0), which gives the weights 0.4, 0.4 and
    // 0.2 and a blend of (0.2, 0, 1.4) before normalising. The normals enter with their stored
    // lengths, so normal 1 counts double; normalising each of them first would tilt the result.
    const float w0 = hit.localU(), w1 = hit.localV(), w2 = 1.f - w0 - w1;
    const Dir blend = normalize(w0 * Dir(0.f, 0.f, 1.f) + w1 * Dir(0.f, 0.f, 2.f) + w2 * Dir(1.f, 0.f, 1.f));
    EXPECT_NEAR(hit.shadingNormal().x, blend.x, 1e-6f);
    EXPECT_NEAR(hit.shadingNormal().z, blend.z, 1e-6f);
    EXPECT_NEAR(length(hit.shadingNormal()), 1.f, 1e-6f);
    // Primitives never write the back-side flag.
    EXPECT_TRUE(hit.backside);
}

// Swapping corners 1 and 2 reverses the cross product of the edges: (0, 1, 0) x (1, 0, 0) = (0, 0,
// -1). The normal then points away from the ray's origin at z = 1 and is not flipped towards it.
TEST_F(TriangleTest, GeometricNormalFollowsTheCornerOrder) {
    const Triangle& reversed = add(IndexTriplet(0, 2, 1));
    HitGeometry hit;
    ASSERT_TRUE(intersect(reversed, makeRay(Pos(0.25f, 0.25f, 1.f), Dir(0.f, 0.f, -1.f)), hit));
    reversed.finalize(0.f, group, hit);
    EXPECT_EQ(hit.geometryNormal(), Dir(0.f, 0.f, -1.f));
}

TEST_F(TriangleTest, BuildsFromTheDescriptionAndReportsBasesWithoutTheEdgeFlag) {
    TriangleData data = triangleData(IndexTriplet(2, 1, 0), IndexTriplet(0, 1, 2));
    // Vertex samples without normal samples: a static triangle at the first vertex sample.
    setSamples(data.vertexIndices, {IndexTriplet(0, 1, 2), IndexTriplet(2, 1, 0)});
    data.mapIndexBase = StaticArray<std::int32_t, 3>(10, 20, 30);
    data.edgeFlags = StaticArray<bool, 3>(true, false, true);
    const Triangle& triangle = *static_cast<Triangle*>(group.addPrimitive(data));
    EXPECT_EQ(triangle.materialId, 3);
    EXPECT_EQ(triangle.primitiveId, 42);
    EXPECT_EQ(triangle.emitterIndex, -1);
    EXPECT_EQ(triangle.lightSlot, -1);
    // Corner 0 with index 0 shows that the first sample (0, 1, 2) is used and not the triplet (2,
    // 1, 0) passed to triangleData.
    EXPECT_EQ(triangle.vertexIndex[0], 0);
    EXPECT_EQ(triangle.vertexIndex[2], 2);
    // The edge flag sits in the top bit of the stored base and makes it negative as a signed
    // number, hence the unsigned comparison. Corner 1 has no flag and keeps plain 20.
    EXPECT_EQ(std::uint32_t(triangle.mapCoordBase[0]), 0x80000000u + 10u);
    EXPECT_EQ(triangle.mapCoordBase[1], 20);

    HitGeometry hit;
    ASSERT_TRUE(intersect(triangle, makeRay(Pos(0.25f, 0.25f, 1.f), Dir(0.f, 0.f, -1.f)), hit));
    triangle.finalize(0.f, group, hit);
    // The hit record gets the bases with the flag bit removed, also for corner 2, which was
    // flagged too.
    EXPECT_EQ(hit.mapCoordBase[0], 10);
    EXPECT_EQ(hit.mapCoordBase[1], 20);
    EXPECT_EQ(hit.mapCoordBase[2], 30);
}

TEST_F(TriangleTest, BoxAreaAndCost) {
    const Triangle& triangle = add(IndexTriplet(0, 1, 2));
    // A whole interval and a single instant must give the same box, since nothing moves. The box
    // is flat in z and gets no padding.
    for (const auto& [t0, t1] : {std::pair(0.f, 1.f), std::pair(0.3f, 0.3f)}) {
        const BoundingBox<Pos> box = triangle.getBBox(group, t0, t1);
        EXPECT_EQ(box.minimum, Pos(0.f, 0.f, 0.f));
        EXPECT_EQ(box.maximum, Pos(1.f, 1.f, 0.f));
    }
    EXPECT_FLOAT_EQ(triangle.getArea(&group, 0.f), 0.5f);
    EXPECT_EQ(triangle.getIntersectionCost(), 1.f);
    EXPECT_TRUE(triangle.canEmit());
}

} // namespace
} // namespace Tessra
