/*
 * Exercises a projecting map wrapped around a recording inner map. The fixture owns the inner map,
 * an image plane session and a lighting stub, and its helpers build the map under test and a hit
 * with known mapping state. An evaluation runs from the projecting map into the recorder or the
 * lighting stub, which note what they were shown, and the test then compares those notes with the
 * returned values. Most cases also check the context afterwards, because the projection changes it
 * only for the duration of the inner call. The lighting must be in the session before a hit is
 * made, which the fixture constructor takes care of.
 */
#include "renderer/materials/maps/ProjMap.h"

#include "base/color/ColorTransform.h"
#include "base/common/Exception.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/directLighting/DirectLightingCore.h"
#include "tests/renderer/materials/SpecialMaterialFixtures.h"
#include "tests/renderer/shaders/ImagePlaneFixtures.h"
#include "tests/support/StubShadeContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace Tessra;

namespace {

using Handling = ProjMap::OffscreenHandling;
using Mode = ShadowCatcherMtlData::ProjectMode;

Rgb const INNER_COLOR(0.2f, 0.4f, 0.6f);
constexpr float INNER_MONO = 0.3f;
constexpr float INNER_ALPHA = 0.75f;
Dir const INNER_BUMP(0.1f, 0.2f, 0.3f);

// A map that records what the context showed while it was evaluated, and can fail.
class RecordingMap : public Abstract::Map {
public:
    // Recording comes before alpha is written, so when the map is set to fail the caller's alpha
    // keeps its old value.
    Rgb evalColor(IShadeContext const& context, TextureCache*, float& alpha) const override {
        record(context);
        alpha = INNER_ALPHA;
        return INNER_COLOR;
    }
    float evalMono(IShadeContext const& context, TextureCache*, float& alpha) const override {
        record(context);
        alpha = INNER_ALPHA;
        return INNER_MONO;
    }
    Dir evalBump(IShadeContext const& context, TextureCache*) const override {
        record(context);
        return INNER_BUMP;
    }
    bool exportMap(IResourceManager&, XmlWriterNode&) const override { return false; }
    String name() const override { return "RecordingMap"; }

    // Copies the values out of the context instead of keeping a reference, since the projection
    // undoes its changes once the inner call returns. Each call overwrites the previous record and
    // only the counter accumulates, so a test has to read the record before the next evaluation.
    // Channel 3 is read beside channel 0 to show that the projection is not limited to the first
    // channel.
    void record(IShadeContext const& context) const {
        ++calls;
        mapCoords = context.getMapCoords(0);
        otherChannel = context.getMapCoords(3);
        direction = context.getRay().direction;
        hitType = context.hitType();
        // Thrown only after everything is recorded, so a failing call is still counted.
        if (fails) {
            throw Exception("inner map failed");
        }
    }

    bool fails = false;
    // The evaluation methods are const, so whatever they note down has to be mutable.
    mutable int calls = 0;
    mutable Pos mapCoords;
    mutable Pos otherChannel;
    mutable Dir direction;
    mutable HitType hitType = HitType::SURFACE;
};

// The environment as the direct lighting would give it, with what it was asked.
class FixedLighting : public DirectLightingCore {
public:
    // The context given here may live only as long as the call, so its fields are copied one by
    // one. The parent is kept as a bare pointer and is meant for comparing addresses.
    ColorPdf emittedFromEnviro(ShadeContext const& context, float const portalPdf, bool const weighted) const override {
        ++calls;
        seenParent = context.parent;
        seenDepth = context.rayDepth;
        seenOrigin = context.ray.origin;
        seenDirection = context.ray.direction;
        seenNear = context.ray.tNear;
        seenFar = context.ray.tFar;
        seenType = context.rayType;
        seenTime = context.time;
        seenFlags = context.flags;
        seenPortalPdf = portalPdf;
        seenWeighted = weighted;
        ColorPdf result;
        result.color = radiance;
        result.pdf = 0.5f;
        return result;
    }

    WideRGB radiance{0.5f, 1.f, 2.f};
    mutable int calls = 0;
    // The starting values differ from what the environment test expects, for example a near
    // distance of -1 against 0 and weighted true against false, so a field that was not written
    // cannot pass by accident.
    mutable ShadeContext const* seenParent = nullptr;
    mutable int seenDepth = -1;
    mutable Pos seenOrigin;
    mutable Dir seenDirection;
    mutable float seenNear = -1.f;
    mutable float seenFar = 0.f;
    mutable RayType seenType = RayType::BASE;
    mutable float seenTime = -1.f;
    mutable Flags<ContextFlag> seenFlags;
    mutable float seenPortalPdf = -1.f;
    mutable bool seenWeighted = true;
};

class ProjMapTest : public ::testing::Test {
protected:
    ProjMapTest() {
        inner = makeSharedPtr<RecordingMap>();
        // The session receives the address of the fixture's own lighting, so a test can change or
        // inspect that object and the contexts see the same one.
        session.parts.environment = &lighting;
    }

