/*
 * Checks how a base and a list of layers become one LayeredMtl, whose stack holds the base at
 * index 0 and the usable layers above it in list order. The last layer is the topmost: shading and
 * map evaluation run from the end of the stack down and give each entry the share left over by
 * those above it. Probe materials count calls and fixed maps return known values, so the tests can
 * check both the composed numbers and which layers were skipped. Properties that are not composed,
 * such as the g-buffer id, come from the base.
 */
#include "renderer/materials/LayeredMtl.h"

#include "MaterialFixtures.h"
#include "base/common/Exception.h"
#include "renderer/materials/LayeredMtlData.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/materials/bsdf/LayeredBsdf.h"
#include "renderer/materials/maps/LayeredMap.h"
#include "tests/support/PlainMaterial.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// The frames list is passed as a raw pointer, so the caller's vector must outlive the material's
// last onFrame call.
SharedPtr<IMaterial> probe(WideRGB const& shade = WideRGB(), std::vector<ProbeMaterial const*>* frames = nullptr) {
    return makeSharedPtr<ProbeMaterial>(shade, frames);
}

// Casts by reference, so a material of another type throws std::bad_cast instead of giving null.
// The pointer itself must not be empty.
ProbeMaterial& probeOf(SharedPtr<IMaterial> const& material) {
    return dynamic_cast<ProbeMaterial&>(*material);
}

// The amount becomes a constant with the same value in all three channels, without a map.
LayeredMtlData::Layer layer(SharedPtr<IMaterial> const& material, float const amount) {
    return LayeredMtlData::Layer{material, ColorOrMap(Rgb(amount))};
}

// The local handle is gone when this returns, so the caller's pointer is the one reference left by
// the creation; the strong counts checked below rely on that. The result is null if the created
// material is of another type.
SharedPtr<LayeredMtl> make(LayeredMtlData const& data) {
    SharedPtr<IMaterial> const created = data.createMaterial();
    return dynamicPointerCast<LayeredMtl>(created);
}

// Returns an empty string if the action does not throw. A search for a word in it then finds
// nothing, so the callers' checks fail for a missing exception as well as for a wrong message.
// Exceptions of other types pass through.
std::string messageOf(std::function<void()> const& action) {
    try {
        action();
    } catch (Exception const& e) {
        return String::toNative(e.getMessage()).cStr();
    }
    return "";
}

} // namespace

TEST(LayeredMtlTest, BaseMustBeACoreMaterial) {
    LayeredMtlData missing;
    EXPECT_NE(messageOf([&] { missing.createMaterial(); }).find("base"), std::string::npos);
    LayeredMtlData foreign;
    foreign.base = makeSharedPtr<ForeignMaterial>();
    // This layer is usable, so the foreign base is the sole reason for the failure.
    foreign.layers.push(layer(probe(), 1.f));
    EXPECT_NE(messageOf([&] { foreign.createMaterial(); }).find("base"), std::string::npos);
}

TEST(LayeredMtlTest, LayersWithoutACoreMaterialAreLeftOut) {
    LayeredMtlData data;
    data.base = probe();
    SharedPtr<IMaterial> const good = probe();
    // A null material, a foreign one and a usable one, in this order, so that the layer that is
    // kept changes its position: it is number 2 in the description but index 1 in the stack.
    data.layers.push(layer(SharedPtr<IMaterial>(), 0.5f));
    data.layers.push(layer(makeSharedPtr<ForeignMaterial>(), 0.5f));
    data.layers.push(layer(good, 0.25f));
    SharedPtr<LayeredMtl> const material = make(data);
    ASSERT_EQ(material->layers.size(), 2);
    // Both sides are compared as IMaterial pointers, because the stack stores its materials under
    // a different pointer type.
    EXPECT_EQ(static_cast<IMaterial*>(material->layers[1].material.get()), good.get());
    EXPECT_FLOAT_EQ(material->layers[1].amount.mono, ColorOrMap(Rgb(0.25f)).mono);
    auto const& bsdf = dynamic_cast<LayeredBsdf const&>(*material->bsdf);
    EXPECT_EQ(bsdf.layers.size(), 2);
    ASSERT_EQ(material->warnings.size(), 2);
    // Warnings number the layers by their position in the description, starting at 0 and not
    // counting the base, so they do not match the indices of the finished stack.
    EXPECT_TRUE(material->warnings[0].startsWith(String("Layered material: layer 0 is left out")));
    EXPECT_TRUE(material->warnings[1].startsWith(String("Layered material: layer 1 is left out")));
}

