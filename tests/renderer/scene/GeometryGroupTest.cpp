/*
 * Checks how a geometry group of a scene turns descriptions into primitives and keeps instances of
 * itself. Each test gets a new scene with one group of four vertices and normals, adds to it
 * through addPrimitive or addInstance, then reads back types, ids, counts and change flags. The
 * flags are already true in a new group, so a test that watches one clears it first. The last test
 * uses a scene of its own, because it needs to see what the scene's destruction deletes.
 */
#include "renderer/scene/SceneGeometry.h"

#include "base/common/Exception.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "renderer/scene/geometry/primitives/Sphere.h"
#include "renderer/scene/geometry/primitives/Triangle.h"
#include "renderer/scene/geometry/primitives/VolumeFractal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <typeinfo>

using namespace Tessra;

namespace {

// A description the group does not know.
class OtherTriangleData : public TriangleData {};

// Adds one to an outside counter when it is destroyed, which shows who deletes instance data and
// when. The counter is not owned and must outlive the object.
class CountedData : public Abstract::InstanceData {
public:
    explicit CountedData(int* deleted) : mDeleted(deleted) {}
    ~CountedData() override { ++*mDeleted; }

private:
    int* mDeleted;
};

// Puts the scale on the diagonal and zeros elsewhere, so the factor alone tells two instances
// apart.
AnimatedType<AffineTm> uniformScale(float const scale) {
    return AnimatedType<AffineTm>(AffineTm(Float4(scale, 0.f, 0.f, 0.f), Float4(0.f, scale, 0.f, 0.f),
                                           Float4(0.f, 0.f, scale, 0.f)));
}

// One triplet serves vertices and normals alike, since the fixture pushes one normal per vertex;
// with the fixture's four vertices, indices run from 0 to 3. Only static values are set, and tests
// add samples where they need them.
TriangleData triangle(int a, int b, int c) {
    TriangleData data;
    data.vertexIndices.staticValue() = IndexTriplet(a, b, c);
    data.normalIndices.staticValue() = IndexTriplet(a, b, c);
    data.mapIndexBase = StaticArray<std::int32_t, 3>(-1, -1, -1);
    data.materialId = 0;
    return data;
}

class GeometryGroupTest : public ::testing::Test {
protected:
    // The vertices (0,0), (1,1), (2,4), (3,9) at z = 1 lie on a parabola, so any three different
    // indices span a triangle with area. The group id 7 returns in the instance ids.
    GeometryGroupTest() : group(*dynamic_cast<GeometryGroup*>(scene.addGeomGroup(7))) {
        for (int k = 0; k < 4; ++k) {
            group.vertices.push(Pos(float(k), float(k * k), 1.f));
            group.normals.push(Dir(0.f, 0.f, 1.f));
        }
    }

    // Must stay declared before the group: members are initialized in this order, and the
    // reference is bound to a group that the scene creates.
    Scene scene;
    GeometryGroup& group;
};

} // namespace

// The boxes are still empty although the fixture has pushed four vertices: adding vertices does
// not grow them.
TEST_F(GeometryGroupTest, NewGroupState) {
    EXPECT_EQ(group.getMapChannelCount(), -1);
    EXPECT_TRUE(group.primitivesChanged);
    EXPECT_TRUE(group.materialsChanged);
    EXPECT_TRUE(group.instancesChanged);
    EXPECT_TRUE(group.objectBox.isEmpty());
    EXPECT_TRUE(group.worldBox.isEmpty());
    group.setMapChannelCount(2);
    EXPECT_EQ(group.getMapChannelCount(), 2);
}

