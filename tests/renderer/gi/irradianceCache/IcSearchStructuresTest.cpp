#include "base/common/Exception.h"
#include "renderer/gi/irradianceCache/IcBvh.h"
#include "renderer/gi/irradianceCache/IcMultirefKdTree.h"
#include "renderer/gi/irradianceCache/IcMultirefOctree.h"
#include "renderer/gi/irradianceCache/IrradianceCache.h"
#include "tests/renderer/gi/irradianceCache/IcFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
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

// The spheres of the records one coordinate per array, for a scan that stays in the cache.
struct Spheres {
    Spheres(Stack<IcRecord, HeapAllocator, int> const& records, float const scale) {
        for (int i = 0; i < records.size(); ++i) {
            x.push_back(records[i].position.x);
            y.push_back(records[i].position.y);
            z.push_back(records[i].position.z);
            float const r = records[i].radius * scale;
            squared.push_back(r * r);
            shrunkSquared.push_back(r * KD_TREE_SHRINK * r * KD_TREE_SHRINK);
        }
    }

    // The spheres that hold the point (strictly inside), whole and shrunk.
    void holding(Pos const& point, std::vector<std::int32_t>& whole, std::vector<std::int32_t>& shrunk) const {
        whole.clear();
        shrunk.clear();
        for (std::size_t i = 0; i < x.size(); ++i) {
            float const dx = point.x - x[i];
            float const dy = point.y - y[i];
            float const dz = point.z - z[i];
            float const distance = dx * dx + dy * dy + dz * dz;
            if (distance < squared[i]) {
                whole.push_back(std::int32_t(i));
                if (distance < shrunkSquared[i]) {
                    shrunk.push_back(std::int32_t(i));
                }
            }
        }
    }

    std::vector<float> x, y, z, squared, shrunkSquared;
};

// The structure's candidates at the point hold no index twice and every index of `holding`.
// seen[index] is the stamp of the last query that yielded the index.
template <typename Structure>
void expectComplete(Structure const& structure, char const* const name, Pos const& point,
                    std::vector<std::int32_t> const& holding, std::vector<int>& seen, int const stamp) {
    bool twice = false;
    structure.forEachCandidate(point, [&](std::int32_t const index) {
        twice = twice || seen[std::size_t(index)] == stamp;
        seen[std::size_t(index)] = stamp;
    });
    ASSERT_FALSE(twice) << name << ": an index yielded twice at " << point.x << ", " << point.y << ", " << point.z;
    for (std::int32_t const index : holding) {
        ASSERT_EQ(seen[std::size_t(index)], stamp)
            << name << ": index " << index << " missing at " << point.x << ", " << point.y << ", " << point.z;
    }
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


// For 10^4 random records of the layout and a third of 10^5 query points: the octree, the kd-tree
// and the BVH yield every record whose sphere holds the point exactly once (for the kd-tree every
// record whose sphere, 0.1% smaller, holds it), after a build and after 10^3 records were added
// one at a time.
void expectEveryStructureComplete(Layout const layout, float const scale) {
    Stack<IcRecord, HeapAllocator, int> const records = randomRecords(RECORDS, layout, 17);
    Spheres const spheres(records, scale);
    auto const octree = made<IcMultirefOctree>(records, scale, false);
    auto const grownOctree = made<IcMultirefOctree>(records, scale, true);
    auto const kdTree = made<IcMultirefKdTree>(records, scale, false);
    auto const grownKdTree = made<IcMultirefKdTree>(records, scale, true);
    auto const bvh = made<IcBvh>(records, scale, false);
    auto const grownBvh = made<IcBvh>(records, scale, true);

    std::vector<int> seen(std::size_t(RECORDS), 0);
    std::vector<std::int32_t> holding;
    std::vector<std::int32_t> holdingShrunk;
    std::mt19937 random(29);
    int stamp = 0;
    for (int q = 0; q < QUERIES_PER_LAYOUT; ++q) {
        Pos const point = queryPoint(random, records, q);
        spheres.holding(point, holding, holdingShrunk);
        expectComplete(*octree, "octree", point, holding, seen, ++stamp);
        expectComplete(*grownOctree, "grown octree", point, holding, seen, ++stamp);
        expectComplete(*kdTree, "kd-tree", point, holdingShrunk, seen, ++stamp);
        expectComplete(*grownKdTree, "grown kd-tree", point, holdingShrunk, seen, ++stamp);
        expectComplete(*bvh, "BVH", point, holding, seen, ++stamp);
        expectComplete(*grownBvh, "grown BVH", point, holding, seen, ++stamp);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

// A multi-reference tree places an inserted sphere from the root box of its last build: before
// any build it refuses the insertion and its queries find nothing; after a build over no record,
// the inserted sphere is found.
template <typename Tree>
void expectInsertionNeedsABuild() {
    Pos const origin(0.f, 0.f, 0.f);
    Dir const up(0.f, 0.f, 1.f);
    auto const found = [&](Tree const& tree) {
        int count = 0;
        tree.forEachCandidate(origin, [&](std::int32_t) { ++count; });
        return count;
    };
    Tree tree;
    tree.init(IcConfig());
    EXPECT_THROW(tree.addRecord(origin, up, 0.5f), Exception);
    EXPECT_EQ(found(tree), 0);
    tree.build(Stack<IcRecord, HeapAllocator, int>(), UNIT_CUBE, 1.f);
    tree.addRecord(origin, up, 0.5f);
    EXPECT_EQ(found(tree), 1);
    EXPECT_EQ(tree.sphereCount(), 1);
}

} // namespace

TEST(IcSearchStructuresTest, MultirefTreesRefuseInsertionsBeforeABuild) {
    expectInsertionNeedsABuild<IcMultirefOctree>();
    expectInsertionNeedsABuild<IcMultirefKdTree>();
}

TEST(IcSearchStructuresTest, EveryStructureYieldsEverySphereThatHoldsThePointOnceUniform) {
    expectEveryStructureComplete(Layout::Uniform, 1.f);
}

TEST(IcSearchStructuresTest, EveryStructureYieldsEverySphereThatHoldsThePointOnceClustered) {
    expectEveryStructureComplete(Layout::Clustered, 1.08f);
}

TEST(IcSearchStructuresTest, EveryStructureYieldsEverySphereThatHoldsThePointOnceCoincident) {
    expectEveryStructureComplete(Layout::Coincident, 0.6f);
}

// The cache's lookups at default settings accept the same records, and blend the same values,
// through each structure: records of weight above zero lie well inside the structures' spheres.
TEST(IcSearchStructuresTest, LookupsAcceptTheSameRecordsThroughEveryStructure) {
    Stack<IcRecord, HeapAllocator, int> records = randomRecords(RECORDS, Layout::Uniform, 31);
    for (int i = 0; i < records.size(); ++i) {
        records[i].irradiance = WideRGB(0.5f + 0.1f * float(i % 7));
        records[i].radius *= 0.5f;
    }
    StatsOnlyParts world;
    IcConfig const config;
    IrradianceCache<IcMultirefOctree> octree(world.parts, config, UNIT_CUBE);
    IrradianceCache<IcMultirefKdTree> kdTree(world.parts, config, UNIT_CUBE);
    IrradianceCache<IcBvh> bvh(world.parts, config, UNIT_CUBE);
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