TEST(LayeredMtlTest, WithoutLayersTheMaterialIsItsBase) {
    NativeMtlData description;
    description.gBufferId = 5;
    description.alphaMode = AlphaInteraction::Solid;
    description.portal = true;
    description.refractColor.setColor(Rgb(1.f));
    description.glassMode = GlassMode::Caustics;
    description.refractIor = ColorOrMap(makeSharedPtr<FixedMap>(Rgb(1.5f), 1.5f, 1.f), Rgb(1.f));
    description.bgOverride = makeSharedPtr<FixedMap>(Rgb(0.f), 0.f, 1.f);
    description.emission.glossiness = 0.5f;
    SharedPtr<IMaterial> const baseMaterial = description.createMaterial();
    NativeMtl const& base = dynamic_cast<NativeMtl const&>(*baseMaterial);

    LayeredMtlData data;
    data.base = baseMaterial;
    SharedPtr<LayeredMtl> const material = make(data);
    ASSERT_EQ(material->layers.size(), 1);
    // The same object is expected, not an equal copy: the stack refers to the base material that
    // was handed in.
    EXPECT_EQ(material->layers[0].material.get(), &base);
    EXPECT_EQ(material->layers[0].amount.mono, 1.f);
    EXPECT_FALSE(material->layers[0].amount.map);
    EXPECT_TRUE(material->name() == String("LayeredMtl"));
    EXPECT_EQ(material->getGBufferId(), 5);
    EXPECT_EQ(material->alphaMode, AlphaInteraction::Solid);
    EXPECT_EQ(material->portal, base.portal);
    EXPECT_EQ(material->opaque, base.opaque);
    EXPECT_EQ(material->keepTransparentHit, base.keepTransparentHit);
    EXPECT_EQ(material->enclosesMedium, base.enclosesMedium);
    // The comparison above would also pass if both flags were false; this line fixes the value as
    // true.
    EXPECT_TRUE(material->enclosesMedium);
    EXPECT_EQ(material->countsAsSurface, base.countsAsSurface);
    EXPECT_FALSE(material->opacity.map) << "no layered map for an opaque, dark stack";
    EXPECT_FALSE(material->emission.color.map);
    EXPECT_EQ(material->emission.glossiness, 0.5f);
    EXPECT_EQ(material->bgOverride.get(), base.bgOverride.get());
    EXPECT_EQ(material->medium.refractIor.map.get(), base.medium.refractIor.map.get());
    auto const& bsdf = dynamic_cast<LayeredBsdf const&>(*material->bsdf);
    ASSERT_EQ(bsdf.layers.size(), 1);
    // The layered BSDF points at the BSDF owned by the base material, so it relies on the stack to
    // keep that material alive.
    EXPECT_EQ(bsdf.layers[0].bsdf, base.bsdf.get());
    EXPECT_EQ(bsdf.layers[0].material, &base);
}

