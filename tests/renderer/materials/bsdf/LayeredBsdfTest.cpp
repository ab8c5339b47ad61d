/*
 * Stacks probe materials whose stub BSDFs report chosen metrics, runs the layered BSDF's
 * getMetrics over them and checks the blended result. The stubs also record what they were shown,
 * which lets the tests follow how the context is switched for each layer and put back afterwards.
 * Layers are processed from the top down, and each takes its share of what those above left over.
 * The last two tests exercise DiffuseLobe on its own, the lobe that stands in for a layer's
 * diffuse part when its normal differs.
 */
#include "renderer/materials/bsdf/LayeredBsdf.h"

#include "../MaterialFixtures.h"
#include "renderer/materials/LayeredMtl.h"
#include "renderer/materials/bsdf/DiffuseLobe.h"
#include "renderer/shadingContext/TextureCache.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

float mean(WideRGB const& c) {
    return 0.33333334f * c.r + 0.33333334f * c.g + 0.33333334f * c.b;
}

// A layered material over probe materials, bottom first; entry 0 is the base.
class Layers {
public:
    // The first amount only makes room for the base and is otherwise ignored, since the base
    // receives whatever the layers leave. The probes are kept as shared pointers, so a test can
    // still adjust them after the material was created.
    explicit Layers(std::vector<float> const& amounts) {
        LayeredMtlData data;
        for (std::size_t i = 0; i < amounts.size(); ++i) {
            probes.push_back(makeSharedPtr<ProbeMaterial>());
            if (i == 0) {
                data.base = probes[0];
            } else {
                data.layers.push(LayeredMtlData::Layer{probes[i], ColorOrMap(Rgb(amounts[i]))});
            }
        }
        SharedPtr<IMaterial> const created = data.createMaterial();
        material = dynamicPointerCast<LayeredMtl>(created);
    }

    StubBsdf& stub(int const i) { return probes[i]->stub(); }

    // getMetrics of the layered BSDF on a fresh hit of the material.
    BsdfContext metrics(ShadeContext& context) {
        context.material = material.get();
        TextureCache cache;
        material->bsdf->getMetrics(context, cache);
        // Returns a copy, so the metrics can be compared after the context has moved on.
        return context.bsdf;
    }

    std::vector<SharedPtr<ProbeMaterial>> probes;
    SharedPtr<LayeredMtl> material;
};

void expectColor(WideRGB const& actual, WideRGB const& expected, std::string const& what) {
    EXPECT_NEAR(actual.r, expected.r, 1e-6f) << what;
    EXPECT_NEAR(actual.g, expected.g, 1e-6f) << what;
    EXPECT_NEAR(actual.b, expected.b, 1e-6f) << what;
}

} // namespace

