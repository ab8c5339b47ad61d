/*
 * Checks ShadeContext against small scenes whose answers can be worked out by hand. A test takes a
 * context either bare from ShadingParts or ready-made from world.triangleHit(u, v), sets hit,
 * instance, material or ray fields, and compares what the accessors return. Contexts refer to the
 * shared world instead of copying it, so several tests change the instance, group or session
 * afterwards and expect the context to see it. The world's core, camera and sampler keep their
 * last arguments, which shows what the context passed on.
 */
#include "renderer/raytracing/ShadeContext.h"

#include "renderer/scene/materialModel/Bsdf.h"
#include "tests/renderer/shading/ShadingFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// Compares x, y and z but not w, because a position or normal from a ShadeContext can carry
// unrelated data there, such as the hit distance.
void expectPos(Pos const& actual, Pos const& expected, float const tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void expectDir(Dir const& actual, Dir const& expected, float const tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Lane 3 of a row is the translation: the row (2, 0, 0, 1) doubles x and then adds 1.
void expectTm(AffineTm const& actual, AffineTm const& expected) {
    for (int row = 0; row < 3; ++row) {
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_NEAR(actual[row][lane], expected[row][lane], 1e-6f) << "row " << row << ", lane " << lane;
        }
    }
}

// Records the arguments of its one evaluation.
class RecordingBsdf : public Abstract::Bsdf {
public:
    void getMetrics(ShadeContext&, TextureCache&) const override {}
    int sample(BsdfContext const&, Dir const&, Iterator<Vector2 const>, int, Iterator<Dir>, Iterator<BsdfComponents>,
               Iterator<float>) const override {
        return 0;
    }
    // Touches only the first element of outgoing, values and densities, so the caller must pass at
    // least one. The results 0.5 and 0.25 are marks that the surface test looks for in its own
    // output variables.
    void transportedCos(BsdfContext const&, Dir const& incoming, Iterator<Dir const> outgoing, int count,
                        Iterator<BsdfComponents> values, Iterator<float> densities) const override {
        lastIncoming = incoming;
        lastOutgoing = outgoing[0];
        lastCount = count;
        values[0].translucency = WideRGB(0.5f);
        densities[0] = 0.25f;
    }
    int deltaSample(BsdfContext const&, Dir const&, Iterator<float const>, int, Iterator<Dir>,
                    Iterator<WideRGB>) const override {
        return 0;
    }

    // Mutable because transportedCos is const in the interface yet has to leave its arguments
    // here.
    mutable Dir lastIncoming;
    mutable Dir lastOutgoing;
    mutable int lastCount = 0;
};

// GoogleTest builds a new fixture for each test, so a test may alter the world without restoring
// it. Cases looped over inside one test do share it.
class ShadeContextTest : public ::testing::Test {
protected:
    ShadingWorld world;
};

} // namespace

TEST_F(ShadeContextTest, InitialValues) {
    ShadeContext const context(ShadingParts::of(&world.session), 5);
    EXPECT_EQ(context.rayDepth, 0);
    EXPECT_EQ(context.time, 0.5f);
    EXPECT_EQ(context.rayType, RayType::DIRECT);
    EXPECT_EQ(context.weight, 1.f);
    EXPECT_EQ(context.rayPdf, 1000.f);
    EXPECT_EQ(context.media.count, 0);
    EXPECT_EQ(context.throughput, WideRGB(1.f));
    EXPECT_EQ(context.throughput.w, 1.f);
    EXPECT_EQ(context.sampler, nullptr);
    EXPECT_EQ(context.getThreadId(), 5);
    EXPECT_FALSE(context.bsdf.metricsValid);
    EXPECT_EQ(context.bsdf.lobeCount, 0);
    EXPECT_FALSE(context.scatterBehind);
}

