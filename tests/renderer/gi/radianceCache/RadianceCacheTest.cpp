/*
 * Checks the radiance cache through its public calls: storing shaded points as light per unit
 * albedo, answering lookups by blending nearby records, and refusing lookups the configuration
 * rules out. A CacheWorld supplies the cache, its configuration and the shared parts, while a
 * PathToPoint supplies the shading context that is stored or asked about. Tests usually store
 * first, then move or alter a context and look it up, either as filling (the stricter mode) or as
 * rendering. The last tests cover threads that store and look up at once, and records merged in
 * batches against records stored singly.
 */
#include "tests/renderer/gi/radianceCache/RadianceCacheFixtures.h"

#include "renderer/scene/materialModel/Material.h"
#include "renderer/materials/bsdf/NoBsdf.h"
#include "renderer/shading/ShadingCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace Tessra {
namespace {

using Testing::CacheWorld;
using Testing::diffuseResult;
using Testing::PathToPoint;

TEST(RadianceCacheTest, RecordHoldsTheShadedLightPerUnitAlbedo) {
    CacheWorld world;
    PathToPoint path(world.parts, Pos(1.f, 2.f, 3.f));
    path.point.threadId = 0;
    path.setDiffuse(WideRGB(0.5f, 0.25f, 0.05f));
    path.point.bsdf.reflect = WideRGB(0.2f);
    path.point.bsdf.deltaMean = 0.2f;
    ShadeResult result = diffuseResult(WideRGB(0.5f, 0.5f, 0.5f), 0.25f);
    result.indirect[ShadeResult::REFLECT] = WideRGB(0.4f, 0.f, 0.f);

    ASSERT_TRUE(world.cache.storeRecord(path.point, result));
    ASSERT_EQ(world.cache.recordCount(), 1);
    RadianceCacheRecord const& record = world.cache.record(0);
    EXPECT_EQ(record.viewDirection, Dir(0.f, 0.f, 1.f));
    EXPECT_EQ(record.transparency(), 0.25f);
    EXPECT_EQ(record.normal, Dir(0.f, 0.f, 1.f));
    // The delta albedo set above counts in the denominator, so a mirror-like share lowers the
    // recorded roughness.
    float const rough = path.point.bsdf.roughAlbedo / (path.point.bsdf.scatterMean + 0.2f);
    EXPECT_FLOAT_EQ(record.meanRoughness(), rough);
    // Albedos below 5/51 divide as 5/51.
    EXPECT_FLOAT_EQ(record.direct[0].r, 1.f);
    EXPECT_FLOAT_EQ(record.direct[0].g, 2.f);
    EXPECT_FLOAT_EQ(record.direct[0].b, 0.5f / 0.09803922f);
    EXPECT_FLOAT_EQ(record.indirect[2].r, 2.f);
    EXPECT_EQ(record.direct[1], WideRGB());
    EXPECT_EQ(record.position, Pos(1.f, 2.f, 3.f));
    EXPECT_EQ(record.hitDistance(), 5.f);
    EXPECT_EQ(world.cache.addedSinceBuild(), 1);
    EXPECT_EQ(world.storedStatistic(), 1u);
}

// With no albedo at all, mean roughness would be zero divided by zero. The record must hold a
// plain 0, since a NaN would spread through later arithmetic and compares unequal to everything.
TEST(RadianceCacheTest, BlackMaterialRecordsMeanRoughnessZero) {
    CacheWorld world;
    PathToPoint path(world.parts, Pos(), 0.f);
    path.point.bsdf.roughAlbedo = 0.f;
    ASSERT_TRUE(world.cache.storeRecord(path.point, diffuseResult(WideRGB(1.f))));
    EXPECT_EQ(world.cache.record(0).meanRoughness(), 0.f);
}

TEST(RadianceCacheTest, FullStoreStoresAndCountsNothing) {
    CacheWorld world(RadianceCacheConfig::DEFAULT_MAX_RECORDS);
    EXPECT_GE(world.cache.recordCapacity(), 200000);
    PathToPoint path(world.parts, Pos());
    ShadeResult const result = diffuseResult(WideRGB(1.f));
    for (int i = 0; i < 200000; ++i) {
        // The index is split into mixed-radix digits, so every position is distinct: i = 10000
        // becomes (9, 14, 1), because 10000 = 9 + 97 * (14 + 89 * 1).
        path.point.hit.setPosition(Pos(float(i % 97), float(i / 97 % 89), float(i / (97 * 89))));
        ASSERT_TRUE(world.cache.storeRecord(path.point, result));
    }
    // Capacity still equal to the starting bound means the record storage never moved while it was
    // being filled.
    EXPECT_EQ(world.cache.recordCapacity(), 200000) << "the fill reallocated";
    // The refused store must leave the record count, tree, statistic and added counter alike
    // untouched, as the next four checks show.
    EXPECT_FALSE(world.cache.storeRecord(path.point, result));
    EXPECT_EQ(world.cache.recordCount(), 200000);
    EXPECT_EQ(world.cache.tree().pointCount(), 200000);
    EXPECT_EQ(world.storedStatistic(), 200000u);
    EXPECT_EQ(world.cache.addedSinceBuild(), 200000);
    // Building resets only the counter of records added since the last build; the tree keeps all
    // its points.
    world.cache.build();
    EXPECT_EQ(world.cache.addedSinceBuild(), 0);
    EXPECT_EQ(world.cache.tree().pointCount(), 200000);
}

// A material without lighting that notes the context it is shaded with.
class NotingMaterial : public Abstract::Material {
public:
    // The lighting is skipped, so the light in the result comes from customShade alone. The
    // transparent alpha mode is what makes the tests below expect a transparency of 1.
    NotingMaterial() {
        bsdf = makeAutoPtr<NoBsdf>();
        bsdf->skipsLighting = true;
        alphaMode = AlphaInteraction::Transparent;
    }
    String name() const override { return "NotingMaterial"; }
    void onFrame(Abstract::Settings*) override {}
    bool exportMtl(IResourceManager&, XmlWriterNode&) const override { return false; }
    WideRGB customShade(ShadeContext const& context) override {
        weight = context.weight;
        skippedCaches = context.flags.has(ContextFlag::SKIP_GI_CACHES);
        return WideRGB(0.25f);
    }

