#include "renderer/raytracing/PortalDensity.h"
#include "tests/renderer/raytracing/CoreFixtures.h"
#include "tests/support/SessionLibraries.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new SessionLibraries);

namespace {

// A floor at z = 0 that the shading point lies on, and what a test adds above or below it.
class ShadowScene {
public:
    explicit ShadowScene(int const accelerator) : floorMaterial(makeMaterial(0.f)), mAccelerator(accelerator) {
        GeometryGroup& floor = s.addGroup();
        CoreSession::addSquare(floor, 0.f, 5.f);
        CoreSession::addInstance(floor, AffineTm::IDENTITY, floorMaterial);
    }

    void addPanes(std::initializer_list<float> heights, float const transparency) {
        GeometryGroup& group = s.addGroup();
        for (float const height : heights) {
            CoreSession::addSquare(group, height);
        }
        CoreSession::addInstance(group, AffineTm::IDENTITY, makeMaterial(transparency));
    }

    // The shading point on the floor, found by a camera ray.
    ShadeContext shadingPoint() {
        s.frame(mAccelerator);
        ShadeContext context = s.context(Pos(0.1f, 0.2f, -3.f), Dir(0.f, 0.f, 1.f));
        EXPECT_TRUE(s.core.intersect(context));
        return context;
    }

    WideRGB transmission(ShadeContext const& context, Dir const& direction, float const distance) {
        float pdf = -1.f;
        return s.core.shadowTransmission(&context, direction, RayType::BASE, distance, pdf);
    }

    CoreSession s;
    SharedPtr<PlainMaterial> floorMaterial;

private:
    int mAccelerator;
};

class ShadowTransmissionTest : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Accelerators, ShadowTransmissionTest, ::testing::Values(1, 2),
                         [](auto const& info) { return info.param == 1 ? "OwnBvh" : "Embree"; });

TEST_P(ShadowTransmissionTest, SurfacesMultiplyTheirTransparency) {
    struct Case {
        std::initializer_list<float> heights;
        float transparency;
        float expected;
    };
    // Nothing in the way, two half-transparent panes, opaque panes, a fully transparent pane.
    for (Case const& c : {Case{{}, 0.5f, 1.f}, Case{{1.f, 2.f}, 0.5f, 0.25f}, Case{{1.f, 2.f}, 0.f, 0.f},
                          Case{{1.f}, 1.f, 1.f}}) {
        ShadowScene scene(GetParam());
        scene.addPanes(c.heights, c.transparency);
        ShadeContext const context = scene.shadingPoint();
        WideRGB const t = scene.transmission(context, Dir(0.f, 0.f, 1.f), 10.f);
        EXPECT_NEAR(t.r, c.expected, 1e-6f) << c.transparency;
        EXPECT_NEAR(t.b, c.expected, 1e-6f) << c.transparency;
    }
}

TEST_P(ShadowTransmissionTest, TargetBetweenThePanesAndZeroDistance) {
    ShadowScene scene(GetParam());
    scene.addPanes({1.f, 2.f}, 0.5f);
    ShadeContext const context = scene.shadingPoint();
    // The target lies between the panes: only the first one counts.
    EXPECT_NEAR(scene.transmission(context, Dir(0.f, 0.f, 1.f), 1.5f).g, 0.5f, 1e-6f);
    EXPECT_EQ(scene.transmission(context, Dir(0.f, 0.f, 1.f), 0.f).g, 1.f);
}

TEST_P(ShadowTransmissionTest, MediumBehindTheSurfaceAttenuatesTheRay) {
    ShadowScene scene(GetParam());
    scene.floorMaterial->enclosesMedium = true;
    ShadeContext context = scene.shadingPoint();
    context.media.behind.extinction = WideRGB(0.1f);
    // The camera ray met the floor from below, so its normal faces down and the medium lies above:
    // towards a target 10 away the ray passes 9.999 of it, exp(-0.1 x 9.999).
    WideRGB const t = scene.transmission(context, Dir(0.f, 0.f, 1.f), 10.f);
    EXPECT_NEAR(t.r, 0.367916f, 1e-5f);
    EXPECT_NEAR(t.b, 0.367916f, 1e-5f);
    // Away from the medium nothing is attenuated.
    EXPECT_NEAR(scene.transmission(context, Dir(0.f, 0.f, -1.f), 10.f).g, 1.f, 1e-6f);
}