TEST_F(ShadeContextTest, HitTypes) {
    PlainMaterial material;
    struct Case {
        char const* name;
        bool primitive;
        bool material;
        bool environmentFlag;
        HitType type;
        // The loop sets context.instance in each case, yet getInstance must return null when there
        // is neither a primitive nor a material.
        bool hasInstance;
    };
    // The flag wins over a hit: primitive plus material is SURFACE, but the same pair with the
    // flag set is ENVIRONMENT. A material without a primitive means VOLUME.
    std::vector<Case> const cases = {
        {"nothing hit", false, false, false, HitType::ENVIRONMENT, false},
        {"surface", true, true, false, HitType::SURFACE, true},
        {"medium scattering point", false, true, false, HitType::VOLUME, true},
        {"surface under environment evaluation", true, true, true, HitType::ENVIRONMENT, true},
        {"escaped ray under environment evaluation", false, false, true, HitType::ENVIRONMENT, false},
    };
    for (Case const& c : cases) {
        ShadeContext context(ShadingParts::of(&world.session), 0);
        context.instance = world.instance;
        // Set even in the cases without a primitive, where isBacksideHit must still answer false.
        context.hit.backside = true;
        if (c.primitive) {
            context.primitive = world.triangle;
        }
        if (c.material) {
            context.material = &material;
        }
        if (c.environmentFlag) {
            context.flags.set(ContextFlag::ENVIRONMENT_EVALUATION);
        }
        EXPECT_EQ(context.hitType(), c.type) << c.name;
        EXPECT_EQ(context.getInstance() != nullptr, c.hasInstance) << c.name;
        EXPECT_EQ(context.isBacksideHit(), c.primitive) << c.name;
        EXPECT_EQ(context.getMaterial(), c.material ? &material : nullptr) << c.name;
        EXPECT_EQ(context.getPrimitiveId(), c.primitive ? -1 : 0) << c.name;
    }
    // The table has no case of a primitive without a material. Results are compared as integers
    // here, so renumbering HitType breaks this check even if the logic stays the same.
    ShadeContext context(ShadingParts::of(&world.session), 0);
    context.primitive = world.triangle;
    context.flags.set(ContextFlag::ENVIRONMENT_EVALUATION);
    EXPECT_EQ(int(context.hitType()), 93);
    context.flags.clear(ContextFlag::ENVIRONMENT_EVALUATION);
    EXPECT_EQ(int(context.hitType()), 38);
}

// The w lanes carry data: the distance 3 in the position, u = 0.25 in the shading normal and v =
// 0.5 in the geometry normal. Code using these vectors must not assume that w is 0. The third
// local coordinate is 1 - u - v = 0.25.
TEST_F(ShadeContextTest, PlainAccessorsCarryTheSpareLanes) {
    ShadeContext context = world.triangleHit(0.25f, 0.5f);
    context.hit.setDistance(3.f);
    EXPECT_EQ(context.getPosition().w, 3.f);
    EXPECT_EQ(context.getShadingNormal().w, 0.25f);
    EXPECT_EQ(context.getGeometryNormal().w, 0.5f);
    expectPos(context.getLocalCoords(), Pos(0.25f, 0.5f, 0.25f));
    EXPECT_EQ(context.getSourceNode(), &world.sourceNode);
    EXPECT_EQ(context.getImageSize().x, 640);
    EXPECT_EQ(&context.getSunParams(), &world.scene.sun);
    EXPECT_EQ(&context.getCameraData(), &world.scene.camera);
    // The box and the exposure are set after the context was made, so both accessors have to read
    // them at call time.
    world.core.setSceneBox(BoundingBox<Pos>{Pos(-1.f, -2.f, -3.f), Pos(1.f, 2.f, 3.f)});
    EXPECT_EQ(context.sceneBbox(), world.core.sceneBox());
    world.session.colorMapping.exposure = 2.5f;
    EXPECT_EQ(context.initialExposure(), 2.5f);

    ShadeContext sphereHit(ShadingParts::of(&world.session), 0);
    sphereHit.primitive = world.sphere;
    EXPECT_EQ(sphereHit.getPrimitiveId(), 77);
}

