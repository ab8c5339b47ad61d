/*
 * Checks how the media around a ray are worked out at each new path vertex: the one it travels in
 * (current), the one beyond the surface it hit (behind) and the entries it is nested in. The tests
 * chain vertices by passing the stack of one resolve() call as the previous stack of the next,
 * together with the material last met and whether the ray crossed it. Other tests cover the global
 * medium, the attenuation and albedo inputs, and the normalising of refractive indices.
 */
#include "renderer/shading/MediumStack.h"

#include "ShadingFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// Albedo 0.5, mean cosine 0.25 and flags 2 are marker values that tests look for in the resolved
// stack. Both indices are the same, so a test that needs them to differ sets one itself.
TestMaterial medium(float const ior, float const attenuation) {
    TestMaterial material;
    material.medium.hasMedium = true;
    material.medium.refractIor = ior;
    material.medium.reflectIor = ior;
    material.medium.extinction = WideRGB(attenuation);
    material.medium.albedo = WideRGB(0.5f);
    material.medium.meanCosine = 0.25f;
    material.medium.flags = 2;
    return material;
}

class MediumStackTest : public ::testing::Test {
protected:
    MediumStackTest() {
        // Only the reflection index is set, so a 1.25 found in refractIor shows that it was taken
        // from there.
        diffuse.medium.reflectIor = 1.25f;
    }

    // The stack of a new vertex that hit `hit` (or nothing).
    MediumStack resolve(Abstract::Material* hit, MediumStack const* previous = nullptr,
                        Abstract::Material* crossedMaterial = nullptr, bool crossed = false) {
        ShadeContext context(&world.session, 0);
        // Without a hit the context keeps no primitive, material or instance, which is how an
        // escaped ray looks to resolveMedia().
        if (hit) {
            context.primitive = world.triangle;
            context.material = hit;
            context.instance = world.instance;
        }
        MediumStack stack;
        stack.resolveMedia(context, nullptr, previous, crossedMaterial, crossed);
        return stack;
    }

    ShadingWorld world;
    // Stacks refer to these materials by address, and the tests compare those addresses, so the
    // materials live as long as the fixture.
    TestMaterial glass = medium(1.5f, 0.1f);
    TestMaterial liquid = medium(1.33f, 0.2f);
    TestMaterial smoke = medium(1.f, 3.f);
    TestMaterial diffuse;
};

} // namespace

TEST_F(MediumStackTest, CameraRayOnASurfaceWithoutMedium) {
    MediumStack const stack = resolve(&diffuse);
    EXPECT_EQ(stack.count, 0);
    EXPECT_EQ(stack.current.material, nullptr);
    EXPECT_EQ(stack.current.refractIor, 1.f);
    EXPECT_EQ(stack.current.extinction, WideRGB(0.f));
    EXPECT_EQ(stack.behind.refractIor, 1.25f);
    EXPECT_EQ(stack.behind.reflectIor, 1.25f);
}

TEST_F(MediumStackTest, EnteringAndLeavingGlass) {
    MediumStack const entering = resolve(&glass);
    // Hitting the glass adds no entry yet: it is only known as the medium behind the surface until
    // a ray crosses.
    EXPECT_EQ(entering.count, 0);
    EXPECT_EQ(entering.behind.material, &glass);
    EXPECT_EQ(entering.behind.instance, world.instance);
    EXPECT_EQ(entering.behind.refractIor, 1.5f);
    EXPECT_EQ(entering.behind.meanCosine, 0.25f);
    EXPECT_EQ(entering.behind.flags, 2u);

    // The transmitted ray travels in the glass and meets its far side.
    MediumStack const inside = resolve(&glass, &entering, &glass, true);
    EXPECT_EQ(inside.current.material, &glass);
    ASSERT_EQ(inside.count, 1);
    EXPECT_EQ(inside.entries[0].material, &glass);
    EXPECT_EQ(inside.behind.material, nullptr) << "behind the only entry lies the global medium";

    // Leaving removes the entry.
    MediumStack const outside = resolve(&diffuse, &inside, &glass, true);
    EXPECT_EQ(outside.count, 0);
    EXPECT_EQ(outside.current.material, nullptr);
}

