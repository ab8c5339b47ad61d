#include "renderer/gi/irradianceCache/IcRecordFactory.h"

#include "base/color/ColorTransform.h"

#include "renderer/raytracing/RaytracingCore.h"
#include "tests/renderer/renderers/RendererFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/RefusingGiSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

namespace {

Dir const DOWN(0.f, 0.f, -1.f);

// A render session whose shading core path-traces every bounce, with a camera at `eye` looking
// down -z and the irradiance-cache configuration of its settings.
struct FactoryWorld : RenderSession {
    FactoryWorld() : RenderSession(64, 48) {}

    void ready(Pos const& eye) {
        prepare(eye);
        SharedPtr<Abstract::PrimaryGiSolver> const refusing(makeSharedPtr<RefusingGiSolver>());
        shading.installSolvers(refusing, refusing);
        config.load(*session.settings);
    }

    // The context of the first hit of the ray.
    ShadeContext hit(Pos const& origin, Dir const& direction) {
        ShadeContext context = cameraRay(origin, direction);
        EXPECT_TRUE(raytracing.intersect(context));
        return context;
    }

    // A floor of albedo 0.5 from -10 to 10 at z = 0 under a white sky.
    void addOpenFloor() {
        scene.setBackground(ColorOrMap(Rgb(1.f)));
        GeometryGroup& floor = addGroup();
        addSquare(floor, 0.f, 10.f);
        addInstance(floor, diffuseMaterial(Rgb(0.5f)));
    }

    // A wall of albedo 0.5 in the plane x = `x` facing +x, from y -10 to 10 and z 0 to `height`.
    void addWall(float const x, float const height) {
        GeometryGroup& wall = addGroup();
        addQuad(wall, Pos(x, -10.f, 0.f), Dir(0.f, 20.f, 0.f), Dir(0.f, 0.f, height));
        addInstance(wall, diffuseMaterial(Rgb(0.5f)));
    }

    IcConfig config;
};

float luminance(WideRGB const& color) {
    return (color.r + color.g + color.b) / 3.f;
}

} // namespace

// The configuration's defaults and derived values, and the factory's strata: M = N pi truncated,
// the polar strata of equal cosine-weighted measure and their gradient weights, the azimuthal
// sectors' vectors.
TEST(IcRecordFactoryTest, ConfigurationAndStrataFollowTheirFormulas) {
    FactoryWorld world;
    world.ready(Pos(0.f, 0.f, 1.f));
    IcConfig const& config = world.config;
    EXPECT_FLOAT_EQ(config.invMaxError, 1.6666666f);
    EXPECT_FLOAT_EQ(config.invMaxErrorSmoothing, 0.9259259f);
    EXPECT_FLOAT_EQ(config.minRadiusPixels, 1.6666666f);
    EXPECT_FLOAT_EQ(config.maxRadiusPixels, 33.333332f);
    EXPECT_FLOAT_EQ(config.secondaryWeight, 0.1875f);
    EXPECT_FLOAT_EQ(config.radiusScale(), 1.08f);
    EXPECT_EQ(config.hemisphereSubdiv, 7);
    EXPECT_EQ(config.interpolationSchema, IcInterpolationSchema::Tabellion);
    EXPECT_EQ(config.viz, IcVizType::Indirect);
    EXPECT_EQ(config.minInterpSamples, 2);

    world.setFloat(SettingId::GiIcMaxError, 2.f);
    world.setFloat(SettingId::GiIcSmoothing, 1.f);
    world.setFloat(SettingId::GiIcRecordSpacingMin, 3.f);
    world.setFloat(SettingId::GiIcRecordSpacingMax, 10.f);
    world.setInt(SettingId::ShadingGiToAaRatio, 4);
    world.config.load(*world.session.settings);
    EXPECT_FLOAT_EQ(world.config.invMaxError, 0.5f);
    EXPECT_FLOAT_EQ(world.config.invMaxErrorSmoothing, 0.5f);
    EXPECT_FLOAT_EQ(world.config.minRadiusPixels, 1.5f);
    EXPECT_FLOAT_EQ(world.config.maxRadiusPixels, 5.f);
    EXPECT_FLOAT_EQ(world.config.secondaryWeight, 0.75f);
    EXPECT_FLOAT_EQ(world.config.radiusScale(), 2.f);

    struct Case {
        int subdiv;
        int sectors;
    };
    for (Case const test : {Case{7, 21}, Case{1, 3}, Case{100, 314}}) {
        IcConfig strata = config;
        strata.hemisphereSubdiv = test.subdiv;
        IcRecordFactory const factory(SolverParts::of(world.session), strata);
        ASSERT_EQ(factory.thetaCount(), test.subdiv);
        ASSERT_EQ(factory.phiCount(), test.sectors);
        double const n = test.subdiv;
        double const m = test.sectors;
        for (int j = 0; j < test.subdiv; ++j) {
            double const lower = std::acos(std::sqrt(1. - j / n));
            double const upper = std::acos(std::sqrt(1. - (j + 1) / n));
            double const centre = std::acos(std::sqrt(1. - (j + 0.5) / n));
            IcRecordFactory::ThetaStratum const& s = factory.thetaStratum(j);
            EXPECT_NEAR(s.theta, centre, 1e-6) << test.subdiv << ", " << j;
            EXPECT_NEAR(s.tanTheta, std::tan(centre), 1e-5 * (1. + std::tan(centre)));
            EXPECT_NEAR(s.thetaWeight, 2. * std::numbers::pi / m * std::sin(lower) * std::pow(std::cos(lower), 2.),
                        1e-6);
            EXPECT_NEAR(s.phiWeight, (std::cos(lower) - std::cos(upper)) / std::tan(centre), 1e-6);
        }
        for (int k = 0; k < test.sectors; k += 7) {
            double const centre = (k + 0.5) * 2. * std::numbers::pi / m;
            double const edge = k * 2. * std::numbers::pi / m;
            IcRecordFactory::PhiStratum const& s = factory.phiStratum(k);
            EXPECT_NEAR(s.direction.x, std::cos(centre), 1e-6);
            EXPECT_NEAR(s.direction.y, std::sin(centre), 1e-6);
            EXPECT_NEAR(s.tangent.x, -std::sin(centre), 1e-6);
            EXPECT_NEAR(s.tangent.y, std::cos(centre), 1e-6);
            EXPECT_NEAR(s.edgeTangent.x, -std::sin(edge), 1e-6);
            EXPECT_NEAR(s.edgeTangent.y, std::cos(edge), 1e-6);
            EXPECT_EQ(s.direction.z, 0.f);
        }
    }
}

