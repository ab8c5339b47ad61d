/*
 * Checks how MediumStack::resolveMedia works out, at each new vertex of a path, which medium the
 * ray has travelled through and which one lies beyond the surface it hit. The tests walk a path by
 * hand: the stack resolved at one vertex is passed as the previous stack of the next, along with
 * the material last met and whether the ray crossed its surface. Entries hold the nested media
 * from oldest to newest, current is the medium around the ray and behind is the one past the
 * surface. Later tests look at how extinction, albedo and indices are computed from a material's
 * inputs.
 */
#include "renderer/raytracing/MediumStack.h"

#include "tests/renderer/shading/ShadingFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// A material whose interior is a medium with that index and extinction.
class MediumMaterial : public PlainMaterial {
public:
    // Both indices get the same value. Albedo 0.5, mean cosine 0.25 and flags 2 are fixed marks
    // that the tests look for in the resolved medium.
    MediumMaterial(float const ior, float const attenuation) {
        enclosesMedium = true;
        medium.refractIor.setColor(Rgb(ior));
        medium.fresnelIor.setColor(Rgb(ior));
        medium.attenuationCoef = WideRGB(attenuation);
        medium.albedo = WideRGB(0.5f);
        medium.meanCosine = 0.25f;
        medium.flags = 2;
    }
};

// The constant of a medium input in the working space, per channel.
WideRGB workingAlbedo(float const grey) {
    return WideRGB::fromFloat4(ColorOrMap::toWide(Float4(grey)) * ColorOrMap::albedoScale());
}

// GoogleTest builds a new fixture for each test, so no stack or global medium carries over. Stacks
// hold plain pointers to the materials below, and the tests identify a medium by comparing these
// addresses.
class MediumStackTest : public ::testing::Test {
protected:
    MediumStackTest() {
        // Only the Fresnel index is set, yet both indices behind a diffuse surface are expected to
        // be 1.25.
        diffuse.medium.fresnelIor.setColor(Rgb(1.25f));
    }

    // The stack of a new vertex that hit `hit` (or nothing).
    MediumStack resolve(Abstract::Material* hit, MediumStack const* previous = nullptr,
                        Abstract::Material* crossedMaterial = nullptr, bool crossed = false) {
        ShadeContext context(ShadingParts::of(&world.session), 0);
        // Without a hit the primitive, material and instance stay unset, which stands for a ray
        // that left the scene. With one, the triangle and instance are the same whatever the
        // material, so media change without a new scene.
        if (hit) {
            context.primitive = world.triangle;
            context.material = hit;
            context.instance = world.instance;
        }
        // Starts from an empty stack; what is kept of the path comes in through previous, which is
        // null for a camera ray.
        MediumStack stack;
        stack.resolveMedia(context, nullptr, previous, crossedMaterial, crossed);
        return stack;
    }

    ShadingWorld world;
    MediumMaterial glass{1.5f, 0.1f};
    MediumMaterial liquid{1.33f, 0.2f};
    MediumMaterial smoke{1.f, 3.f};
    PlainMaterial diffuse;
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
    // Hitting the glass does not enter it yet: it is only noted in behind and becomes an entry at
    // the next vertex, if the ray crosses.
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
    // Same vertex and material, but the surface was not crossed, so the entry is neither removed
    // nor added again.
    MediumStack const reflected = resolve(&glass, &inside, &glass, false);
    EXPECT_EQ(reflected.count, 1);
    EXPECT_EQ(reflected.current.material, &glass);
}

TEST_F(MediumStackTest, NestedMedia) {
    // Set up by hand as a path inside liquid inside glass: entry 0 is the oldest, entry count - 1
    // the newest, and current agrees with the newest.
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
    // A value no medium here has; it would show up below if an escaped ray kept the old behind
    // instead of going back to index 1.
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
    SharedPtr<IMaterial> const fog = makeSharedPtr<MediumMaterial>(1.f, 0.5f);
    world.scene.setGlobalMedium(fog);
    MediumStack const cameraRay = resolve(&diffuse);
    EXPECT_EQ(cameraRay.current.material, fog.get());
    // The global medium belongs to no object, so it comes without an instance.
    EXPECT_EQ(cameraRay.current.instance, nullptr);
    EXPECT_EQ(cameraRay.current.extinction, WideRGB(0.5f));

    MediumStack const entering = resolve(&glass);
    MediumStack const inside = resolve(&glass, &entering, &glass, true);
    // With a global medium set, the far side of the only entry leads into the fog, where it was
    // null without one.
    EXPECT_EQ(inside.behind.material, fog.get());
    EXPECT_EQ(resolve(nullptr).current.material, fog.get());
}