    float weight = 0.f;
    bool skippedCaches = false;
};

// The record is shaded through a copy of the context whose weight is recordQuality, so the
// material sees 17 while the caller keeps 0.5. With correlatePrecomp off, the copy also tells the
// shading to skip the GI caches.
TEST(RadianceCacheTest, CreateRecordShadesTheRecordContextAndStoresIt) {
    for (bool const correlate : {true, false}) {
        CacheWorld world;
        world.config.recordQuality = 17.f;
        world.config.correlatePrecomp = correlate;
        ShadingCore core;
        // The parts keep only a pointer to this local core, so it has to stay alive for both
        // createRecord calls.
        world.parts.shading.shadingCore = &core;
        NotingMaterial material;
        PathToPoint path(world.parts, Pos(1.f, 1.f, 1.f));
        path.point.material = &material;
        path.point.weight = 0.5f;

        ShadeResult result;
        world.cache.createRecord(path.point, result);
        EXPECT_EQ(material.weight, 17.f);
        EXPECT_EQ(material.skippedCaches, !correlate);
        EXPECT_EQ(path.point.weight, 0.5f) << "the caller's context changed";
        EXPECT_EQ(result.customShading, WideRGB(0.25f));
        ASSERT_EQ(world.cache.recordCount(), 1);
        EXPECT_EQ(world.cache.record(0).transparency(), 1.f);
        EXPECT_EQ(world.cache.record(0).position, Pos(1.f, 1.f, 1.f));

        // A full store still shades but stores nothing.
        world.config.maxRecords = 1;
        ShadeResult again;
        world.cache.createRecord(path.point, again);
        EXPECT_EQ(again.transparency, 1.f);
        EXPECT_EQ(world.cache.recordCount(), 1);
    }
}

TEST(RadianceCacheTest, RecordContextCarriesTheRecordQuality) {
    CacheWorld world;
    world.config.recordQuality = 17.f;
    PathToPoint path(world.parts, Pos(4.f, 5.f, 6.f));
    ShadeContext const copy = world.cache.recordContext(path.point);
    EXPECT_EQ(copy.weight, 17.f);
    EXPECT_EQ(copy.getPosition(), Pos(4.f, 5.f, 6.f));
    // The copy points to the same parent as the original, so it must not outlive the path that
    // owns the camera context.
    EXPECT_EQ(copy.parent, &path.camera);
}

// One record at the origin made by the standard path; returns the light it answers with.
WideRGB const RECORDED(0.3f, 0.6f, 0.9f);

// The path that makes the record is gone once the constructor ends, so lookups rely on the
// record's own values. The constructor uses EXPECT because ASSERT macros return from the function,
// which a constructor does not allow.
struct OneRecord : CacheWorld {
    OneRecord() {
        PathToPoint maker(parts, Pos());
        EXPECT_TRUE(cache.storeRecord(maker.point, diffuseResult(RECORDED, 0.5f)));
    }