TEST(LayeredMtlTest, TransparentOrEmittingLayersGetLayeredMaps) {
    struct Case {
        char const* name;
        float opacity;
        Rgb emission;
        bool disableSampling;
        bool layeredOpacity;
        bool layeredEmission;
    };
    std::vector<Case> const cases = {
        {"opaque and dark", 1.f, Rgb(0.f), false, false, false},
        {"transparent layer", 0.5f, Rgb(0.f), false, true, false},
        {"emitting layer", 1.f, Rgb(2.f), false, false, true},
        {"emission not sampled as a light", 1.f, Rgb(2.f), true, false, false},
    };
    for (Case const& c : cases) {
        LayeredMtlData data;
        SharedPtr<IMaterial> const base = probe();
        probeOf(base).opacity.setColor(Rgb(1.f));
        // Tiny but not zero: it is too weak to call for a layered emission map, as the first case
        // shows, yet it can be recognised later when the constant is compared with the base's.
        probeOf(base).emission.color.setColor(Rgb(0.f, 0.f, 1e-7f));
        SharedPtr<IMaterial> const top = probe();
        probeOf(top).opacity.setColor(Rgb(c.opacity));
        probeOf(top).emission.color.setColor(c.emission);
        probeOf(top).emission.disableSampling = c.disableSampling;
        data.base = base;
        data.layers.push(layer(top, 0.5f));
        SharedPtr<LayeredMtl> const material = make(data);

        auto const* const opacity = dynamic_cast<LayeredMap const*>(material->opacity.map.get());
        EXPECT_EQ(opacity != nullptr, c.layeredOpacity) << c.name;
        // A layered opacity map and the opaque flag exclude each other: one half-transparent layer
        // is enough to make the whole stack non-opaque.
        EXPECT_EQ(material->opaque, !c.layeredOpacity) << c.name;
        EXPECT_EQ(material->opacity.color, Rgb(1.f)) << c.name << ": the base's constant stays";
        auto const* const emission = dynamic_cast<LayeredMap const*>(material->emission.color.map.get());
        EXPECT_EQ(emission != nullptr, c.layeredEmission) << c.name;
        EXPECT_EQ(material->emission.color.color, Rgb(0.f, 0.f, 1e-7f)) << c.name;
        if (opacity) {
            ASSERT_EQ(opacity->values.size(), 2) << c.name;
            EXPECT_EQ(opacity->values[0].mono, probeOf(base).opacity.mono) << c.name;
            EXPECT_EQ(opacity->values[1].mono, probeOf(top).opacity.mono) << c.name;
            // The base has no amount of its own in the description; it enters the map's stack with
            // the full weight of 1 and receives whatever the layers above leave.
            EXPECT_EQ(opacity->amounts[0].mono, 1.f) << c.name;
            EXPECT_FLOAT_EQ(opacity->amounts[1].mono, ColorOrMap(Rgb(0.5f)).mono) << c.name;
        }
        if (emission) {
            EXPECT_EQ(emission->values[1].color, c.emission) << c.name;
        }
    }
}

// One sampled layer is needed for a layered emission map to exist at all; the unsampled one then
// has to add nothing to it.
TEST(LayeredMtlTest, UnsampledEmissionOfALayerIsBlackInTheLayeredEmission) {
    LayeredMtlData data;
    SharedPtr<IMaterial> const base = probe();
    SharedPtr<IMaterial> const glowing = probe();
    probeOf(glowing).emission.color.setColor(Rgb(3.f));
    SharedPtr<IMaterial> const hidden = probe();
    probeOf(hidden).emission.color.setColor(Rgb(5.f));
    probeOf(hidden).emission.disableSampling = true;
    data.base = base;
    data.layers.push(layer(glowing, 0.5f));
    data.layers.push(layer(hidden, 0.5f));
    SharedPtr<LayeredMtl> const material = make(data);
    auto const& emission = dynamic_cast<LayeredMap const&>(*material->emission.color.map);
    // The hidden layer keeps its slot as a black constant rather than being dropped, so that
    // values and amounts stay the same length, which LayeredMap insists on.
    ASSERT_EQ(emission.values.size(), 3);
    EXPECT_EQ(emission.values[1].color, Rgb(3.f));
    EXPECT_EQ(emission.values[2].color, Rgb(0.f));
    EXPECT_FALSE(emission.values[2].map);
}