// The top takes 0.5, the middle half of the remaining 0.5, which is 0.25, and the base the last
// 0.25. One hue per layer makes each share readable from its own channel.
TEST(LayeredBsdfTest, TwoHalfLayersOverTheBaseWeighHalfAndQuarters) {
    MaterialSession world;
    Layers layers({1.f, 0.5f, 0.5f});
    WideRGB const hues[3] = {WideRGB(1.f, 0.f, 0.f), WideRGB(0.f, 1.f, 0.f), WideRGB(0.f, 0.f, 1.f)};
    float const roughness[3] = {0.f, 0.5f, 1.f};
    for (int i = 0; i < 3; ++i) {
        layers.stub(i).diffuse = hues[i];
        layers.stub(i).reflect = 2.f * hues[i];
        layers.stub(i).lobes = {{WideRGB(1.f), roughness[i]}};
    }
    ShadeContext context = world.hit();
    BsdfContext const metrics = layers.metrics(context);

    expectColor(metrics.diffuse, WideRGB(0.25f, 0.25f, 0.5f), "diffuse");
    expectColor(metrics.reflect, WideRGB(0.5f, 0.5f, 1.f), "reflect");
    ASSERT_EQ(metrics.lobeCount, 3);
    float const shares[3] = {0.5f, 0.25f, 0.25f};
    for (int k = 0; k < 3; ++k) {
        // Lobes are collected from the top down, so lobe 0 belongs to layer 2 and lobe 2 to the
        // base.
        int const layer = 2 - k;
        BsdfLobeBase const& lobe = metrics.lobe(k);
        expectColor(lobe.weight, WideRGB(shares[k]), "lobe " + std::to_string(k));
        EXPECT_EQ(lobe.roughness(), roughness[layer]) << "lobe " << k << " keeps its roughness";
    }
    // The base's lobe is a delta lobe; the others scatter.
    EXPECT_NEAR(metrics.deltaMean, 0.25f, 1e-6f);
    EXPECT_NEAR(metrics.deltaMax, 0.25f, 1e-6f);
    // The two scattering lobes add 0.5 + 0.25, and the diffuse shares come on top, giving (1, 1,
    // 1.25). The blended reflect colour is not part of this sum.
    WideRGB const scatter = WideRGB(0.75f) + WideRGB(0.25f, 0.25f, 0.5f);
    EXPECT_NEAR(metrics.scatterMean, mean(scatter), 1e-6f);
    EXPECT_NEAR(metrics.scatterMax, 1.25f, 1e-6f);
    // Each lobe counts in proportion to its roughness: 0.3333 from diffuse, 0.5 from the top and
    // 0.125 from the middle, about 0.958 together. The base has roughness 0 and adds nothing.
    float const rough = mean(WideRGB(0.25f, 0.25f, 0.5f)) + 0.5f * 1.f + 0.25f * 0.5f;
    EXPECT_NEAR(metrics.roughAlbedo, rough, 1e-6f);
    EXPECT_FALSE(metrics.metricsValid);
}

TEST(LayeredBsdfTest, SharesFollowAmountAndCoverage) {
    MaterialSession world;
    struct Case {
        char const* name;
        std::vector<float> amounts;
        float topOpacity;
        float baseOpacity;
        std::vector<int> calls;
        WideRGB diffuse;
    };
    // Coverage is one minus the mean transparency, computed on the wide albedo of the opacity and
    // not on the plain 0.5.
    float const halfCoverage = 1.f - mean(WideRGB(1.f) - ColorOrMap(Rgb(0.5f)).wideAlbedo);
    std::vector<Case> const cases = {
        {"the base alone, half covering", {1.f}, 0.5f, 0.5f, {1}, WideRGB(halfCoverage, 0.f, 0.f)},
        {"a full opaque top hides the base", {1.f, 1.f}, 1.f, 1.f, {0, 1}, WideRGB(0.f, 1.f, 0.f)},
        {"a full transparent top is skipped", {1.f, 1.f}, 0.f, 1.f, {1, 0}, WideRGB(1.f, 0.f, 0.f)},
        {"an empty top is skipped", {1.f, 0.f}, 1.f, 1.f, {1, 0}, WideRGB(1.f, 0.f, 0.f)},
    };
    // The call counts show that a layer with no share is not evaluated at all, whether it is
    // hidden, transparent or has no amount.
    for (Case const& c : cases) {
        Layers layers(c.amounts);
        int const top = int(c.amounts.size()) - 1;
        layers.probes[top]->opacity.setColor(Rgb(c.topOpacity));
        layers.probes[0]->opacity.setColor(Rgb(c.baseOpacity));
        layers.stub(0).diffuse = WideRGB(1.f, 0.f, 0.f);
        // With a single entry the top is the base, so this line must keep red or it would
        // overwrite the colour set above.
        layers.stub(top).diffuse = top == 0 ? WideRGB(1.f, 0.f, 0.f) : WideRGB(0.f, 1.f, 0.f);
        ShadeContext context = world.hit();
        BsdfContext const metrics = layers.metrics(context);
        expectColor(metrics.diffuse, c.diffuse, c.name);
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(layers.stub(int(i)).calls, c.calls[i]) << c.name << ", layer " << i;
        }
    }
}

