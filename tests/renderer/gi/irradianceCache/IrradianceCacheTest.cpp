#include "renderer/gi/irradianceCache/IrradianceCache.h"
#include "renderer/gi/irradianceCache/IcMultirefOctree.h"
#include "tests/renderer/gi/irradianceCache/IcFixtures.h"
#include "tests/renderer/renderers/RendererFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

BoundingBox<Pos> const UNIT_CUBE{Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f)};
Dir const UP(0.f, 0.f, 1.f);

// A cache over a structure with the default configuration but for the changes the test makes.
// The camera, when given, is the one load clamps the radii to.
template <typename Structure>
struct CacheOver : StatsOnlyParts {
    explicit CacheOver(IcConfig const& settings = IcConfig(), Abstract::Camera* const camera = nullptr)
        : config(settings), cache(withCamera(camera), config, UNIT_CUBE) {}

    SolverParts const& withCamera(Abstract::Camera* const camera) {
        parts.shading.camera = camera;
        return parts;
    }

    IcConfig config;
    IrradianceCache<Structure> cache;
};

// With the default Tabellion weights (maxError 0.6): w = 1 - (1 / 0.6) max(d / R, 4.05 sqrt(1.001 -
// N.Ni)); a record counts while w > 1e-6, so up to d = 0.6 R for equal normals.
TEST(IrradianceCacheTest, LookupCasesAgainstTheWeightAndTestRules) {
    struct Case {
        char const* name;
        std::vector<IcRecord> records;
        std::int32_t minInterpSamples;
        float colorThreshold;
        bool blends;
        float expected;
    };
    Pos const p(0.f, 0.f, 0.f);
    Case const cases[] = {
        {"no record", {}, 1, 10.f, false, 0.f},
        {"exactly minInterpSamples agreeing records",
         {recordAt(Pos(0.1f, 0.f, 0.f)), recordAt(Pos(-0.1f, 0.f, 0.f))},
         2,
         10.f,
         true,
         1.f},
        {"one record fewer", {recordAt(Pos(0.1f, 0.f, 0.f))}, 2, 10.f, false, 0.f},
        {"a record at the point itself (0 / 0 in the front test)", {recordAt(p, UP, 0.5f)}, 1, 10.f, true, 0.5f},
        {"a record in the tangent plane", {recordAt(Pos(0.3f, 0.2f, 0.f), UP, 2.f)}, 1, 10.f, true, 2.f},
        {"a record in front of the point", {recordAt(Pos(0.1f, 0.f, 0.05f))}, 1, 10.f, false, 0.f},
        {"a record behind the point", {recordAt(Pos(0.1f, 0.f, -0.05f), UP, 3.f)}, 1, 10.f, true, 3.f},
        {"a record at 0.61 R", {recordAt(Pos(0.61f, 0.f, 0.f))}, 1, 10.f, false, 0.f},
        {"a record facing away", {recordAt(p, Dir(0.f, 0.f, -1.f))}, 1, 10.f, false, 0.f},
        {"a tilted record beyond the normal limit", {recordAt(p, normalize(Dir(0.f, 0.3f, 1.f)))}, 1, 10.f, false, 0.f},
        {"records within the colour threshold",
         {recordAt(Pos(0.1f, 0.f, 0.f), UP, 1.f), recordAt(Pos(-0.1f, 0.f, 0.f), UP, 1.2f)},
         2,
         0.2f,
         true,
         1.1f},
        {"records beyond the colour threshold",
         {recordAt(Pos(0.1f, 0.f, 0.f), UP, 1.f), recordAt(Pos(-0.1f, 0.f, 0.f), UP, 2.f)},
         2,
         0.2f,
         false,
         0.f},
    };
    for (Case const& test : cases) {
        IcConfig config;
        config.minInterpSamples = test.minInterpSamples;
        config.colorThreshold = test.colorThreshold;
        CacheOver<BruteForceSpheres> world(config);
        Stack<IcRecord, HeapAllocator, int> records;
        for (IcRecord const& record : test.records) {
            records.push(record);
        }
        world.cache.load(std::move(records), false);
        WideRGB irradiance(-1.f);
        IrradianceCache<BruteForceSpheres>::LookupCounts counts;
        EXPECT_EQ(world.cache.lookup(p, UP, false, irradiance, &counts), test.blends) << test.name;
        EXPECT_EQ(counts.reported, test.records.size()) << test.name;
        if (test.blends) {
            EXPECT_NEAR(irradiance.g, test.expected, 1e-3f) << test.name;
            EXPECT_EQ(counts.used, test.records.size()) << test.name;
        }
    }
}