TEST(LayeredMtlTest, CustomShadeComposesFrontToBack) {
    MaterialSession world;
    struct Case {
        char const* name;
        // Index 0 is the middle layer and index 1 the top one, following the order in which they
        // are pushed.
        float amounts[2];
        WideRGB expected;
        int baseShades;
    };
    // With amounts of 0.5 and 0.5 the blue top takes 0.5 and leaves 0.5, the green middle takes
    // 0.5 of that, which is 0.25, and the red base gets the remaining 0.25. With a top of 1
    // nothing is left, so neither the middle nor the base may be shaded.
    std::vector<Case> const cases = {
        {"two layers of 0.5 over the base", {0.5f, 0.5f}, WideRGB(0.25f, 0.25f, 0.5f), 1},
        {"a full top layer hides the rest", {0.5f, 1.f}, WideRGB(0.f, 0.f, 1.f), 0},
        {"an empty layer is passed over", {0.f, 0.5f}, WideRGB(0.5f, 0.f, 0.5f), 1},
    };
    for (Case const& c : cases) {
        LayeredMtlData data;
        data.base = probe(WideRGB(1.f, 0.f, 0.f));
        SharedPtr<IMaterial> const middle = probe(WideRGB(0.f, 1.f, 0.f));
        data.layers.push(layer(middle, c.amounts[0]));
        data.layers.push(layer(probe(WideRGB(0.f, 0.f, 1.f)), c.amounts[1]));
        SharedPtr<LayeredMtl> const material = make(data);
        WideRGB const shade = material->customShade(world.hit());
        EXPECT_FLOAT_EQ(shade.r, c.expected.r) << c.name;
        EXPECT_FLOAT_EQ(shade.g, c.expected.g) << c.name;
        EXPECT_FLOAT_EQ(shade.b, c.expected.b) << c.name;
        EXPECT_EQ(probeOf(data.base).shades, c.baseShades) << c.name;
        // The middle layer is shaded once if it has a weight of its own and the top leaves
        // something over. In the third case its amount is 0, so it is skipped although half the
        // light gets through to it.
        EXPECT_EQ(probeOf(middle).shades, c.amounts[0] > 0.f && c.amounts[1] < 1.f ? 1 : 0) << c.name;
    }
}

TEST(LayeredMtlTest, FramesReachEveryLayerAndTheBaseBumps) {
    // All three probes append to this one list, so its order is the order of the calls: base
    // first, then the layers from bottom to top.
    std::vector<ProbeMaterial const*> frames;
    LayeredMtlData data;
    data.base = probe(WideRGB(), &frames);
    SharedPtr<IMaterial> const first = probe(WideRGB(), &frames);
    SharedPtr<IMaterial> const second = probe(WideRGB(), &frames);
    data.layers.push(layer(first, 0.5f));
    data.layers.push(layer(second, 0.5f));
    SharedPtr<LayeredMtl> const material = make(data);
    material->onFrame(nullptr);
    std::vector<ProbeMaterial const*> const expected = {&probeOf(data.base), &probeOf(first), &probeOf(second)};
    EXPECT_EQ(frames, expected);

    MaterialSession world;
    ShadeContext context = world.hit();
    // Bumping is left to the base alone. Were the layers to perturb the same context too, their
    // changes to the normal would add up.
    material->perturbNormal(context);
    EXPECT_EQ(probeOf(data.base).perturbations, 1);
    EXPECT_EQ(probeOf(first).perturbations, 0);
    EXPECT_EQ(probeOf(second).perturbations, 0);
}

TEST(LayeredMtlTest, LayersAndBaseLiveAsLongAsTheMaterial) {
    SharedPtr<IMaterial> base = probe();
    SharedPtr<IMaterial> top = probe();
    LayeredMtlData data;
    data.base = base;
    data.layers.push(layer(top, 0.5f));
    SharedPtr<LayeredMtl> material = make(data);
    // Clears the references held by the description, which would otherwise be included in the
    // counts below.
    data = LayeredMtlData();
    // The raw pointer to the control block stays valid after the material is gone, because the
    // test's own handle still holds the base.
    auto const* const baseBlock = base.getControlBlock();
    EXPECT_EQ(baseBlock->strongCount(), 3) << "the test, the material's base and its stack";
    EXPECT_EQ(top.getControlBlock()->strongCount(), 2);
    material.reset();
    EXPECT_EQ(baseBlock->strongCount(), 1);
    EXPECT_EQ(top.getControlBlock()->strongCount(), 1);
}

