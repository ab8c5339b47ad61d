/*
 * Checks a map that holds one input per ray type and answers with the slot that matches the
 * context's ray type. Construction puts the same input in every slot, and addOverride then
 * replaces a single slot. The tests follow that order: they build the map, override a slot, and
 * evaluate it with contexts that differ only in ray type. They also cover ownership of shared maps
 * and ray types outside the slot range.
 */
#include "renderer/materials/maps/RaySwitcherMap.h"

#include "MaterialFixtures.h"
#include "base/common/Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

Rgb const BLUE(0.f, 0.f, 1.f);
Rgb const RED(1.f, 0.f, 0.f);
Rgb const GREEN(0.f, 1.f, 0.f);

// Only the ray type is set, because that is what selects a slot. The remaining parts stay at their
// defaults.
ShadeContext contextOf(RayType const type) {
    ShadeContext context(ShadingParts(), 0);
    context.rayType = type;
    return context;
}

// Exact comparison is right here, since a slot's colour is passed on without arithmetic.
void expectColor(Rgb const& actual, Rgb const& expected, std::string const& what) {
    EXPECT_EQ(actual.r, expected.r) << what;
    EXPECT_EQ(actual.g, expected.g) << what;
    EXPECT_EQ(actual.b, expected.b) << what;
}

} // namespace

TEST(RaySwitcherMapTest, EachRayTypeSeesItsSlot) {
    struct Case {
        char const* name;
        Rgb override;
        RayType overrideType;
        // Both arrays are indexed by the integer value of the ray type, with BASE at 0, REFLECT at
        // 1 and DIRECT at 3. If a ray type is added, each case needs another entry, because
        // entries left out are filled with defaults without a compile error.
        Rgb expected[RAY_TYPE_COUNT];
        bool overridden[RAY_TYPE_COUNT];
    };
    std::vector<Case> const cases = {
        {"reflect overridden by red", RED, RayType::REFLECT, {BLUE, RED, BLUE, BLUE}, {false, true, false, false}},
        {"base overridden by green reaches no other slot",
         GREEN,
         RayType::BASE,
         {GREEN, BLUE, BLUE, BLUE},
         {true, false, false, false}},
        {"direct overridden by red", RED, RayType::DIRECT, {BLUE, BLUE, BLUE, RED}, {false, false, false, true}},
    };
    for (Case const& c : cases) {
        RaySwitcherMap map{ColorOrMap(BLUE)};
        map.addOverride(ColorOrMap(c.override), c.overrideType);
        for (int type = 0; type < RAY_TYPE_COUNT; ++type) {
            std::string const what = std::string(c.name) + ", ray type " + std::to_string(type);
            ShadeContext const context = contextOf(RayType(type));
            // Minus one is no valid alpha, so a map that forgets to write it fails the check
            // below.
            float alpha = -1.f;
            expectColor(map.evalColor(context, nullptr, alpha), c.expected[type], what);
            EXPECT_EQ(alpha, 1.f) << what;
            alpha = -1.f;
            EXPECT_FLOAT_EQ(map.evalMono(context, nullptr, alpha), ColorOrMap(c.expected[type]).mono) << what;
            EXPECT_EQ(alpha, 1.f) << what;
            EXPECT_EQ(map.overridden[type], c.overridden[type]) << what;
        }
    }
}

TEST(RaySwitcherMapTest, UnchangedMapAnswersItsInputForEveryRayType) {
    RaySwitcherMap const map{ColorOrMap(Rgb(0.25f, 0.5f, 0.75f))};
    for (int type = 0; type < RAY_TYPE_COUNT; ++type) {
        float alpha = -1.f;
        expectColor(map.evalColor(contextOf(RayType(type)), nullptr, alpha), Rgb(0.25f, 0.5f, 0.75f),
                    "ray type " + std::to_string(type));
        EXPECT_EQ(alpha, 1.f);
        EXPECT_FALSE(map.overridden[type]);
    }
}

// Red with an alpha of 0.5 over the blue constant would give (0.5, 0, 0.5) if the slot were
// blended. The expected plain red and the alpha of 0.5 show that blending is left to the caller.
TEST(RaySwitcherMapTest, SlotMapAnswersUnblendedWithItsOwnAlpha) {
    auto const inner = makeSharedPtr<FixedMap>(RED, 0.8f, 0.5f, Dir(0.f, 0.25f, 0.f));
    RaySwitcherMap map{ColorOrMap(BLUE)};
    map.addOverride(ColorOrMap(inner, BLUE), RayType::REFRACT);
    ShadeContext const refracted = contextOf(RayType::REFRACT);

    float alpha = -1.f;
    expectColor(map.evalColor(refracted, nullptr, alpha), RED, "colour of the slot's map, not mixed with blue");
    EXPECT_EQ(alpha, 0.5f);
    alpha = -1.f;
    EXPECT_EQ(map.evalMono(refracted, nullptr, alpha), 0.8f);
    EXPECT_EQ(alpha, 0.5f);
    EXPECT_EQ(map.evalBump(refracted, nullptr), Dir(0.f, 0.25f, 0.f));
    EXPECT_EQ(map.evalBump(contextOf(RayType::BASE), nullptr), Dir(0.f, 0.f, 0.f)) << "a slot without a map";
}

TEST(RaySwitcherMapTest, SlotsShareMapsAndAnOverrideReleasesTheReplacedOne) {
    auto const baseMap = makeSharedPtr<FixedMap>(BLUE, 0.f, 1.f);
    auto const reflectMap = makeSharedPtr<FixedMap>(RED, 0.f, 1.f);
    {
        RaySwitcherMap map{ColorOrMap(baseMap, Rgb(0.f))};
        // The local handle counts as one and each slot holds one more, so four slots make five.
        EXPECT_EQ(baseMap.getControlBlock()->strongCount(), 1 + RAY_TYPE_COUNT);
        map.addOverride(ColorOrMap(reflectMap, Rgb(0.f)), RayType::REFLECT);
        // The reflect slot let go of its reference, which leaves the local handle and three slots.
        // The new map has two owners, its local handle and that one slot.
        EXPECT_EQ(baseMap.getControlBlock()->strongCount(), RAY_TYPE_COUNT);
        EXPECT_EQ(reflectMap.getControlBlock()->strongCount(), 2);
        EXPECT_EQ(map.slots[int(RayType::REFLECT)].map.get(), reflectMap.get());
    }
    // The map has left its scope, so only the local handles remain. A higher count would mean that
    // a slot leaked its reference.
    EXPECT_EQ(baseMap.getControlBlock()->strongCount(), 1);
    EXPECT_EQ(reflectMap.getControlBlock()->strongCount(), 1);
}

// Writing and reading treat a ray type without a slot differently. An override for 4 or -1 throws,
// because it would land outside the slots, while an evaluation with type 7 falls back to the base
// slot so that shading can go on.
TEST(RaySwitcherMapTest, NameAndRayTypesWithoutASlot) {
    RaySwitcherMap map{ColorOrMap(BLUE)};
    EXPECT_TRUE(map.name() == String("RaySwitcherMap"));
    EXPECT_THROW(map.addOverride(ColorOrMap(RED), RayType(4)), Exception);
    EXPECT_THROW(map.addOverride(ColorOrMap(RED), RayType(-1)), Exception);
    float alpha = -1.f;
    expectColor(map.evalColor(contextOf(RayType(7)), nullptr, alpha), BLUE, "a ray type without a slot reads base");
}