    // The maps built here share the fixture's one inner map, so its call count runs on across
    // several of them within a test. The default offscreen colour has three different non-zero
    // channels, which makes it easy to tell from black if it shows up under another handling.
    ProjMap mapOf(Handling const handling, Mode const mode = Mode::Backplate,
                  ColorOrMap const& offscreen = ColorOrMap(Rgb(0.9f, 0.8f, 0.7f))) {
        return ProjMap(inner, offscreen, handling, mode);
    }

    // A hit on the image plane at the image position (x, y), with mapping state of its own.
    ShadeContext hitAt(float const x, float const y) {
        ShadeContext context = session.pointAt(Pos(x, y, 0.f));
        // The base index and local coordinates are markers that no projected position in these
        // tests produces. The fractions 0.125 and 0.375 are exact in binary, so the restored
        // values can be compared without a tolerance.
        context.hit.mapCoordBase[0] = 7;
        context.hit.setLocalU(0.125f);
        context.hit.setLocalV(0.375f);
        context.rayType = RayType::REFLECT;
        context.rayDepth = 2;
        context.time = 0.25f;
        return context;
    }

    static void expectMappingRestored(ShadeContext const& context) {
        EXPECT_EQ(context.hit.mapCoordBase[0], 7);
        EXPECT_EQ(context.hit.localU(), 0.125f);
        EXPECT_EQ(context.hit.localV(), 0.375f);
    }

    // The cast is unchecked and relies on the constructor having put a RecordingMap into inner. A
    // test that replaces inner with another kind of map must not call this.
    RecordingMap& recorder() { return static_cast<RecordingMap&>(*inner); }

    Testing::ImagePlaneSession session;
    FixedLighting lighting;
    SharedPtr<Abstract::Map> inner;
};

// Takes the radiance through the wide to linear RGB matrix, so expected colours follow the stub's
// radiance instead of being written out as numbers.
Rgb linearOf(WideRGB const& wide) {
    return Rgb::fromFloat4(linWideRGB2linRGBMatrix.transformPoint(wide.toFloat4()));
}

} // namespace

TEST_F(ProjMapTest, ABackplateMapsTheImageOntoEveryChannelInsideTheImage) {
    ProjMap const map = mapOf(Handling::Black);
    // The image spans 200 by 100 units, so 50 / 200 gives u = 0.25 and 75 / 100 gives v = 0.75.
    ShadeContext context = hitAt(50.f, 75.f);
    float alpha = 0.f;
    EXPECT_EQ(map.evalColor(context, nullptr, alpha), INNER_COLOR);
    EXPECT_EQ(alpha, INNER_ALPHA);
    EXPECT_EQ(recorder().mapCoords, Pos(0.25f, 0.75f, 0.f));
    EXPECT_EQ(recorder().otherChannel, Pos(0.25f, 0.75f, 0.f));
    expectMappingRestored(context);

    EXPECT_EQ(map.evalMono(context, nullptr, alpha), INNER_MONO);
    EXPECT_EQ(map.evalBump(context, nullptr), INNER_BUMP);
    expectMappingRestored(context);

    // The image's edges belong to it.
    ShadeContext corner = hitAt(200.f, 0.f);
    map.evalColor(corner, nullptr, alpha);
    EXPECT_EQ(recorder().mapCoords, Pos(1.f, 0.f, 0.f));
    // Two colour evaluations, one mono and one bump make four inner calls, so none of them was
    // answered without the inner map.
    EXPECT_EQ(recorder().calls, 4);
}