// The gradients extrapolate a record's irradiance to the point: 1 + (Ni x N) . rot + (P - Xi) .
// trans, never below 0. The Ward weights count up to the same distance as Tabellion's.
TEST(IrradianceCacheTest, GradientsExtrapolateAndWardWeighs) {
    struct Case {
        char const* name;
        IcInterpolationSchema schema;
        Dir translation;
        Dir rotation;
        Dir normal;
        float expected;
    };
    Case const cases[] = {
        {"no gradient", IcInterpolationSchema::Tabellion, Dir(), Dir(), UP, 1.f},
        {"translation along the record's offset to the point", IcInterpolationSchema::Tabellion, Dir(2.f, 0.f, 0.f),
         Dir(), UP, 1.2f},
        {"translation against it", IcInterpolationSchema::Tabellion, Dir(-2.f, 0.f, 0.f), Dir(), UP, 0.8f},
        {"no value below zero", IcInterpolationSchema::Tabellion, Dir(-20.f, 0.f, 0.f), Dir(), UP, 0.f},
        // Rotating the record's normal (0, 0, 1) to (0, s, c) turns about -x.
        {"rotation", IcInterpolationSchema::Ward, Dir(), Dir(-1.f, 0.f, 0.f), normalize(Dir(0.f, 0.05f, 1.f)),
         1.04994f},
    };
    for (Case const& test : cases) {
        IcConfig config;
        config.minInterpSamples = 1;
        config.interpolationSchema = test.schema;
        CacheOver<BruteForceSpheres> world(config);
        IcRecord record = recordAt(Pos(-0.1f, 0.f, 0.f));
        record.transGradient = test.translation;
        record.rotGradient = test.rotation;
        Stack<IcRecord, HeapAllocator, int> records;
        records.push(record);
        world.cache.load(std::move(records), false);
        WideRGB irradiance;
        ASSERT_TRUE(world.cache.lookup(Pos(0.f, 0.f, 0.f), test.normal, false, irradiance)) << test.name;
        EXPECT_NEAR(irradiance.r, test.expected, 2e-3f) << test.name;
    }
}

// The first record keeps its own distance estimate within its limits; a later one takes the
// nearest neighbour's reach (distance plus that neighbour's estimate) when that is smaller, and
// lowers the neighbours that reach beyond it, within their limits. The structure indexes the new
// record with the factory's radius times the radius scale.
TEST(IrradianceCacheTest, AddClampsTheNewRecordAndItsNeighbours) {
    CacheOver<BruteForceSpheres> world;
    IcRecord first = recordAt(Pos(0.f, 0.f, 0.f), UP, 1.f, 0.8f);
    first.hitDistance = 20.f;
    first.maxRadius = 5.f;
    world.cache.add(first);
    ASSERT_EQ(world.cache.recordCount(), 1);
    EXPECT_FLOAT_EQ(world.cache.record(0).radius, 5.f);
    EXPECT_EQ(world.cache.addedSinceBuild(), 1);

    IcRecord second = recordAt(Pos(0.4f, 0.f, 0.f), UP, 1.f, 0.3f);
    second.hitDistance = 0.5f;
    second.minRadius = 0.03f;
    world.cache.add(second);
    ASSERT_EQ(world.cache.recordCount(), 2);
    EXPECT_NEAR(world.cache.record(1).radius, 0.5f, 1e-3f);
    // The first record's 5 exceeds 0.4 + 0.5.
    EXPECT_NEAR(world.cache.record(0).radius, 0.9f, 1e-3f);

    // A record above the first: the first lies behind it, so it takes no reach from the first but
    // lowers it to their distance plus its radius.
    IcRecord above = recordAt(Pos(0.2f, 0.f, 0.3f), UP, 1.f, 0.3f);
    above.hitDistance = 0.05f;
    above.minRadius = 0.04f;
    world.cache.add(above);
    EXPECT_NEAR(world.cache.record(2).radius, 0.05f, 1e-4f);
    EXPECT_NEAR(world.cache.record(0).radius, std::sqrt(0.13f) + 0.05f, 1e-3f);

    // A record on the second one (distance 0) lowers it to its own radius, but not below the
    // second's minimum; the first reaches no farther than 0.4 plus that radius and keeps its own.
    IcRecord same = recordAt(Pos(0.4f, 0.f, 0.f), UP, 1.f, 0.3f);
    same.hitDistance = 0.02f;
    world.cache.add(same);
    EXPECT_NEAR(world.cache.record(3).radius, 0.02f, 1e-4f);
    EXPECT_NEAR(world.cache.record(1).radius, 0.03f, 1e-4f);
    EXPECT_NEAR(world.cache.record(0).radius, std::sqrt(0.13f) + 0.05f, 1e-3f);
    EXPECT_EQ(world.cache.addedSinceBuild(), 4);

    // The structure has the factory's radii (0.8, then 0.3) times the radius scale (1.08) until a
    // rebuild: the first, the second and the last reach x = 0.7.
    int found = 0;
    world.cache.structure().forEachCandidate(Pos(0.7f, 0.f, 0.f), [&](std::int32_t) { ++found; });
    EXPECT_EQ(found, 3);
    world.cache.rebuild();
    EXPECT_EQ(world.cache.addedSinceBuild(), 0);
    found = 0;
    world.cache.structure().forEachCandidate(Pos(0.7f, 0.f, 0.f), [&](std::int32_t) { ++found; });
    EXPECT_EQ(found, 0);
}

