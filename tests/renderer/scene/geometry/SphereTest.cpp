/*
 * Tests the unit sphere around the origin and the world-space copy made from it for an instance.
 * The sphere itself ignores time: intersect picks a root within the ray's limits, and finalize
 * then adds the surface coordinates and shading normal to that hit. Motion and placement enter
 * only through the copy, which takes its centre and radius from the instance transform, sample by
 * sample.
 */
#include "renderer/scene/geometry/primitives/Sphere.h"
#include "renderer/scene/geometry/primitives/TransformedSphere.h"

#include "base/common/AutoPtr.h"
#include "tests/renderer/scene/geometry/GeometryFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace Tessra {
namespace {

using namespace Testing;

// GroupFixture is a base class, so group is already constructed when the initialiser of the sphere
// member adds a primitive to it.
class SphereTest : public ::testing::Test, public GroupFixture {
protected:
    SphereTest() : sphere(*static_cast<Sphere*>(group.addPrimitive(SphereData()))) {}

    const Sphere& sphere;
};

TEST_F(SphereTest, IntersectionTakesTheNearerRootOutsideTheLimit) {
    // A root counts only if it lies strictly between tNear + bias and tFar. From z = -3 the roots
    // are 2 and 4: with 1.5 + 0.5 = 2 the near one drops out and 4 is taken, and with 3.5 + 0.5 =
    // 4 none is left. Distances are in units of the direction's length, so a direction of length 2
    // halves 2 to 1. A tangent line counts as a miss.
    const struct {
        const char* name;
        Pos origin;
        Dir direction;
        float tNear;
        float tFar;
        float bias;
        bool hits;
        float distance;
        Dir normal;
    } cases[] = {
        {"from outside", Pos(0.f, 0.f, -3.f), Dir(0.f, 0.f, 1.f), 0.f, INF, 0.f, true, 2.f, Dir(0.f, 0.f, -1.f)},
        {"from the centre", Pos(0.f, 0.f, 0.f), Dir(0.f, 0.f, 1.f), 0.f, INF, 0.f, true, 1.f, Dir(0.f, 0.f, 1.f)},
        {"direction of length 2", Pos(0.f, 0.f, -3.f), Dir(0.f, 0.f, 2.f), 0.f, INF, 0.f, true, 1.f, Dir(0.f, 0.f, -1.f)},
        {"from the surface, inwards", Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, -1.f), 0.f, INF, 0.001f, true, 2.f, Dir(0.f, 0.f, -1.f)},
        {"from the surface, outwards", Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, 1.f), 0.f, INF, 0.001f, false, 0.f, Dir()},
        {"tangent line", Pos(1.f, 0.f, -3.f), Dir(0.f, 0.f, 1.f), 0.f, INF, 0.f, false, 0.f, Dir()},
        {"passing by", Pos(2.f, 0.f, -3.f), Dir(0.f, 0.f, 1.f), 0.f, INF, 0.f, false, 0.f, Dir()},
        {"behind the origin", Pos(0.f, 0.f, 3.f), Dir(0.f, 0.f, 1.f), 0.f, INF, 0.f, false, 0.f, Dir()},
        {"hit exactly at the far limit", Pos(0.f, 0.f, -3.f), Dir(0.f, 0.f, 1.f), 0.f, 2.f, 0.f, false, 0.f, Dir()},
        {"near root exactly at the limit takes the far one", Pos(0.f, 0.f, -3.f), Dir(0.f, 0.f, 1.f), 1.5f, INF, 0.5f, true,
         4.f, Dir(0.f, 0.f, 1.f)},
        {"far root exactly at the limit", Pos(0.f, 0.f, -3.f), Dir(0.f, 0.f, 1.f), 3.5f, INF, 0.5f, false, 0.f, Dir()},
    };
    for (const auto& c : cases) {
        HitGeometry hit;
        // These marker values show whether a miss leaves the hit record untouched.
        hit.setDistance(-1.f);
        hit.setPosition(Pos(9.f, 9.f, 9.f));
        const bool hits = sphere.intersect(0.f, makeRay(c.origin, c.direction, c.tNear, c.tFar, c.bias), group, hit);
        ASSERT_EQ(hits, c.hits) << c.name;
        if (hits) {
            EXPECT_FLOAT_EQ(hit.distance(), c.distance) << c.name;
            EXPECT_EQ(hit.geometryNormal(), c.normal) << c.name;
            // On a unit sphere around the origin the hit point and the outward normal have the
            // same components. The normal points outwards even when the ray starts inside.
            EXPECT_EQ(hit.position(), toPos(c.normal)) << c.name;
        } else {
            EXPECT_EQ(hit.distance(), -1.f) << c.name;
            EXPECT_EQ(hit.position(), Pos(9.f, 9.f, 9.f)) << c.name;
        }
    }
}

