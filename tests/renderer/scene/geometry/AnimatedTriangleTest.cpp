/*
 * Tests ray hits, bounding boxes, areas and normals of triangles whose corner and normal indices
 * each have their own samples over the shutter interval. The fixture fills one group with shared
 * vertices and normals; a test adds triangles that pick from them by index and queries them at
 * chosen times. Samples are spread evenly over times 0 to 1 and blended between neighbours. A hit
 * has to come from a successful intersect before finalize can complete its shading normal.
 */
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "renderer/scene/geometry/primitives/Triangle.h"

#include "tests/renderer/scene/geometry/GeometryFixtures.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

using namespace Testing;

// The triangle (0,0,0) (1,0,0) (0,1,0) at z = 0, 2 and 3 for samples 0, 1 and 2 (vertices 0-8),
// normals (0,0,1) (1,0,0) (0,1,0) (indices 0-2).
class AnimatedTriangleTest : public ::testing::Test, public GroupFixture {
protected:
    AnimatedTriangleTest() {
        for (const float z : {0.f, 2.f, 3.f}) {
            for (const Pos& p : {Pos(0.f, 0.f, z), Pos(1.f, 0.f, z), Pos(0.f, 1.f, z)}) {
                group.vertices.push(p);
            }
        }
        for (const Dir& n : {Dir(0.f, 0.f, 1.f), Dir(1.f, 0.f, 0.f), Dir(0.f, 1.f, 0.f)}) {
            group.normals.push(n);
        }
    }

    // Animated normals make the group build an animated triangle.
    const AnimatedTriangle& add(std::initializer_list<IndexTriplet> vertexSamples, const IndexTriplet& staticVertices,
                                std::initializer_list<IndexTriplet> normalSamples) {
        TriangleData data = triangleData(staticVertices);
        // The static triple stays set beside the samples, so tests can tell which one is used: an
        // empty list leaves it in effect, while one sample or more overrides it.
        setSamples(data.vertexIndices, vertexSamples);
        setSamples(data.normalIndices, normalSamples);
        return *static_cast<AnimatedTriangle*>(group.addPrimitive(data));
    }

    // Both normal samples are the same, so the normal stays constant and only the corners move.
    // The named lists keep their arrays alive during the call to add; copying an initializer_list
    // does not copy its elements.
    const AnimatedTriangle& addMoving(int sampleCount) {
        const std::initializer_list<IndexTriplet> two = {IndexTriplet(0, 1, 2), IndexTriplet(3, 4, 5)};
        const std::initializer_list<IndexTriplet> three = {IndexTriplet(0, 1, 2), IndexTriplet(3, 4, 5),
                                                           IndexTriplet(6, 7, 8)};
        return add(sampleCount == 2 ? two : three, IndexTriplet(0, 1, 2), {IndexTriplet(0, 0, 0), IndexTriplet(0, 0, 0)});
    }

    // The ray starts at z = 10 and points straight down inside the triangle, so the distance is 10
    // minus the triangle's height at that time.
    float distanceAt(const Abstract::Primitive& triangle, const float time) const {
        HitGeometry hit;
        EXPECT_TRUE(triangle.intersect(time, makeRay(Pos(0.25f, 0.25f, 10.f), Dir(0.f, 0.f, -1.f)), group, hit));
        return hit.distance();
    }
};

