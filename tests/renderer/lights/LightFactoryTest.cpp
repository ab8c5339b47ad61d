/*
 * Checks which light class the factory makes for a triangle or a sphere, what the light takes from
 * its material, and how lights with an emission map sample and evaluate. A small scene with one
 * instance and a camera of constant pixel footprint surrounds the fixture tests. A test edits the
 * shared emitter material first and then calls create(), which sets the area method, attaches the
 * material and asks the factory for a light. The result is judged by its dynamic type, by its
 * fields, or by comparing getSamples() with emittedTo() and with a numerical integral.
 */
#include "renderer/lights/LightFactory.h"

#include "renderer/cameras/Camera.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/lights/SphereLightProjection.h"
#include "renderer/lights/TexturedTriangleLight.h"
#include "renderer/lights/TriangleLightProjectionBidir.h"
#include "renderer/scene/materialModel/Map.h"
#include "renderer/scene/materialModel/Material.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/MapSettings.h"
#include "tests/support/Maps.h"
#include "tests/support/PlainMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>
#include <typeinfo>

namespace Tessra {
namespace {

using Testing::PlainMaterial;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);

// A camera whose pixels are 0.01 units wide everywhere.
class FixedFootprintCamera : public Abstract::Camera {
public:
    void getRays(Iterator<float const>, Iterator<Vector2 const>, Iterator<Vector2 const>, int const count,
                 Iterator<WideRGB> weights, Iterator<LimitedRay> rays) const override {
        for (int i = 0; i < count; ++i) {
            weights[i] = WideRGB(1.f);
            rays[i] = LimitedRay(Ray(Pos(0.f, 0.f, 5.f), Dir(0.f, 0.f, -1.f)), 0.f, 1e30f);
        }
    }
    Vector2 unproject(float, Pos const&, Vector2 const&) const override { return Vector2(0.f, 0.f); }
    WideRGB sensorResponse(float, Pos const& point, Vector2 const&, Ray& ray, Vector2&) const override {
        ray = Ray(Pos(0.f, 0.f, 5.f), normalize(point - Pos(0.f, 0.f, 5.f)));
        return WideRGB(1.f);
    }
    bool isPerspective() const override { return true; }
    // Ignoring distance and direction keeps the footprint at a known 0.01, which
    // RasterisationFiltersOverFourTexels compares against.
    float pixelToWorldRatio(float, Pos const&, Dir const*, float) const override { return 0.01f; }
    bool intersectsFrustum(float, BoundingBox<Pos> const&) const override { return true; }
};

// A session over one geometry group with the triangle (0,0,0) (1,0,0) (0,1,0), a unit sphere and
// one instance.
class EmitterWorld {
public:
    EmitterWorld()
        : group(*dynamic_cast<GeometryGroup*>(scene.addGeomGroup(1))),
          session(&scene, nullptr, nullptr, nullptr, ICore::AdditionalInfo(), nullptr, nullptr) {
        group.vertices.push(Pos(0.f, 0.f, 0.f));
        group.vertices.push(Pos(1.f, 0.f, 0.f));
        group.vertices.push(Pos(0.f, 1.f, 0.f));
        // All three normals point along +z, so a point with positive z sees the front of the
        // triangle and one with negative z its back.
        for (int k = 0; k < 3; ++k) {
            group.normals.push(Dir(0.f, 0.f, 1.f));
        }
        TriangleData data;
        data.materialId = 0;
        data.vertexIndices.staticValue() = IndexTriplet(0, 1, 2);
        data.normalIndices.staticValue() = IndexTriplet(0, 1, 2);
        data.mapIndexBase = StaticArray<std::int32_t, 3>(-1, -1, -1);
        data.edgeFlags = StaticArray<bool, 3>(false, false, false);
        triangle = group.addPrimitive(data);
        SphereData sphereData;
        sphereData.primitiveId = 77;
        sphereData.materialId = 0;
        sphere = group.addPrimitive(sphereData);
        // The identity transform makes local and world coordinates equal, so tests can write
        // points on the triangle directly. The address of sourceNode identifies the node that
        // include lists refer to.
        instance = dynamic_cast<SceneInstance*>(
            group.addInstance(AnimatedType<AffineTm>(AffineTm::IDENTITY), &sourceNode, nullptr));
        session.setCamera(makeAutoPtr<FixedFootprintCamera>());
    }