TEST_F(ShadeContextTest, RandomNumbersComeFromTheirOwnDimension) {
    ShadeContext const context = world.triangleHit(0.2f, 0.2f);
    EXPECT_EQ(context.generateRandom(), 0.375f);
    EXPECT_EQ(world.sampler.lastId, RandomId(45));
    EXPECT_EQ(world.sampler.lastCount, 1);
    // Reset so that the second check cannot pass on the 45 left behind by the first call.
    world.sampler.lastId = RandomId(0);
    EXPECT_EQ(context.generateRandom2(), Vector2(0.25f, 0.75f));
    EXPECT_EQ(world.sampler.lastId, RandomId(45));
}

TEST_F(ShadeContextTest, ShadowTransmissionAsksTheCoreWithAUnitDirection) {
    ShadeContext const context = world.triangleHit(1.f, 0.f); // at the origin
    // The vector to the target is (0, 3, 4) with length 5, so the core must get (0, 0.6, 0.8) and
    // distance 5. An unnormalised direction with that distance would reach five times too far.
    WideRGB const transmission = context.shadowTransmission(Pos(0.f, 3.f, 4.f), RayType::REFLECT);
    EXPECT_EQ(transmission, WideRGB(0.25f));
    EXPECT_EQ(world.core.lastContext, &context);
    expectDir(world.core.lastDirection, Dir(0.f, 0.6f, 0.8f));
    EXPECT_EQ(world.core.lastDistance, 5.f);
    EXPECT_EQ(world.core.lastRayType, RayType::REFLECT);
}

TEST_F(ShadeContextTest, CameraQueries) {
    ShadeContext context = world.triangleHit(0.f, 1.f); // at (1, 0, 0)
    context.time = 0.25f;
    EXPECT_EQ(context.unprojectHitpoint(), Vector2(1.5f, 0.5f));
    EXPECT_EQ(world.camera.lastTime, 0.25f);
    EXPECT_EQ(context.unproject(Pos(2.f, 2.f, 2.f)), Vector2(2.5f, 2.5f));

    // Called before rayType is changed, this hands the normal to the camera; the loop below
    // expects BASE, REFLECT and REFRACT to hand over none.
    EXPECT_EQ(context.pixelToWorldRatio(3.f), 6.f);
    EXPECT_TRUE(world.camera.hadNormal);
    expectDir(world.camera.lastNormal, Dir(0.f, 0.f, 1.f));
    for (RayType const other : {RayType::BASE, RayType::REFLECT, RayType::REFRACT}) {
        context.rayType = other;
        context.pixelToWorldRatio(3.f);
        EXPECT_FALSE(world.camera.hadNormal);
    }
}

// Parents are followed from third through second and first to camera. The origins differ, so
// stopping early would return 6 or 5 in each coordinate instead of (1, 2, 3). A context without a
// parent answers with its own ray's origin.
TEST_F(ShadeContextTest, CameraPositionIsTheOriginOfThePathsFirstRay) {
    ShadeContext camera(ShadingParts::of(&world.session), 0);
    camera.ray.origin = Pos(1.f, 2.f, 3.f);
    ShadeContext first = camera;
    first.parent = &camera;
    first.ray.origin = Pos(5.f, 5.f, 5.f);
    ShadeContext second = first;
    second.parent = &first;
    second.ray.origin = Pos(6.f, 6.f, 6.f);
    ShadeContext third = second;
    third.parent = &second;
    third.ray.origin = Pos(7.f, 7.f, 7.f);
    expectPos(third.getCameraPosition(), Pos(1.f, 2.f, 3.f));
    expectPos(camera.getCameraPosition(), Pos(1.f, 2.f, 3.f));
}