// In a closed box whose walls emit 1 and reflect 0.5, the light arriving anywhere is 2, of which
// the emission of the surfaces seen (1) is left out: the record's irradiance is white (1 in every
// linear RGB channel) and nothing changes across the box, so the gradients vanish. A record costs between two
// and six rays per stratum. The back side of a wall sees outside the box: nothing.
TEST(IcRecordFactoryTest, FurnaceRecordHoldsTheReflectedLightOnly) {
    FactoryWorld world;
    world.addFurnace(1.f, 0.5f);
    world.ready(Pos(0.f, 0.f, 0.5f));
    IcRecordFactory factory(SolverParts::of(world.session), world.config);
    int const strata = factory.thetaCount() * factory.phiCount();
    for (Pos const& origin : {Pos(0.f, 0.f, 0.5f), Pos(0.6f, -0.7f, 0.5f)}) {
        ShadeContext const context = world.hit(origin, DOWN);
        std::uint64_t const before = factory.samplesTraced();
        IcRecord record;
        ASSERT_TRUE(factory.createRecord(context, record, true));
        std::uint64_t const cost = factory.samplesTraced() - before;
        EXPECT_GE(cost, 2u * std::uint64_t(strata));
        EXPECT_LE(cost, 6u * std::uint64_t(strata));
        Float4 const rgb = linWideRGB2linRGBMatrix.transformPoint(record.irradiance.toFloat4());
        EXPECT_NEAR(rgb[0], 1.f, 0.03f);
        EXPECT_NEAR(rgb[1], 1.f, 0.03f);
        EXPECT_NEAR(rgb[2], 1.f, 0.03f);
        // A relative change of at most a few percent over the radius.
        EXPECT_LT(length(record.transGradient) * record.radius, 0.06f);
        EXPECT_LT(length(record.rotGradient), 0.05f);
        EXPECT_EQ(record.normal, Dir(0.f, 0.f, 1.f));
        EXPECT_EQ(record.position, context.getPosition());
        EXPECT_GE(record.radius, record.minRadius);
        EXPECT_LE(record.radius, record.maxRadius);
        if (origin.x == 0.f) {
            // A pixel of the 64-pixel image at distance 1.5 straight ahead.
            EXPECT_NEAR(record.minRadius, 1.5f * (2.f / 64.f) * world.config.minRadiusPixels, 1e-3f);
        }
        float const reserved[8] = {};
        EXPECT_EQ(std::memcmp(record.reserved0, reserved, sizeof(record.reserved0)), 0);
    }
}