    // Members are initialised in declaration order, so scene must stay ahead of group and session,
    // which are both built from it.
    Scene scene;
    GeometryGroup& group;
    Abstract::Primitive* triangle = nullptr;
    Abstract::Primitive* sphere = nullptr;
    SceneInstance* instance = nullptr;
    int sourceNode = 0;
    InternalInterface session;
};

class LightFactoryTest : public ::testing::Test {
protected:
    LightFactoryTest() {
        world.session.settings = &settings;
        emitter = makeSharedPtr<PlainMaterial>();
        emitter->emission.color = ColorOrMap(Rgb(1.f, 0.5f, 0.25f));
    }

    // The instance's only material set: `base` for every ray type unless a reflect material is given.
    void useMaterials(SharedPtr<PlainMaterial> const& base,
                      SharedPtr<PlainMaterial> const& reflect = SharedPtr<PlainMaterial>()) {
        // Clearing first keeps the set added below the only one when a test calls this more than
        // once.
        world.instance->clearMaterials();
        IMaterialSet set;
        set.materials[0] = base;
        set.materials[1] = reflect;
        world.instance->addMaterial(set);
    }

    // What the textured lights take: the settings, the world's camera and special sampler, and its
    // session as the frame the emission is evaluated in.
    TexturedLightParts parts() {
        return TexturedLightParts{settings, world.session.camera, world.session.specialSampler,
                                  ShadingParts::of(&world.session)};
    }

    // Settings and material are put in place before the factory runs, because it chooses the class
    // from both. The caller owns the light, which outlives the factory; the pointer is null when
    // the material gives nothing to sample.
    std::unique_ptr<Abstract::Light> create(Abstract::Primitive* const primitive, int const method = 2) {
        settings.setProperty(SettingId::LightsAreaMethod, Abstract::Settings::Property::makeInt(method));
        useMaterials(emitter);
        LightFactory const factory(parts());
        return std::unique_ptr<Abstract::Light>(factory.createLightNew(primitive, &world.group, world.instance));
    }