TEST_F(ShadeContextTest, InstanceTransformsAtTheContextTime) {
    ShadeContext context = world.triangleHit(0.2f, 0.2f);
    world.instance->setTm(AnimatedType<AffineTm>(translation(1.f, 2.f, 3.f)));
    for (float const time : {0.f, 0.5f, 0.9f}) {
        context.time = time;
        expectTm(context.objectToWorldTm(), translation(1.f, 2.f, 3.f));
        expectTm(context.worldToObjectTm(), translation(-1.f, -2.f, -3.f));
    }

    // The world-to-object keys are 0 and -4 in x, so time 0.25 gives -1 and its inverse +1.
    // Blending object-to-world directly would give the same result; only the scaling case below
    // tells the two apart.
    AnimatedType<AffineTm> moving;
    moving.samples().resize(2, false);
    moving.sample(0) = AffineTm::IDENTITY;
    moving.sample(1) = translation(4.f, 0.f, 0.f);
    world.instance->setTm(moving);
    context.time = 0.25f;
    // The world-to-object keys are blended; object-to-world is their blend inverted.
    expectTm(context.worldToObjectTm(), translation(-1.f, 0.f, 0.f));
    expectTm(context.objectToWorldTm(), translation(1.f, 0.f, 0.f));

    // Blending the object-to-world keys 1 and 0.5 would give 0.75 instead of 1 / 1.5 = 0.667, so
    // this case fixes which of the two matrices is interpolated.
    AnimatedType<AffineTm> growing;
    growing.samples().resize(2, false);
    growing.sample(0) = scaling(1.f);
    growing.sample(1) = scaling(0.5f);
    world.instance->setTm(growing);
    context.time = 0.5f;
    // 0.5 * 1 + 0.5 * 2 = 1.5 in world-to-object: the object is scaled by 1 / 1.5.
    expectTm(context.worldToObjectTm(), scaling(1.5f));
    expectTm(context.objectToWorldTm(), scaling(1.f / 1.5f));
}

TEST_F(ShadeContextTest, ObjectBoxAndRelativePosition) {
    // Maps object (x, y, z) to world (10 - 2y, 2x, 2z), a quarter turn with scale 2. Object corner
    // (0, 0, 0) lands at x = 10 and (1, 1, 0) at x = 8, so transforming the box's two corners
    // without sorting them again would swap minimum and maximum in x.
    world.instance->setTm(AnimatedType<AffineTm>(AffineTm(Float4(0.f, -2.f, 0.f, 10.f), Float4(2.f, 0.f, 0.f, 0.f),
                                                          Float4(0.f, 0.f, 2.f, 0.f))));
    ShadeContext context = world.triangleHit(0.2f, 0.2f);
    BoundingBox<Pos> const box = context.getObjectBbox();
    expectPos(box.minimum, Pos(8.f, 0.f, 0.f));
    expectPos(box.maximum, Pos(10.f, 2.f, 0.f));

    // World (9, 1, 0) is object (0.5, 0.5, 0); the flat z axis divides by 1e-6.
    context.hit.setPosition(Pos(9.f, 1.f, 0.f));
    expectPos(context.getPositionRelativeToObj(), Pos(0.5f, 0.5f, 0.f), 1e-5f);
}

// With no primitive, instance or material set, the accessors fall back to neutral values: identity
// transforms, an empty box, zero vectors, null pointers and an index of 1. Callers of
// trianglePoints must check its result before reading the two arrays.
TEST_F(ShadeContextTest, AContextWithoutHitAnswersSafely) {
    ShadeContext const context(ShadingParts::of(&world.session), 0);
    expectTm(context.worldToObjectTm(), AffineTm::IDENTITY);
    expectTm(context.objectToWorldTm(), AffineTm::IDENTITY);
    EXPECT_TRUE(context.getObjectBbox().isEmpty());
    expectPos(context.getPositionRelativeToObj(), Pos());
    EXPECT_EQ(context.getInstanceData(), nullptr);
    EXPECT_EQ(context.getSourceNode(), nullptr);
    StaticArray<Pos, 3> corners;
    StaticArray<Pos, 3> mapCoords;
    EXPECT_FALSE(context.trianglePoints(0, corners, mapCoords));
    expectDir(context.dUvw(0), Dir());
    expectDir(context.bumpBase(0).column(2), context.hit.shadingNormal());
    EXPECT_EQ(context.refractionIor(), 1.f);
}

