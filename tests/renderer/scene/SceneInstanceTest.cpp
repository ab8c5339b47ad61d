/*
 * Checks what an instance derives from the transform it is given, and how it stores and finds its
 * materials. Setting a transform yields the inverses, one for each sample and one for mid-shutter,
 * together with the largest scale and translation and whether the instance can be rendered at all.
 * The material tests add sets, look them up by id and ray type, and count references to see who
 * still holds a material. The fixture adds its instances to one group, whose change flags some
 * tests clear first and then expect to be set again.
 */
#include "renderer/scene/SceneInstance.h"

#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "tests/support/PlainMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Tessra;
using Testing::ForeignMaterial;
using Testing::PlainMaterial;

namespace {

// Uniform scale followed by a translation, with the translation in the fourth lane of each row.
// The inverse has scale 1 / scale and translation -t / scale, so a scale of 0 gives a singular
// transform.
AffineTm transform(float const scale, float const tx, float const ty, float const tz) {
    return AffineTm(Float4(scale, 0.f, 0.f, tx), Float4(0.f, scale, 0.f, ty), Float4(0.f, 0.f, scale, tz));
}

// Makes a transform with one sample per entry, in the given order.
AnimatedType<AffineTm> animated(std::vector<AffineTm> const& samples) {
    AnimatedType<AffineTm> tm;
    tm.samples().resize(int(samples.size()), false);
    for (int k = 0; k < int(samples.size()); ++k) {
        tm.sample(k) = samples[k];
    }
    return tm;
}

// Compares all twelve values with a small tolerance, since inverting and averaging both round.
void expectNear(AffineTm const& actual, AffineTm const& expected) {
    for (int row = 0; row < 3; ++row) {
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_NEAR(actual[row][lane], expected[row][lane], 1e-6f) << "row " << row << ", lane " << lane;
        }
    }
}

class SceneInstanceTest : public ::testing::Test {
protected:
    // Uses scene, so scene must remain the earlier of the two members.
    SceneInstanceTest() : group(*dynamic_cast<GeometryGroup*>(scene.addGeomGroup(1))) {}

    SceneInstance& add(AnimatedType<AffineTm> const& tm) {
        return *dynamic_cast<SceneInstance*>(group.addInstance(tm, nullptr, nullptr));
    }

    Scene scene;
    GeometryGroup& group;
};

} // namespace

TEST_F(SceneInstanceTest, StaticIdentity) {
    SceneInstance& instance = add(AnimatedType<AffineTm>(AffineTm::IDENTITY));
    EXPECT_EQ(instance.maxTranslation, 0.f);
    EXPECT_EQ(instance.maxScale, 1.f);
    EXPECT_TRUE(instance.worldToObject.isStatic());
    EXPECT_TRUE(instance.isRenderable());
    expectNear(instance.worldToObjectMid, AffineTm::IDENTITY);
    expectNear(instance.worldToObject.staticValue(), AffineTm::IDENTITY);
}

TEST_F(SceneInstanceTest, SampledTransformsAreInvertedSampleBySample) {
    AffineTm const first = transform(1.f, 2.f, 0.f, 0.f);
    AffineTm const second = transform(2.f, 0.f, 3.f, 4.f);
    SceneInstance& instance = add(animated({first, second}));
    // The translations have lengths 2 and 5, the latter from (0, 3, 4), and the larger counts. The
    // scales 1 and 2 give 2 in the same way.
    EXPECT_EQ(instance.maxTranslation, 5.f);
    EXPECT_EQ(instance.maxScale, 2.f);
    ASSERT_EQ(instance.worldToObject.sampleCount(), 2);
    expectNear(instance.worldToObject.sample(0), first.inverse());
    expectNear(instance.worldToObject.sample(1), second.inverse());
    // The mid-shutter inverse is that of the average transform, not the average of the inverses.
    expectNear(instance.worldToObjectMid, transform(1.5f, 1.f, 1.5f, 2.f).inverse());
    EXPECT_EQ(instance.objectToWorld.sampleCount(), 2);
}