    RadianceCache::Lookup lookup(ShadeContext const& context, bool const filling) {
        // Negative marks replace the results of an earlier lookup, so an output left unwritten
        // cannot pass for a fresh answer.
        color = WideRGB(-1.f);
        transparency = -1.f;
        return cache.interpolate(context, filling, color, transparency);
    }

    WideRGB color;
    float transparency = 0.f;
};

// With a single record in reach, the blend weight cancels out and the recorded light comes back
// unchanged, whatever the distance within the radius.
TEST(RadianceCacheTest, InterpolateAnswersFromANearbyRecord) {
    OneRecord world;
    PathToPoint path(world.parts, Pos(0.01f, 0.f, 0.f));
    for (bool const filling : {true, false}) {
        ASSERT_EQ(world.lookup(path.point, filling), RadianceCache::ANSWERED);
        EXPECT_FLOAT_EQ(world.color.r, RECORDED.r);
        EXPECT_FLOAT_EQ(world.color.g, RECORDED.g);
        EXPECT_FLOAT_EQ(world.color.b, RECORDED.b);
        EXPECT_FLOAT_EQ(world.transparency, 0.5f);
    }
    // The recorded light per unit albedo is scaled by the asking point's albedo.
    path.setDiffuse(WideRGB(0.25f));
    // Green was stored as 0.6 / 0.5 = 1.2 per unit albedo. At an albedo of 0.25 it answers 1.2 *
    // 0.25 = 0.3, half of the recorded light.
    ASSERT_EQ(world.lookup(path.point, false), RadianceCache::ANSWERED);
    EXPECT_FLOAT_EQ(world.color.g, RECORDED.g * 0.5f);
}

TEST(RadianceCacheTest, InterpolateRefusalsAndMisses) {
    using Lookup = RadianceCache::Lookup;
    // One row changes a context or configuration that would otherwise be answered and names the
    // outcome for both modes. The lambdas capture nothing, so they convert to the plain function
    // pointer.
    struct Case {
        char const* name;
        void (*change)(PathToPoint&, RadianceCacheConfig&);
        Lookup filling;
        Lookup rendering;
    };
    // REFUSED means the lookup was declined, TOO_FEW_RECORDS that the search found nothing usable.
    // A point 0.2 away shows the two radii: rendering reaches it with a radius of about 0.3,
    // filling does not. Primary type 4 lifts the pdf and spread refusals while rendering only.
    Case const cases[] = {
        {"as made", [](PathToPoint&, RadianceCacheConfig&) {}, RadianceCache::ANSWERED, RadianceCache::ANSWERED},
        {"arrival pdf above 5", [](PathToPoint& p, RadianceCacheConfig&) { p.point.rayPdf = 5.01f; },
         RadianceCache::REFUSED, RadianceCache::REFUSED},
        {"arrival pdf 5",
         [](PathToPoint& p, RadianceCacheConfig& c) {
             // The pdf limit is inclusive: 5 passes, 5.01 is refused. Zero strictness keeps the
             // separate spread test from deciding this row.
             p.point.rayPdf = 5.f;
             c.strictness = 0.f;
         },
         RadianceCache::ANSWERED, RadianceCache::ANSWERED},
        {"pdf above 5, primary type 4",
         [](PathToPoint& p, RadianceCacheConfig& c) {
             p.point.rayPdf = 1000.f;
             c.isPrimaryType4 = true;
         },
         RadianceCache::REFUSED, RadianceCache::ANSWERED},
        {"glossy",
         [](PathToPoint& p, RadianceCacheConfig&) { p.point.bsdf.roughAlbedo = 0.09f * p.point.bsdf.scatterMean; },
         RadianceCache::REFUSED, RadianceCache::REFUSED},
        {"short spread",
         [](PathToPoint&, RadianceCacheConfig& c) { c.strictness = 0.6f; }, RadianceCache::REFUSED,
         RadianceCache::REFUSED},
        {"short spread, primary type 4",
         [](PathToPoint&, RadianceCacheConfig& c) {
             c.strictness = 0.6f;
             c.isPrimaryType4 = true;
         },
         RadianceCache::REFUSED, RadianceCache::ANSWERED},
        {"beyond the filling radius only",
         [](PathToPoint& p, RadianceCacheConfig&) { p.point.hit.setPosition(Pos(0.2f, 0.f, 0.f)); },
         RadianceCache::TOO_FEW_RECORDS, RadianceCache::ANSWERED},
        {"turned away",
         [](PathToPoint& p, RadianceCacheConfig&) { p.point.hit.setShadingNormal(Dir(0.f, 1.f, 0.f)); },
         RadianceCache::TOO_FEW_RECORDS, RadianceCache::TOO_FEW_RECORDS},
        {"too bright", [](PathToPoint&, RadianceCacheConfig& c) { c.brightnessLimit = 0.5f; },
         RadianceCache::REFUSED, RadianceCache::REFUSED},
        {"no brightness limit",
         [](PathToPoint&, RadianceCacheConfig& c) { c.brightnessLimit = std::numeric_limits<float>::infinity(); },
         RadianceCache::ANSWERED, RadianceCache::ANSWERED},
    };
    for (Case const& c : cases) {
        // A fresh world for every row keeps one row's configuration changes out of the next.
        OneRecord world;
        PathToPoint path(world.parts, Pos(0.01f, 0.f, 0.f));
        c.change(path, world.config);
        EXPECT_EQ(world.lookup(path.point, true), c.filling) << c.name;
        EXPECT_EQ(world.lookup(path.point, false), c.rendering) << c.name;
    }
}

TEST(RadianceCacheTest, RecordExactlyAtTheRadiusIsNotFound) {
    // Spread 5 plus camera distance 10, divided by 50: radius 0.3 while rendering.
    OneRecord world;
    PathToPoint path(world.parts, Pos());
    // Zero sensitivity keeps the normals out of the weight. At 0.999 of the radius the distance
    // leaves a weight of only 0.001, which the extra term of about 0.063 used in
    // CloserRecordsWeighMore would push below zero.
    world.config.normalSensitivity = 0.f;
    float const radius = (5.f + 10.f) / 50.f;
    path.point.hit.setPosition(Pos(radius, 0.f, 0.f));
    EXPECT_EQ(world.lookup(path.point, false), RadianceCache::TOO_FEW_RECORDS);
    path.point.hit.setPosition(Pos(radius * 0.999f, 0.f, 0.f));
    EXPECT_EQ(world.lookup(path.point, false), RadianceCache::ANSWERED);
    KdQueryResult found;
    // Asking the tree directly shows that the strict comparison lies in the search itself: a
    // distance equal to the radius is outside, and the next smaller float is inside. One result
    // slot is enough because the query asks for at most one point.
    EXPECT_EQ(world.cache.tree().getClosestSimple(Pos(radius, 0.f, 0.f), radius, 1, Iterator<KdQueryResult>(&found)), 0);
    EXPECT_EQ(world.cache.tree().getClosestSimple(Pos(std::nextafter(radius, 0.f), 0.f, 0.f), radius, 1,
                                                  Iterator<KdQueryResult>(&found)),
              1);
}

TEST(RadianceCacheTest, BlackMaterialAnswersBlackAtOnce) {
    CacheWorld empty;
    PathToPoint path(empty.parts, Pos(), 0.f);
    // This pdf would be refused for any other material, and the cache is empty, so ANSWERED proves
    // that the black case is decided before both the pdf test and the search.
    path.point.rayPdf = 1000.f;
    WideRGB color(7.f);
    float transparency = 7.f;
    EXPECT_EQ(empty.cache.interpolate(path.point, true, color, transparency), RadianceCache::ANSWERED);
    EXPECT_EQ(color, WideRGB());
    EXPECT_EQ(transparency, 0.f);
    // Anything else finds nothing in an empty cache.
    path.setDiffuse(WideRGB(0.5f));
    // The pdf goes back below its limit so that the lookup reaches the search instead of being
    // refused.
    path.point.rayPdf = 1.f;
    EXPECT_EQ(empty.cache.interpolate(path.point, true, color, transparency), RadianceCache::TOO_FEW_RECORDS);
}

TEST(RadianceCacheTest, OneBrightRecordRefusesTheWholeLookup) {
    OneRecord world;
    // The first record stays below the limit of 2, even per unit albedo (0.9 / 0.5 = 1.8), while
    // the second exceeds it with 10. The bright record is not just left out of the blend; it makes
    // the whole lookup fail.
    world.config.brightnessLimit = 2.f;
    PathToPoint bright(world.parts, Pos(0.02f, 0.f, 0.f));
    ASSERT_TRUE(world.cache.storeRecord(bright.point, diffuseResult(WideRGB(10.f))));
    PathToPoint path(world.parts, Pos(0.01f, 0.f, 0.f));
    EXPECT_EQ(world.lookup(path.point, false), RadianceCache::REFUSED);
}

TEST(RadianceCacheTest, CloserRecordsWeighMore) {
    OneRecord world;
    PathToPoint other(world.parts, Pos(0.2f, 0.f, 0.f));
    // This record is black and has no transparency, so it adds to the sum of the weights only and
    // pulls both results down.
    ASSERT_TRUE(world.cache.storeRecord(other.point, diffuseResult(WideRGB(0.f), 0.f)));
    PathToPoint path(world.parts, Pos(0.05f, 0.f, 0.f));
    ASSERT_EQ(world.lookup(path.point, false), RadianceCache::ANSWERED);
    float const radius = 0.3f;
    // A weight is 1 minus the distance over the radius minus a constant of about 0.063. Here near
    // is about 0.770 and far about 0.437, so the first record's share is 0.638: green becomes
    // 0.383 and transparency 0.319.
    float const base = 2.f * std::sqrt(0.001f);
    float const near = 1.f - (0.05f / radius + base);
    float const far = 1.f - (0.15f / radius + base);
    EXPECT_NEAR(world.color.g, RECORDED.g * near / (near + far), 1e-5f);
    EXPECT_NEAR(world.transparency, 0.5f * near / (near + far), 1e-5f);
}

TEST(RadianceCacheTest, ConcurrentFillAndLookups) {
    CacheWorld world(3000);
    constexpr int THREADS = 4;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&world, &answered, t] {
            // Every worker has a path of its own with its own threadId, so the cache world is all
            // they share.
            PathToPoint path(world.parts, Pos());
            path.point.threadId = t;
            for (int i = 0; i < 1500; ++i) {
                // All workers walk the same grid in the same order, 0.1 apart and 40 to a row: i =
                // 85 is (0.5, 0.2). They therefore compete for the same places, and a record of
                // one can answer another.
                path.point.hit.setPosition(Pos(float(i % 40) * 0.1f, float(i / 40) * 0.1f, 0.f));
                WideRGB color;
                float transparency = 0.f;
                // Lookups go through interpolateShared here, since other workers may be storing
                // into the same cache at that moment.
                if (world.cache.interpolateShared(path.point, true, color, transparency) == RadianceCache::ANSWERED) {
                    ++answered;
                } else {
                    world.cache.storeRecord(path.point, diffuseResult(WideRGB(1.f)));
                }
            }
        });
    }
    // Joining first makes the workers' writes visible, so the counts below can be read without
    // further synchronisation.
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Every worker found the records of the others at once: far fewer records than lookups.
    EXPECT_GT(answered.load(), 0);
    // Storing after every lookup would take 6000 records. The statistic and the tree must also
    // match the record count, so no concurrent store is lost or counted twice.
    EXPECT_LT(world.cache.recordCount(), 1500);
    EXPECT_EQ(world.storedStatistic(), std::uint64_t(world.cache.recordCount()));
    EXPECT_EQ(world.cache.tree().pointCount(), world.cache.recordCount());
}

