/*
 * Checks how UvMapper turns a shading context into texture coordinates and a filter footprint. The
 * spherical projection and the host transform are static functions, tested alone over tables of
 * worked values. The fixture tests then go through computeUvw and computeDUvw, where the kind of
 * context and the mapping mode choose a source (map channel, position or environment projection)
 * and the mapper's transform is applied to it. Render contexts come from the shared ShadingWorld,
 * whose camera and instance some tests alter before evaluating, while StubShadeContext stands for
 * contexts outside the render. The last test pins down which mode fields are read on which path,
 * by giving them values that must throw.
 */
#include "renderer/shaders/UvMapper.h"

#include "base/common/Exception.h"
#include "tests/renderer/shading/ShadingFixtures.h"
#include "tests/support/StubShadeContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

constexpr float HALF_PI = 1.5707964f;
constexpr float QUARTER_PI = 0.7853982f;

using WrapMode = UvMapper::WrapMode;
using MappingMode = UvMapper::MappingMode;
using EnviroMode = UvMapper::EnviroMode;

// Compares per component with an absolute tolerance, so a tolerance of 0 demands equal values.
// Failures are reported at the lines in here, which is why the table loops add a SCOPED_TRACE
// naming the case.
void expectPos(Pos const& actual, Pos const& expected, float const tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Transforms a point rather than a direction, so the translation in the fourth column takes part
// in the result.
Pos apply(AffineTm const& tm, Pos const& point) {
    return toPos(tm.transformPoint(toFloat4(point)));
}

// Counter-clockwise turn about z, angle in radians. AffineTm takes rows, with the translation as
// the fourth component: a quarter turn sends (1, 0, 0) to (c, s, 0) = (0, 1, 0).
AffineTm rotationZ(float const angle) {
    float const c = std::cos(angle);
    float const s = std::sin(angle);
    return AffineTm(Float4(c, -s, 0.f, 0.f), Float4(s, c, 0.f, 0.f), Float4(0.f, 0.f, 1.f, 0.f));
}

// GoogleTest builds a new fixture object for each test, so changes to the mapper or the world in
// one test do not reach the next.
class UvMapperTest : public ::testing::Test {
protected:
    // A context of the render session that hit nothing, looking along `direction`.
    ShadeContext environment(Dir const& direction) {
        ShadeContext context(ShadingParts::of(&world.session), 0);
        context.ray.origin = Pos(0.f, 0.f, 0.f);
        context.ray.direction = direction;
        return context;
    }

    ShadingWorld world;
    UvMapper mapper;
};

} // namespace

TEST(UvMapperDefaultsTest, MatchTheHostsDefaults) {
    UvMapper const mapper;
    EXPECT_EQ(mapper.wrapModeU, WrapMode::Repeat);
    EXPECT_EQ(mapper.wrapModeV, WrapMode::Repeat);
    EXPECT_EQ(mapper.enviroMode, EnviroMode::Spherical);
    EXPECT_EQ(mapper.mode, MappingMode::Uvw);
    EXPECT_EQ(mapper.blur, 1.f);
    EXPECT_EQ(mapper.enviroRotate, 0.f);
    EXPECT_EQ(mapper.mapChannel, 0);
    // The default transform must be the identity. Tolerance 0 is workable because 0.25, 0.5 and
    // 0.75 have exact float representations.
    expectPos(apply(mapper.tm, Pos(0.25f, 0.5f, 0.75f)), Pos(0.25f, 0.5f, 0.75f), 0.f);
}