TEST_F(SceneInstanceTest, MidShutterOfThreeSamplesIsTheMiddleSample) {
    AffineTm const middle = transform(2.f, 1.f, 1.f, 1.f);
    // The outer scales 1 and 5 are chosen so that the mean of all three, 8 / 3, differs from the
    // middle value 2. An average over the samples would fail here.
    SceneInstance& instance = add(animated({AffineTm::IDENTITY, middle, transform(5.f, 0.f, 0.f, 0.f)}));
    expectNear(instance.worldToObjectMid, middle.inverse());
}

TEST_F(SceneInstanceTest, ResettingToStaticDropsTheSamples) {
    SceneInstance& instance = add(animated({AffineTm::IDENTITY, transform(2.f, 0.f, 0.f, 0.f)}));
    // Adding the instance may already have set the flag, so it is cleared to make the check below
    // depend on setTm alone.
    group.instancesChanged = false;
    instance.setTm(AnimatedType<AffineTm>(transform(4.f, 0.f, 0.f, 1.f)));
    EXPECT_TRUE(group.instancesChanged);
    // Going from two samples to a static value must leave no old samples behind, and the maxima
    // must come from the new transform only: 4 and 1, not values mixed with the earlier ones.
    EXPECT_TRUE(instance.worldToObject.isStatic());
    EXPECT_EQ(instance.maxScale, 4.f);
    EXPECT_EQ(instance.maxTranslation, 1.f);
    expectNear(instance.worldToObject.staticValue(), transform(4.f, 0.f, 0.f, 1.f).inverse());
}

// A transform that cannot be inverted or holds a non-finite value switches the instance off. Its
// maxima become 0 and -1, its mid-shutter inverse is all zeros, and material lookup returns null
// even though a set is present. The state is not final: the next proper transform brings the
// instance back.
TEST_F(SceneInstanceTest, SingularOrNonFiniteTransformsAreNeverRendered) {
    float const inf = std::numeric_limits<float>::infinity();
    float const nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        char const* name;
        AnimatedType<AffineTm> tm;
    };
    // The rows fail in different ways: no extent at all, no extent along one axis, infinity, NaN,
    // and one bad sample next to a good one. The last row shows that a single singular sample is
    // enough.
    std::vector<Case> const cases = {
        {"zero scale", AnimatedType<AffineTm>(transform(0.f, 1.f, 0.f, 0.f))},
        {"flat", AnimatedType<AffineTm>(AffineTm(Float4(1.f, 0.f, 0.f, 0.f), Float4(0.f, 1.f, 0.f, 0.f),
                                                 Float4(0.f, 0.f, 0.f, 0.f)))},
        {"infinite translation", AnimatedType<AffineTm>(transform(1.f, inf, 0.f, 0.f))},
        {"not a number", AnimatedType<AffineTm>(transform(nan, 0.f, 0.f, 0.f))},
        {"one singular sample", animated({AffineTm::IDENTITY, transform(0.f, 0.f, 0.f, 0.f)})},
    };
    SharedPtr<IMaterial> const material = makeSharedPtr<PlainMaterial>();
    IMaterialSet set;
    set.materials[0] = material;
    for (Case const& c : cases) {
        // Starts from a proper transform with scale 8, so the values checked below must have been
        // written by setTm and cannot be left over from construction.
        SceneInstance& instance = add(AnimatedType<AffineTm>(transform(8.f, 0.f, 0.f, 0.f)));
        instance.setTm(c.tm);
        // Added while the instance is switched off. The set must still be stored, because the
        // lookup at the end of the loop expects to find it.
        instance.addMaterial(set);
        EXPECT_FALSE(instance.isRenderable()) << c.name;
        EXPECT_EQ(instance.getMaterial(0, RayType::BASE), nullptr) << c.name;
        EXPECT_EQ(instance.maxScale, 0.f) << c.name;
        EXPECT_EQ(instance.maxTranslation, -1.f) << c.name;
        for (int row = 0; row < 3; ++row) {
            for (int lane = 0; lane < 4; ++lane) {
                EXPECT_EQ(instance.worldToObjectMid[row][lane], 0.f) << c.name;
                for (int k = 0; k < instance.worldToObject.sampleCount(); ++k) {
                    // The inverses of the samples need not be zero, but no infinity or NaN may be
                    // left in them.
                    EXPECT_TRUE(std::isfinite(instance.worldToObject.sample(k)[row][lane])) << c.name;
                }
            }
        }
        // A later proper transform makes it renderable again.
        instance.setTm(AnimatedType<AffineTm>(AffineTm::IDENTITY));
        EXPECT_TRUE(instance.isRenderable()) << c.name;
        EXPECT_NE(instance.getMaterial(0, RayType::BASE), nullptr) << c.name;
    }
}