// Under an open sky the floor sees only the sky, whose emission a record leaves out; the back side
// of the floor sees nothing at all.
TEST(IcRecordFactoryTest, OpenSkyGivesNoIrradiance) {
    FactoryWorld world;
    world.addOpenFloor();
    world.ready(Pos(0.f, 0.f, 1.f));
    IcRecordFactory factory(SolverParts::of(world.session), world.config);
    ShadeContext const context = world.hit(Pos(0.f, 0.f, 1.f), DOWN);
    for (bool const front : {true, false}) {
        IcRecord record;
        ASSERT_TRUE(factory.createRecord(context, record, front));
        EXPECT_EQ(record.irradiance, WideRGB(0.f)) << front;
        EXPECT_EQ(record.transGradient, Dir()) << front;
        EXPECT_EQ(record.normal, front ? Dir(0.f, 0.f, 1.f) : Dir(0.f, 0.f, -1.f));
        // No hit within 80 degrees of the normal: the nearest distance stays the scene's diagonal.
        EXPECT_EQ(record.radius, record.maxRadius) << front;
    }
}

// With "gi.ic.pathtracingCorners" on, a wall nearer than half the minimum radius in front of the
// point refuses the record: the statistic counts it and the record is left as it was. Off, the
// record is made.
TEST(IcRecordFactoryTest, NearWallRefusesTheRecordWithPathtracingCorners) {
    for (bool const corners : {true, false}) {
        FactoryWorld world;
        world.setBool(SettingId::GiIcPathtracingCorners, corners);
        world.addOpenFloor();
        world.addWall(-0.005f, 1.f);
        world.ready(Pos(0.f, 0.f, 1.f));
        IcRecordFactory factory(SolverParts::of(world.session), world.config);
        ShadeContext const context = world.hit(Pos(0.f, 0.f, 1.f), DOWN);
        IcRecord record;
        record.radius = -7.f;
        bool const made = factory.createRecord(context, record, true);
        EXPECT_EQ(made, !corners);
        EXPECT_EQ(world.statistic(Statistic::IRRADIANCE_CACHE_REJECTED), corners ? 1u : 0u);
        if (corners) {
            EXPECT_EQ(record.radius, -7.f);
        } else {
            EXPECT_EQ(record.radius, record.minRadius);
        }
    }
}

// Near a lit wall under the sky the irradiance on the floor falls with the distance from the
// wall. Extrapolated by its translational gradient, a record made 0.3 of its radius from a second
// point comes closer to the record made at that point than its own irradiance is.
TEST(IcRecordFactoryTest, TranslationalGradientExtrapolatesTowardsANeighbour) {
    FactoryWorld world;
    world.setInt(SettingId::GiIcHemisphereSubdiv, 12);
    world.addOpenFloor();
    world.addWall(0.f, 0.6f);
    world.ready(Pos(1.f, 0.f, 2.f));
    IcRecordFactory factory(SolverParts::of(world.session), world.config);
    ShadeContext const near = world.hit(Pos(0.4f, 0.f, 2.f), DOWN);
    IcRecord record;
    ASSERT_TRUE(factory.createRecord(near, record, true));
    ASSERT_GT(luminance(record.irradiance), 0.01f);
    for (float const step : {0.3f, -0.3f}) {
        Pos const there(record.position.x + step * record.radius, 0.f, 2.f);
        ShadeContext const far = world.hit(there, DOWN);
        IcRecord neighbour;
        ASSERT_TRUE(factory.createRecord(far, neighbour, true));
        float const extrapolated =
            luminance(record.irradiance) * (1.f + dot(far.getPosition() - record.position, record.transGradient));
        float const own = std::abs(luminance(record.irradiance) - luminance(neighbour.irradiance));
        EXPECT_LT(std::abs(extrapolated - luminance(neighbour.irradiance)), own) << step;
    }
    // The irradiance falls away from the wall: the gradient points at it.
    EXPECT_LT(record.transGradient.x, 0.f);
}