TEST_F(ProjMapTest, OutsideTheImageTheHandlingDecides) {
    struct Case {
        char const* name;
        ProjMap map;
        Rgb color;
        float mono;
    };
    Rgb const enviro = linearOf(lighting.radiance);
    // A second recorder, separate from the fixture's, so that evaluating the override map does not
    // disturb the zero call count checked at the end.
    SharedPtr<Abstract::Map> const halfMap = makeSharedPtr<RecordingMap>();
    // The override map's alpha of 0.75 blends it over its black constant, giving (0.15, 0.3, 0.45)
    // and a mono of 0.3 * 0.75 = 0.225. The blend is already in the colour, which is why alpha is
    // expected to be 1 in this case too.
    Case const cases[] = {
        {"black", mapOf(Handling::Black), Rgb(0.f), 0.f},
        {"override colour", mapOf(Handling::Override), Rgb(0.9f, 0.8f, 0.7f), ColorOrMap(Rgb(0.9f, 0.8f, 0.7f)).mono},
        {"override map", mapOf(Handling::Override, Mode::Backplate, ColorOrMap(halfMap, Rgb(0.f))),
         INNER_COLOR * INNER_ALPHA, INNER_MONO * INNER_ALPHA},
        {"environment", mapOf(Handling::Enviro), enviro, enviro.average()},
    };
    for (Case const& c : cases) {
        // u = 1.2, and a point below the image.
        for (Vector2 const& at : {Vector2(240.f, 50.f), Vector2(20.f, -1.f)}) {
            ShadeContext context = hitAt(at.x, at.y);
            float alpha = 0.f;
            Rgb const color = c.map.evalColor(context, nullptr, alpha);
            EXPECT_NEAR(color.r, c.color.r, 1e-6f) << c.name;
            EXPECT_NEAR(color.g, c.color.g, 1e-6f) << c.name;
            EXPECT_NEAR(color.b, c.color.b, 1e-6f) << c.name;
            EXPECT_EQ(alpha, 1.f) << c.name;
            // Cleared so that the next check sees the alpha written by evalMono and not the one
            // left by evalColor.
            alpha = 0.f;
            EXPECT_NEAR(c.map.evalMono(context, nullptr, alpha), c.mono, 1e-6f) << c.name;
            EXPECT_EQ(alpha, 1.f) << c.name;
            EXPECT_EQ(c.map.evalBump(context, nullptr), Dir(0.f, 0.f, 0.f)) << c.name;
            expectMappingRestored(context);
        }
    }
    EXPECT_EQ(recorder().calls, 0);
}

// At x = 300 the image coordinate is u = 1.5, so the handling applies. The lookup is a new ray one
// level deeper, 2 + 1 = 3, that starts at the hit with an unbounded range and has the shaded
// context as parent. Ray type, time and flags carry over from that context.
TEST_F(ProjMapTest, TheEnvironmentIsAskedAlongTheRayFromTheHit) {
    ProjMap const map = mapOf(Handling::Enviro);
    ShadeContext context = hitAt(300.f, 20.f);
    context.flags.set(ContextFlag::LIGHT_PATH);
    float alpha = 0.f;
    map.evalColor(context, nullptr, alpha);
    ASSERT_EQ(lighting.calls, 1);
    EXPECT_EQ(lighting.seenParent, &context);
    EXPECT_EQ(lighting.seenDepth, 3);
    EXPECT_EQ(lighting.seenOrigin, Pos(300.f, 20.f, 0.f));
    EXPECT_EQ(lighting.seenDirection, context.ray.direction);
    EXPECT_EQ(lighting.seenNear, 0.f);
    EXPECT_EQ(lighting.seenFar, std::numeric_limits<float>::infinity());
    EXPECT_EQ(lighting.seenType, RayType::REFLECT);
    EXPECT_EQ(lighting.seenTime, 0.25f);
    EXPECT_TRUE(lighting.seenFlags.has(ContextFlag::LIGHT_PATH));
    EXPECT_EQ(lighting.seenPortalPdf, 0.f);
    EXPECT_FALSE(lighting.seenWeighted);

    // Without lighting in the frame the environment is black.
    context.parts.environment = nullptr;
    EXPECT_EQ(map.evalColor(context, nullptr, alpha), Rgb(0.f));
    EXPECT_EQ(map.evalMono(context, nullptr, alpha), 0.f);
}