TEST_F(AnimatedTriangleTest, BlendsCornersBetweenNeighbouringSamples) {
    const AnimatedTriangle& two = addMoving(2);
    const AnimatedTriangle& three = addMoving(3);
    // With three samples the middle one sits at time 0.5, so 0.75 is halfway from z = 2 to z = 3,
    // at 2.5. Time 0.999999 probes the end of the last segment: z = 1.999998 is within the
    // tolerance of 2.
    const struct {
        const AnimatedTriangle* triangle;
        float time;
        float z;
    } cases[] = {
        {&two, 0.f, 0.f},      {&two, 0.5f, 1.f},    {&two, 0.25f, 0.5f}, {&two, 0.999999f, 2.f},
        {&three, 0.f, 0.f},    {&three, 0.5f, 2.f},  {&three, 0.75f, 2.5f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(distanceAt(*c.triangle, c.time), 10.f - c.z, 1e-5f) << "time " << c.time;
    }
}

TEST_F(AnimatedTriangleTest, WithoutVertexSamplesItBehavesAsTheStaticTriangle) {
    const AnimatedTriangle& animated = add({}, IndexTriplet(3, 4, 5), {IndexTriplet(0, 0, 0), IndexTriplet(1, 1, 1)});
    const Triangle& fixed = *static_cast<Triangle*>(group.addPrimitive(triangleData(IndexTriplet(3, 4, 5))));
    for (const float time : {0.f, 0.4f, 0.99f}) {
        // Both triangles lie at z = 2. The comparison is exact because there are no corner samples
        // whose blending could add rounding.
        EXPECT_EQ(distanceAt(animated, time), distanceAt(fixed, 0.f));
        const BoundingBox<Pos> box = animated.getBBox(group, 0.f, 1.f);
        EXPECT_EQ(box, fixed.getBBox(group, 0.f, 1.f));
        EXPECT_FLOAT_EQ(animated.getArea(&group, time), 0.5f);
    }
}

TEST_F(AnimatedTriangleTest, ASingleVertexSampleIsUsedAloneAtEveryTime) {
    const AnimatedTriangle& triangle = add({IndexTriplet(3, 4, 5)}, IndexTriplet(0, 1, 2),
                                           {IndexTriplet(0, 0, 0), IndexTriplet(0, 0, 0)});
    for (const float time : {0.f, 0.5f, 0.99f}) {
        // The static triple lies at z = 0 and would give 10; a distance of 8 shows that the lone
        // sample at z = 2 is used.
        EXPECT_EQ(distanceAt(triangle, time), 8.f) << time;
    }
    const BoundingBox<Pos> box = triangle.getBBox(group, 0.f, 1.f);
    EXPECT_EQ(box.minimum.z, 2.f);
    EXPECT_EQ(box.maximum.z, 2.f);
}

TEST_F(AnimatedTriangleTest, BoxCoversTheMotionOverTheInterval) {
    const AnimatedTriangle& triangle = addMoving(3);
    // The box spans only the given part of the motion. From 0.25 to 0.75 the height runs from 1
    // through 2 to 2.5; at 0.6 it is 2 + 0.2 * 1 = 2.2. Equal times give a box that is flat in z.
    const struct {
        float t0;
        float t1;
        float minZ;
        float maxZ;
    } cases[] = {
        {0.f, 1.f, 0.f, 3.f},
        {0.25f, 0.25f, 1.f, 1.f},
        {0.25f, 0.75f, 1.f, 2.5f},
        {0.6f, 1.f, 2.2f, 3.f},
    };
    for (const auto& c : cases) {
        const BoundingBox<Pos> box = triangle.getBBox(group, c.t0, c.t1);
        EXPECT_NEAR(box.minimum.z, c.minZ, 1e-5f) << c.t0 << ".." << c.t1;
        EXPECT_NEAR(box.maximum.z, c.maxZ, 1e-5f) << c.t0 << ".." << c.t1;
        EXPECT_EQ(box.minimum.x, 0.f);
        EXPECT_EQ(box.maximum.y, 1.f);
    }
}

TEST_F(AnimatedTriangleTest, NormalsBlendWithTheirOwnSampleCount) {
    // Static corners, normals from (0,0,1) to (1,0,0) over two samples.
    const AnimatedTriangle& triangle = add({}, IndexTriplet(0, 1, 2), {IndexTriplet(0, 0, 0), IndexTriplet(1, 1, 1)});
    HitGeometry hit;
    ASSERT_TRUE(triangle.intersect(0.5f, makeRay(Pos(0.25f, 0.25f, 1.f), Dir(0.f, 0.f, -1.f)), group, hit));
    triangle.finalize(0.5f, group, hit);
    // Halfway, the blend is (0.5, 0, 0.5) with length 0.7071, so normalising gives 0.7071 in x and
    // z. The geometry normal follows the fixed corners and stays +z.
    const float diagonal = 0.70710677f;
    EXPECT_NEAR(hit.shadingNormal().x, diagonal, 1e-6f);
    EXPECT_NEAR(hit.shadingNormal().z, diagonal, 1e-6f);
    EXPECT_EQ(hit.geometryNormal(), Dir(0.f, 0.f, 1.f));
}

TEST_F(AnimatedTriangleTest, SamplesLiveInTheGroupPoolAndCostIsTwo) {
    addMoving(3);
    auto& triangle = static_cast<AnimatedTriangle&>(*group.getNthPrimitive(0));
    // Sample storage comes from the group's pool, which ties the samples to the lifetime of the
    // group.
    EXPECT_EQ(triangle.vertexIndices.samples().allocator().pool(), &group.pool);
    EXPECT_EQ(triangle.vertexIndices.sampleCount(), 3);
    EXPECT_EQ(triangle.normalIndices.sampleCount(), 2);
    EXPECT_EQ(triangle.getIntersectionCost(), 2.f);
    EXPECT_EQ(triangle.primitiveId, 42);
}

TEST_F(AnimatedTriangleTest, ATriangleThatCollapsesAtSomeTimeIsNotHitThen) {
    // Corner 2 passes through corner 1 at mid-shutter: the triangle has no area at that time.
    group.vertices.push(Pos(1.f, 0.f, 0.f));
    const int collapsed = group.vertices.size() - 1;
    const AnimatedTriangle& triangle =
        add({IndexTriplet(0, 1, 2), IndexTriplet(0, 1, collapsed), IndexTriplet(0, 1, 2)}, IndexTriplet(0, 1, 2),
            {IndexTriplet(0, 0, 0), IndexTriplet(0, 0, 0)});
    // The ray meets the edge between corners 0 and 1, which does not move. That edge counts as a
    // hit at time 0, so the miss at 0.5 comes from the vanished area.
    const LimitedRay throughEdge = makeRay(Pos(0.5f, 0.f, 1.f), Dir(0.f, 0.f, -1.f));
    HitGeometry hit;
    EXPECT_TRUE(triangle.intersect(0.f, throughEdge, group, hit));
    EXPECT_FALSE(triangle.intersect(0.5f, throughEdge, group, hit));
}

} // namespace
} // namespace Tessra
