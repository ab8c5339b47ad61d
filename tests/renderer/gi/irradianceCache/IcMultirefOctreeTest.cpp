#include "renderer/gi/irradianceCache/IcMultirefOctree.h"
#include "tests/renderer/gi/irradianceCache/IcFixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

BoundingBox<Pos> const UNIT_CUBE{Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f)};

std::vector<std::int32_t> candidates(IcMultirefOctree const& tree, Pos const& point) {
    std::vector<std::int32_t> found;
    tree.forEachCandidate(point, [&](std::int32_t const index) { found.push_back(index); });
    return found;
}

// Every sphere that holds the point is yielded, and no index is yielded twice.
void expectComplete(IcMultirefOctree const& tree, BruteForceSpheres const& reference, Pos const& point,
                    char const* stage) {
    std::map<std::int32_t, int> seen;
    for (std::int32_t const index : candidates(tree, point)) {
        ++seen[index];
    }
    for (auto const& [index, times] : seen) {
        ASSERT_EQ(times, 1) << stage << ": index " << index << " yielded " << times << " times";
    }
    reference.forEachCandidate(point, [&](std::int32_t const index) {
        ASSERT_EQ(seen.count(index), 1u) << stage << ": index " << index << " missing at " << point.x << ", " << point.y
                                         << ", " << point.z;
    });
}

} // namespace

// (ln(n / 15) / ln 8) x 1.3 + 3, truncated; no sphere gives 0 without taking the logarithm of 0.
TEST(IcMultirefOctreeTest, DepthLimitGrowsWithTheLogarithmOfTheSphereCount) {
    struct Case {
        std::int32_t spheres;
        std::int32_t limit;
    };
    Case const cases[] = {{0, 0}, {1, 1}, {15, 3}, {16, 3}, {1000, 5}, {100000, 8}, {10000000, 11}};
    for (Case const& test : cases) {
        EXPECT_EQ(IcMultirefOctree::depthLimitFor(test.spheres), test.limit) << test.spheres;
    }
}

// Built over no records the tree is one root leaf in the scene box grown by 0.1% plus 0.001, and
// yields nothing anywhere.
TEST(IcMultirefOctreeTest, EmptyBuildIsOneRootLeaf) {
    IcMultirefOctree tree;
    tree.init(IcConfig());
    tree.build(Stack<IcRecord, HeapAllocator, int>(), UNIT_CUBE, 1.f);
    ASSERT_EQ(tree.nodeCount(), 1);
    EXPECT_EQ(tree.node(0).firstChild, -1);
    EXPECT_FLOAT_EQ(tree.box().minimum.x, -1.002f);
    EXPECT_FLOAT_EQ(tree.box().maximum.z, 1.002f);
    EXPECT_TRUE(candidates(tree, Pos(0.f, 0.f, 0.f)).empty());
    EXPECT_TRUE(candidates(tree, Pos(5.f, -7.f, 0.f)).empty());
}

// Fifteen spheres stay in the root leaf; the sixteenth splits it, by a build or by an insertion. A
// sphere that nearly covers a cell stays at that cell's node and is yielded everywhere below it.
TEST(IcMultirefOctreeTest, TheSixteenthSphereSplitsALeaf) {
    Stack<IcRecord, HeapAllocator, int> records;
    for (int i = 0; i < 15; ++i) {
        records.push(recordAt(Pos(-0.5f + 0.01f * float(i), -0.5f, -0.5f), Dir(0.f, 0.f, 1.f), 1.f, 0.1f));
    }
    IcMultirefOctree tree;
    tree.init(IcConfig());
    tree.build(records, UNIT_CUBE, 1.f);
    EXPECT_EQ(tree.nodeCount(), 1);
    EXPECT_EQ(tree.node(0).refs.size(), 15);

    tree.addRecord(Pos(0.5f, 0.5f, 0.5f), Dir(0.f, 0.f, 1.f), 0.1f);
    ASSERT_EQ(tree.nodeCount(), 9);
    EXPECT_EQ(tree.node(0).refs.size(), 0);
    // The fifteen small spheres all lie in the lowest octant, the new one in the highest.
    EXPECT_EQ(tree.node(1).refs.size(), 15);
    EXPECT_EQ(tree.node(8).refs.size(), 1);

    records.push(recordAt(Pos(0.5f, 0.5f, 0.5f), Dir(0.f, 0.f, 1.f), 1.f, 0.1f));
    records.push(recordAt(Pos(0.f, 0.f, 0.f), Dir(0.f, 0.f, 1.f), 1.f, 1.5f));
    IcMultirefOctree rebuilt;
    rebuilt.init(IcConfig());
    rebuilt.build(records, UNIT_CUBE, 1.f);
    EXPECT_GT(rebuilt.nodeCount(), 1);
    // 2 x 1.5^2 reaches the root cell's far corner (squared distance 3 x 1.002^2).
    ASSERT_EQ(rebuilt.node(0).refs.size(), 1);
    EXPECT_EQ(rebuilt.node(0).refs[0], 16);
    for (Pos const& point : {Pos(0.9f, 0.9f, 0.9f), Pos(-0.9f, 0.2f, -0.3f)}) {
        std::vector<std::int32_t> const found = candidates(rebuilt, point);
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.front(), 16);
    }
}

// Against the brute-force reference: random records, uniform, clustered and many coincident, with
// some spheres larger than the cube; every sphere that holds a query point is yielded exactly
// once, after a build and after half of the records were inserted one at a time.
TEST(IcMultirefOctreeTest, YieldsEverySphereThatHoldsThePointOnce) {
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
    constexpr int RECORDS = 3000;
    constexpr int QUERIES = 3000;
    for (Case const& test : cases) {
        Stack<IcRecord, HeapAllocator, int> const records = randomRecords(RECORDS, test.layout, 11);
        Stack<IcRecord, HeapAllocator, int> firstHalf;
        for (int i = 0; i < RECORDS / 2; ++i) {
            firstHalf.push(records[i]);
        }

        IcMultirefOctree built;
        built.init(IcConfig());
        built.build(records, UNIT_CUBE, test.scale);
        BruteForceSpheres all;
        all.build(records, UNIT_CUBE, test.scale);

        IcMultirefOctree grown;
        grown.init(IcConfig());
        grown.build(firstHalf, UNIT_CUBE, test.scale);
        for (int i = RECORDS / 2; i < RECORDS; ++i) {
            grown.addRecord(records[i].position, records[i].normal, records[i].radius * test.scale);
        }
        EXPECT_GT(built.nodeCount(), 9) << test.name;
        EXPECT_EQ(grown.sphereCount(), RECORDS) << test.name;

        std::mt19937 random(23);
        std::uniform_real_distribution<float> unit(-1.f, 1.f);
        for (int q = 0; q < QUERIES; ++q) {
            // Every other query lands next to a record, where spheres crowd.
            Pos point(unit(random), unit(random), unit(random));
            if (q % 2 == 1) {
                Pos const& near = records[q % RECORDS].position;
                point =
                    Pos(near.x + 0.01f * unit(random), near.y + 0.01f * unit(random), near.z + 0.01f * unit(random));
            }
            expectComplete(built, all, point, test.name);
            expectComplete(grown, all, point, test.name);
        }
    }
}