// In this mode the position on the image plane does not matter: y = 3000 would be far outside a
// backplate and turn black, yet the inner map still answers. It is looked up along the direction
// from the camera ray's origin to the hit, and the context poses as an environment hit for that
// long.
TEST_F(ProjMapTest, AnEnvironmentProjectionLooksFromTheCameraThroughTheHit) {
    ProjMap const map = mapOf(Handling::Black, Mode::Environment);
    // The camera ray starts at the origin; the hit lies far outside the image.
    ShadeContext camera = session.escapedRay(Pos(0.f, 0.f, 0.f), Dir(0.f, 0.f, 1.f));
    ShadeContext context = hitAt(0.f, 3000.f);
    context.hit.setPosition(Pos(0.f, 3000.f, 4000.f));
    context.parent = &camera;
    Dir const original = context.ray.direction;

    float alpha = 0.f;
    EXPECT_EQ(map.evalColor(context, nullptr, alpha), INNER_COLOR);
    EXPECT_EQ(alpha, INNER_ALPHA);
    // The vector (0, 3000, 4000) has length 5000, so the normalised direction is (0, 0.6, 0.8).
    EXPECT_NEAR(recorder().direction.y, 0.6f, 1e-6f);
    EXPECT_NEAR(recorder().direction.z, 0.8f, 1e-6f);
    EXPECT_EQ(recorder().hitType, HitType::ENVIRONMENT);
    EXPECT_EQ(map.evalMono(context, nullptr, alpha), INNER_MONO);
    EXPECT_EQ(map.evalBump(context, nullptr), INNER_BUMP);
    EXPECT_EQ(recorder().hitType, HitType::ENVIRONMENT);
    // Direction, flag and hit type must all be back afterwards, or later shading with the same
    // context would take the hit for an environment lookup.
    EXPECT_EQ(context.ray.direction, original);
    EXPECT_FALSE(context.flags.has(ContextFlag::ENVIRONMENT_EVALUATION));
    EXPECT_EQ(context.hitType(), HitType::VOLUME);
}

// An exception skips any statement after the inner call, so the context has to be restored while
// the stack unwinds. The position lies inside the image, since a backplate would otherwise never
// reach the failing map.
TEST_F(ProjMapTest, TheContextIsRestoredWhenTheInnerMapThrows) {
    recorder().fails = true;
    for (Mode const mode : {Mode::Backplate, Mode::Environment}) {
        ProjMap const map = mapOf(Handling::Black, mode);
        ShadeContext context = hitAt(50.f, 50.f);
        Dir const original = context.ray.direction;
        float alpha = 0.f;
        EXPECT_THROW(map.evalColor(context, nullptr, alpha), Exception);
        EXPECT_THROW(map.evalMono(context, nullptr, alpha), Exception);
        EXPECT_THROW(map.evalBump(context, nullptr), Exception);
        expectMappingRestored(context);
        EXPECT_EQ(context.ray.direction, original);
        EXPECT_FALSE(context.flags.has(ContextFlag::ENVIRONMENT_EVALUATION));
    }
}

// The stub implements the context interface without being a ShadeContext, so there is no hit state
// to project. Both modes must then hand it on as it is instead of failing or changing the lookup.
TEST_F(ProjMapTest, OtherContextsReachTheInnerMapUnchanged) {
    Testing::StubShadeContext context;
    context.mapCoords = Pos(0.5f, 0.25f, 0.f);
    for (Mode const mode : {Mode::Backplate, Mode::Environment}) {
        ProjMap const map = mapOf(Handling::Black, mode);
        float alpha = 0.f;
        EXPECT_EQ(map.evalColor(context, nullptr, alpha), INNER_COLOR);
        EXPECT_EQ(alpha, INNER_ALPHA);
        EXPECT_EQ(recorder().mapCoords, Pos(0.5f, 0.25f, 0.f));
        EXPECT_EQ(map.evalMono(context, nullptr, alpha), INNER_MONO);
        EXPECT_EQ(map.evalBump(context, nullptr), INNER_BUMP);
        EXPECT_EQ(recorder().direction, context.ray.direction);
    }
}

// Every ordered comparison with NaN is false, so a check written as "below 0 or above 1" would let
// this position count as inside. The zero call count shows that the inner map never sees such a
// coordinate.
TEST_F(ProjMapTest, AnImagePositionThatIsNotANumberCountsAsOutside) {
    ProjMap const map = mapOf(Handling::Black);
    ShadeContext context = hitAt(std::numeric_limits<float>::quiet_NaN(), 10.f);
    float alpha = 0.f;
    EXPECT_EQ(map.evalColor(context, nullptr, alpha), Rgb(0.f));
    EXPECT_EQ(recorder().calls, 0);
}

// Besides returning false, the export must leave the node as it was, with no attributes or
// children half written.
TEST_F(ProjMapTest, HasANameAndNoXmlForm) {
    ProjMap const map = mapOf(Handling::Enviro);
    EXPECT_EQ(map.name(), String("ShadowCatcherSelfIllumMap"));
    Testing::NoResources resources;
    XmlWriterNode node("map", "");
    EXPECT_FALSE(map.exportMap(resources, node));
    EXPECT_EQ(node.getNumAttributes(), 0);
    EXPECT_EQ(node.getNumChildren(), 0);
}