TEST(LayeredMapTest, ComposesFrontToBack) {
    MaterialSession world;
    ShadeContext const context = world.hit();
    struct Case {
        char const* name;
        // Amounts are listed from bottom to top. Here the bottom entry has an explicit amount too,
        // so it can be less than 1.
        ColorOrMap amounts[3];
        Rgb expected;
    };
    // The alpha blends the map's value over the constant: 0.5 at alpha 0.5 over 0 gives 0.5 * 0.5
    // + 0.5 * 0 = 0.25.
    auto const mapped = [](float const value, float const alpha, float const constant) {
        return ColorOrMap(makeSharedPtr<FixedMap>(Rgb(value), value, alpha), Rgb(constant));
    };
    ColorOrMap const one(Rgb(1.f));
    ColorOrMap const half(Rgb(0.5f));
    ColorOrMap const none(Rgb(0.f));
    // With the bottom amount at 0, light left over by the layers above is lost rather than given
    // to the bottom, hence the plain 0.25 blue of the third case. The 1e-6 case expects exactly 0
    // blue, which a layer that was merely weighted very low would miss.
    std::vector<Case> const cases = {
        {"two halves over the base", {one, half, half}, Rgb(0.25f, 0.25f, 0.5f)},
        {"a full top hides all", {one, half, one}, Rgb(0.f, 0.f, 1.f)},
        {"amount map 0.5 at alpha 0.5 over 0 weighs 0.25", {none, none, mapped(0.5f, 0.5f, 0.f)},
         Rgb(0.f, 0.f, 0.25f)},
        {"amount map answering 3 is clamped to 1", {one, one, mapped(3.f, 1.f, 0.f)}, Rgb(0.f, 0.f, 1.f)},
        {"amount 1e-6 is passed over", {one, half, ColorOrMap(Rgb(1e-6f))}, Rgb(0.5f, 0.5f, 0.f)},
        {"nothing contributes", {none, none, none}, Rgb(0.f)},
    };
    for (Case const& c : cases) {
        LayeredMap::InputStack values;
        LayeredMap::InputStack amounts;
        // Kept in a variable so that its evaluation counter can be read afterwards. Its scalar of
        // 1 differs from the third that its red colour would give as a constant, which shows
        // whether evalMono asks the map for its scalar.
        auto const bottom = makeSharedPtr<FixedMap>(Rgb(1.f, 0.f, 0.f), 1.f, 1.f);
        values.push(ColorOrMap(bottom, Rgb(0.f)));
        values.push(ColorOrMap(Rgb(0.f, 1.f, 0.f)));
        values.push(ColorOrMap(Rgb(0.f, 0.f, 1.f)));
        for (ColorOrMap const& amount : c.amounts) {
            amounts.push(amount);
        }
        LayeredMap const map(values, amounts);
        // An impossible value, so the check for 1 proves that the call wrote the alpha, even where
        // no layer contributes.
        float alpha = -1.f;
        Rgb const color = map.evalColor(context, nullptr, alpha);
        EXPECT_FLOAT_EQ(color.r, c.expected.r) << c.name;
        EXPECT_FLOAT_EQ(color.g, c.expected.g) << c.name;
        EXPECT_FLOAT_EQ(color.b, c.expected.b) << c.name;
        EXPECT_EQ(alpha, 1.f) << c.name;
        alpha = -1.f;
        // The bottom map's scalar is 1; the constant green and blue have a mono value of a third.
        float const third = ColorOrMap(Rgb(0.f, 0.f, 1.f)).mono;
        // For two halves over the base this is 0.25 * 1 + (0.25 + 0.5) / 3 = 0.5.
        EXPECT_FLOAT_EQ(map.evalMono(context, nullptr, alpha), c.expected.r + (c.expected.g + c.expected.b) * third)
            << c.name;
        EXPECT_EQ(alpha, 1.f) << c.name;
        // No red in the result means that the bottom had no weight, so neither the colour nor the
        // scalar call may have evaluated its map.
        if (c.expected.r == 0.f) {
            EXPECT_EQ(bottom->evaluations, 0) << c.name << ": a hidden layer is not evaluated";
        }
    }
}

TEST(LayeredMapTest, BumpStopsAndStacksMustMatch) {
    MaterialSession world;
    LayeredMap::InputStack values;
    LayeredMap::InputStack amounts;
    values.push(ColorOrMap(Rgb(1.f)));
    amounts.push(ColorOrMap(Rgb(1.f)));
    LayeredMap const map(values, amounts);
    EXPECT_THROW(map.evalBump(world.hit(), nullptr), Exception);
    EXPECT_TRUE(map.name() == String("LayeredMap"));
    // Now there are two amounts for one value, and the constructor has to refuse the pair.
    amounts.push(ColorOrMap(Rgb(1.f)));
    EXPECT_THROW(LayeredMap(values, amounts), Exception);
}