TEST_F(ShadeContextTest, SphereHitsUseTheLocalCoordinates) {
    ShadeContext context(ShadingParts::of(&world.session), 0);
    context.primitive = world.sphere;
    context.group = &world.group;
    context.instance = world.instance;
    context.hit.setLocalU(0.25f);
    context.hit.setLocalV(0.125f);
    context.hit.setShadingNormal(Dir(0.f, 1.f, 0.f));
    // With no mapping base the local coordinates are used, the third being 1 - 0.25 - 0.125 =
    // 0.625.
    for (int k = 0; k < 3; ++k) {
        context.hit.mapCoordBase[k] = -1;
    }
    expectPos(context.getMapCoords(0), Pos(0.25f, 0.125f, 0.625f));
    expectDir(context.dUvw(0), Dir());
    StaticArray<Pos, 3> corners;
    StaticArray<Pos, 3> mapCoords;
    EXPECT_FALSE(context.trianglePoints(0, corners, mapCoords));
    // No tangent can come from mapping coordinates here, so the frame is built from the normal
    // alone. It is right-handed: z cross x gives the normal y.
    Matrix33 const frame = context.bumpBase(0);
    expectDir(frame.column(0), Dir(0.f, 0.f, 1.f));
    expectDir(frame.column(1), Dir(1.f, 0.f, 0.f));
    expectDir(frame.column(2), Dir(0.f, 1.f, 0.f));
}

TEST_F(ShadeContextTest, TriangleMappingCoordinates) {
    // Doubles the object and shifts it by 1 in x, so corner (1, 0, 0) becomes (3, 0, 0). The
    // corners come back in world space while their mapping coordinates stay as stored.
    world.instance->setTm(AnimatedType<AffineTm>(AffineTm(Float4(2.f, 0.f, 0.f, 1.f), Float4(0.f, 2.f, 0.f, 0.f),
                                                          Float4(0.f, 0.f, 2.f, 0.f))));
    ShadeContext const context = world.triangleHit(0.2f, 0.3f);
    // u w0 + v w1 + (1 - u - v) w2 of the corners' coordinates (0,0,0), (1,0,0), (0,1,0).
    expectPos(context.getMapCoords(0), Pos(0.3f, 0.5f, 0.f));
    StaticArray<Pos, 3> corners;
    StaticArray<Pos, 3> mapCoords;
    ASSERT_TRUE(context.trianglePoints(0, corners, mapCoords));
    expectPos(corners[0], Pos(1.f, 0.f, 0.f));
    expectPos(corners[1], Pos(3.f, 0.f, 0.f));
    expectPos(corners[2], Pos(1.f, 2.f, 0.f));
    expectPos(mapCoords[1], Pos(1.f, 0.f, 0.f));
    // u = (x - 1) / 2 and v = y / 2 in world space.
    expectDir(context.dUvw(0), Dir(0.5f, 0.5f, 0.f));
}

TEST_F(ShadeContextTest, BumpFrameFollowsTheMappingCoordinates) {
    ShadeContext context = world.triangleHit(0.2f, 0.3f);
    Matrix33 frame = context.bumpBase(0);
    expectDir(frame.column(0), Dir(1.f, 0.f, 0.f));
    expectDir(frame.column(1), Dir(0.f, 1.f, 0.f));
    expectDir(frame.column(2), Dir(0.f, 0.f, 1.f));

    // Both tangents flip together for a backside hit, which leaves their cross product, and so the
    // handedness, unchanged.
    context.hit.backside = true;
    frame = context.bumpBase(0);
    expectDir(frame.column(0), Dir(-1.f, 0.f, 0.f));
    expectDir(frame.column(1), Dir(0.f, -1.f, 0.f));

    // Mapping coordinates that do not span an area fall back to the arbitrary frame.
    world.group.mapCoords[2] = Pos(2.f, 0.f, 0.f);
    // The corners now map to (0, 0), (1, 0) and (2, 0), which lie on one line. The backside flag
    // is cleared to keep the flip out of this check.
    context.hit.backside = false;
    frame = context.bumpBase(0);
    expectDir(frame.column(0), Dir(1.f, 0.f, 0.f));
    expectDir(frame.column(1), Dir(0.f, 1.f, 0.f));
}