// Only samples of the normal indices give an AnimatedTriangle.
TEST_F(GeometryGroupTest, TrianglesBecomeStaticOrAnimatedByTheirNormals) {
    TriangleData still = triangle(0, 1, 2);
    still.primitiveId = 41;
    still.materialId = 3;

    // Vertex samples alone keep the triangle static, at the first vertex sample.
    TriangleData vertexSamples = triangle(0, 1, 2);
    vertexSamples.vertexIndices.samples().resize(2, false);
    vertexSamples.vertexIndices.sample(0) = IndexTriplet(1, 2, 3);
    vertexSamples.vertexIndices.sample(1) = IndexTriplet(0, 1, 2);

    TriangleData normalSamples = triangle(0, 1, 2);
    normalSamples.normalIndices.samples().resize(2, false);
    normalSamples.normalIndices.sample(0) = IndexTriplet(0, 1, 2);
    normalSamples.normalIndices.sample(1) = IndexTriplet(1, 2, 3);

    group.primitivesChanged = false;
    Abstract::Primitive* const a = group.addPrimitive(still);
    EXPECT_TRUE(group.primitivesChanged);
    Abstract::Primitive* const b = group.addPrimitive(vertexSamples);
    Abstract::Primitive* const c = group.addPrimitive(normalSamples);

    EXPECT_EQ(typeid(*a), typeid(Triangle));
    EXPECT_EQ(typeid(*b), typeid(Triangle));
    EXPECT_EQ(typeid(*c), typeid(AnimatedTriangle));
    // Index 1 can only come from sample 0, (1, 2, 3): the static value and sample 1 both start
    // with 0.
    EXPECT_EQ(static_cast<Triangle*>(b)->vertexIndex[0], 1);
    EXPECT_EQ(a->primitiveId, 41);
    EXPECT_EQ(a->materialId, 3);
    EXPECT_EQ(a->emitterIndex, -1);
    EXPECT_EQ(a->lightSlot, -1);
    EXPECT_EQ(group.numPrimitives(), 3);
    EXPECT_EQ(group.getNthPrimitive(2), c);
}

TEST_F(GeometryGroupTest, SpheresAndFractalsBecomePrimitives) {
    EXPECT_EQ(typeid(*group.addPrimitive(SphereData())), typeid(Sphere));
    EXPECT_EQ(typeid(*group.addPrimitive(VolumeFractalData())), typeid(VolumeFractal));
    EXPECT_EQ(group.numPrimitives(), 2);
}

// A displaced triangle goes into a list of its own, so addPrimitive returns null and the primitive
// count stays. Callers must expect that null. Deleting all primitives leaves the list as it was.
TEST_F(GeometryGroupTest, DisplacedTrianglesWaitAside) {
    DisplacedTriangleData displaced;
    displaced.maxDisplacement = 2.5f;
    displaced.vertexIndices.staticValue() = IndexTriplet(0, 1, 2);
    group.addPrimitive(triangle(0, 1, 2));
    EXPECT_EQ(group.addPrimitive(displaced), nullptr);
    EXPECT_EQ(group.numPrimitives(), 1);
    ASSERT_EQ(group.displacedTriangles.size(), 1);
    EXPECT_EQ(group.displacedTriangles.back().maxDisplacement, 2.5f);

    group.deleteAllPrimitives();
    EXPECT_EQ(group.numPrimitives(), 0);
    EXPECT_EQ(group.displacedTriangles.size(), 1);
}

// Deriving from TriangleData is not enough to be taken as a triangle. The change flag is already
// set when the exception leaves, though no primitive was added.
TEST_F(GeometryGroupTest, UnknownDescriptionsStop) {
    group.primitivesChanged = false;
    try {
        group.addPrimitive(OtherTriangleData());
        FAIL() << "no exception";
    } catch (Exception const& e) {
        std::string const message = e.what();
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(message.rfind("STOP@", 0), 0u) << message;
        EXPECT_NE(message.find("scene/SceneGeometry"), std::string::npos) << message;
    }
    EXPECT_TRUE(group.primitivesChanged);
    EXPECT_EQ(group.numPrimitives(), 0);
}