TEST(LayeredBsdfTest, ContextIsRestoredAfterTheLayersChangedIt) {
    MaterialSession world;
    Layers layers({1.f, 0.5f});
    Dir const bumped = normalize(Dir(0.f, 0.3f, 1.f));
    layers.probes[1]->bumps = true;
    layers.probes[1]->bumpNormal = bumped;
    layers.stub(1).lobes = {{WideRGB(1.f), 0.5f}};

    ShadeContext context = world.hit();
    Dir const materialNormal = normalize(Dir(0.1f, 0.f, 1.f));
    // The hit carries a normal already perturbed by the layered material. The base is still
    // expected to see the plain z axis, so layers must not inherit this one.
    context.hit.setShadingNormal(materialNormal);
    context.hit.setLocalU(0.625f);
    ProbeMaterial outside;
    // The media entries and indices are arbitrary marks. Layers see a media count of 0, and the
    // marks have to be back afterwards.
    context.media.count = 1;
    context.media.entries[0].material = &outside;
    context.media.current.refractIor = 1.33f;
    context.media.behind.refractIor = 1.7f;
    context.bsdf.lobeCount = 0;
    TextureCache cache;
    context.material = layers.material.get();
    layers.material->bsdf->getMetrics(context, cache);

    for (int i = 0; i < 2; ++i) {
        StubBsdf const& stub = layers.stub(i);
        EXPECT_EQ(stub.seenMaterial, layers.probes[i].get()) << "layer " << i << " sees its own material";
        // The base runs after the top layer has delivered its lobe, yet it starts with an empty
        // list. Lobes are therefore gathered outside the context that a layer sees.
        EXPECT_EQ(stub.seenLobeCount, 0) << "layer " << i;
        EXPECT_FALSE(stub.seenMetricsValid) << "layer " << i;
        EXPECT_EQ(stub.seenMediaCount, 0) << "layer " << i << ": media resolved for the layer";
    }
    EXPECT_LT(angleBetween(layers.stub(1).seenNormal, bumped), 0.01f) << "the layer's own bump";
    EXPECT_LT(angleBetween(layers.stub(0).seenNormal, Dir(0.f, 0.f, 1.f)), 0.01f)
        << "the base starts from the unperturbed normal";

    EXPECT_EQ(context.material, layers.material.get());
    EXPECT_EQ(context.hit.shadingNormal(), materialNormal);
    EXPECT_EQ(context.hit.localU(), 0.625f);
    EXPECT_EQ(context.media.count, 1);
    EXPECT_EQ(context.media.entries[0].material, &outside);
    EXPECT_EQ(context.media.current.refractIor, 1.33f);
    EXPECT_EQ(context.media.behind.refractIor, 1.7f);
    // The metrics are the result and are not rolled back: the top layer's lobe remains.
    EXPECT_EQ(context.bsdf.lobeCount, 1);
}

TEST(LayeredBsdfTest, LayerNormalsAreCorrectedLikeHits) {
    MaterialSession world;
    world.core.setNormalLimit(MaterialSession::limitOf(30.f));
    Layers layers({1.f});
    layers.probes[0]->bumps = true;
    // This normal leans about 87 degrees from the surface normal, far beyond the limit of 30, so
    // it is pulled back to exactly the limit.
    layers.probes[0]->bumpNormal = normalize(Dir(1.f, 0.f, 0.05f));
    ShadeContext context = world.hit();
    layers.metrics(context);
    EXPECT_NEAR(angleBetween(layers.stub(0).seenNormal, Dir(0.f, 0.f, 1.f)), 30.f, 0.01f);
}