    EmitterWorld world;
    Testing::MapSettings settings;
    SharedPtr<PlainMaterial> emitter;
};

TEST_F(LightFactoryTest, GlossinessChoosesTheProfile) {
    using Diffuse = TriangleLightProjectionBidir<TransformedTriangle, CosineDirSampler>;
    using Focused = TriangleLightProjectionBidir<TransformedTriangle, PowerCosSampler>;
    // Glossiness 0.12 still gets the plain cosine profile, so the switch to the power cosine comes
    // above 0.12 and no later than 0.3.
    for (float const glossiness : {0.f, 0.12f}) {
        emitter->emission.glossiness = glossiness;
        auto const light = create(world.triangle);
        ASSERT_TRUE(light);
        // typeid of the dereferenced light compares the exact dynamic type. A dynamic_cast would
        // also accept a derived class, and BasePartOfTheLight shows that the bidirectional light
        // casts to PrimitiveLightUniform.
        EXPECT_EQ(typeid(*light), typeid(Diffuse)) << glossiness;
    }
    struct Case {
        float glossiness;
        float exponent;
        float tolerance;
    };
    // The exponent climbs from near 0 to 9999, so each case has its own tolerance; the zero in the
    // last one demands an exact value.
    for (Case const test : {Case{0.3f, 0.0590f, 1e-4f}, Case{0.5f, 9.765f, 1e-3f}, Case{1.f, 9999.f, 0.f}}) {
        emitter->emission.glossiness = test.glossiness;
        auto const light = create(world.triangle);
        auto const* const focused = dynamic_cast<Focused const*>(light.get());
        ASSERT_NE(focused, nullptr) << test.glossiness;
        EXPECT_NEAR(focused->sampler.exponent, test.exponent, test.tolerance);
    }
}

TEST_F(LightFactoryTest, AreaMethodChoosesTheClass) {
    EXPECT_EQ(typeid(*create(world.triangle, 2)), typeid(TriangleLightProjectionBidir<TransformedTriangle, CosineDirSampler>));
    EXPECT_EQ(typeid(*create(world.triangle, 1)), typeid(TriangleLightProjection<TransformedTriangle, CosineDirSampler>));
    EXPECT_EQ(typeid(*create(world.triangle, 0)), typeid(PrimitiveLightUniform<TransformedTriangle, CosineDirSampler>));
    EXPECT_EQ(typeid(*create(world.sphere, 0)), typeid(PrimitiveLightUniform<TransformedSphere, CosineDirSampler>));
    EXPECT_EQ(typeid(*create(world.sphere, 1)), typeid(SphereLightProjection<CosineDirSampler>));
    EXPECT_EQ(typeid(*create(world.sphere, 2)), typeid(SphereLightProjection<CosineDirSampler>));

    // With this flag a triangle under method 2 gets the plain projection instead of the
    // bidirectional class, and the light reports that it uses the IES centre.
    emitter->emission.sharpnessFake = true;
    auto const light = create(world.triangle, 2);
    EXPECT_EQ(typeid(*light), typeid(TriangleLightProjection<TransformedTriangle, CosineDirSampler>));
    EXPECT_TRUE(light->usesIesCenter());
}

TEST_F(LightFactoryTest, LightsWithoutEmissionAreNotMade) {
    // The map and the constant are both bright here, so the null light must come from this flag.
    emitter->emission.disableSampling = true;
    emitter->emission.color = ColorOrMap(makeSharedPtr<Testing::FixedMap>(Rgb(1.f), 1.f), Rgb(5.f));
    EXPECT_FALSE(create(world.triangle));

    emitter->emission.disableSampling = false;
    emitter->emission.color = ColorOrMap(Rgb(0.f));
    EXPECT_FALSE(create(world.triangle));

    // A black constant with a map still emits what the map gives.
    emitter->emission.color = ColorOrMap(makeSharedPtr<Testing::FixedMap>(Rgb(0.5f), 1.f), Rgb(0.f));
    // Area method 0 is asked for, yet the map decides: later tests get the same textured class
    // with method 2.
    auto const textured = create(world.triangle, 0);
    EXPECT_EQ(typeid(*textured), typeid(TexturedTriangleLight<TransformedTriangle, CosineDirSampler>));
}

TEST_F(LightFactoryTest, TexturedSphereIsRefusedNamingItsMaterial) {
    emitter->emission.color = ColorOrMap(makeSharedPtr<Testing::FixedMap>(Rgb(1.f), 1.f), Rgb(1.f));
    try {
        create(world.sphere);
        ADD_FAILURE() << "no exception";
    } catch (Exception const& e) {
        std::string const message = e.what();
        EXPECT_EQ(message.find("STOP@"), std::string::npos) << message;
        // Just the text after the material's name is matched, so the test does not depend on how
        // the name is printed.
        EXPECT_NE(message.find(" maps its emission colour on a sphere, and only triangles emit through a map"),
                  std::string::npos)
            << message;
    }
}

TEST_F(LightFactoryTest, BasePartOfTheLight) {
    emitter->emission.shadowcatcherIlluminator = true;
    emitter->emission.includeExclude.include = true;
    emitter->emission.includeExclude.nodes.push(&world.sourceNode);
    // The negative red component checks that no negative emission reaches the light: each channel
    // is tested below to be at least zero.
    emitter->emission.color = ColorOrMap(Rgb(-1.f, 1.f, 1.f));
    auto const light = create(world.triangle);
    ASSERT_TRUE(light);
    // Equality, not a bit test, also shows that LIGHT_NOT_IN_REFLECTIONS is absent while no
    // reflect material is set.
    EXPECT_EQ(light->sampleFlags, LIGHT_SHADOWCATCHER_ILLUMINATOR);
    EXPECT_EQ(light->instance, world.instance);
    EXPECT_EQ(light->material, emitter.get());
    EXPECT_TRUE(light->excludedList.passes(&world.sourceNode));
    EXPECT_FALSE(light->excludedList.passes(nullptr));
    // The cast succeeds although method 2 makes a bidirectional triangle light, because that class
    // derives from this one.
    auto const* const uniform = dynamic_cast<PrimitiveLightUniform<TransformedTriangle, CosineDirSampler> const*>(light.get());
    ASSERT_NE(uniform, nullptr);
    EXPECT_GE(uniform->emission.r, 0.f);
    EXPECT_GE(uniform->emission.g, 0.f);
    EXPECT_GE(uniform->emission.b, 0.f);

    // A reflect-ray material that is another object, even with the same parameters.
    auto const twin = makeSharedPtr<PlainMaterial>();
    twin->emission = emitter->emission;
    settings.setValue<SettingId::LightsAreaMethod>(AreaLightsMethod::ReprojectBidir);
    // create() would attach the emitter alone and lose the twin, so its steps are repeated here by
    // hand.
    useMaterials(emitter, twin);
    LightFactory const factory(parts());
    std::unique_ptr<Abstract::Light> const flagged(factory.createLightNew(world.triangle, &world.group, world.instance));
    EXPECT_EQ(flagged->sampleFlags, LIGHT_SHADOWCATCHER_ILLUMINATOR | LIGHT_NOT_IN_REFLECTIONS);
}

// A grey ramp along x over the light.
SharedPtr<Abstract::Map> rampMap() {
    return makeSharedPtr<Testing::FunctionMap>([](IShadeContext const& context) { return 0.2f + 2.f * context.getPosition().x; });
}

using Textured = TexturedTriangleLight<TransformedTriangle, CosineDirSampler>;

// A constant map that remembers the texture footprint it was last evaluated with.
class FootprintMap : public Testing::FixedMap {
public:
    FootprintMap() : FixedMap(Rgb(1.f), 1.f) {}

    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override {
        // Each evaluation overwrites the last footprint, so a test must read it before triggering
        // another lookup. The field is mutable because this method is const.
        footprint = context.pixelToWorldRatio(1.f);
        return FixedMap::evalColor(context, cache, alpha);
    }

