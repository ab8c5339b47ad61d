/*
 * Checks the ray-tracing core on small hand-built scenes whose hit distances can be worked out on
 * paper, mostly from squares in planes of constant z and rays running along z. A session is filled
 * with groups, instances and materials first; its frame call then prepares the core for the chosen
 * accelerator, after which contexts are made and queried. The parameterised tests run this path
 * once per accelerator. Further tests pin down when Embree rebuilds, which of its meshes carry a
 * filter, and the self-hit distance. The last two call the shading normal functions directly,
 * without a scene.
 */
#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "renderer/raytracing/ShadingNormalCorrection.h"
#include "tests/renderer/raytracing/CoreFixtures.h"
#include "tests/support/Maps.h"
#include "tests/support/SessionLibraries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using namespace Tessra;
using namespace Tessra::Testing;

// Initialising this static makes the registration happen before the tests run. GoogleTest takes
// ownership of the environment, so it must not be deleted here; its set-up precedes the first test
// and its tear-down follows the last.
static auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new SessionLibraries);

namespace {

// These numbers are both the test parameter and the argument of the session's frame call, which
// selects the accelerator by them.
constexpr int OWN_BVH = 1;
constexpr int EMBREE = 2;

class RaytracingCoreTest : public ::testing::TestWithParam<int> {
protected:
    // GoogleTest constructs a new fixture for each test and parameter value, so scene, settings
    // and logged messages never carry over from one accelerator's run to the other's.
    CoreSession s;
};

// The lambda replaces the parameter index in the test name, giving names that end in /OwnBvh or
// /Embree. GoogleTest accepts only letters, digits and underscores in such a suffix.
INSTANTIATE_TEST_SUITE_P(Accelerators, RaytracingCoreTest, ::testing::Values(OWN_BVH, EMBREE),
                         [](auto const& info) { return info.param == OWN_BVH ? "OwnBvh" : "Embree"; });

// Brackets the limit from both sides: an extent of exactly 1e8 must stay silent, so the comparison
// is strict, while 1.5e8 must warn once.
TEST_P(RaytracingCoreTest, SceneBoxWarningAboveOneHundredMillionOnly) {
    struct Case {
        float extent;
        bool warns;
    };
    for (Case const c : {Case{1.5e8f, true}, Case{1e8f, false}}) {
        // Each case needs its own session instead of the fixture's, because a warning logged by
        // the first case would still be counted in the second.
        CoreSession session;
        GeometryGroup& group = session.addGroup();
        CoreSession::addSquare(group, 0.f, c.extent);
        CoreSession::addInstance(group, AffineTm::IDENTITY, makeMaterial(0.f));
        session.frame(GetParam());
        int const warnings = session.logger.count(LogMessage::Type::Warning);
        EXPECT_EQ(warnings, c.warns ? 1 : 0) << c.extent;
        // Without a warning the search below would end at types.end(), and the index would lie
        // past the ends of the ids and texts. The three lists run in parallel, one entry per
        // message.
        if (c.warns && warnings == 1) {
            std::vector<LogMessage::Type> const types = session.logger.types();
            std::size_t const at = std::find(types.begin(), types.end(), LogMessage::Type::Warning) - types.begin();
            EXPECT_EQ(session.logger.ids()[at], LogMessage::ID_SCENE_BOX_TOO_LARGE);
            EXPECT_EQ(session.logger.texts()[at],
                      String("Scene bounding box is too large, some shading artifacts may occur.\nScene bounding box "
                             "is (minX minY minZ maxX maxY maxZ): -1.5e+08 -1.5e+08 0 1.5e+08 1.5e+08 0"));
        }
        // The warning does not clamp the box. Exact comparison works because 1.5e8 and 1e8 are
        // both representable as float and the identity transform leaves them unchanged.
        EXPECT_EQ(session.core.sceneBox().maximum.x, c.extent);
    }
}

// With no geometry there are no bounds to merge, so the core must supply a finite box of its own
// and still accept queries on both accelerators.
TEST_P(RaytracingCoreTest, EmptySceneGetsUnitBoxAndAnswersNoHit) {
    s.frame(GetParam());
    EXPECT_EQ(s.core.sceneBox().minimum, Pos(-1.f, -1.f, -1.f));
    EXPECT_EQ(s.core.sceneBox().maximum, Pos(1.f, 1.f, 1.f));
    ShadeContext context = s.context(Pos(0.f, 0.f, 5.f), Dir(0.f, 0.f, -1.f));
    EXPECT_FALSE(s.core.intersect(context));
}

TEST_P(RaytracingCoreTest, ClosestHitIsFinalisedAndRayLimitsRestored) {
    GeometryGroup& group = s.addGroup();
    CoreSession::addSquare(group, 0.f);
    CoreSession::addSquare(group, 2.f);
    SharedPtr<PlainMaterial> const glass = makeMaterial(0.5f);
    // The translation lifts the squares from z = 0 and 2 to z = 1 and 3. A ray from z = 10
    // downwards therefore meets the upper one at distance 10 - 3 = 7.
    SceneInstance& instance = CoreSession::addInstance(group, CoreSession::translation(0.f, 0.f, 1.f), glass);
    s.frame(GetParam());
    ShadeContext context = s.context(Pos(0.25f, 0.25f, 10.f), Dir(0.f, 0.f, -1.f));
    ASSERT_TRUE(s.core.intersect(context));
    EXPECT_NEAR(context.hit.distance(), 7.f, 1e-5f);
    EXPECT_NEAR(context.hit.position().z, 3.f, 1e-5f);
    EXPECT_EQ(context.material, glass.get());
    EXPECT_EQ(context.instance, &instance);
    EXPECT_FALSE(context.hit.backside);
    EXPECT_NEAR(context.transparency.g, 0.5f, 1e-6f);
    // The far limit is infinite again after the query; if it stayed at the hit distance, a later
    // query with this context would be cut off at 7.
    EXPECT_EQ(context.ray.tFar, std::numeric_limits<float>::infinity());
    // From below the same surface is hit on its back and the normals face the ray.
    ShadeContext below = s.context(Pos(0.25f, 0.25f, -10.f), Dir(0.f, 0.f, 1.f));
    ASSERT_TRUE(s.core.intersect(below));
    // The square's normal points to +z, as the front hit above shows. This ray also travels
    // towards +z, so the reported normal has to be flipped to -z.
    EXPECT_TRUE(below.hit.backside);
    EXPECT_NEAR(below.hit.geometryNormal().z, -1.f, 1e-6f);
}

TEST_P(RaytracingCoreTest, AllHitsAreSortedAndEndAtTheFirstOpaqueSurface) {
    GeometryGroup& panes = s.addGroup();
    // The farther pane is added first, so insertion order differs from the distance order expected
    // below: from z = 10 the panes at z = 2 and 1 lie at 8 and 9, the wall at 10.
    CoreSession::addSquare(panes, 1.f);
    CoreSession::addSquare(panes, 2.f);
    CoreSession::addInstance(panes, AffineTm::IDENTITY, makeMaterial(0.5f));
    GeometryGroup& wall = s.addGroup();
    CoreSession::addSquare(wall, 0.f);
    CoreSession::addInstance(wall, AffineTm::IDENTITY, makeMaterial(0.f));
    s.frame(GetParam());
    ShadeContext context = s.context(Pos(0.3f, -0.2f, 10.f), Dir(0.f, 0.f, -1.f));
    HitInfo hits[IntersectAllData::HIT_LIST_CAPACITY];
    int const count = s.core.intersectAll(context, hits);
    // Fatal on a mismatch, since the checks below read three entries and those beyond the count
    // would not hold hits.
    ASSERT_EQ(count, 3);
    EXPECT_NEAR(hits[0].distance(), 8.f, 1e-5f);
    EXPECT_NEAR(hits[1].distance(), 9.f, 1e-5f);
    EXPECT_NEAR(hits[2].distance(), 10.f, 1e-5f);
    // The wall was listed unresolved and finalised afterwards.
    EXPECT_NE(hits[2].material, INVALID_MTL);
    EXPECT_NEAR(hits[2].geometry.position().z, 0.f, 1e-5f);
    // The hits live in the list alone; the context itself must not be left describing one of them.
    EXPECT_EQ(context.primitive, nullptr);
}

TEST_P(RaytracingCoreTest, EveryQueryCountsOneRay) {
    GeometryGroup& group = s.addGroup();
    CoreSession::addSquare(group, 0.f);
    CoreSession::addInstance(group, AffineTm::IDENTITY, makeMaterial(0.5f));
    s.frame(GetParam());
    ShadeContext context = s.context(Pos(0.f, 0.f, 5.f), Dir(0.f, 0.f, -1.f));
    // Taken after the frame, so that the checks measure the queries' own increments, whatever the
    // counter held before.
    std::uint64_t const before = s.stats.getStatistic(Statistic::RAYS);
    s.core.intersect(context);
    EXPECT_EQ(s.stats.getStatistic(Statistic::RAYS), before + 1);
    HitInfo hits[IntersectAllData::HIT_LIST_CAPACITY];
    // A second context keeps the hit stored in the first one intact, because the shadow query
    // below starts from that hit.
    ShadeContext again = s.context(Pos(0.f, 0.f, 5.f), Dir(0.f, 0.f, -1.f));
    s.core.intersectAll(again, hits);
    EXPECT_EQ(s.stats.getStatistic(Statistic::RAYS), before + 2);
    // Starts at a value the query should not return, so that the final check for 0 proves the
    // output was written.
    float pdf = -1.f;
    s.core.shadowTransmission(&context, Dir(0.f, 0.f, 1.f), RayType::BASE, 3.f, pdf);
    EXPECT_EQ(s.stats.getStatistic(Statistic::RAYS), before + 3);
    EXPECT_EQ(pdf, 0.f);
}

// A ray whose origin or direction is not finite or beyond the accelerators' range (Embree aborts
// the process on one) is answered as a miss by every query, through both accelerators; the frame
// ends with one warning that counts them, and a frame without such rays warns of nothing.
TEST_P(RaytracingCoreTest, UntraceableRaysAreMissesWarnedOncePerFrame) {
    GeometryGroup& group = s.addGroup();
    CoreSession::addSquare(group, 0.f);
    CoreSession::addInstance(group, AffineTm::IDENTITY, makeMaterial(0.f));
    s.frame(GetParam());
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    struct Case {
        Pos origin;
        Dir direction;
    };
    // Each of them would hit the square if its bad component were 0.
    Case const cases[] = {
        {Pos(nan, 0.f, 5.f), Dir(0.f, 0.f, -1.f)},
        {Pos(0.f, 0.f, 5.f), Dir(0.f, inf, -1.f)},
        {Pos(0.f, 1e38f, 5.f), Dir(0.f, 0.f, -1.f)},
    };
    HitInfo hits[IntersectAllData::HIT_LIST_CAPACITY];
    for (Case const& c : cases) {
        ShadeContext closest = s.context(c.origin, c.direction);
        EXPECT_FALSE(s.core.intersect(closest));
        ShadeContext all = s.context(c.origin, c.direction);
        EXPECT_EQ(s.core.intersectAll(all, hits), 0);
    }
    // A shadow ray with a direction that is not finite from a point on the square: not blocked.
    ShadeContext point = s.context(Pos(0.f, 0.f, 5.f), Dir(0.f, 0.f, -1.f));
    // The shadow query needs a context that already holds a hit, hence the fatal check. This ray
    // is traceable and does not add to the count of bad rays.
    ASSERT_TRUE(s.core.intersect(point));
    float pdf = 0.f;
    EXPECT_EQ(s.core.shadowTransmission(&point, Dir(0.f, nan, -1.f), RayType::BASE, 3.f, pdf).g, 1.f);
    // Bad rays are merely counted while the frame runs; the message comes from afterFrame, which
    // has to be called to see it.
    EXPECT_EQ(s.logger.count(LogMessage::Type::Warning), 0);

    s.core.afterFrame();
    ASSERT_EQ(s.logger.count(LogMessage::Type::Warning), 1);
    std::string const warning = s.logger.lines().back();
    // Three cases with two queries each, plus the shadow ray, make 3 * 2 + 1 = 7. A find result of
    // 0 means that the message begins with this text.
    EXPECT_EQ(warning.find("7 rays with a non-finite or too large origin"), 0u) << warning;
    // A traceable ray still hits, and the next frame has nothing to warn of.
    s.frame(GetParam());
    ShadeContext good = s.context(Pos(0.f, 0.f, 5.f), Dir(0.f, 0.f, -1.f));
    EXPECT_TRUE(s.core.intersect(good));
    s.core.afterFrame();
    // The logger keeps its messages across frames, so an unchanged total of 1 shows that the
    // second frame added none and that the count of 7 was not carried over.
    EXPECT_EQ(s.logger.count(LogMessage::Type::Warning), 1);
}

// Embree reports every build it makes to the logger.
TEST(RebuildDecisionTest, RebuildsOnlyWhenGeometryOrAcceleratorChanged) {
    CoreSession s;
    GeometryGroup& group = s.addGroup();
    CoreSession::addSquare(group, 0.f);
    SceneInstance& instance = CoreSession::addInstance(group, AffineTm::IDENTITY, makeMaterial(0.f));
    // Info messages stand in for Embree builds. The own BVH must not log one, or the count of 2
    // after switching back would be wrong.
    auto const builds = [&s] { return s.logger.count(LogMessage::Type::Info); };
    // Returns -1 for a miss, which cannot be mistaken for a real distance.
    auto const hitDistance = [&s] {
        ShadeContext context = s.context(Pos(0.f, 0.f, 5.f), Dir(0.f, 0.f, -1.f));
        return s.core.intersect(context) ? context.hit.distance() : -1.f;
    };
    s.frame(EMBREE);
    EXPECT_EQ(builds(), 1);
    s.frame(EMBREE);
    EXPECT_EQ(builds(), 1);
    // The other accelerator is built although no group changed, and so is Embree again.
    s.frame(OWN_BVH);
    EXPECT_EQ(s.core.builtAccelerator(), RaytracingCore::Accelerator::OWN_BVH);
    EXPECT_NEAR(hitDistance(), 5.f, 1e-5f);
    s.frame(EMBREE);
    EXPECT_EQ(builds(), 2);
    EXPECT_NEAR(hitDistance(), 5.f, 1e-5f);
    // Moving the instance counts as a geometry change. The square rises to z = 1, so the distance
    // from z = 5 falls from 5 to 4, proving that the third build used the new transform.
    instance.setTm(AnimatedType<AffineTm>(CoreSession::translation(0.f, 0.f, 1.f)));
    s.frame(EMBREE);
    EXPECT_EQ(builds(), 3);
    EXPECT_NEAR(hitDistance(), 4.f, 1e-5f);
    // Removing the last group is a change too: a fourth build takes place, and the old square must
    // no longer be found.
    s.scene.deleteGeomGroup(&group);
    s.frame(EMBREE);
    EXPECT_EQ(builds(), 4);
    EXPECT_EQ(hitDistance(), -1.f);
}

// Meshes that every ray type sees go without the deciding intersection filter; a material change
// that hides one from a ray type gives it the filter back in the next frame, and showing it drops
// it again.
TEST(EmbreeFilterTest, MaterialChangesRegisterTheFilterWhereAMeshNeedsIt) {
    CoreSession s;
    GeometryGroup& upper = s.addGroup();
    CoreSession::addSquare(upper, 1.f);
    GeometryGroup& lower = s.addGroup();
    CoreSession::addSquare(lower, 0.f);
    SharedPtr<PlainMaterial> const material = makeMaterial(0.f);
    SceneInstance& shown = CoreSession::addInstance(upper, AffineTm::IDENTITY, material);
    CoreSession::addInstance(lower, AffineTm::IDENTITY, material);
    // Finds the mesh by its group, because the map's key says nothing here about which square it
    // belongs to. ADD_FAILURE is used since a fatal assertion cannot return from a lambda with a
    // value.
    auto const upperFiltered = [&s, &upper] {
        for (auto const& [key, mesh] : s.core.embreeScene().meshes) {
            if (mesh->group == &upper) {
                return mesh->intersectFiltered;
            }
        }
        ADD_FAILURE() << "no mesh of the upper square";
        return false;
    };
    auto const hitDistance = [&s](RayType const rayType) {
        ShadeContext context = s.context(Pos(0.f, 0.f, 5.f), Dir(0.f, 0.f, -1.f), rayType);
        return s.core.intersect(context) ? context.hit.distance() : -1.f;
    };
    auto const setVisibility = [&shown, &material](bool const reflections) {
        // The old sets have to go first: a set added beside them would get the next material id,
        // while the square would go on resolving to the old one.
        shown.clearMaterials();
        IMaterialSet set;
        set.materials[0] = material;
        set.visible[int(RayType::REFLECT)] = reflections;
        shown.addMaterial(set);
    };
    s.frame(EMBREE);
    EXPECT_FALSE(upperFiltered());
    EXPECT_NEAR(hitDistance(RayType::REFLECT), 4.f, 1e-5f);
    setVisibility(false);
    s.frame(EMBREE);
    // Hidden from reflections, the upper square at z = 1 lets a REFLECT ray through to the lower
    // one at distance 5, while a DIRECT ray still stops at 4. The filter has to tell the two apart
    // during traversal.
    EXPECT_TRUE(upperFiltered());
    EXPECT_NEAR(hitDistance(RayType::REFLECT), 5.f, 1e-5f);
    EXPECT_NEAR(hitDistance(RayType::DIRECT), 4.f, 1e-5f);
    setVisibility(true);
    s.frame(EMBREE);
    EXPECT_FALSE(upperFiltered());
    EXPECT_NEAR(hitDistance(RayType::REFLECT), 4.f, 1e-5f);
}

TEST_P(RaytracingCoreTest, SceneExportFrameBuildsNothing) {
    GeometryGroup& group = s.addGroup();
    CoreSession::addSquare(group, 0.f);
    CoreSession::addInstance(group, AffineTm::IDENTITY, makeMaterial(0.f));
    // Has to be set before the frame call, which decides from it whether to build an accelerator.
    s.settings.setValue<SettingId::SystemSceneExportPath>("/tmp/export");
    s.frame(GetParam());
    EXPECT_EQ(s.core.builtAccelerator(), RaytracingCore::Accelerator::NONE);
}

TEST_P(RaytracingCoreTest, FrameDisplacesPendingTrianglesIntoPrimitives) {
    GeometryGroup& group = s.addGroup();
    CoreSession::addInstance(group, AffineTm::IDENTITY, makeMaterial(0.f));
    for (Pos const& corner : {Pos(-1.f, -1.f, 0.f), Pos(1.f, -1.f, 0.f), Pos(1.f, 1.f, 0.f), Pos(-1.f, 1.f, 0.f)}) {
        group.vertices.push(corner);
    }
    group.normals.push(Dir(0.f, 0.f, 1.f));
    // The two triangles share the diagonal from corner 0 to corner 2 and together cover the square
    // [-1, 1]^2 at z = 0.
    for (IndexTriplet const& corners : {IndexTriplet(0, 1, 2), IndexTriplet(0, 2, 3)}) {
        DisplacedTriangleData displaced;
        displaced.materialId = 0;
        displaced.vertexIndices.staticValue() = corners;
        displaced.normalIndices.staticValue() = IndexTriplet(0, 0, 0);
        displaced.mapIndexBase = StaticArray<std::int32_t, 3>(-1, -1, -1);
        displaced.displacementMap = Testing::constantMap(1.f);
        // Equal bounds and a constant map give a uniform shift of 0.5 along the +z normal, so the
        // surface ends up at z = 0.5 and a ray from z = 5 hits at 4.5.
        displaced.minDisplacement = 0.5f;
        displaced.maxDisplacement = 0.5f;
        group.displacedTriangles.push(displaced);
    }
    s.settings.setValue<SettingId::GeometryDisplaceSubdivType>(DisplaceSubdivType::World);
    s.settings.setValue<SettingId::GeometryDisplaceMaxSizeWorld>(1.f);
    s.frame(GetParam());
    // The frame consumes the pending list; the resulting triangles are then found as ordinary
    // primitives by the query below.
    EXPECT_EQ(group.displacedTriangles.size(), 0);
    ShadeContext context = s.context(Pos(0.2f, 0.3f, 5.f), Dir(0.f, 0.f, -1.f));
    ASSERT_TRUE(s.core.intersect(context));
    EXPECT_NEAR(context.hit.distance(), 4.5f, 1e-4f);
}

TEST(SelfHitDistanceTest, GrowsWithOriginAndParentGroupBiasScale) {
    CoreSession s;
    GeometryGroup& group = s.addGroup();
    CoreSession::addSquare(group, 0.f);
    CoreSession::addInstance(group, CoreSession::translation(0.05f, 0.f, 0.f), makeMaterial(0.f));
    s.frame(EMBREE);
    float const bias = std::pow(10.f, -6.07f);
    ShadeContext parent = s.context(Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, -1.f));
    // The parent must have a hit before the child refers to it, since the scale also depends on
    // the group that was hit.
    ASSERT_TRUE(s.core.intersect(parent));
    // A ray from near the world origin leaving a group of small translations: 0.1 x bias.
    ShadeContext child = s.context(Pos(0.01f, 0.f, 0.f), Dir(0.f, 0.f, 1.f));
    child.parent = &parent;
    EXPECT_NEAR(s.core.selfHitDistance(child), 0.1f * bias, 0.1f * bias * 1e-3f);
    // The origin lies sqrt(300^2 + 400^2) = 500 from the world origin, so the distance is 500 *
    // bias, about 4.3e-4. Using the largest coordinate or the sum would give 400 or 700 instead.
    // No parent is set here.
    ShadeContext far = s.context(Pos(300.f, 400.f, 0.f), Dir(0.f, 0.f, 1.f));
    EXPECT_NEAR(s.core.selfHitDistance(far), 500.f * bias, 500.f * bias * 1e-3f);
}