TEST_F(ShadeContextTest, MappingIndicesAreClampedIntoTheirArrays) {
    struct Case {
        char const* name;
        // One position in mapCoordIndices per triangle corner; the first decides the expected
        // value.
        std::int32_t bases[3];
        int channel;
        std::int32_t lastIndex;
        Pos expected; // at u = 1 (corner 0 only)
    };
    // Each lookup is limited on its own. Base 9 becomes 2, the last slot, whose index 2 gives (0,
    // 1, 0). Index 40 also becomes 2, while index -4 becomes 0 and gives (0, 0, 0). Channel -3
    // acts as 0, which leaves base 1 and (1, 0, 0).
    std::vector<Case> const cases = {
        {"channel beyond the channel count", {0, 1, 2}, 5, 2, Pos(0.f, 0.f, 0.f)},
        {"base beyond the index list", {9, 1, 2}, 0, 2, Pos(0.f, 1.f, 0.f)},
        {"base near the largest index", {0x7FFFFFFF, 1, 2}, 0, 2, Pos(0.f, 1.f, 0.f)},
        {"index beyond the coordinates", {2, 1, 2}, 0, 40, Pos(0.f, 1.f, 0.f)},
        {"negative index", {2, 1, 2}, 0, -4, Pos(0.f, 0.f, 0.f)},
        {"negative channel", {1, 1, 2}, -3, 2, Pos(1.f, 0.f, 0.f)},
    };
    for (Case const& c : cases) {
        world.group.mapCoordIndices[2] = c.lastIndex;
        ShadeContext context = world.triangleHit(1.f, 0.f);
        for (int k = 0; k < 3; ++k) {
            context.hit.mapCoordBase[k] = c.bases[k];
        }
        SCOPED_TRACE(c.name);
        expectPos(context.getMapCoords(c.channel), c.expected);
        // Clamping can give two corners the same coordinates, as with index -4 and bases 2, 1, 2.
        // The mapping then spans no area, and the derivative must still come out finite.
        EXPECT_TRUE(std::isfinite(context.dUvw(c.channel).x)) << c.name;
    }
    // An empty index list leaves nothing to clamp into, so the local coordinates (u, v, 1 - u - v)
    // are returned, and trianglePoints reports false although a triangle was hit.
    world.group.mapCoordIndices.clear();
    ShadeContext const context = world.triangleHit(0.25f, 0.5f);
    expectPos(context.getMapCoords(0), Pos(0.25f, 0.5f, 0.25f));
    StaticArray<Pos, 3> corners;
    StaticArray<Pos, 3> mapCoords;
    EXPECT_FALSE(context.trianglePoints(0, corners, mapCoords));
}

TEST_F(ShadeContextTest, RefractionIndex) {
    struct Case {
        char const* name;
        float ior;
        float expected;
    };
    // An index below 1 is inverted, so 0.5 becomes 2. The reciprocal of 0.0005 would be 2000, but
    // the expected value is 1 / 0.001 in float: the index is limited from below before the
    // division.
    std::vector<Case> const cases = {
        {"above 1", 1.5f, 1.5f},
        {"exactly 1", 1.f, 1.f},
        {"below 1", 0.5f, 2.f},
        {"nearly 0", 0.0005f, 999.99994f},
    };
    for (Case const& c : cases) {
        TestNativeMtl material;
        material.medium.refractIor.setColor(Rgb(c.ior));
        ShadeContext context = world.triangleHit(0.2f, 0.2f);
        context.material = &material;
        EXPECT_FLOAT_EQ(context.refractionIor(), c.expected) << c.name;
    }
    TestNativeMtl mapped;
    // The map's 2 is mixed half and half with the constant 1: 0.5 x 2 + 0.5 x 1 = 1.5.
    mapped.medium.refractIor = ColorOrMap(makeSharedPtr<FixedMap>(Rgb(2.f), 0.5f), Rgb(1.f));
    PlainMaterial other;
    other.medium.refractIor.setColor(Rgb(1.5f));
    ShadeContext context = world.triangleHit(0.2f, 0.2f);
    context.material = &mapped;
    EXPECT_FLOAT_EQ(context.refractionIor(), 1.5f);
    context.material = &other;
    EXPECT_EQ(context.refractionIor(), 1.f) << "not a native material";
}

