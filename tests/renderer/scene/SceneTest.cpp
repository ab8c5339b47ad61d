/*
 * Checks the scene as owner of groups, shaders, background, global medium and render mask. Groups
 * and shaders are added, looked up and deleted by address, and the shader tests count destructor
 * calls to show that each shader is destroyed exactly once. Other tests watch the dirty flags,
 * which must be set by changes that matter and stay clear otherwise. The last ones cover the mask
 * of included or excluded nodes and the match between ray types and slot names.
 */
#include "renderer/scene/Scene.h"

#include "renderer/scene/LightShader.h"
#include "renderer/scene/VolumeShader.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/materials/maps/RaySwitcherMap.h"
#include "tests/support/Maps.h"
#include "tests/support/PlainMaterial.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tessra;
using Testing::ForeignMaterial;
using Testing::PlainMaterial;

namespace {

// Shaders that count their destructions.
class CountedLightShader : public Abstract::LightShader {
public:
    // The counter has to outlive the shader, since the destructor writes through this pointer.
    explicit CountedLightShader(int* deleted) : mDeleted(deleted) {}
    ~CountedLightShader() override { ++*mDeleted; }

private:
    int* mDeleted;
};

class CountedVolumeShader : public Abstract::VolumeShader {
public:
    explicit CountedVolumeShader(int* deleted) : mDeleted(deleted) {}
    ~CountedVolumeShader() override { ++*mDeleted; }

private:
    int* mDeleted;
};

// Only the addresses matter: they stand for nodes in the mask tests, and the values are not read.
int tag[4];

} // namespace

// A negative id asks for an automatic one and its value is not used: -1 and -7 become -3 and -4.
// Zero and positive ids are taken as they are, even when another group has the same one, so an id
// does not identify a group uniquely.
TEST(SceneTest, AutomaticIdsCountDownFromMinusThreeAndOtherIdsAreKept) {
    Scene scene;
    EXPECT_EQ(dynamic_cast<GeometryGroup*>(scene.addGeomGroup(-1))->id, -3);
    EXPECT_EQ(dynamic_cast<GeometryGroup*>(scene.addGeomGroup(-7))->id, -4);
    EXPECT_EQ(dynamic_cast<GeometryGroup*>(scene.addGeomGroup(0))->id, 0);
    IGeometryGroup* const first = scene.addGeomGroup(5);
    IGeometryGroup* const second = scene.addGeomGroup(5);
    EXPECT_NE(first, second);
    EXPECT_EQ(dynamic_cast<GeometryGroup*>(second)->id, 5);
    EXPECT_EQ(scene.numGeomGroups(), 5);
    EXPECT_EQ(dynamic_cast<GeometryGroup*>(first)->scene, &scene);
}

TEST(SceneTest, DeletingAGroupForgetsItAndMarksTheGeometryDirty) {
    Scene scene;
    IGeometryGroup* const kept = scene.addGeomGroup(1);
    IGeometryGroup* const deleted = scene.addGeomGroup(2);
    // Adding groups leaves the flag clear, so the flag seen at the end comes from the deletion.
    EXPECT_FALSE(scene.geometryDirty);
    scene.deleteGeomGroup(deleted);
    // After the deletion this pointer serves only as an address to search for and must not be
    // followed.
    EXPECT_FALSE(scene.hasGeomGroup(deleted));
    EXPECT_TRUE(scene.hasGeomGroup(kept));
    EXPECT_EQ(scene.numGeomGroups(), 1);
    EXPECT_TRUE(scene.geometryDirty);
}

// Null and a group of another scene are both ignored. The flag stays clear, so a refused call does
// not trigger further work, and the other scene keeps its group.
TEST(SceneTest, DeletingAGroupTheSceneDoesNotHoldDoesNothing) {
    Scene scene;
    Scene other;
    scene.addGeomGroup(1);
    IGeometryGroup* const foreign = other.addGeomGroup(1);
    scene.deleteGeomGroup(nullptr);
    scene.deleteGeomGroup(foreign);
    EXPECT_EQ(scene.numGeomGroups(), 1);
    EXPECT_FALSE(scene.geometryDirty);
    EXPECT_TRUE(other.hasGeomGroup(foreign));
    EXPECT_FALSE(scene.hasGeomGroup(foreign));
}