TEST(RadianceCacheTest, MergedRoundsAnswerAsRecordsStoredOneByOne) {
    // Records merged round by round enter the tree in the order they would be stored one by one,
    // so both trees have one shape; the merged one is then searched through its packed copy and
    // blended from the compact copies, the stored one leaf by leaf from the records. Many records
    // of distinct light within each lookup's radius make every lookup blend several, so a copy
    // out of step with the tree, or a search that finds other records or another order, shows:
    // the answers must agree bit for bit after every round.
    CacheWorld stored;
    CacheWorld merged;
    // A fixed seed gives the same positions and light on every run, so a mismatch can be
    // reproduced.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    PathToPoint maker(stored.parts, Pos());
    constexpr int ROUNDS = 3;
    // A hundred records on a square of 2 by 2 are 25 per unit of area; a radius of about 0.3 then
    // covers some 7 of them away from the edges, already in the first round.
    constexpr int ROUND_RECORDS = 100;
    int answered = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        std::vector<RadianceCacheRecord> records;
        for (int i = 0; i < ROUND_RECORDS; ++i) {
            maker.point.hit.setPosition(Pos(2.f * unit(random), 2.f * unit(random), 0.f));
            ShadeResult result = diffuseResult(WideRGB(unit(random), unit(random), unit(random)), unit(random));
            result.indirect[ShadeResult::DIFFUSE] = WideRGB(unit(random));
            ASSERT_TRUE(stored.cache.storeRecord(maker.point, result));
            // Built from the same point and result as the stored record, so both caches receive
            // equal values, in whatever order the compiler evaluates the random draws above.
            records.push_back(RadianceCache::makeRecord(maker.point, result));
        }
        ASSERT_EQ(merged.cache.merge(records, 0), ROUND_RECORDS);
        // These two checks keep the comparison meaningful: if both trees were packed, or neither,
        // the test would compare one search path with itself.
        ASSERT_TRUE(merged.cache.tree().packed());
        ASSERT_FALSE(stored.cache.tree().packed());

        for (int q = 0; q < 40; ++q) {
            Pos const position(2.f * unit(random), 2.f * unit(random), 0.f);
            for (bool const filling : {false, true}) {
                PathToPoint storedPath(stored.parts, position);
                PathToPoint mergedPath(merged.parts, position);
                WideRGB expected(-1.f);
                WideRGB color(-1.f);
                float expectedTransparency = -1.f;
                float transparency = -1.f;
                RadianceCache::Lookup const expectedLookup =
                    stored.cache.interpolate(storedPath.point, filling, expected, expectedTransparency);
                ASSERT_EQ(merged.cache.interpolate(mergedPath.point, filling, color, transparency), expectedLookup)
                    << round << " " << q;
                // Without an answer only the outcome is compared; the colours have no agreed value
                // then.
                if (expectedLookup != RadianceCache::ANSWERED) {
                    continue;
                }
                ++answered;
                // Comparing bits is stricter than comparing floats, which treats 0 and -0 as
                // equal. Adding the same records in another order can already change the last bit.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(color.r), std::bit_cast<std::uint32_t>(expected.r)) << q;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(color.g), std::bit_cast<std::uint32_t>(expected.g)) << q;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(color.b), std::bit_cast<std::uint32_t>(expected.b)) << q;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(transparency), std::bit_cast<std::uint32_t>(expectedTransparency))
                    << q;
            }
        }
    }
    // Three rounds of 40 positions in two modes make 240 lookups. Requiring more than 150 answers
    // keeps the test from passing on misses alone.
    EXPECT_GT(answered, 150);
}

} // namespace
} // namespace Tessra
