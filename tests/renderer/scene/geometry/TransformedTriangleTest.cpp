/*
 * Checks what createTransformedCopy makes of a triangle once an instance places it in the world:
 * corners, edges, area, normals and map bases. The fixture fills a shared group with vertices and
 * normals; a test then adds a triangle through staticTriangle or animatedTriangle, adds an
 * instance and passes both to copy. A static triangle under a single transform gives a
 * TransformedTriangle. Several transforms, or an AnimatedTriangle as the source, give a
 * TransformedAnimatedTriangle whose values are read sample by sample. Triangles refer to the group
 * by index, so the order in which vertices and normals are pushed matters.
 */
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "renderer/scene/geometry/primitives/TransformedTriangle.h"
#include "renderer/scene/geometry/primitives/Triangle.h"

#include "tests/renderer/scene/geometry/GeometryFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace Tessra {
namespace {

using namespace Testing;

// Compares each component on its own, so a failure shows the axis, and what names the table row or
// value concerned.
void expectNear(const Dir& actual, const Dir& expected, const char* what, const float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Triangle (0,0,0) (2,0,0) (0,1,0) with corner normals (0,0,3), (1,1,0), (0,0,1), map bases 4, 5, 6
// (corner 0 with an edge flag); a moved copy of it at z = 1 for animated vertices.
class TransformedTriangleTest : public ::testing::Test, public GroupFixture {
protected:
    TransformedTriangleTest() {
        // Indices 0 to 2 lie at z = 0, 3 to 5 at z = 1 and 6 to 8 at z = 2. Tests pick animation
        // samples by these triplets, so a vertex inserted in between would shift them.
        for (const float z : {0.f, 1.f, 2.f}) {
            for (const Pos& p : {Pos(0.f, 0.f, z), Pos(2.f, 0.f, z), Pos(0.f, 1.f, z)}) {
                group.vertices.push(p);
            }
        }
        // Normals 0 and 1 are not of unit length, but the copy must hold unit vectors: (0, 0, 3)
        // becomes (0, 0, 1).
        for (const Dir& n : {Dir(0.f, 0.f, 3.f), Dir(1.f, 1.f, 0.f), Dir(0.f, 0.f, 1.f)}) {
            group.normals.push(n);
        }
    }

    // The three bases differ, so mapCoordBase alone tells which source corner ended up in which
    // place of the copy.
    TriangleData data() const {
        TriangleData result = triangleData(IndexTriplet(0, 1, 2), IndexTriplet(0, 1, 2));
        result.mapIndexBase = StaticArray<std::int32_t, 3>(4, 5, 6);
        result.edgeFlags = StaticArray<bool, 3>(true, false, false);
        return result;
    }

    // Copy must name the type that the source and instance really produce: the dynamic_cast checks
    // it, and a mismatch records a failure and returns null.
    template <typename Copy>
    std::unique_ptr<Copy> copy(const Abstract::Primitive& primitive, const SceneInstance& instance) {
        AutoPtr<Abstract::TransformedPrimitive> copy = primitive.createTransformedCopy(group, instance);
        auto* const result = dynamic_cast<Copy*>(copy.get());
        EXPECT_NE(result, nullptr);
        if (result) {
            // Gives up ownership only after the cast succeeded, so that the unique_ptr below
            // becomes the sole owner. After a failed cast the AutoPtr keeps the object.
            copy.release();
        }
        return std::unique_ptr<Copy>(result);
    }

    const Triangle& staticTriangle() { return *static_cast<Triangle*>(group.addPrimitive(data())); }

    const AnimatedTriangle& animatedTriangle(std::initializer_list<IndexTriplet> vertexSamples) {
        TriangleData description = data();
        setSamples(description.vertexIndices, vertexSamples);
        // Two normal samples are set even when vertexSamples is empty, because vertex samples
        // alone make a static Triangle and the unchecked cast below would not hold. Both samples
        // are equal, so the normals do not change over time.
        setSamples(description.normalIndices, {IndexTriplet(0, 1, 2), IndexTriplet(0, 1, 2)});
        return *static_cast<AnimatedTriangle*>(group.addPrimitive(description));
    }
};

// The edges have lengths 2 and 1 at a right angle, so the area is 2 * 1 / 2 = 1. Corner 0 carries
// an edge flag, yet its base must come out as plain 4.
TEST_F(TransformedTriangleTest, IdentityKeepsTheObjectTriangle) {
    const Triangle& triangle = staticTriangle();
    const auto world = copy<TransformedTriangle>(triangle, addInstance({AffineTm::IDENTITY}));
    EXPECT_EQ(world->p0, Pos(0.f, 0.f, 0.f));
    EXPECT_EQ(world->edge1, Dir(2.f, 0.f, 0.f));
    EXPECT_EQ(world->edge2, Dir(0.f, 1.f, 0.f));
    EXPECT_EQ(world->normal, Dir(0.f, 0.f, 1.f));
    EXPECT_FLOAT_EQ(world->area, triangle.getArea(&group, 0.f));
    expectNear(world->vertexNormal[0], Dir(0.f, 0.f, 1.f), "normal 0");
    expectNear(world->vertexNormal[1], Dir(0.70710677f, 0.70710677f, 0.f), "normal 1");
    EXPECT_EQ(world->mapCoordBase[0], 4);
    EXPECT_EQ(world->mapCoordBase[1], 5);
    EXPECT_EQ(world->mapCoordBase[2], 6);
}

TEST_F(TransformedTriangleTest, StaticInstanceTransforms) {
    const Triangle& triangle = staticTriangle();
    const struct {
        const char* name;
        AffineTm tm;
        // Object area 1 times the scale within the triangle's plane: 2 * 2 = 4 for the uniform
        // scale, 2 * 1 = 2 for the non-uniform one, 1 for a mirror.
        float area;
        Dir normal;
        // Belongs to corner 1 of the copy. After a swap that is the source's corner 2 with normal
        // (0, 0, 1), not (1, 1, 0).
        Dir vertexNormal1;
        // 5 means the corner order was kept, 6 that corners 1 and 2 were swapped.
        int base1;
    } cases[] = {
        {"uniform scale 2", scaleTranslate(2.f, 2.f, 2.f, 1.f, 1.f, 1.f), 4.f, Dir(0.f, 0.f, 1.f),
         Dir(0.70710677f, 0.70710677f, 0.f), 5},
        // The normal (1, 1, 0) follows the inverse transpose: (0.5, 1, 0).
        {"non-uniform scale", scaleTranslate(2.f, 1.f, 1.f), 2.f, Dir(0.f, 0.f, 1.f), Dir(0.4472136f, 0.8944272f, 0.f), 5},
        // Mirrored in x: corners 1 and 2 change places, the normal is the object's mirrored (unchanged in z).
        {"mirror in x", scaleTranslate(-1.f, 1.f, 1.f), 1.f, Dir(0.f, 0.f, 1.f), Dir(0.f, 0.f, 1.f), 6},
        {"mirror in z", scaleTranslate(1.f, 1.f, -1.f), 1.f, Dir(0.f, 0.f, -1.f), Dir(0.f, 0.f, -1.f), 6},
    };
    for (const auto& c : cases) {
        const auto world = copy<TransformedTriangle>(triangle, addInstance({c.tm}));
        EXPECT_FLOAT_EQ(world->area, c.area) << c.name;
        expectNear(world->normal, c.normal, c.name);
        expectNear(world->vertexNormal[1], c.vertexNormal1, c.name);
        EXPECT_EQ(world->mapCoordBase[1], c.base1) << c.name;
        // edge1 x edge2 points along the stored normal.
        EXPECT_GT(dot(cross(world->edge1, world->edge2), world->normal), 0.f) << c.name;
    }
}

TEST_F(TransformedTriangleTest, MovingInstanceSamplesJustBelowEachInstanceSample) {
    const Triangle& triangle = staticTriangle();
    // World-to-object translations 0 and -10 along x: the object moves from x = 0 to x = 10.
    const SceneInstance& instance = addInstance({AffineTm::IDENTITY, scaleTranslate(1.f, 1.f, 1.f, 10.f)});
    // Two transforms make the copy animated although the source triangle is static.
    const auto world = copy<TransformedAnimatedTriangle>(triangle, instance);
    ASSERT_EQ(world->corners.sampleCount(), 2);
    EXPECT_EQ(world->normal.sampleCount(), 2);
    EXPECT_EQ(world->area.sampleCount(), 2);
    EXPECT_EQ(world->vertexNormal[2].sampleCount(), 2);
    EXPECT_EQ(world->corners.sample(0).p0, Pos(0.f, 0.f, 0.f));
    // 9.99982 is 0.00018 short of 10, nine times the tolerance, so a sample taken at the very end
    // of the motion would fail.
    EXPECT_NEAR(world->corners.sample(1).p0.x, 9.99982f, 2e-5f);
    EXPECT_FLOAT_EQ(world->area.sample(1), 1.f);
}

TEST_F(TransformedTriangleTest, HandednessIsDecidedOnceAtMidShutter) {
    const Triangle& triangle = staticTriangle();
    // Mirrored only in the last sample: no swap, so the last normal turns against the surface.
    const SceneInstance& instance = addInstance(
        {scaleTranslate(2.f, 2.f, 2.f), scaleTranslate(2.f, 2.f, 2.f), scaleTranslate(2.f, 2.f, -2.f)});
    // The middle transform is not mirrored, so the corners keep their order in all three samples
    // and corner 1 keeps base 5.
    const auto world = copy<TransformedAnimatedTriangle>(triangle, instance);
    ASSERT_EQ(world->normal.sampleCount(), 3);
    EXPECT_EQ(world->mapCoordBase[1], 5);
    expectNear(world->normal.sample(0), Dir(0.f, 0.f, 1.f), "first");
    // Corner 0's shading normal is parallel to the surface normal and follows the normal matrix.
    EXPECT_GT(dot(world->normal.sample(0), world->vertexNormal[0].sample(0)), 0.f);
    // The last transform leaves both edges in the xy plane, so without a swap their cross product
    // still points to +z, while the inverse transpose turns corner 0's normal to -z.
    EXPECT_LT(dot(world->normal.sample(2), world->vertexNormal[0].sample(2)), 0.f);
}

TEST_F(TransformedTriangleTest, AnimatedTriangleSampleCounts) {
    const struct {
        const char* name;
        int vertexSamples;
        // 0 stands for a single transform, which makes a static instance.
        int instanceSamples;
        // The larger of the two counts. The source's two normal samples do not raise it: with
        // nothing moving it stays 0, and the values are read through staticValue.
        int expected;
    } cases[] = {
        {"three vertex samples, static instance", 3, 0, 3},
        {"static vertices, four instance samples", 0, 4, 4},
        {"nothing moves", 0, 0, 0},
        {"two vertex samples, three instance samples", 2, 3, 3},
    };
    for (const auto& c : cases) {
        // The lists are named because a braced list cannot be an operand of the conditional
        // operator, and so that their arrays live until the end of the loop body.
        std::initializer_list<IndexTriplet> none = {};
        std::initializer_list<IndexTriplet> two = {IndexTriplet(0, 1, 2), IndexTriplet(3, 4, 5)};
        std::initializer_list<IndexTriplet> three = {IndexTriplet(0, 1, 2), IndexTriplet(3, 4, 5), IndexTriplet(6, 7, 8)};
        const AnimatedTriangle& triangle =
            animatedTriangle(c.vertexSamples == 3 ? three : c.vertexSamples == 2 ? two : none);
        const SceneInstance& instance =
            c.instanceSamples == 4 ? addInstance({AffineTm::IDENTITY, AffineTm::IDENTITY, AffineTm::IDENTITY, AffineTm::IDENTITY})
            : c.instanceSamples == 3 ? addInstance({AffineTm::IDENTITY, AffineTm::IDENTITY, AffineTm::IDENTITY})
                                     : addInstance({AffineTm::IDENTITY});
        const auto world = copy<TransformedAnimatedTriangle>(triangle, instance);
        EXPECT_EQ(world->corners.sampleCount(), c.expected) << c.name;
        EXPECT_EQ(world->area.sampleCount(), c.expected) << c.name;
        EXPECT_EQ(world->vertexNormal[1].sampleCount(), c.expected) << c.name;
        if (c.expected == 0) {
            EXPECT_EQ(world->corners.staticValue().p0, Pos(0.f, 0.f, 0.f)) << c.name;
            EXPECT_FLOAT_EQ(world->area.staticValue(), 1.f) << c.name;
        }
    }
}

TEST_F(TransformedTriangleTest, AnimatedTriangleSamplesMatchItsOwnSamples) {
    const AnimatedTriangle& triangle =
        animatedTriangle({IndexTriplet(0, 1, 2), IndexTriplet(3, 4, 5), IndexTriplet(6, 7, 8)});
    // Under a single identity transform corner 0 must run through the three vertex layers, z = 0,
    // 1 and 2, although the normals have only two samples.
    const auto world = copy<TransformedAnimatedTriangle>(triangle, addInstance({AffineTm::IDENTITY}));
    ASSERT_EQ(world->corners.sampleCount(), 3);
    EXPECT_EQ(world->corners.sample(0).p0.z, 0.f);
    EXPECT_NEAR(world->corners.sample(1).p0.z, 1.f, 1e-5f);
    EXPECT_NEAR(world->corners.sample(2).p0.z, 2.f, 1e-5f);
    EXPECT_EQ(world->mapCoordBase[0], 4);
}

} // namespace
} // namespace Tessra