// Adding the same shader twice must not store it twice, or the scene would delete it twice at the
// end of the inner block. The counters live outside that block, so they can be read after the
// scene is gone.
TEST(SceneTest, ShadersAreHeldOnceAndDeletedOnceWithTheScene) {
    int lightsDeleted = 0;
    int volumesDeleted = 0;
    {
        Scene scene;
        auto* const light = new CountedLightShader(&lightsDeleted);
        auto* const volume = new CountedVolumeShader(&volumesDeleted);
        scene.addLightShader(light);
        scene.addLightShader(light);
        scene.addVolumeShader(volume);
        scene.addVolumeShader(volume);
        EXPECT_EQ(scene.numLightShaders(), 1);
        EXPECT_EQ(scene.numVolumeShaders(), 1);
        EXPECT_TRUE(scene.hasLightShader(light));
        EXPECT_TRUE(scene.hasVolumeShader(volume));
    }
    EXPECT_EQ(lightsDeleted, 1);
    EXPECT_EQ(volumesDeleted, 1);
}

TEST(SceneTest, DeletingShaders) {
    // Declared before the scene and the local shaders. Locals are destroyed in reverse order, so
    // the counter is still there when the last destructor runs.
    int deleted = 0;
    Scene scene;
    auto* const a = new CountedLightShader(&deleted);
    auto* const b = new CountedLightShader(&deleted);
    scene.addLightShader(a);
    scene.addLightShader(b);
    scene.deleteLightShader(a);
    EXPECT_EQ(deleted, 1);
    // The shader is already destroyed here, so the lookup may compare the address but not use the
    // object.
    EXPECT_FALSE(scene.hasLightShader(a));
    EXPECT_EQ(scene.numLightShaders(), 1);

    // A shader the scene does not hold stays with its owner.
    CountedLightShader foreign(&deleted);
    scene.deleteLightShader(&foreign);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(scene.numLightShaders(), 1);

    scene.deleteAllLightShaders();
    // One from the single deletion and one for b. The foreign shader is still alive and does not
    // count yet.
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(scene.numLightShaders(), 0);

    int volumesDeleted = 0;
    CountedVolumeShader foreignVolume(&volumesDeleted);
    scene.addVolumeShader(new CountedVolumeShader(&volumesDeleted));
    scene.deleteVolumeShader(&foreignVolume);
    EXPECT_EQ(volumesDeleted, 0);
    scene.deleteAllVolumeShaders();
    EXPECT_EQ(volumesDeleted, 1);
    EXPECT_EQ(scene.numVolumeShaders(), 0);
}

// Lighting becomes dirty when the map or one of the first three colour components changes. The
// fourth component is stored but does not count as a change.
TEST(SceneTest, BackgroundChangesMarkTheLightingDirty) {
    SharedPtr<Abstract::Map> const map = makeSharedPtr<Testing::FixedMap>(Rgb(0.5f), 1.f);
    // Has the same contents as the first map, so the row with another map passes only if maps are
    // compared by identity.
    SharedPtr<Abstract::Map> const otherMap = makeSharedPtr<Testing::FixedMap>(Rgb(0.5f), 1.f);
    auto const value = [](SharedPtr<Abstract::Map> const& m, float r, float g, float b, float w) {
        ColorOrMap result(m, Rgb(r, g, b));
        result.color.w = w;
        return result;
    };
    struct Case {
        char const* name;
        ColorOrMap next;
        bool dirty;
    };
    std::vector<Case> const cases = {
        {"same map and colour", value(map, 1, 2, 3, 4), false},
        {"only the fourth component", value(map, 1, 2, 3, 9), false},
        {"first component", value(map, 0, 2, 3, 4), true},
        {"third component", value(map, 1, 2, 0, 4), true},
        {"another map", value(otherMap, 1, 2, 3, 4), true},
        {"no map", value(nullptr, 1, 2, 3, 4), true},
    };
    for (Case const& c : cases) {
        Scene scene;
        EXPECT_TRUE(scene.lightingDirty) << "a fresh scene starts dirty";
        scene.setBackground(value(map, 1, 2, 3, 4));
        // A new scene and the first setBackground both leave the flag set, so it is cleared to
        // isolate the second call.
        scene.lightingDirty = false;
        scene.setBackground(c.next);
        EXPECT_EQ(scene.lightingDirty, c.dirty) << c.name;
        EXPECT_EQ(scene.background.map.get(), c.next.map.get()) << c.name;
        // Checked in every row, because the new value must be stored even when the flag stays
        // clear.
        EXPECT_EQ(scene.background.color.w, c.next.color.w) << c.name;
    }
}