// A load clamps every maximum radius to "gi.ic.recordSpacingMax" / maxError pixels of the camera's
// footprint at the record, and the radius to that maximum; it never enlarges either.
TEST(IrradianceCacheTest, LoadClampsRadiiToTheCameraNeverEnlarging) {
    // 640 pixels across a 90 degree view: a pixel at distance 1 straight ahead is 1/320 wide.
    PinholeCamera camera(Pixel(640, 480), Pos(0.f, 0.f, 1.f));
    CacheOver<BruteForceSpheres> world(IcConfig(), &camera);
    float const limit = (1.f / 320.f) * world.config.maxRadiusPixels;
    struct Case {
        float radius;
        float maxRadius;
        float expectedRadius;
        float expectedMax;
    };
    Case const cases[] = {
        {0.01f, 0.02f, 0.01f, 0.02f},
        {0.05f, 1.f, 0.05f, limit},
        {0.5f, 1.f, limit, limit},
    };
    Stack<IcRecord, HeapAllocator, int> records;
    for (Case const& test : cases) {
        IcRecord record = recordAt(Pos(0.f, 0.f, 0.f), UP, 1.f, test.radius);
        record.maxRadius = test.maxRadius;
        records.push(record);
    }
    world.cache.load(std::move(records), true);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(world.cache.record(i).radius, cases[i].expectedRadius, 1e-5f) << i;
        EXPECT_NEAR(world.cache.record(i).maxRadius, cases[i].expectedMax, 1e-5f) << i;
    }
    EXPECT_EQ(world.cache.addedSinceBuild(), 0);
    EXPECT_EQ(world.stats.getStatistic(Statistic::IRRADIANCE_CACHE_RECORDS), 3u);
}

// The lookup accepts the same records through the octree as through the brute-force reference:
// the same counts and the same blend, at points on and off the records.
TEST(IrradianceCacheTest, OctreeLookupsMatchTheReference) {
    IcConfig config;
    config.minInterpSamples = 1;
    CacheOver<BruteForceSpheres> reference(config);
    CacheOver<IcMultirefOctree> octree(config);
    Stack<IcRecord, HeapAllocator, int> records = randomRecords(2000, Layout::Uniform, 5);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    for (int i = 0; i < records.size(); ++i) {
        records[i].normal = normalize(Dir(0.3f * unit(random), 0.3f * unit(random), 1.f));
        records[i].irradiance = WideRGB(1.f + unit(random));
    }
    Stack<IcRecord, HeapAllocator, int> copy = records;
    reference.cache.load(std::move(records), false);
    octree.cache.load(std::move(copy), false);
    int blended = 0;
    for (int q = 0; q < 2000; ++q) {
        Pos const point(unit(random), unit(random), unit(random));
        WideRGB a;
        WideRGB b;
        IrradianceCache<BruteForceSpheres>::LookupCounts countsA;
        IrradianceCache<IcMultirefOctree>::LookupCounts countsB;
        bool const blendsA = reference.cache.lookup(point, UP, false, a, &countsA);
        bool const blendsB = octree.cache.lookup(point, UP, false, b, &countsB);
        ASSERT_EQ(blendsA, blendsB) << q;
        ASSERT_EQ(countsA.used, countsB.used) << q;
        EXPECT_GE(countsB.reported, countsA.reported) << q;
        if (blendsA) {
            ++blended;
            EXPECT_NEAR(a.r, b.r, 1e-4f * std::abs(a.r) + 1e-6f) << q;
        }
    }
    EXPECT_GT(blended, 500);
}

// More than 300 accepted records spill to the thread's buffer: the blend and the colour test see
// them all.
TEST(IrradianceCacheTest, LookupsBeyondThreeHundredRecordsSeeThemAll) {
    IcConfig config;
    config.minInterpSamples = 1;
    config.colorThreshold = 0.5f;
    CacheOver<BruteForceSpheres> world(config);
    Stack<IcRecord, HeapAllocator, int> records;
    for (int i = 0; i < 700; ++i) {
        records.push(recordAt(Pos(0.0001f * float(i % 10), 0.0001f * float(i / 10), 0.f), UP, 1.f));
    }
    world.cache.load(std::move(records), false);
    WideRGB irradiance;
    IrradianceCache<BruteForceSpheres>::LookupCounts counts;
    ASSERT_TRUE(world.cache.lookup(Pos(0.f, 0.f, 0.f), UP, false, irradiance, &counts));
    EXPECT_EQ(counts.used, 700u);
    EXPECT_NEAR(irradiance.r, 1.f, 1e-5f);

    // One bright record among the spilled ones fails the colour test.
    Stack<IcRecord, HeapAllocator, int> bright = world.cache.records();
    bright[650].irradiance = WideRGB(100.f);
    world.cache.load(std::move(bright), false);
    EXPECT_FALSE(world.cache.lookup(Pos(0.f, 0.f, 0.f), UP, false, irradiance));
}

} // namespace