TEST_F(MediumStackTest, ReflectedRaysKeepTheirMedium) {
    MediumStack const entering = resolve(&glass);
    MediumStack const inside = resolve(&glass, &entering, &glass, true);
    // The ray met the glass from inside and did not cross, so the entry is neither removed nor
    // added twice.
    MediumStack const reflected = resolve(&glass, &inside, &glass, false);
    EXPECT_EQ(reflected.count, 1);
    EXPECT_EQ(reflected.current.material, &glass);
}

TEST_F(MediumStackTest, NestedMedia) {
    // The stack is filled by hand, oldest entry first, to describe a ray in liquid that was
    // entered from within glass.
    MediumStack previous;
    previous.count = 2;
    previous.entries[0].material = &glass;
    previous.entries[1].material = &liquid;
    previous.current.material = &liquid;

    // The glass is not the newest entry: behind its surface lies the newest, the liquid.
    MediumStack const onGlass = resolve(&glass, &previous);
    EXPECT_EQ(onGlass.behind.material, &liquid);
    // The liquid is the newest: behind its surface lies the entry below it.
    MediumStack const onLiquid = resolve(&liquid, &previous);
    EXPECT_EQ(onLiquid.behind.material, &glass);

    // Entering a third medium forgets the oldest.
    previous.behind.material = &smoke;
    MediumStack const third = resolve(&diffuse, &previous, &smoke, true);
    ASSERT_EQ(third.count, 2);
    EXPECT_EQ(third.entries[0].material, &liquid);
    EXPECT_EQ(third.entries[1].material, &smoke);
    EXPECT_EQ(third.current.material, &smoke);
}

TEST_F(MediumStackTest, EscapedRaysForgetTheStack) {
    MediumStack previous;
    previous.count = 2;
    previous.entries[0].material = &glass;
    previous.entries[1].material = &liquid;
    // The odd index 7 would show up if anything of the previous vertex leaked into a ray that hit
    // nothing.
    previous.behind.refractIor = 7.f;
    for (bool const crossed : {false, true}) {
        MediumStack const stack = resolve(nullptr, &previous, &glass, crossed);
        EXPECT_EQ(stack.count, 0);
        EXPECT_EQ(stack.current.material, nullptr);
        EXPECT_EQ(stack.behind.refractIor, 1.f);
        EXPECT_EQ(stack.behind.reflectIor, 1.f);
    }
}

TEST_F(MediumStackTest, TheGlobalMediumFillsTheSpaceOutside) {
    SharedPtr<IMaterial> const fog = makeSharedPtr<TestMaterial>(medium(1.f, 0.5f));
    // The fog has to be in the scene before the stacks are resolved. It belongs to no instance, so
    // current.instance stays null.
    world.scene.setGlobalMedium(fog);
    MediumStack const cameraRay = resolve(&diffuse);
    EXPECT_EQ(cameraRay.current.material, fog.get());
    EXPECT_EQ(cameraRay.current.instance, nullptr);
    EXPECT_EQ(cameraRay.current.extinction, WideRGB(0.5f));

    MediumStack const entering = resolve(&glass);
    MediumStack const inside = resolve(&glass, &entering, &glass, true);
    // The glass is the only entry, so leaving it would lead back into the fog and not into empty
    // space.
    EXPECT_EQ(inside.behind.material, fog.get());
    EXPECT_EQ(resolve(nullptr).current.material, fog.get());
}