TEST(SceneTest, BackgroundCopiesShareTheMap) {
    Scene scene;
    EXPECT_EQ(scene.getBackground().map.get(), nullptr);
    EXPECT_EQ(scene.getBackground().color, Rgb(0.f));
    ColorOrMap background;
    background.map = makeSharedPtr<Testing::FixedMap>(Rgb(0.5f), 1.f);
    scene.setBackground(background);
    int const before = background.map.getControlBlock()->strongCount();
    ColorOrMap const copy = scene.getBackground();
    EXPECT_EQ(copy.map.get(), background.map.get());
    // The returned copy adds one reference, which shows that the map is shared and not cloned.
    EXPECT_EQ(background.map.getControlBlock()->strongCount(), before + 1);
}

TEST(SceneTest, GlobalMediumKeepsOnlyCoreMaterials) {
    Scene scene;
    SharedPtr<IMaterial> const material = makeSharedPtr<PlainMaterial>();
    scene.setGlobalMedium(material);
    EXPECT_EQ(scene.getGlobalMedium(), dynamic_cast<Abstract::Material*>(material.get()));
    EXPECT_EQ(scene.globalMedium.getControlBlock(), material.getControlBlock());

    // A material that cannot be used also replaces the previous one: the medium becomes null and
    // the old material does not stay in place.
    scene.setGlobalMedium(makeSharedPtr<ForeignMaterial>());
    EXPECT_EQ(scene.getGlobalMedium(), nullptr);
    // Set again first, as the medium is already null at this point and clearing it would prove
    // nothing.
    scene.setGlobalMedium(material);
    scene.setGlobalMedium(nullptr);
    EXPECT_EQ(scene.getGlobalMedium(), nullptr);
}

// A node passes when being in the list agrees with the include flag. Excluding tag[1] lets tag[0]
// and tag[2] through, and including tag[0] and tag[2] gives the same result. An empty list depends
// on the flag: excluding nothing puts no mask in force, while including nothing is in force and
// blocks every node.
TEST(SceneTest, RenderMask) {
    struct Case {
        char const* name;
        std::vector<void*> nodes;
        bool include;
        bool inForce;
        std::vector<bool> passes; // for tag[0], tag[1], tag[2]
    };
    std::vector<Case> const cases = {
        {"nothing excluded", {}, false, false, {true, true, true}},
        {"nothing included", {}, true, true, {false, false, false}},
        {"exclude one", {&tag[1]}, false, true, {true, false, true}},
        {"include two", {&tag[0], &tag[2]}, true, true, {true, false, true}},
    };
    for (Case const& c : cases) {
        ExcludedNodes nodes;
        for (void* const node : c.nodes) {
            nodes.nodes.push(node);
        }
        nodes.include = c.include;
        Scene scene;
        EXPECT_FALSE(scene.renderMask.isInForce());
        scene.setRenderMask(nodes, true);
        EXPECT_TRUE(scene.blackOutsideMask);
        EXPECT_EQ(scene.renderMask.isInForce(), c.inForce) << c.name;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(scene.renderMask.passes(&tag[k]), c.passes[k]) << c.name << ", node " << k;
        }
    }
}

TEST(SceneTest, ExcludedListHoldsEachNodeOnce) {
    ExcludedNodes nodes;
    nodes.nodes.push(&tag[1]);
    nodes.nodes.push(&tag[0]);
    nodes.nodes.push(&tag[1]);
    nodes.include = true;
    ExcludedList const list(nodes);
    // Three pushes with two distinct addresses leave two entries.
    EXPECT_EQ(list.nodes.size(), 2u);
    EXPECT_TRUE(list.include);
    EXPECT_TRUE(list.passes(&tag[1]));
    EXPECT_FALSE(list.passes(&tag[3]));
}

// The names are indexed by the numeric value of the ray type, so reordering either the enum or the
// array without the other would attach names to the wrong slots.
TEST(SceneTest, RaySwitcherSlotNamesFollowTheRayTypes) {
    EXPECT_TRUE(RaySwitcherMap::SLOT_NAMES[int(RayType::BASE)] == String("base"));
    EXPECT_TRUE(RaySwitcherMap::SLOT_NAMES[int(RayType::REFLECT)] == String("reflect"));
    EXPECT_TRUE(RaySwitcherMap::SLOT_NAMES[int(RayType::REFRACT)] == String("refract"));
    EXPECT_TRUE(RaySwitcherMap::SLOT_NAMES[int(RayType::DIRECT)] == String("direct"));
}