TEST_P(ShadowTransmissionTest, ShadowCatcherCollectsHitsUntilTheNextCatcher) {
    ShadowScene scene(GetParam());
    scene.floorMaterial->shadowCatcherMode = ShadowCatcherMode::Final;
    scene.addPanes({1.f}, 0.5f);
    GeometryGroup& group = scene.s.addGroup();
    CoreSession::addSquare(group, 2.f);
    SharedPtr<PlainMaterial> const catcher = makeMaterial(0.f);
    catcher->shadowCatcherMode = ShadowCatcherMode::Final;
    CoreSession::addInstance(group, AffineTm::IDENTITY, catcher);
    ShadeContext const context = scene.shadingPoint();
    EXPECT_NEAR(scene.transmission(context, Dir(0.f, 0.f, 1.f), 10.f).g, 0.5f, 1e-6f);
}

// Opaque surfaces end a shadow ray at their first hit; which ones are opaque is read again when the
// frame's materials are ready, after the structures were built. A surface hidden from shadow rays
// never blocks, however opaque.
TEST_P(ShadowTransmissionTest, OpacityIsReadOnceTheMaterialsAreReady) {
    struct Case {
        float builtTransparency;
        float readyTransparency;
        bool shownToShadows;
        float expected;
    };
    for (Case const& c : {Case{0.f, 0.5f, true, 0.5f}, Case{0.5f, 0.f, true, 0.f}, Case{0.f, 0.f, true, 0.f},
                          Case{0.f, 0.f, false, 1.f}}) {
        ShadowScene scene(GetParam());
        SharedPtr<PlainMaterial> const pane = makeMaterial(c.builtTransparency);
        GeometryGroup& group = scene.s.addGroup();
        CoreSession::addSquare(group, 1.f);
        IMaterialSet set;
        set.materials[0] = pane;
        set.visible[int(RayType::BASE)] = c.shownToShadows;
        dynamic_cast<SceneInstance*>(group.addInstance(AnimatedType<AffineTm>(AffineTm::IDENTITY), nullptr, nullptr))
            ->addMaterial(set);
        ShadeContext const context = scene.shadingPoint();
        pane->opacity.wideAlbedo = WideRGB(1.f - c.readyTransparency);
        pane->opaque = c.readyTransparency <= 0.f;
        scene.s.core.onMaterialsReady();
        EXPECT_NEAR(scene.transmission(context, Dir(0.f, 0.f, 1.f), 10.f).g, c.expected, 1e-6f)
            << c.builtTransparency << " then " << c.readyTransparency << (c.shownToShadows ? "" : ", hidden");
    }
}

TEST(PortalDensityTest, SolidAngleFormAndFallbacks) {
    PortalTriangle light;
    light.p0 = Pos(-1.f, -1.f, 2.f);
    light.edge1 = Dir(2.f, 0.f, 0.f);
    light.edge2 = Dir(0.f, 2.f, 0.f);
    light.normal = Dir(0.f, 0.f, -1.f);
    light.invArea = 0.5f;
    light.selectionProb = 1.f;
    Pos const origin(0.f, 0.f, 0.f);
    float const straight = Detail::portalDensity(light, origin, Dir(0.f, 0.f, 1.f), 2.f);
    EXPECT_TRUE(std::isfinite(straight));
    EXPECT_GT(straight, 0.f);
    // A direction in the plane of the projected triangle has a zero denominator: the area form.
    float const grazing = Detail::portalDensity(light, origin, Dir(1.f, 0.f, 0.f), 2.f);
    EXPECT_FLOAT_EQ(grazing, 4.f / 1e-6f * 0.5f);
    // A triangle seen edge-on projects to nothing: the area form too.
    PortalTriangle edgeOn = light;
    edgeOn.p0 = Pos(-1.f, 0.f, 2.f);
    edgeOn.edge2 = Dir(0.f, 0.f, 1.f);
    edgeOn.edge1 = Dir(2.f, 0.f, 0.f);
    edgeOn.normal = Dir(0.f, 1.f, 0.f);
    EXPECT_TRUE(std::isfinite(Detail::portalDensity(edgeOn, origin, Dir(0.f, 0.f, 1.f), 2.f)));
}

} // namespace