TEST(UvMapperSphericalTest, ProjectsDirectionsOntoTheLatitudeLongitudeSquare) {
    struct Case {
        Dir direction;
        float rotation;
        float u;
        float v;
    };
    // u is the angle around z from +x as a fraction of a full turn, plus rotation / 2 pi; v rises
    // from 0 at -z to 1 at +z. For +y turned by 5 * HALF_PI, u = 0.25 + 1.25 = 1.5, which wraps to
    // 0.5. At the poles the angle around z is undefined, and u is expected to be 0 there.
    Case const cases[] = {
        {Dir(1.f, 0.f, 0.f), 0.f, 0.f, 0.5f},
        {Dir(0.f, 1.f, 0.f), 0.f, 0.25f, 0.5f},
        {Dir(-1.f, 0.f, 0.f), 0.f, 0.5f, 0.5f},
        {Dir(0.f, -1.f, 0.f), 0.f, 0.75f, 0.5f},
        {Dir(0.f, 0.f, 1.f), 0.f, 0.f, 1.f},
        {Dir(0.f, 0.f, -1.f), 0.f, 0.f, 0.f},
        // Rotation adds to u and wraps into [0, 1).
        {Dir(1.f, 0.f, 0.f), HALF_PI, 0.25f, 0.5f},
        {Dir(-1.f, 0.f, 0.f), HALF_PI, 0.75f, 0.5f},
        {Dir(1.f, 0.f, 0.f), -HALF_PI, 0.75f, 0.5f},
        {Dir(0.f, 1.f, 0.f), 5.f * HALF_PI, 0.5f, 0.5f},
        // A component just past 1 from rounding stays on the pole instead of giving NaN.
        {Dir(0.f, 0.f, 1.0000001f), 0.f, 0.f, 1.f},
    };
    for (Case const& c : cases) {
        Pos const uv = UvMapper::enviroSpherical(c.direction, c.rotation);
        SCOPED_TRACE(testing::Message() << "direction (" << c.direction.x << ", " << c.direction.y << ", "
                                        << c.direction.z << "), rotation " << c.rotation);
        EXPECT_NEAR(uv.x, c.u, 1e-6f);
        EXPECT_NEAR(uv.y, c.v, 1e-6f);
        EXPECT_EQ(uv.z, 0.f);
        // The half-open range needs its own checks: where u should be 0, EXPECT_NEAR alone would
        // also accept -5e-7, a value that missed the wrap.
        EXPECT_GE(uv.x, 0.f);
        EXPECT_LT(uv.x, 1.f);
    }
}