// The id returned by addMaterial is the position of the set, counted from 0, and nextMaterialId
// tells the next one in advance. Clearing starts the count again at 0. Both adding and clearing
// have to set materialsChanged, so the flag is reset before each.
TEST_F(SceneInstanceTest, MaterialIdsCountUpAndRestartAfterClearing) {
    SceneInstance& instance = add(AnimatedType<AffineTm>(AffineTm::IDENTITY));
    IMaterialSet set;
    set.materials[0] = makeSharedPtr<PlainMaterial>();
    group.materialsChanged = false;
    EXPECT_EQ(instance.addMaterial(set), 0);
    EXPECT_TRUE(group.materialsChanged);
    for (int k = 1; k < 6; ++k) {
        EXPECT_EQ(instance.addMaterial(set), k);
    }
    EXPECT_EQ(instance.nextMaterialId(), 6);
    group.materialsChanged = false;
    instance.clearMaterials();
    EXPECT_TRUE(group.materialsChanged);
    EXPECT_EQ(instance.nextMaterialId(), 0);
    EXPECT_EQ(instance.addMaterial(set), 0);
}

// A set resolves four slots, one per ray type. An empty slot takes the material of slot 0, and an
// invisible slot gives null. A foreign material also gives null and does not fall back to slot 0,
// so an override that cannot be used never shows the base material instead.
TEST_F(SceneInstanceTest, MaterialSetSlots) {
    SharedPtr<IMaterial> const base = makeSharedPtr<PlainMaterial>();
    SharedPtr<IMaterial> const reflect = makeSharedPtr<PlainMaterial>();
    SharedPtr<IMaterial> const foreign = makeSharedPtr<ForeignMaterial>();
    // The expected values are raw pointers that own nothing, so the shared pointers above must
    // live as long as the table.
    auto* const baseMaterial = dynamic_cast<Abstract::Material*>(base.get());
    auto* const reflectMaterial = dynamic_cast<Abstract::Material*>(reflect.get());
    struct Case {
        char const* name;
        IMaterialSet set;
        Abstract::Material* expected[4];
    };
    auto const make = [](SharedPtr<IMaterial> const (&materials)[4], bool const (&visible)[4]) {
        IMaterialSet set;
        for (int k = 0; k < 4; ++k) {
            set.materials[k] = materials[k];
            set.visible[k] = visible[k];
        }
        return set;
    };
    std::vector<Case> const cases = {
        {"slot 0 only", make({base, nullptr, nullptr, nullptr}, {true, true, true, true}),
         {baseMaterial, baseMaterial, baseMaterial, baseMaterial}},
        {"reflect invisible", make({base, nullptr, nullptr, nullptr}, {true, false, true, true}),
         {baseMaterial, nullptr, baseMaterial, baseMaterial}},
        {"reflect override", make({base, reflect, nullptr, nullptr}, {true, true, true, true}),
         {baseMaterial, reflectMaterial, baseMaterial, baseMaterial}},
        {"foreign override", make({base, nullptr, foreign, nullptr}, {true, true, true, true}),
         {baseMaterial, baseMaterial, nullptr, baseMaterial}},
        {"foreign base", make({foreign, reflect, nullptr, nullptr}, {true, true, true, false}),
         {nullptr, reflectMaterial, nullptr, nullptr}},
        {"nothing", IMaterialSet(), {nullptr, nullptr, nullptr, nullptr}},
    };
    for (Case const& c : cases) {
        MaterialSet const set(c.set);
        for (int k = 0; k < 4; ++k) {
            // In the row with the foreign base, slot 1 keeps its own override. Slot 2 falls back
            // to a base that gives null, and slot 3 is null because it is invisible.
            EXPECT_EQ(set.get(RayType(k)), c.expected[k]) << c.name << ", slot " << k;
        }
    }
    MaterialSet const shared(cases[0].set);
    // The same control block means that the set shares ownership with the caller's pointer and
    // does not count references to the object separately.
    EXPECT_EQ(shared.materials[0].getControlBlock(), base.getControlBlock());
}