TEST_F(ShadeContextTest, ForwardScatteringAtASurfaceAsksTheBsdf) {
    PlainMaterial material;
    material.bsdf = makeAutoPtr<RecordingBsdf>();
    // The material owns the BSDF, so this reference is valid only while the material keeps it. The
    // cast relies on the type stored just above.
    RecordingBsdf const& bsdf = static_cast<RecordingBsdf const&>(*material.bsdf);
    ShadeContext context = world.triangleHit(0.2f, 0.2f);
    context.material = &material;
    // The ray travels down, but the BSDF's incoming direction points back along it, so the negated
    // (0, 0, 1) is expected. The outgoing direction is passed on unchanged.
    context.ray.direction = Dir(0.f, 0.f, -1.f);
    BsdfComponents value;
    float density = 0.f;
    context.forwardBsdfCos(Dir(0.f, 1.f, 0.f), value, density);
    expectDir(bsdf.lastIncoming, Dir(0.f, 0.f, 1.f));
    expectDir(bsdf.lastOutgoing, Dir(0.f, 1.f, 0.f));
    EXPECT_EQ(bsdf.lastCount, 1);
    EXPECT_EQ(density, 0.25f);
    EXPECT_EQ(value.translucency, WideRGB(0.5f));
}

TEST_F(ShadeContextTest, ForwardScatteringInAMediumFollowsThePhaseFunction) {
    struct Case {
        char const* name;
        float meanCosine;
        bool behind;
        Dir direction;
        float expected;
    };
    float const g = 0.5f;
    // Henyey-Greenstein with 0.0795775 = 1 / (4 pi). For g = 0.5, backward is 0.75 x 0.0795775 /
    // 0.125 = 0.4775 and forward is 0.75 x 0.0795775 / 3.375 = 0.0177. The larger value is
    // expected for the direction the ray already travels in, so a positive mean cosine favours
    // going straight on.
    float const backward = (1.f - g * g) * 0.0795775f / std::pow(1.f + g * g - 2.f * g, 1.5f);
    float const forward = (1.f - g * g) * 0.0795775f / std::pow(1.f + g * g + 2.f * g, 1.5f);
    std::vector<Case> const cases = {
        {"isotropic", 0.f, false, Dir(0.f, 1.f, 0.f), 0.0795775f},
        {"isotropic behind", 0.f, true, Dir(1.f, 0.f, 0.f), 0.0795775f},
        {"along the ray", g, false, Dir(0.f, 0.f, 1.f), backward},
        {"against the ray", g, false, Dir(0.f, 0.f, -1.f), forward},
        {"behind selects the far medium", g, true, Dir(0.f, 0.f, 1.f), backward},
    };
    for (Case const& c : cases) {
        PlainMaterial material;
        ShadeContext context(ShadingParts::of(&world.session), 0);
        context.material = &material;
        context.ray.direction = Dir(0.f, 0.f, 1.f);
        // Selects media.behind over media.current. The medium not selected gets 0.9, so reading
        // the wrong one shows: along the ray it would give about 15.1.
        context.scatterBehind = c.behind;
        (c.behind ? context.media.behind : context.media.current).meanCosine = c.meanCosine;
        (c.behind ? context.media.current : context.media.behind).meanCosine = 0.9f;
        BsdfComponents value;
        // Filled with a stray 7 to show that the call resets reflect instead of keeping or adding
        // to what the caller left there.
        value.reflect = WideRGB(7.f);
        float density = 0.f;
        context.forwardBsdfCos(c.direction, value, density);
        EXPECT_NEAR(density, c.expected, 1e-6f) << c.name;
        // The phase function is its own density, so value and density are equal, in the w lane as
        // well.
        EXPECT_NEAR(value.diffuse.r, c.expected, 1e-6f) << c.name;
        EXPECT_NEAR(value.diffuse.w, c.expected, 1e-6f) << c.name;
        EXPECT_EQ(value.reflect, WideRGB(0.f)) << c.name;
    }
}