TEST(UvMapperHostTransformTest, TilesAndRotatesAboutTheTextureCentre) {
    struct Case {
        char const* name;
        Dir scale;
        Dir offset;
        float angle;
        WrapMode wrapU;
        // The wrap modes matter to the matrix only through Mirror, which doubles its axis. An
        // affine transform cannot fold or clamp, so Clamp gives the same matrix as Repeat.
        WrapMode wrapV;
        // Selects the pivot for scale and rotation: the origin when true, the texture centre (0.5,
        // 0.5) when false.
        bool realWorld;
        Pos input;
        Pos expected;
    };
    Dir const unit(1.f, 1.f, 1.f);
    Dir const tile(2.f, 2.f, 1.f);
    Dir const none(0.f, 0.f, 0.f);
    WrapMode const R = WrapMode::Repeat;
    WrapMode const M = WrapMode::Mirror;
    WrapMode const C = WrapMode::Clamp;
    // Without real-world scale, an unrotated axis follows U = scale * (u - offset - 0.5) + 0.5,
    // and Mirror multiplies that result by 2. In the last row U = 2 * (0.5 - 0.25 - 0.5) + 0.5 =
    // 0, V = 4 * 0 + 0.5 = 0.5 and W = 3 * (2 - 1) = 3.
    Case const cases[] = {
        {"identity", unit, none, 0.f, R, R, false, Pos(0.3f, 0.7f, 0.2f), Pos(0.3f, 0.7f, 0.2f)},
        // U = 2u - 0.5.
        {"tiled", tile, none, 0.f, R, R, false, Pos(0.f, 0.f, 0.f), Pos(-0.5f, -0.5f, 0.f)},
        {"tiled", tile, none, 0.f, R, R, false, Pos(0.75f, 0.25f, 0.f), Pos(1.f, 0.f, 0.f)},
        {"tiled, clamp", tile, none, 0.f, C, C, false, Pos(0.75f, 0.25f, 0.f), Pos(1.f, 0.f, 0.f)},
        // U = 4u - 1: the mirrored axis spans two periods.
        {"mirror U", tile, none, 0.f, M, R, false, Pos(0.f, 0.f, 0.f), Pos(-1.f, -0.5f, 0.f)},
        {"mirror U", tile, none, 0.f, M, R, false, Pos(0.75f, 0.75f, 0.f), Pos(2.f, 1.f, 0.f)},
        {"mirror V", tile, none, 0.f, R, M, false, Pos(0.75f, 0.75f, 0.f), Pos(1.f, 2.f, 0.f)},
        // Real-world scale scales about the origin: U = 2u.
        {"real world", tile, none, 0.f, R, R, true, Pos(0.75f, 0.25f, 0.5f), Pos(1.5f, 0.5f, 0.5f)},
        // A quarter turn counter-clockwise about (0.5, 0.5).
        {"rotated", unit, none, HALF_PI, R, R, false, Pos(1.f, 0.5f, 0.f), Pos(0.5f, 1.f, 0.f)},
        {"rotated", unit, none, HALF_PI, R, R, false, Pos(0.5f, 0.5f, 0.f), Pos(0.5f, 0.5f, 0.f)},
        {"rotated, real world", unit, none, HALF_PI, R, R, true, Pos(1.f, 0.f, 0.f), Pos(0.f, 1.f, 0.f)},
        // The offset is subtracted before tiling; W is only offset and scaled.
        {"offset", unit, Dir(0.25f, -0.5f, 1.f), 0.f, R, R, false, Pos(0.5f, 0.5f, 3.f), Pos(0.25f, 1.f, 2.f)},
        {"offset, tiled", Dir(2.f, 4.f, 3.f), Dir(0.25f, 0.f, 1.f), 0.f, R, R, false, Pos(0.5f, 0.5f, 2.f),
         Pos(0.f, 0.5f, 3.f)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        AffineTm const tm = UvMapper::computeHostTransform(c.scale, c.offset, c.angle, c.wrapU, c.wrapV, c.realWorld);
        expectPos(apply(tm, c.input), c.expected, 1e-6f);
    }
}

TEST(UvMapperHostTransformTest, RotatesBeforeTiling) {
    // Tiling along U after a quarter turn stretches what was the V direction.
    AffineTm const tm = UvMapper::computeHostTransform(Dir(2.f, 1.f, 1.f), Dir(0.f, 0.f, 0.f), HALF_PI,
                                                       WrapMode::Repeat, WrapMode::Repeat, true);
    // The turn takes (0, 1) to (-1, 0), then U doubles to -2. Tiling first would leave this
    // point's V at 1 and give -1. The real-world flag keeps the pivot at the origin, so no centre
    // shift enters the numbers.
    expectPos(apply(tm, Pos(0.f, 1.f, 0.f)), Pos(-2.f, 0.f, 0.f));
    expectPos(apply(tm, Pos(1.f, 0.f, 0.f)), Pos(0.f, 1.f, 0.f));
}

TEST_F(UvMapperTest, SurfaceCoordinatesComeFromTheMappingMode) {
    // Moving the instance separates object space from world space. Without it the World and Local
    // modes would give the same coordinates and a mix-up would go unnoticed.
    world.instance->setTm(AnimatedType<AffineTm>(translation(1.f, 0.f, 0.f)));
    ShadeContext context = world.triangleHit(0.2f, 0.3f);
    // The channel's coordinates and the position are both (0.3, 0.5, 0) at this point.
    mapper.tm = AffineTm(Float4(2.f, 0.f, 0.f, 0.f), Float4(0.f, 1.f, 0.f, 0.25f), Float4(0.f, 0.f, 1.f, 1.f));

    mapper.mode = MappingMode::Uvw;
    // The third component is 0 at a surface hit whatever the transform does to it.
    expectPos(mapper.computeUvw(context), Pos(0.6f, 0.75f, 0.f));

    mapper.mode = MappingMode::World;
    // The position keeps all three transformed components: (2 * 0.3, 0.5 + 0.25, 0 + 1). Only the
    // channel lookup above loses its third one.
    expectPos(mapper.computeUvw(context), Pos(0.6f, 0.75f, 1.f));

    // Object space: the instance moved the object by +1 along x.
    mapper.mode = MappingMode::Local;
    // The object-space x is 0.3 - 1 = -0.7, which the transform doubles to -1.4.
    expectPos(mapper.computeUvw(context), Pos(-1.4f, 0.75f, 1.f));

    // The environment projection of the ray, through the transform.
    context.ray.direction = Dir(0.f, 1.f, 0.f);
    mapper.mode = MappingMode::ForceEnviro;
    // The direction +y projects to (0.25, 0.5, 0), and the transform makes that (0.5, 0.75, 1).
    // The free function in Detail must agree with the member.
    expectPos(mapper.computeUvw(context), Pos(0.5f, 0.75f, 1.f));
    expectPos(Detail::computeUvw(context, mapper), Pos(0.5f, 0.75f, 1.f));
}

TEST_F(UvMapperTest, OtherContextsUseTheMappingChannelWhateverTheMode) {
    StubShadeContext stub;
    stub.mapCoords = Pos(0.3f, 0.5f, 0.25f);
    // A decoy: if the World mode used the position here, the result would be (7, 7, 8) instead of
    // the channel's coordinates.
    stub.position = Pos(7.f, 7.f, 7.f);
    mapper.tm = translation(0.f, 0.f, 1.f);
    mapper.mapChannel = 2;
    // MappingMode(9) is included because computeUvw must not even validate the mode for such a
    // context; the same kind of value throws at a surface hit.
    for (MappingMode const mode : {MappingMode::Uvw, MappingMode::World, MappingMode::ForceEnviro, MappingMode(9)}) {
        mapper.mode = mode;
        // Reset in each pass, or the 2 recorded by the previous mode would satisfy the check
        // without a lookup.
        stub.lastChannel = -1;
        // W keeps the channel's W and the translation.
        expectPos(mapper.computeUvw(stub), Pos(0.3f, 0.5f, 1.25f));
        EXPECT_EQ(stub.lastChannel, 2);
    }

    // The same mapper at a surface hit of the render drops W.
    mapper.mapChannel = 0;
    mapper.mode = MappingMode::Uvw;
    expectPos(mapper.computeUvw(world.triangleHit(0.2f, 0.3f)), Pos(0.3f, 0.5f, 0.f));
}

// The projection replaces the mapping mode when the hit material is a portal or the ray hit
// nothing. Its results keep the W translation of 0.5, unlike channel coordinates at a surface, so
// W also tells which path ran.
TEST_F(UvMapperTest, PortalsAndMissedRaysUseTheEnvironmentProjection) {
    mapper.enviroRotate = HALF_PI;
    mapper.tm = translation(0.f, 0.f, 0.5f);

    PlainMaterial portal;
    portal.portal = true;
    ShadeContext surface = world.triangleHit(0.2f, 0.3f);
    surface.material = &portal;
    surface.ray.direction = Dir(1.f, 0.f, 0.f);
    for (MappingMode const mode : {MappingMode::Uvw, MappingMode::World, MappingMode::Local}) {
        mapper.mode = mode;
        // The direction +x has u = 0, and the quarter turn of enviroRotate adds 0.25.
        expectPos(mapper.computeUvw(surface), Pos(0.25f, 0.5f, 0.5f));
    }

    // An ordinary material keeps the mapping mode.
    PlainMaterial ordinary;
    surface.material = &ordinary;
    mapper.mode = MappingMode::Uvw;
    expectPos(mapper.computeUvw(surface), Pos(0.3f, 0.5f, 0.f));

    // The mode is still Uvw here; the missing hit alone selects the projection. The pole gives v =
    // 1, and u is the rotation's 0.25.
    expectPos(mapper.computeUvw(environment(Dir(0.f, 0.f, 1.f))), Pos(0.25f, 1.f, 0.5f));
}

TEST_F(UvMapperTest, ScreenProjectionMapsThePixelIntoTheCameraRegion) {
    // The recording camera puts a point at pixel (x + 0.5, y + 0.5); the image is 640 x 480.
    CameraData& camera = world.scene.camera;
    mapper.enviroMode = EnviroMode::Screen;
    Dir const direction(319.5f, 119.5f, 0.f); // pixel (320, 120): (0.5, 0.25) of the image

    struct Case {
        char const* name;
        CameraType type;
        float aspect;
        Vector2 regionStart;
        Vector2 regionEnd;
        Pos expected;
    };
    // The region row in full: u = 0.2 + 0.5 * 0.4 = 0.4. The rows run from 0.575 - 0.15 = 0.425 to
    // 0.575 + 0.15 = 0.725, so v = 0.425 + 0.25 * 0.3 = 0.5.
    Case const cases[] = {
        {"reference aspect equals the image's", CameraType::Perspective, 640.f / 480.f, Vector2(0.f, 0.f), Vector2(1.f, 1.f),
         Pos(0.5f, 0.25f, 0.f)},
        // s = 1 / (4 / 3) = 0.75: rows 0.125 to 0.875.
        {"square reference, perspective", CameraType::Perspective, 1.f, Vector2(0.f, 0.f), Vector2(1.f, 1.f),
         Pos(0.5f, 0.3125f, 0.f)},
        {"square reference, orthographic", CameraType::Orthographic, 1.f, Vector2(0.f, 0.f), Vector2(1.f, 1.f),
         Pos(0.5f, 0.3125f, 0.f)},
        {"square reference, spherical keeps the region", CameraType::Spherical, 1.f, Vector2(0.f, 0.f), Vector2(1.f, 1.f),
         Pos(0.5f, 0.25f, 0.f)},
        // Centre 0.6 - 0.5 = 0.1 moves to 0.575, half height 0.2 * 0.75 = 0.15.
        {"region", CameraType::Perspective, 1.f, Vector2(0.2f, 0.4f), Vector2(0.6f, 0.8f), Pos(0.4f, 0.5f, 0.f)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        camera.type = c.type;
        camera.originalAspectRatio = c.aspect;
        camera.regionStart = c.regionStart;
        camera.regionEnd = c.regionEnd;
        // Both ways into the environment projection are covered: forced at a surface hit, and by a
        // missed ray while the mode is Uvw. The loop leaves the mode at Uvw, which the checks
        // after it rely on to reach the projection through missed rays.
        for (MappingMode const mode : {MappingMode::ForceEnviro, MappingMode::Uvw}) {
            mapper.mode = mode;
            ShadeContext context = mode == MappingMode::ForceEnviro ? world.triangleHit(0.2f, 0.3f)
                                                                     : environment(Dir());
            // Both contexts get the same ray, so their expected coordinates are the same too.
            context.ray.origin = Pos(0.f, 0.f, 0.f);
            context.ray.direction = direction;
            expectPos(mapper.computeUvw(context), c.expected, 1e-5f);
        }
    }

    // An image position that cannot be computed counts as the region's start corner.
    camera.type = CameraType::Spherical;
    // The spherical type keeps the region as given. With a perspective camera and the aspect of 1
    // left from the last case, the first row would move from 0.3 to 0.575 - 0.225 = 0.35.
    camera.regionStart = Vector2(0.2f, 0.3f);
    camera.regionEnd = Vector2(0.8f, 0.9f);
    float const infinity = std::numeric_limits<float>::infinity();
    // One bad axis discards the whole position: y is finite here and would put v slightly above
    // 0.3, yet v must be the start corner's value.
    expectPos(mapper.computeUvw(environment(Dir(infinity, 1.f, 0.f))), Pos(0.2f, 0.3f, 0.f));
    expectPos(mapper.computeUvw(environment(Dir(1.f, std::nanf(""), 0.f))), Pos(0.2f, 0.3f, 0.f));
}

// The footprint is a transform factor times the pixel size times half the blur. The channel mode
// uses the length of each matrix row and multiplies by the channel's derivative; the position
// modes use the signed sum of the row and no derivative.
TEST_F(UvMapperTest, FootprintFollowsTheMappingMode) {
    StubShadeContext stub;
    stub.uvwDerivative = Dir(0.5f, 0.25f, 2.f);
    stub.pixelSize = 3.f;
    mapper.blur = 2.f; // with the factor 0.5: 1
    mapper.mapChannel = 1;
    // Row lengths 5, 2, 1.
    mapper.tm = AffineTm(Float4(3.f, 4.f, 0.f, 9.f), Float4(0.f, -2.f, 0.f, 9.f), Float4(0.f, 0.f, 1.f, 9.f));

    mapper.mode = MappingMode::Uvw;
    Dir footprint = mapper.computeDUvw(stub);
    // The row (3, 4, 0) has length 5. The 9 in the fourth column is translation and must not
    // count, since shifting a texture does not change its footprint.
    EXPECT_FLOAT_EQ(footprint.x, 5.f * 0.5f * 3.f);
    EXPECT_FLOAT_EQ(footprint.y, 2.f * 0.25f * 3.f);
    EXPECT_FLOAT_EQ(footprint.z, 1.f * 2.f * 3.f);
    EXPECT_EQ(stub.lastChannel, 1);

    // World and local: the signed row sums times the pixel size.
    for (MappingMode const mode : {MappingMode::World, MappingMode::Local}) {
        mapper.mode = mode;
        footprint = mapper.computeDUvw(stub);
        // (3 + 4 + 0) * 3 = 21. The second row stays negative, -2 * 3 = -6, because no absolute
        // value is taken.
        EXPECT_FLOAT_EQ(footprint.x, 21.f);
        EXPECT_FLOAT_EQ(footprint.y, -6.f);
        EXPECT_FLOAT_EQ(footprint.z, 3.f);
    }

    // A 45 degree turn cancels in U.
    mapper.blur = 1.f;
    // The mode is still Local from the loop. The first row sums to c - s = 0 and the second to s +
    // c = sqrt(2), which is then scaled by pixel size 3 and blur factor 0.5.
    mapper.tm = rotationZ(QUARTER_PI);
    footprint = mapper.computeDUvw(stub);
    EXPECT_NEAR(footprint.x, 0.f, 1e-6f);
    EXPECT_NEAR(footprint.y, 3.f * std::sqrt(2.f) * 0.5f, 1e-5f);

    // Environment projections have no footprint.
    mapper.mode = MappingMode::ForceEnviro;
    EXPECT_EQ(mapper.computeDUvw(stub), Dir(0.f, 0.f, 0.f));
    mapper.mode = MappingMode::Uvw;
    // With the mode back at Uvw, the hit type alone must make the footprint zero.
    for (HitType const type : {HitType::ENVIRONMENT, HitType::VOLUME}) {
        stub.type = type;
        EXPECT_EQ(mapper.computeDUvw(stub), Dir(0.f, 0.f, 0.f));
    }
}

TEST_F(UvMapperTest, FootprintAtARenderHitUsesTheCameraPixelSize) {
    ShadeContext const context = world.triangleHit(0.2f, 0.3f);
    Dir const derivative = context.dUvw(0);
    // The recording camera's pixel is 2 world units; blur 1 halves it.
    Dir const footprint = mapper.computeDUvw(context);
    // The default transform has rows of length 1, so the factors cancel: 1 * derivative * 2 * 0.5
    // * 1 = derivative.
    EXPECT_FLOAT_EQ(footprint.x, derivative.x);
    EXPECT_FLOAT_EQ(footprint.y, derivative.y);
    // Keeps the comparison meaningful, as a zero derivative would match a zero footprint.
    EXPECT_GT(footprint.x, 0.f);
}

TEST_F(UvMapperTest, ModesWithoutMeaningStop) {
    ShadeContext const surface = world.triangleHit(0.2f, 0.3f);
    ShadeContext const missed = environment(Dir(1.f, 0.f, 0.f));
    StubShadeContext stub;

    mapper.mode = MappingMode(4);
    EXPECT_THROW(mapper.computeUvw(surface), Exception);
    EXPECT_THROW(mapper.computeDUvw(surface), Exception);
    // The footprint reads the mode for a stub as well, whereas computeUvw ignores it there.
    EXPECT_THROW(mapper.computeDUvw(stub), Exception);
    // Off the surface the mode is not read.
    EXPECT_NO_THROW(mapper.computeUvw(missed));
    EXPECT_NO_THROW(mapper.computeDUvw(missed));

    mapper.mode = MappingMode::Uvw;
    mapper.enviroMode = EnviroMode(2);
    // An unknown enviroMode does no harm while the surface path does not consult it.
    EXPECT_NO_THROW(mapper.computeUvw(surface));
    EXPECT_NO_THROW(mapper.computeDUvw(surface));
    EXPECT_THROW(mapper.computeUvw(missed), Exception);
    // The footprint would be zero for a known projection, but the enviroMode is still checked
    // first.
    EXPECT_THROW(mapper.computeDUvw(missed), Exception);
    // Forcing the environment sends the surface hit down the path that reads enviroMode, so the
    // calls that passed above now throw.
    mapper.mode = MappingMode::ForceEnviro;
    EXPECT_THROW(mapper.computeUvw(surface), Exception);
    EXPECT_THROW(mapper.computeDUvw(surface), Exception);
}
