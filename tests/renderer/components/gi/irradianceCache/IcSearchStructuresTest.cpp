#include "renderer/components/gi/irradianceCache/IcBvh.h"
#include "renderer/components/gi/irradianceCache/IcMultirefKdTree.h"
#include "renderer/components/gi/irradianceCache/IcMultirefOctree.h"
#include "renderer/components/gi/irradianceCache/IrradianceCache.h"
#include "tests/renderer/components/gi/irradianceCache/IcFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

BoundingBox<Pos> const UNIT_CUBE{Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f)};
constexpr int RECORDS = 10000;
constexpr int ADDED = 1000;
// 10^5 queries over the three layouts.
constexpr int QUERIES_PER_LAYOUT = 33334;
// The kd-tree's clipping takes 12-bit square roots: a point in the outer 0.1% of a sphere's
// radius may miss it.
constexpr float KD_TREE_SHRINK = 0.999f;

// One structure under test with what it must yield: built over every record, or built over all
// but the last ADDED and then grown one record at a time.
struct Subject {
    char const* name;
    // Calls visit(index) for the point's candidates.
    std::function<void(Pos const&, std::function<void(std::int32_t)> const&)> query;
    bool shrunk;
};

template <typename Structure>
std::unique_ptr<Structure> made(Stack<IcRecord, HeapAllocator, int> const& records, float const scale,
                                bool const grown) {
    auto structure = std::make_unique<Structure>();
    structure->init(IcConfig());
    if (!grown) {
        structure->build(records, UNIT_CUBE, scale);
        return structure;
    }
    Stack<IcRecord, HeapAllocator, int> first;
    for (int i = 0; i < records.size() - ADDED; ++i) {
        first.push(records[i]);
    }
    structure->build(first, UNIT_CUBE, scale);
    for (int i = records.size() - ADDED; i < records.size(); ++i) {
        structure->addRecord(records[i].position, records[i].normal, records[i].radius * scale);
    }
    return structure;
}

template <typename Structure>
Subject subjectOf(char const* const name, Structure const& structure, bool const shrunk) {
    return Subject{name,
                   [&structure](Pos const& point, std::function<void(std::int32_t)> const& visit) {
                       structure.forEachCandidate(point, visit);
                   },
                   shrunk};
}

// A query point: every other one next to a record, where spheres crowd.
Pos queryPoint(std::mt19937& random, Stack<IcRecord, HeapAllocator, int> const& records, int const q) {
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    Pos const point(unit(random), unit(random), unit(random));
    if (q % 2 == 0) {
        return point;
    }
    Pos const& near = records[(q * 7919) % records.size()].position;
    return Pos(near.x + 0.01f * point.x, near.y + 0.01f * point.y, near.z + 0.01f * point.z);
}

} // namespace