TEST_F(MediumStackTest, MapsOfTheMedium) {
    struct Case {
        char const* name;
        Rgb mapColor;
        float alpha;
        WideRGB constant;
        float extinction;
    };
    // Extinction is -ln(colour) / distance. At distance 2 a colour of 0.5 gives 0.693 / 2 = 0.347,
    // and black is raised to 0.0001 first, giving 9.21 / 2 = 4.61 instead of infinity.
    std::vector<Case> const cases = {
        {"transparent map keeps the constant", Rgb(0.f), 0.f, WideRGB(0.5f), -std::log(0.5f) / 2.f},
        {"black constant is clamped", Rgb(0.f), 0.f, WideRGB(0.f), -std::log(0.0001f) / 2.f},
    };
    for (Case const& c : cases) {
        TestMaterial material = medium(1.f, 0.f);
        material.medium.attenuationColor.map = makeSharedPtr<ConstantMap>(c.mapColor, c.alpha);
        material.medium.attenuationColor.color = c.constant;
        material.medium.attenuationDistance = 2.f;
        // With an attenuation map the albedo comes from scatterAlbedo, so 0.75 is expected and not
        // the 0.5 set by medium().
        material.medium.scatterAlbedo.color = WideRGB(0.75f);
        MediumStack const stack = resolve(&material);
        EXPECT_NEAR(stack.behind.extinction.r, c.extinction, 1e-4f) << c.name;
        EXPECT_NEAR(stack.behind.extinction.b, c.extinction, 1e-4f) << c.name;
        EXPECT_EQ(stack.behind.albedo, WideRGB(0.75f)) << c.name;
    }
}

TEST_F(MediumStackTest, NoExtinctionMeansNoScattering) {
    TestMaterial material = medium(1.f, 0.f);
    material.medium.attenuationColor.map = makeSharedPtr<ConstantMap>(Rgb(1.f), 0.f);
    // White gives -ln(1) = 0, so nothing is absorbed or scattered and the albedo of 0.75 must be
    // dropped.
    material.medium.attenuationColor.color = WideRGB(1.f);
    material.medium.scatterAlbedo.color = WideRGB(0.75f);
    MediumStack const stack = resolve(&material);
    EXPECT_EQ(stack.behind.extinction, WideRGB(0.f));
    EXPECT_EQ(stack.behind.albedo, WideRGB(0.f));

    TestMaterial constant = medium(1.f, 0.f);
    // The rule holds per channel: only green has extinction, so only green keeps its albedo of
    // 0.5.
    constant.medium.extinction = WideRGB(0.f, 1.f, 0.f);
    EXPECT_EQ(resolve(&constant).behind.albedo, WideRGB(0.f, 0.5f, 0.f));
}

TEST_F(MediumStackTest, IndicesAreNormalised) {
    struct Case {
        float ior;
        float expected;
    };
    // An index below 1 is replaced by its reciprocal, 0.5 becoming 2. The result is limited:
    // 0.0005 would give 2000 but ends just below 1000.
    for (Case const c : std::vector<Case>{{1.5f, 1.5f}, {1.f, 1.f}, {0.5f, 2.f}, {0.001f, 1000.f}, {0.0005f, 999.99994f}}) {
        EXPECT_FLOAT_EQ(normalizeIor(c.ior), c.expected) << c.ior;
        TestMaterial material = medium(c.ior, 0.f);
        EXPECT_FLOAT_EQ(resolve(&material).behind.refractIor, c.expected) << c.ior;
    }
    TestMaterial mapped = medium(1.f, 0.f);
    // The opaque map replaces the constant index of 1, and its 0.5 is then inverted to 2 like a
    // constant.
    mapped.medium.reflectIorMap = makeSharedPtr<ConstantMap>(Rgb(0.5f), 1.f);
    EXPECT_FLOAT_EQ(resolve(&mapped).behind.reflectIor, 2.f);
    EXPECT_EQ(NULL_MEDIUM.refractIor, 1.f);
    EXPECT_EQ(NULL_MEDIUM.reflectIor, 1.f);
    EXPECT_EQ(NULL_MEDIUM.material, nullptr);
}