    mutable float footprint = 0.f;
};

TEST(TexturedGridTest, GridSizeFollowsTheFootprint) {
    struct Case {
        float edge;
        float footprint;
        int size;
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // The ratio edge / footprint is rounded and held between 2 and 100: 2.4 gives 2, 3.5 gives 4
    // and 1e6 gives 100. A ratio that is not finite gives the smallest grid, not the largest: 1 /
    // 0 is infinite, 1e30 / 1e-20 overflows a float, and both end at 2 just as NaN does.
    for (Case const test : {Case{1.f, 1.f, 2}, Case{2.4f, 1.f, 2}, Case{3.5f, 1.f, 4}, Case{99.5f, 1.f, 100},
                            Case{1e6f, 1.f, 100}, Case{1.f, 0.f, 2}, Case{1.f, nan, 2}, Case{1e30f, 1e-20f, 2}}) {
        EXPECT_EQ(Textured::gridSize(test.edge, test.footprint, 1.f), test.size) << test.edge << " " << test.footprint;
    }
}

TEST_F(LightFactoryTest, TexturedLightSamplesByEmission) {
    emitter->emission.color = ColorOrMap(rampMap(), Rgb(0.f));
    auto const light = create(world.triangle);
    auto const* const textured = dynamic_cast<Textured const*>(light.get());
    ASSERT_NE(textured, nullptr);
    // The ramp's area-weighted mean over the triangle is 0.2 + 2/3, seen through the conversion to
    // the working gamut.
    auto const wideGrey = [](float const grey) {
        return WideRGB::fromFloat4(ColorOrMap::toWide(Float4(grey, grey, grey, 0.f)));
    };
    EXPECT_NEAR(textured->meanEmission, LightMath::average(wideGrey(0.2f + 2.f / 3.f)), 0.01f);
    // A right triangle with legs of length 1 has area 0.5, so the flux is the mean emission times
    // the area.
    EXPECT_NEAR(light->getSceneFlux(), textured->meanEmission * 0.5f, 1e-6f);

    constexpr int COUNT = 1000000;
    Pos const q(0.3f, 0.2f, 0.6f);
    std::vector<Vector2> randoms(COUNT);
    std::mt19937 engine(3);
    // The upper limit is the largest float below 1, which keeps the numbers under 1 even if the
    // distribution rounds up to its limit.
    std::uniform_real_distribution<float> uniform(0.f, 0.99999994f);
    for (Vector2& pair : randoms) {
        // C++ leaves the evaluation order of function arguments open; drawing x first fixes which
        // number goes to which component.
        float const x = uniform(engine);
        pair = Vector2(x, uniform(engine));
    }
    std::vector<Pos> positions(COUNT);
    std::vector<ColorPdf> samples(COUNT);
    std::vector<std::uint8_t> flags(COUNT);
    LightContext context;
    context.position = q;
    context.time = 0.5f;
    // The context holds raw pointers, so the vectors need COUNT elements and must not be resized
    // before getSamples() returns.
    context.randoms = randoms.data();
    context.outPositions = positions.data();
    context.outSamples = samples.data();
    context.outFlags = flags.data();
    int const written = light->getSamples(context, COUNT);
    ASSERT_EQ(written, COUNT);
    double mean = 0.0;
    double brightHalf = 0.0;
    for (int i = 0; i < written; ++i) {
        // Averaging value over density estimates the light arriving at q. The reference integral
        // carries a cosine over squared distance, so the density has to be per solid angle at q,
        // not per area.
        mean += samples[i].color.r / samples[i].pdf;
        // The ramp puts about 0.25 * 1.533 / 0.867 = 44% of its emission at x > 0.5, so the limit
        // of 0.3 tells sampling by emission from uniform sampling, which gives 25%.
        brightHalf += positions[i].x > 0.5f ? 1.0 : 0.0;
        if (i % 997 == 0) {
            ColorPdf const hit = light->emittedTo(0.5f, positions[i], Dir(0.f, 0.f, 1.f), q);
            // The sample carries its texel region's value; the hit sees the exact texture value (the
            // two densities agree only where the texture is constant over the region).
            ASSERT_NEAR(hit.color.r, wideGrey(0.2f + 2.f * positions[i].x).r, 1e-5f);
        }
    }
    double expected = 0.0;
    constexpr int STEPS = 1000;
    for (int a = 0; a < STEPS; ++a) {
        for (int b = 0; b < STEPS; ++b) {
            double const u = (a + 0.5) / STEPS;
            double const v = (b + 0.5) / STEPS;
            // Maps the unit square evenly onto the triangle: u = 0.5, v = 0.25 gives (0.25, 0.5).
            // The square root makes up for the triangle narrowing towards y = 1. The Jacobian is
            // 1/2 throughout, which is the 0.5 in the final scale.
            double const x = u * std::sqrt(v);
            double const y = 1.0 - std::sqrt(v);
            double const dx = q.x - x;
            double const dy = q.y - y;
            double const r2 = dx * dx + dy * dy + double(q.z) * q.z;
            double const radiance = ColorOrMap::toWide(Float4(float(0.2 + 2.0 * x), float(0.2 + 2.0 * x),
                                                              float(0.2 + 2.0 * x), 0.f))[0];
            // The factor is the cosine at the light, q.z / sqrt(r2), over the squared distance r2.
            // No cosine for the receiving point enters.
            expected += radiance * q.z / std::sqrt(r2) / r2;
        }
    }
    expected *= 0.5 / (double(STEPS) * STEPS);
    EXPECT_NEAR(mean / COUNT, expected, 0.01 * expected);
    // Points go where the texture is bright: the half x > 0.5 holds 1/4 of the area and emits more.
    EXPECT_GT(brightHalf / COUNT, 0.3);
}

TEST_F(LightFactoryTest, ConstantTexturedLightMatchesEmittedTo) {
    emitter->emission.color = ColorOrMap(makeSharedPtr<Testing::FixedMap>(Rgb(0.75f), 1.f), Rgb(0.f));
    // The shading point lies behind the triangle at z = -0.5, so the light has to emit from its
    // back as well.
    emitter->emission.twosided = true;
    auto const light = create(world.triangle);
    auto const* const textured = dynamic_cast<Textured const*>(light.get());
    ASSERT_NE(textured, nullptr);
    // A constant texture merges into one region whose value equals the exact texture value, so
    // here, unlike with the ramp, the sampled and hit densities can be compared.
    EXPECT_EQ(textured->emissionSampler.regionCount(), 1);
    Pos const behind(0.2f, 0.3f, -0.5f);
    std::vector<Vector2> randoms{{0.1f, 0.2f}, {0.7f, 0.4f}, {0.5f, 0.9f}};
    std::vector<Pos> positions(3);
    std::vector<ColorPdf> samples(3);
    std::vector<std::uint8_t> flags(3);
    LightContext context;
    context.position = behind;
    context.randoms = randoms.data();
    context.outPositions = positions.data();
    context.outSamples = samples.data();
    context.outFlags = flags.data();
    ASSERT_EQ(light->getSamples(context, 3), 3);
    for (int i = 0; i < 3; ++i) {
        ColorPdf const hit = light->emittedTo(0.f, positions[i], Dir(0.f, 0.f, -1.f), behind);
        EXPECT_NEAR(hit.pdf, samples[i].pdf, 1e-4f * samples[i].pdf);
        EXPECT_FLOAT_EQ(samples[i].color.r, textured->emissionSampler.getRegion(0).value.r);
    }
    EXPECT_EQ(light->getSamples(context, 0), 0);
}

TEST_F(LightFactoryTest, RasterisationFiltersOverFourTexels) {
    auto const map = makeSharedPtr<FootprintMap>();
    emitter->emission.color = ColorOrMap(map, Rgb(0.f));
    // Making the light already evaluates the map for its texels, so the footprint can be read with
    // no sampling call in between.
    auto const light = create(world.triangle);
    ASSERT_TRUE(light);
    // 85 texels over edges of length 1: a texel step is about 0.012 to 0.017 wide.
    EXPECT_GT(map->footprint, 4.f * 0.01f);
    // A leg has a texel step of 1 / 85 = 0.0118 and the longest side sqrt(2) / 85 = 0.0166; four
    // steps are 0.047 and 0.067, inside the bounds 0.04 and 0.08.
    EXPECT_LT(map->footprint, 4.f * 0.02f);
    // A ray that hits the light filters by the camera's footprint.
    light->emittedTo(0.f, Pos(0.2f, 0.2f, 0.f), Dir(0.f, 0.f, 1.f), Pos(0.2f, 0.2f, 1.f));
    EXPECT_FLOAT_EQ(map->footprint, 0.01f);
}

TEST_F(LightFactoryTest, BlackTextureEmitsNothing) {
    emitter->emission.color = ColorOrMap(makeSharedPtr<Testing::FixedMap>(Rgb(0.f), 1.f), Rgb(0.f));
    // Unlike a black constant without a map, a black map does not stop the light from being made,
    // so the queries below have to cope with a total emission of zero.
    auto const light = create(world.triangle);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->getSceneFlux(), 0.f);
    Vector2 const pair(0.5f, 0.5f);
    Pos position;
    ColorPdf sample;
    std::uint8_t flag = 0;
    LightContext context;
    context.position = Pos(0.2f, 0.2f, 1.f);
    context.randoms = &pair;
    context.outPositions = &position;
    context.outSamples = &sample;
    context.outFlags = &flag;
    // The returned count, not the requested one, tells a caller how many outputs to read; with no
    // emission to sample by it is 0.
    EXPECT_EQ(light->getSamples(context, 1), 0);
    ColorPdf const hit = light->emittedTo(0.f, Pos(0.2f, 0.2f, 0.f), Dir(0.f, 0.f, 1.f), context.position);
    EXPECT_EQ(hit.pdf, 0.f);
    EXPECT_EQ(hit.color.r, 0.f);
    EmittedPhoton photon;
    light->emitPhoton(0.f, Vector2(0.3f, 0.3f), Vector2(0.3f, 0.3f), photon);
    // A photon can come back with zero density, so a caller must test for that before dividing by
    // it.
    EXPECT_EQ(photon.lightPdf, 0.f);
    EXPECT_EQ(photon.radiance.r, 0.f);
}

} // namespace
} // namespace Tessra