TEST_F(MediumStackTest, MapsOfTheMedium) {
    struct Case {
        char const* name;
        Rgb mapColor;
        float alpha;
        float constant;
        // The attenuation colour in the working space that reaches the logarithm.
        WideRGB kept;
    };
    WideRGB const half = workingAlbedo(0.5f);
    std::vector<Case> const cases = {
        {"transparent map keeps the constant", Rgb(0.f), 0.f, 0.5f, half},
        {"black constant is clamped", Rgb(0.f), 0.f, 0.f, WideRGB(0.0001f)},
        {"opaque map replaces the constant", Rgb(0.5f), 1.f, 0.9f, half},
        {"map colour is clamped to 1", Rgb(3.f), 1.f, 0.f, workingAlbedo(1.f)},
    };
    for (Case const& c : cases) {
        // The constant coefficient is 0, so any extinction found below has to come from the
        // attenuation colour and distance.
        MediumMaterial material(1.f, 0.f);
        // Map and constant are both present and the map's alpha decides: 0 keeps the constant, 1
        // replaces it.
        material.medium.attenuationColor.map = makeSharedPtr<FixedMap>(c.mapColor, c.alpha);
        material.medium.attenuationColor.setColor(Rgb(c.constant));
        material.medium.attenuationDist = 2.f;
        material.medium.scatteringAlbedo.setColor(Rgb(0.75f));
        MediumStack const stack = resolve(&material);
        // Extinction is -ln(colour) / distance, never below 0. For the clamped black constant this
        // is -ln(0.0001) / 2, about 4.6, where a colour of 0 would have no finite logarithm.
        EXPECT_NEAR(stack.behind.extinction.r, std::max(-std::log(c.kept.r) / 2.f, 0.f), 1e-4f) << c.name;
        EXPECT_NEAR(stack.behind.extinction.b, std::max(-std::log(c.kept.b) / 2.f, 0.f), 1e-4f) << c.name;
        // Where the extinction is 0 the albedo is 0 as well, whatever the scattering input, so
        // there is nothing to compare.
        if (stack.behind.extinction.b > 0.f) {
            EXPECT_NEAR(stack.behind.albedo.b, workingAlbedo(0.75f).b, 1e-6f) << c.name;
        }
    }
}

TEST_F(MediumStackTest, NoExtinctionMeansNoScattering) {
    MediumMaterial material(1.f, 0.f);
    material.medium.attenuationColor.map = makeSharedPtr<FixedMap>(Rgb(1.f), 0.f);
    // A colour above 1 would mean a negative extinction, such as -ln(2) / 1 = -0.69. It is held at
    // 0, and the scattering albedo of 0.75 is then dropped too.
    material.medium.attenuationColor.setColor(Rgb(2.f));
    material.medium.attenuationDist = 1.f;
    material.medium.scatteringAlbedo.setColor(Rgb(0.75f));
    MediumStack const stack = resolve(&material);
    EXPECT_EQ(stack.behind.extinction, WideRGB(0.f));
    EXPECT_EQ(stack.behind.albedo, WideRGB(0.f));

    MediumMaterial constant(1.f, 0.f);
    // The rule holds per channel: only green has extinction, so only green keeps the albedo of
    // 0.5.
    constant.medium.attenuationCoef = WideRGB(0.f, 1.f, 0.f);
    EXPECT_EQ(resolve(&constant).behind.albedo, WideRGB(0.f, 0.5f, 0.f));
}

TEST_F(MediumStackTest, IndicesAreNormalised) {
    struct Case {
        float ior;
        float expected;
    };
    // An index below 1 is replaced by its reciprocal, 0.5 giving 2. The result is limited to about
    // 1000: 0.0005 would otherwise give 2000. EXPECT_FLOAT_EQ tolerates 4 units in the last place.
    for (Case const c : std::vector<Case>{{1.5f, 1.5f}, {1.f, 1.f}, {0.5f, 2.f}, {0.001f, 1000.f}, {0.0005f, 999.99994f}}) {
        EXPECT_FLOAT_EQ(normalizeIor(c.ior), c.expected) << c.ior;
        MediumMaterial material(c.ior, 0.f);
        EXPECT_FLOAT_EQ(resolve(&material).behind.refractIor, c.expected) << c.ior;
    }
    MediumMaterial mapped(1.f, 0.f);
    // The opaque map replaces the constant 1 by 0.5, and the expected 2 shows that the reciprocal
    // is taken after the map is read.
    mapped.medium.fresnelIor.setMap(makeSharedPtr<FixedMap>(Rgb(0.5f), 1.f));
    EXPECT_FLOAT_EQ(resolve(&mapped).behind.reflectIor, 2.f);
    // These are the same values the tests above find in current when the ray is in no medium.
    EXPECT_EQ(NULL_MEDIUM.refractIor, 1.f);
    EXPECT_EQ(NULL_MEDIUM.reflectIor, 1.f);
    EXPECT_EQ(NULL_MEDIUM.material, nullptr);
}