TEST_F(ShadeContextTest, ColourMappingWithoutContrastOrGamma) {
    ColorMapping& mapping = world.session.colorMapping;
    // The expected 0.625 fits x (1 + f x) / (1 + x) with f = 0.25: 1 x 1.25 / 2. Negative input
    // must give 0; unclamped, -2 would come out of that formula as 1.
    mapping.highlightFactor = 0.25f;
    ShadeContext const context(ShadingParts::of(&world.session), 0);
    Rgb const mapped = context.colorMap(Rgb(1.f, 0.f, -2.f));
    EXPECT_FLOAT_EQ(mapped.r, 0.625f);
    EXPECT_EQ(mapped.g, 0.f);
    EXPECT_EQ(mapped.b, 0.f);
}

TEST_F(ShadeContextTest, ColourMappingContrastSparesChannelsAboveOne) {
    ColorMapping& mapping = world.session.colorMapping;
    float const contrast = 2.f;
    mapping.highlightFactor = 1.f; // y = x before the contrast
    mapping.contrastEnabled = true;
    // These constants describe a logistic curve centred on 0.5 and stretched so that 0, 0.5 and 1
    // map to themselves. For contrast 2 the scale is 0.5 / 0.2311 = 2.164 and the offset 0.5 -
    // 1.082 = -0.582. Changing one of the three alone moves those fixed points.
    mapping.contrastSlope = -contrast;
    mapping.contrastScale = 0.5f / (0.5f - 1.f / (std::exp(contrast / 2.f) + 1.f));
    mapping.contrastOffset = 0.5f - mapping.contrastScale / 2.f;
    ShadeContext const context(ShadingParts::of(&world.session), 0);
    // Red is above 1 and must skip the curve, which would otherwise squeeze 3 to about 1.57.
    Rgb const mapped = context.colorMap(Rgb(3.f, 0.5f, 1.f));
    EXPECT_FLOAT_EQ(mapped.r, 3.f);
    EXPECT_NEAR(mapped.g, 0.5f, 1e-5f);
    EXPECT_NEAR(mapped.b, 1.f, 1e-4f);
}

TEST_F(ShadeContextTest, UnmappingInvertsTheMapping) {
    ColorMapping& mapping = world.session.colorMapping;
    float const contrast = 1.5f;
    mapping.colorMatrix = AffineTm(Float4(2.f, 0.f, 0.f, 0.f), Float4(0.f, 1.f, 0.f, 0.f), Float4(0.f, 0.f, 0.5f, 0.f));
    // The inverse is stored separately, so it has to be recomputed whenever colorMatrix changes,
    // or unmapping would undo a different matrix.
    mapping.inverseColorMatrix = mapping.colorMatrix.inverse();
    mapping.highlightFactor = 0.25f;
    mapping.contrastEnabled = true;
    mapping.contrastSlope = -contrast;
    mapping.contrastScale = 0.5f / (0.5f - 1.f / (std::exp(contrast / 2.f) + 1.f));
    mapping.contrastOffset = 0.5f - mapping.contrastScale / 2.f;
    ShadeContext const context(ShadingParts::of(&world.session), 0);
    // The matrix turns this into (0.4, 0.4, 0.3). Staying below 1 matters, since the contrast
    // curve then applies to each channel and has to be inverted too.
    Rgb const original(0.2f, 0.4f, 0.6f);
    Rgb const linear = context.colorUnMapLinear(context.colorMap(original));
    EXPECT_NEAR(linear.r, original.r, 1e-4f);
    EXPECT_NEAR(linear.g, original.g, 1e-4f);
    EXPECT_NEAR(linear.b, original.b, 1e-4f);

    // Set only now, so the linear round trip above ran before gamma was changed. The tolerance
    // below is 20 times wider than the linear one.
    mapping.invGamma = 1.f / 2.2f;
    Rgb const withGamma = context.colorUnMap(context.colorMap(original));
    EXPECT_NEAR(withGamma.r, original.r, 2e-3f);
    EXPECT_NEAR(withGamma.g, original.g, 2e-3f);
    EXPECT_NEAR(withGamma.b, original.b, 2e-3f);
}