// The 60 degree case: with geometry.maxNormalDiff at 0.55 the limit is 49.5 degrees.
TEST(ShadingNormalCorrectionTest, DeviationIsLimitedInThePlaneOfBothNormals) {
    float const theta = 0.55f * 1.5707964f;
    // An AngleLimit holds the cosine and sine of an angle, here 0.55 * 90 = 49.5 degrees. The view
    // limit below, with its cosine of 0.00785386, is about 89.55 degrees.
    AngleLimit const normalLimit{std::cos(theta), std::sin(theta)};
    AngleLimit const viewLimit{0.00785386f, 0.99996918f};
    Dir const geometryNormal(0.f, 0.f, 1.f);
    float const sixty = 60.f * 3.14159265f / 180.f;
    Dir const shadingNormal(std::sin(sixty), 0.f, std::cos(sixty));
    Dir const limited = Detail::limitAngle(shadingNormal, geometryNormal, normalLimit);
    EXPECT_NEAR(std::acos(limited.z) * 180.f / 3.14159265f, 49.5f, 1e-3f);
    // The 60 degree normal tilts towards +x in the xz plane. Limiting must turn it back within
    // that plane, to the same side and at unit length, so y stays 0 and x positive.
    EXPECT_NEAR(limited.y, 0.f, 1e-6f);
    EXPECT_GT(limited.x, 0.f);
    EXPECT_NEAR(length(limited), 1.f, 1e-5f);
    // A ray meeting the surface head-on along that normal leaves it there.
    Dir const corrected = Detail::correctShadingNormal(shadingNormal, geometryNormal, -limited, normalLimit, viewLimit);
    EXPECT_NEAR(dot(corrected, limited), 1.f, 1e-6f);
    Dir const headOn(0.f, 0.f, -1.f);
    // Within the limit the normal is kept.
    Dir const slight(std::sin(0.3f), 0.f, std::cos(0.3f));
    // Exact equality is intended: 0.3 radians are about 17 degrees, well below 49.5, so the normal
    // must come back untouched and not recomputed with rounding.
    EXPECT_EQ(Detail::correctShadingNormal(slight, geometryNormal, headOn, normalLimit, viewLimit), slight);
}