TEST_F(GeometryGroupTest, PrimitivesAfterDeletingAllStartAFreshPool) {
    group.addPrimitive(triangle(0, 1, 2));
    group.addPrimitive(SphereData());
    group.primitivesChanged = false;
    group.deleteAllPrimitives();
    EXPECT_TRUE(group.primitivesChanged);
    // No block is left in the pool after the deletion, so earlier primitive pointers must not be
    // used any more.
    EXPECT_EQ(group.pool.blockCount(), 0);
    Abstract::Primitive* const fresh = group.addPrimitive(triangle(1, 2, 3));
    EXPECT_EQ(group.getNthPrimitive(0), fresh);
    EXPECT_EQ(group.numPrimitives(), 1);
}

// The group id fills the upper 32 bits and the index the lower: group 7 gives 7 * 2^32, then that
// plus 1. Deleting all instances restarts the index at 0, so ids are used again and are unique
// only among the living instances.
TEST_F(GeometryGroupTest, InstanceIdsCarryTheGroupAndTheIndex) {
    std::uint64_t const base = std::uint64_t(7) << 32;
    EXPECT_EQ(group.addInstance(uniformScale(1.f), nullptr, nullptr)->getId(), base);
    EXPECT_EQ(group.addInstance(uniformScale(1.f), nullptr, nullptr)->getId(), base + 1);
    group.instancesChanged = false;
    group.deleteAllInstances();
    EXPECT_TRUE(group.instancesChanged);
    EXPECT_EQ(group.numInstances(), 0);
    EXPECT_EQ(group.addInstance(uniformScale(1.f), nullptr, nullptr)->getId(), base);

    // Asked for id -1, the scene gives this group -3, whose 32 bits are 0xFFFFFFFD; its first
    // instance id is therefore 0xFFFFFFFD00000000.
    GeometryGroup& automatic = *dynamic_cast<GeometryGroup*>(scene.addGeomGroup(-1));
    EXPECT_EQ(automatic.addInstance(uniformScale(1.f), nullptr, nullptr)->getId(),
              std::uint64_t(std::uint32_t(-3)) << 32);
}

// Only the front place is ordered by scale. Adding 1, 3, 2 leaves 3, 1, 2 and not a sorted 3, 2,
// 1, so an instance's position need not match the index in its id.
TEST_F(GeometryGroupTest, TheLargestScaleComesFirst) {
    IInstance* const one = group.addInstance(uniformScale(1.f), nullptr, nullptr);
    IInstance* const three = group.addInstance(uniformScale(3.f), nullptr, nullptr);
    IInstance* const two = group.addInstance(uniformScale(2.f), nullptr, nullptr);
    ASSERT_EQ(group.numInstances(), 3);
    EXPECT_EQ(group.instances[0], three);
    EXPECT_EQ(group.instances[1], one);
    EXPECT_EQ(group.instances[2], two);
    // Ids keep the order of adding.
    EXPECT_EQ(three->getId() & 0xFFFFFFFFu, 1u);
}

TEST_F(GeometryGroupTest, InstancesOwnTheirDataAndSourceNode) {
    // Both locals stand outside the inner block because the scene's instances point to them until
    // it is destroyed.
    int deleted = 0;
    int node = 0;
    {
        Scene local;
        auto& localGroup = *dynamic_cast<GeometryGroup*>(local.addGeomGroup(1));
        auto* const data = new CountedData(&deleted);
        IInstance* const instance = localGroup.addInstance(uniformScale(1.f), &node, data);
        EXPECT_EQ(instance->getData(), data);
        EXPECT_EQ(dynamic_cast<SceneInstance*>(instance)->sourceNode, &node);
        EXPECT_EQ(dynamic_cast<SceneInstance*>(instance)->group, &localGroup);
        // More than fit inside the group.
        for (int k = 0; k < 5; ++k) {
            localGroup.addInstance(uniformScale(1.f), nullptr, new CountedData(&deleted));
        }
    }
    // One object from the first instance and five from the loop, all deleted with the scene at the
    // end of the block.
    EXPECT_EQ(deleted, 6);
}