// Ids beyond the last set wrap around, while negative ids and an instance without sets give null.
TEST_F(SceneInstanceTest, MaterialLookupWrapsAndRefusesWhatItCannotIndex) {
    SceneInstance& instance = add(AnimatedType<AffineTm>(AffineTm::IDENTITY));
    // With no sets there is nothing to wrap by: a remainder by a count of 0 would be undefined.
    EXPECT_EQ(instance.getMaterial(0, RayType::BASE), nullptr) << "no sets";
    EXPECT_EQ(instance.getMaterial(5, RayType::DIRECT), nullptr) << "no sets";

    SharedPtr<IMaterial> const first = makeSharedPtr<PlainMaterial>();
    SharedPtr<IMaterial> const second = makeSharedPtr<PlainMaterial>();
    IMaterialSet set;
    set.materials[0] = first;
    instance.addMaterial(set);
    set.materials[0] = second;
    instance.addMaterial(set);
    EXPECT_EQ(instance.getMaterial(0, RayType::BASE), first.get());
    // Two sets are stored, so id 3 becomes 3 % 2 = 1, the second one. The set fills only slot 0,
    // so the refract lookup falls back to it.
    EXPECT_EQ(instance.getMaterial(3, RayType::REFRACT), second.get());
    EXPECT_EQ(instance.getMaterial(-1, RayType::BASE), nullptr);
    // The smallest value is tested on its own because it has no positive counterpart, so negating
    // it would overflow.
    EXPECT_EQ(instance.getMaterial(std::numeric_limits<std::int32_t>::min(), RayType::BASE), nullptr);

    instance.clearMaterials();
    EXPECT_EQ(instance.getMaterial(0, RayType::BASE), nullptr);
}

TEST_F(SceneInstanceTest, ReplacingAClearedSetReleasesItsMaterials) {
    SceneInstance& instance = add(AnimatedType<AffineTm>(AffineTm::IDENTITY));
    SharedPtr<IMaterial> const old = makeSharedPtr<PlainMaterial>();
    IMaterialSet set;
    set.materials[0] = old;
    instance.addMaterial(set);
    set.materials[0] = makeSharedPtr<PlainMaterial>();
    // Taken after the local set has let go of the old material, so the count covers the pointer
    // above and what the instance holds.
    int const held = old.getControlBlock()->strongCount();
    instance.clearMaterials();
    instance.addMaterial(set);
    // A set with only slot 0 filled spreads its material over all four slots, each with its own
    // reference. Replacing it therefore releases four. The count is read after the new set is
    // added, so the test does not require clearMaterials to release anything by itself.
    EXPECT_EQ(old.getControlBlock()->strongCount(), held - 4);
}