TEST_F(SphereTest, FinalizeGivesSphericalCoordinatesAndNoMappingChannels) {
    // The coordinate u follows the angle from the +z axis: 0 at +z, 0.5 on the equator and 1 at
    // -z. The angle around the axis gives v, which is 0 at -x and 0.25 at +y; at the poles, where
    // that angle is undefined, 0.5 is expected.
    const struct {
        Pos origin;
        Dir direction;
        float u;
        float v;
    } cases[] = {
        {Pos(0.f, 0.f, -3.f), Dir(0.f, 0.f, 1.f), 1.f, 0.5f},
        {Pos(0.f, 0.f, 0.f), Dir(0.f, 0.f, 1.f), 0.f, 0.5f},
        {Pos(-3.f, 0.f, 0.f), Dir(1.f, 0.f, 0.f), 0.5f, 0.f},
        {Pos(0.f, 3.f, 0.f), Dir(0.f, -1.f, 0.f), 0.5f, 0.25f},
    };
    for (const auto& c : cases) {
        HitGeometry hit;
        ASSERT_TRUE(sphere.intersect(0.f, makeRay(c.origin, c.direction), group, hit));
        const float distance = hit.distance();
        sphere.finalize(0.f, group, hit);
        EXPECT_NEAR(hit.localU(), c.u, 1e-6f);
        EXPECT_NEAR(hit.localV(), c.v, 1e-6f);
        EXPECT_EQ(hit.shadingNormal(), hit.geometryNormal());
        EXPECT_EQ(hit.mapCoordBase[0], -1);
        EXPECT_EQ(hit.distance(), distance);
    }
}

TEST_F(SphereTest, BoxAreaAndCostIgnoreTimeAndInstance) {
    for (const float time : {0.f, 0.7f}) {
        const BoundingBox<Pos> box = sphere.getBBox(group, time, time + 0.2f);
        EXPECT_EQ(box.minimum, Pos(-1.f, -1.f, -1.f));
        EXPECT_EQ(box.maximum, Pos(1.f, 1.f, 1.f));
        // The area is 4 * pi * r^2 with r = 1, about 12.566371.
        EXPECT_FLOAT_EQ(sphere.getArea(&group, time), 12.566371f);
    }
    EXPECT_FLOAT_EQ(sphere.getIntersectionCost(), 0.3f);
    EXPECT_TRUE(sphere.canEmit());
}

std::unique_ptr<TransformedSphere> copyOf(const Sphere& sphere, const GeometryGroup& group,
                                          const SceneInstance& instance) {
    AutoPtr<Abstract::TransformedPrimitive> copy = sphere.createTransformedCopy(group, instance);
    auto* const transformed = dynamic_cast<TransformedSphere*>(copy.get());
    // GoogleTest's ASSERT macros need a function returning void, so this has to be an EXPECT
    // followed by an explicit test.
    EXPECT_NE(transformed, nullptr);
    if (transformed) {
        // Ownership leaves the AutoPtr only after the cast has succeeded, so the object has a
        // single owner on either path; after a failed cast the AutoPtr still holds it.
        copy.release();
    }
    return std::unique_ptr<TransformedSphere>(transformed);
}

TEST_F(SphereTest, WorldCopyTakesCentreAndMeanRadiusOfTheInstance) {
    // The radius is the mean of the absolute axis scales: 1, 2 and 3 give 2, and the mirror's -1,
    // 1 and 1 give 1, where a signed mean would give 1/3.
    const struct {
        const char* name;
        AffineTm tm;
        Pos center;
        float radius;
    } cases[] = {
        {"uniform scale and translation", scaleTranslate(2.f, 2.f, 2.f, 1.f, 2.f, 3.f), Pos(1.f, 2.f, 3.f), 2.f},
        {"diagonal scale", scaleTranslate(1.f, 2.f, 3.f), Pos(0.f, 0.f, 0.f), 2.f},
        {"mirror", scaleTranslate(-1.f, 1.f, 1.f), Pos(0.f, 0.f, 0.f), 1.f},
    };
    for (const auto& c : cases) {
        const auto copy = copyOf(sphere, group, addInstance({c.tm}));
        EXPECT_TRUE(copy->center.isStatic()) << c.name;
        EXPECT_EQ(copy->center.staticValue(), c.center) << c.name;
        EXPECT_FLOAT_EQ(copy->radius.staticValue(), c.radius) << c.name;
    }
}

TEST_F(SphereTest, WorldCopyOfAMovingInstanceHasOneSamplePerTransformSample) {
    const SceneInstance& instance = addInstance(
        {scaleTranslate(1.f, 1.f, 1.f), scaleTranslate(2.f, 2.f, 2.f, 5.f), scaleTranslate(3.f, 3.f, 3.f, 10.f)});
    const auto copy = copyOf(sphere, group, instance);
    ASSERT_EQ(copy->center.sampleCount(), 3);
    ASSERT_EQ(copy->radius.sampleCount(), 3);
    EXPECT_EQ(copy->center.sample(2), Pos(10.f, 0.f, 0.f));
    EXPECT_FLOAT_EQ(copy->radius.sample(1), 2.f);
    // Three samples lie at times 0, 0.5 and 1, so 0.25 is halfway between the radii 1 and 2.
    EXPECT_FLOAT_EQ(copy->radius.evaluate(0.25f), 1.5f);
}

} // namespace
} // namespace Tessra