// For 10^4 random records, uniform, clustered and with many at a few identical positions, and 10^5
// query points: the octree, the kd-tree and the BVH yield every record whose sphere holds the point
// exactly once (for the kd-tree every record whose sphere, 0.1% smaller, holds it), after a build
// and after 10^3 records were added one at a time.
TEST(IcSearchStructuresTest, EveryStructureYieldsEverySphereThatHoldsThePointOnce) {
    struct Case {
        char const* name;
        Layout layout;
        float scale;
    };
    Case const cases[] = {
        {"uniform", Layout::Uniform, 1.f},
        {"clustered", Layout::Clustered, 1.08f},
        {"coincident", Layout::Coincident, 0.6f},
    };
    for (Case const& test : cases) {
        Stack<IcRecord, HeapAllocator, int> const records = randomRecords(RECORDS, test.layout, 17);
        std::vector<float> squared;
        std::vector<float> shrunkSquared;
        for (int i = 0; i < records.size(); ++i) {
            float const r = records[i].radius * test.scale;
            squared.push_back(r * r);
            shrunkSquared.push_back(r * KD_TREE_SHRINK * r * KD_TREE_SHRINK);
        }

        auto const octree = made<IcMultirefOctree>(records, test.scale, false);
        auto const grownOctree = made<IcMultirefOctree>(records, test.scale, true);
        auto const kdTree = made<IcMultirefKdTree>(records, test.scale, false);
        auto const grownKdTree = made<IcMultirefKdTree>(records, test.scale, true);
        auto const bvh = made<IcBvh>(records, test.scale, false);
        auto const grownBvh = made<IcBvh>(records, test.scale, true);
        std::vector<Subject> const subjects = {
            subjectOf("octree", *octree, false),    subjectOf("grown octree", *grownOctree, false),
            subjectOf("kd-tree", *kdTree, true),    subjectOf("grown kd-tree", *grownKdTree, true),
            subjectOf("BVH", *bvh, false),          subjectOf("grown BVH", *grownBvh, false),
        };

        // seen[index] is the number of the last query (plus one) that yielded the index.
        std::vector<int> seen(std::size_t(RECORDS), 0);
        std::vector<std::int32_t> holding;
        std::vector<std::int32_t> holdingShrunk;
        std::mt19937 random(29);
        for (int q = 0; q < QUERIES_PER_LAYOUT; ++q) {
            Pos const point = queryPoint(random, records, q);
            holding.clear();
            holdingShrunk.clear();
            for (int i = 0; i < records.size(); ++i) {
                Dir const d = point - records[i].position;
                float const distance = dot(d, d);
                if (distance < squared[std::size_t(i)]) {
                    holding.push_back(i);
                    if (distance < shrunkSquared[std::size_t(i)]) {
                        holdingShrunk.push_back(i);
                    }
                }
            }
            for (std::size_t s = 0; s < subjects.size(); ++s) {
                Subject const& subject = subjects[s];
                int const stamp = q * int(subjects.size()) + int(s) + 1;
                subject.query(point, [&](std::int32_t const index) {
                    ASSERT_NE(seen[std::size_t(index)], stamp) << test.name << ", " << subject.name << ": index "
                                                              << index << " yielded twice";
                    seen[std::size_t(index)] = stamp;
                });
                for (std::int32_t const index : subject.shrunk ? holdingShrunk : holding) {
                    ASSERT_EQ(seen[std::size_t(index)], stamp)
                        << test.name << ", " << subject.name << ": index " << index << " missing at " << point.x
                        << ", " << point.y << ", " << point.z;
                }
            }
        }
    }
}

// The cache's lookups at default settings accept the same records, and blend the same values,
// through each structure: records of weight above zero lie well inside the structures' spheres.
TEST(IcSearchStructuresTest, LookupsAcceptTheSameRecordsThroughEveryStructure) {
    Stack<IcRecord, HeapAllocator, int> records = randomRecords(RECORDS, Layout::Uniform, 31);
    for (int i = 0; i < records.size(); ++i) {
        records[i].irradiance = WideRGB(0.5f + 0.1f * float(i % 7));
        records[i].radius *= 0.5f;
    }
    StatsSession hub;
    IcConfig const config;
    IrradianceCache<IcMultirefOctree> octree(&hub.session, config, UNIT_CUBE);
    IrradianceCache<IcMultirefKdTree> kdTree(&hub.session, config, UNIT_CUBE);
    IrradianceCache<IcBvh> bvh(&hub.session, config, UNIT_CUBE);
    octree.load(Stack<IcRecord, HeapAllocator, int>(records), false);
    kdTree.load(Stack<IcRecord, HeapAllocator, int>(records), false);
    bvh.load(Stack<IcRecord, HeapAllocator, int>(records), false);

    std::mt19937 random(37);
    int blended = 0;
    for (int q = 0; q < 5000; ++q) {
        Pos const point = queryPoint(random, records, q);
        Dir const normal(0.f, 0.f, 1.f);
        WideRGB values[3];
        bool answers[3];
        std::uint64_t used[3];
        IrradianceCache<IcMultirefOctree>::LookupCounts octreeCounts;
        IrradianceCache<IcMultirefKdTree>::LookupCounts kdTreeCounts;
        IrradianceCache<IcBvh>::LookupCounts bvhCounts;
        answers[0] = octree.lookup(point, normal, false, values[0], &octreeCounts);
        answers[1] = kdTree.lookup(point, normal, false, values[1], &kdTreeCounts);
        answers[2] = bvh.lookup(point, normal, false, values[2], &bvhCounts);
        used[0] = octreeCounts.used;
        used[1] = kdTreeCounts.used;
        used[2] = bvhCounts.used;
        blended += answers[0] ? 1 : 0;
        for (int s = 1; s < 3; ++s) {
            ASSERT_EQ(used[s], used[0]) << "structure " << s << ", query " << q;
            ASSERT_EQ(answers[s], answers[0]) << "structure " << s << ", query " << q;
            if (answers[0]) {
                ASSERT_NEAR(values[s].g, values[0].g, 1e-5f * values[0].g) << "structure " << s << ", query " << q;
            }
        }
    }
    // The comparison covers both answers.
    EXPECT_GT(blended, 100);
    EXPECT_LT(blended, 4900);
}