// A context has one shading normal for its diffuse and translucent colours. A layer whose normal
// is clearly different therefore has to carry those parts as lobes with their own normal, while a
// small deviation is blended into the shared colours.
TEST(LayeredBsdfTest, ALayerWithItsOwnNormalKeepsItsDiffusePartsAsLobes) {
    MaterialSession world;
    struct Case {
        char const* name;
        Dir layerNormal;
        bool ownLobes;
    };
    std::vector<Case> const cases = {
        {"about 17 degrees off", normalize(Dir(0.f, 0.3f, 1.f)), true},
        {"about 4 degrees off", normalize(Dir(0.f, 0.07f, 1.f)), false},
    };
    for (Case const& c : cases) {
        Layers layers({1.f, 0.5f});
        layers.probes[1]->bumps = true;
        layers.probes[1]->bumpNormal = c.layerNormal;
        layers.stub(1).diffuse = WideRGB(0.8f);
        layers.stub(1).translucency = WideRGB(0.4f);
        layers.stub(1).lobes = {{WideRGB(1.f), 0.5f}};
        layers.stub(0).diffuse = WideRGB(0.2f);
        ShadeContext context = world.hit();
        BsdfContext const metrics = layers.metrics(context);
        if (c.ownLobes) {
            // The three lobes are the layer's diffuse part, its translucent part and its own
            // glossy lobe. The count is asserted first because the casts below rely on this order.
            ASSERT_EQ(metrics.lobeCount, 3) << c.name;
            auto const& diffuse = static_cast<DiffuseLobe const&>(metrics.lobe(0));
            auto const& translucent = static_cast<DiffuseLobe const&>(metrics.lobe(1));
            EXPECT_EQ(diffuse.paramU, 1.f) << c.name;
            // The half share scales 0.8 to 0.4, and the translucent 0.4 to 0.2 below. The base
            // contributes 0.5 * 0.2 = 0.1, which stays in the context's diffuse colour.
            expectColor(diffuse.weight, WideRGB(0.4f), c.name);
            EXPECT_EQ(diffuse.roughness(), 1.f) << c.name;
            EXPECT_LT(angleBetween(diffuse.normal(), c.layerNormal), 0.01f) << c.name;
            EXPECT_EQ(translucent.paramU, -1.f) << c.name;
            expectColor(translucent.weight, WideRGB(0.2f), c.name);
            expectColor(metrics.diffuse, WideRGB(0.1f), c.name + std::string(": only the base's part"));
            expectColor(metrics.translucency, WideRGB(0.f), c.name);
        } else {
            ASSERT_EQ(metrics.lobeCount, 1) << c.name;
            // Here the layer's 0.4 and the base's 0.1 add up to 0.5 in the shared colour.
            expectColor(metrics.diffuse, WideRGB(0.5f), c.name);
            expectColor(metrics.translucency, WideRGB(0.2f), c.name);
        }
        // The sums do not depend on the branch: a diffuse lobe has roughness 1 and so counts in
        // full, like a diffuse colour. The rough albedo is 0.6 + 0.1 + 0.25 = 0.95 and the scatter
        // mean is 1.2.
        float const rough = 0.5f * (0.8f + 0.4f) + 0.5f * 0.2f + 0.5f * 0.5f;
        EXPECT_NEAR(metrics.roughAlbedo, rough, 1e-6f) << c.name;
        EXPECT_NEAR(metrics.scatterMean, 0.5f + 0.5f * 1.2f + 0.1f, 1e-6f) << c.name;
    }
}

TEST(LayeredBsdfTest, LobesBeyondTenAreDropped) {
    MaterialSession world;
    Layers layers({1.f, 0.5f});
    for (int i = 0; i < 6; ++i) {
        layers.stub(0).lobes.push_back({WideRGB(1.f), 0.1f * float(i + 1)});
        layers.stub(1).lobes.push_back({WideRGB(1.f), 0.1f * float(i + 1)});
    }
    ShadeContext context = world.hit();
    BsdfContext const metrics = layers.metrics(context);
    ASSERT_EQ(metrics.lobeCount, BsdfContext::MAX_LOBES);
    // The top layer fills places 0 to 5, and the base gets places 6 to 9 for its first four lobes,
    // so the last place holds roughness 0.4.
    EXPECT_FLOAT_EQ(metrics.lobe(9).roughness(), 0.4f) << "the base's fifth and sixth lobes are dropped";
    // Dropped lobes do not count towards the mean either: ten lobes at 0.5 make 5, not 6.
    EXPECT_NEAR(metrics.scatterMean, 6 * 0.5f + 4 * 0.5f, 1e-5f);
}