TEST(ShadingNormalCorrectionTest, ReflectionBelowTheSurfaceIsLiftedAndNormalFacesTheRay) {
    AngleLimit const normalLimit{std::cos(0.8639380f), std::sin(0.8639380f)};
    AngleLimit const viewLimit{0.00785386f, 0.99996918f};
    Dir const geometryNormal(0.f, 0.f, 1.f);
    // Tilted by about 36.9 degrees, this normal is within the 49.5 degree limit, so a correction
    // here has to come from the ray's direction.
    Dir const shadingNormal = normalize(Dir(0.6f, 0.f, 0.8f));
    // A grazing ray towards +x would be mirrored below the surface by this normal.
    Dir const direction = normalize(Dir(1.f, 0.f, -0.2f));
    Dir const corrected =
        Detail::correctShadingNormal(shadingNormal, geometryNormal, direction, normalLimit, viewLimit);
    // Mirrors the ray about the corrected normal. With the uncorrected one, the direction (0.981,
    // 0, -0.196) has a dot product of about 0.43 and its mirror image a z of about -0.89, far
    // below the surface.
    Dir const reflected = direction - 2.f * dot(direction, corrected) * corrected;
    EXPECT_GE(dot(reflected, geometryNormal), -1e-3f);
    // The corrected normal must face the ray by at least the view limit's cosine; the uncorrected
    // one gives about -0.43, which means it faces away.
    EXPECT_GE(dot(-direction, corrected), 0.00785386f - 1e-6f);
}

} // namespace