TEST(DiffuseLobeTest, SamplesTheCosineLobeOnItsSide) {
    Dir const normal = normalize(Dir(0.f, 0.6f, 0.8f));
    Dir const up(0.f, 0.f, 1.f);
    struct Case {
        char const* name;
        float sign;
        Dir ng;
        bool usable;
    };
    // A positive sign samples around the normal and a negative one around its opposite. The draw
    // is usable when it ends on the matching side of the geometry normal: the cosine is 0.8
    // against up and -0.8 against -up, which reverses the result.
    std::vector<Case> const cases = {
        {"diffuse above the surface", 1.f, up, true},
        {"diffuse behind a surface facing away", 1.f, -up, false},
        {"translucent below the surface", -1.f, up, true},
        {"translucent in front of a surface facing away", -1.f, -up, false},
    };
    for (Case const& c : cases) {
        DiffuseLobe lobe;
        lobe.setUp(c.sign, WideRGB(0.5f), normal);
        Dir out;
        EXPECT_EQ(lobe.sampleScatter(c.ng, up, Vector2(0.f, 0.3f), out), c.usable) << c.name;
        // The direction is written even when the draw is rejected, so callers have to go by the
        // return value.
        EXPECT_LT(angleBetween(out, c.sign * normal), 0.01f) << c.name;
    }
    DiffuseLobe lobe;
    lobe.setUp(1.f, WideRGB(0.5f), up);
    Dir out;
    // A first number of 0.5 is again a squared sine, hence 45 degrees.
    lobe.sampleScatter(up, up, Vector2(0.5f, 0.f), out);
    EXPECT_NEAR(angleBetween(out, up), 45.f, 0.01f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(lobe.frame[2][3]), 2u) << "the option bits of the frame";
    EXPECT_EQ(lobe.frame[0][3], 0.f);
}

TEST(DiffuseLobeTest, AddsTheCosineLobeToItsComponent) {
    Dir const up(0.f, 0.f, 1.f);
    // Along the normal, 45 degrees off, opposite, and exactly tangent. The tangent direction has
    // cosine 0 and belongs to neither side.
    std::vector<Dir> const dirs = {up, normalize(Dir(1.f, 0.f, 1.f)), -up, Dir(1.f, 0.f, 0.f)};
    for (float const sign : {1.f, -1.f}) {
        DiffuseLobe lobe;
        lobe.setUp(sign, WideRGB(0.5f), up);
        std::vector<BsdfComponents> values(dirs.size());
        // The densities start at 0.125 to show that the lobe adds to them.
        std::vector<float> pdfs(dirs.size(), 0.125f);
        // The selection weight 0.5 scales the density only. The value is scaled by the lobe's own
        // weight, which is also 0.5, so applying both would give a quarter.
        lobe.addTransport(up, up, 0.5f, Iterator<Dir const>(dirs.data()), int(dirs.size()),
                          Iterator<BsdfComponents>(values.data()), Iterator<float>(pdfs.data()));
        float const pi = 3.1415927f;
        float const expected[4] = {sign > 0.f ? 1.f / pi : 0.f, sign > 0.f ? 0.70710677f / pi : 0.f,
                                   sign < 0.f ? 1.f / pi : 0.f, 0.f};
        for (std::size_t i = 0; i < dirs.size(); ++i) {
            std::string const what = "sign " + std::to_string(sign) + ", direction " + std::to_string(i);
            WideRGB const& own = sign > 0.f ? values[i].diffuse : values[i].translucency;
            WideRGB const& other = sign > 0.f ? values[i].translucency : values[i].diffuse;
            EXPECT_NEAR(own.r, 0.5f * expected[i], 1e-6f) << what;
            EXPECT_EQ(other, WideRGB(0.f)) << what;
            EXPECT_EQ(values[i].reflect, WideRGB(0.f)) << what;
            // Along the normal with a positive sign this is 0.125 + 0.5 / pi, about 0.284; on the
            // other side the initial 0.125 stays.
            EXPECT_NEAR(pdfs[i], 0.125f + 0.5f * expected[i], 1e-6f) << what;
        }
    }
}
