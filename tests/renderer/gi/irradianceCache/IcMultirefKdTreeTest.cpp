#include "renderer/gi/irradianceCache/IcMultirefKdTree.h"
#include "tests/renderer/gi/irradianceCache/IcFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

BoundingBox<Pos> const UNIT_CUBE{Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f)};
Dir const UP(0.f, 0.f, 1.f);

std::vector<std::int32_t> candidates(IcMultirefKdTree const& tree, Pos const& point) {
    std::vector<std::int32_t> found;
    tree.forEachCandidate(point, [&](std::int32_t const index) { found.push_back(index); });
    return found;
}

bool holds(std::vector<std::int32_t> const& indices, std::int32_t const index) {
    return std::find(indices.begin(), indices.end(), index) != indices.end();
}

IcMultirefKdTree builtOver(Stack<IcRecord, HeapAllocator, int> const& records) {
    IcMultirefKdTree tree;
    tree.init(IcConfig());
    tree.build(records, UNIT_CUBE, 1.f);
    return tree;
}

// Small spheres of radius 0.01 packed near the lowest corner of the cube, within its first 10%
// on every axis, so that no heuristic plane lies between 10% and 90% of the root box.
Stack<IcRecord, HeapAllocator, int> cornerCluster(int const count) {
    Stack<IcRecord, HeapAllocator, int> records;
    for (int i = 0; i < count; ++i) {
        float const offset = 0.005f * float(i);
        records.push(recordAt(Pos(-0.95f + offset, -0.95f + offset * 0.5f, -0.95f), UP, 1.f, 0.01f));
    }
    return records;
}

} // namespace

// 1.8 x log2(n / 15) + 3, truncated; no sphere and up to six give 0 (no logarithm of 0 is taken).
TEST(IcMultirefKdTreeTest, DepthLimitGrowsWithTheLogarithmOfTheSphereCount) {
    struct Case {
        std::int32_t spheres;
        std::int32_t limit;
    };
    Case const cases[] = {{0, 0}, {1, 0}, {6, 0}, {7, 1}, {15, 3}, {30, 4}, {1000, 13}, {1000000, 31}};
    for (Case const& test : cases) {
        EXPECT_EQ(IcMultirefKdTree::depthLimitFor(test.spheres), test.limit) << test.spheres;
    }
}

// No record: a root leaf with no index in the scene box grown by 0.1% plus 0.001. Six records:
// the depth limit 0 keeps all of them at the root leaf unfiltered, even one far outside; seven
// records (limit 1) split the root between the two groups, and the far one is then dropped.
TEST(IcMultirefKdTreeTest, FewRecordsStayInTheRootLeaf) {
    IcMultirefKdTree const empty = builtOver(Stack<IcRecord, HeapAllocator, int>());
    ASSERT_EQ(empty.nodeCount(), 1);
    EXPECT_EQ(empty.node(0).axis, IcMultirefKdTreeNode::LEAF);
    EXPECT_EQ(empty.node(0).refs.size(), 0);
    EXPECT_FLOAT_EQ(empty.box().minimum.x, -1.002f);
    EXPECT_FLOAT_EQ(empty.box().maximum.y, 1.002f);
    EXPECT_TRUE(candidates(empty, Pos(0.f, 0.f, 0.f)).empty());

    Stack<IcRecord, HeapAllocator, int> records;
    for (float const x : {-0.8f, -0.7f, -0.6f, -0.5f, 0.5f}) {
        records.push(recordAt(Pos(x, 0.f, 0.f), UP, 1.f, 0.05f));
    }
    records.push(recordAt(Pos(5.f, 5.f, 5.f), UP, 1.f, 0.1f));
    IcMultirefKdTree const six = builtOver(records);
    EXPECT_EQ(six.depthLimit(), 0);
    ASSERT_EQ(six.nodeCount(), 1);
    EXPECT_EQ(six.node(0).refs.size(), 6);
    EXPECT_EQ(candidates(six, Pos(0.5f, 0.f, 0.f)).size(), 6u);
    // The memory estimate: nodes and spheres by capacity, and 4 bytes per sphere for its indices.
    EXPECT_EQ(six.memoryConsumption(), sizeof(IcMultirefKdTreeNode) + 6u * sizeof(IcBallRecord) + 6u * 4u);

    records.push(recordAt(Pos(0.6f, 0.f, 0.f), UP, 1.f, 0.05f));
    IcMultirefKdTree const seven = builtOver(records);
    EXPECT_EQ(seven.depthLimit(), 1);
    ASSERT_EQ(seven.nodeCount(), 3);
    // The best plane is where the four spheres on the left end.
    EXPECT_EQ(seven.node(0).axis, 0);
    EXPECT_FLOAT_EQ(seven.node(0).splitPos, -0.45f);
    EXPECT_EQ(seven.node(1).refs.size(), 4);
    EXPECT_EQ(seven.node(2).refs.size(), 2);
    EXPECT_EQ(seven.referenceCount(), 6);
    EXPECT_EQ(candidates(seven, Pos(0.55f, 0.f, 0.f)), (std::vector<std::int32_t>{4, 6}));
}

// Without a heuristic plane between 10% and 90% of the box, fourteen entries stay a leaf and
// fifteen split at the centre of x. Added to them: a sphere that touches the bottom face from
// outside right below x = 0 (its clipped bounds are a point there) and one on the upper side; the
// plane then lies at x = 0, the touching sphere goes to neither child, and a query on the plane
// follows the second child.
TEST(IcMultirefKdTreeTest, SplitPlanesAndWhatLiesOnThem) {
    IcMultirefKdTree const fourteen = builtOver(cornerCluster(14));
    EXPECT_EQ(fourteen.nodeCount(), 1);
    IcMultirefKdTree const fifteen = builtOver(cornerCluster(15));
    ASSERT_GT(fifteen.nodeCount(), 1);
    EXPECT_EQ(fifteen.node(0).axis, 0);
    EXPECT_EQ(fifteen.node(0).splitPos, 0.f);
    EXPECT_EQ(fifteen.node(fifteen.node(0).firstChild + 1).refs.size(), 0);

    Stack<IcRecord, HeapAllocator, int> records = cornerCluster(15);
    float const bottom = fifteen.box().minimum.y;
    // Exact in floats: the gap below the face equals the radius, so the sphere's disc there has
    // radius 0.
    records.push(recordAt(Pos(0.f, bottom - 0.5f, 0.5f), UP, 1.f, 0.5f));
    records.push(recordAt(Pos(0.5f, 0.5f, 0.5f), UP, 1.f, 0.2f));
    IcMultirefKdTree const tree = builtOver(records);
    BoundingBox<Pos> const point = IcMultirefKdTree::makeBbox(tree.box(), IcBallRecord{records[15].position, 0.5f});
    EXPECT_EQ(point.minimum, Pos(0.f, bottom, 0.5f));
    EXPECT_EQ(point.maximum, point.minimum);
    ASSERT_EQ(tree.node(0).axis, 0);
    EXPECT_EQ(tree.node(0).splitPos, 0.f);
    for (std::int32_t i = 0; i < tree.nodeCount(); ++i) {
        Stack<std::int32_t> const& stored = tree.node(i).refs;
        for (std::int32_t k = 0; k < stored.size(); ++k) {
            EXPECT_NE(stored[k], 15) << "node " << i;
        }
    }

    std::vector<std::int32_t> const onPlane = candidates(tree, Pos(0.f, 0.5f, 0.5f));
    EXPECT_TRUE(holds(onPlane, 16));
    EXPECT_TRUE(candidates(tree, Pos(-0.0001f, 0.5f, 0.5f)).empty());
}

// Entries that all straddle the plane would go to both children level after level: a thousand
// identical spheres end in one leaf, each stored once, and every one is found.
TEST(IcMultirefKdTreeTest, APlaneThatSeparatesNothingMakesALeaf) {
    Stack<IcRecord, HeapAllocator, int> records;
    for (int i = 0; i < 1000; ++i) {
        records.push(recordAt(Pos(0.1f, 0.2f, 0.3f), UP, 1.f, 0.3f));
    }
    IcMultirefKdTree const tree = builtOver(records);
    EXPECT_EQ(tree.referenceCount(), 1000);
    std::vector<std::int32_t> found = candidates(tree, Pos(0.1f, 0.2f, 0.3f));
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found.size(), 1000u);
    for (std::int32_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(found[std::size_t(i)], i);
    }
}

// Many large overlapping spheres on one wall: the build stores at most 64 indices per sphere, and
// every sphere that holds a point (its radius less 0.1% for the 12-bit square roots) is a
// candidate there, once.
TEST(IcMultirefKdTreeTest, OverlappingSpheresStayWithinTheReferenceBudget) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    Stack<IcRecord, HeapAllocator, int> records;
    for (int i = 0; i < 4000; ++i) {
        records.push(recordAt(Pos(unit(random), unit(random), -1.f), UP, 1.f, 0.3f));
    }
    IcMultirefKdTree const tree = builtOver(records);
    EXPECT_LE(tree.referenceCount(), IcMultirefKdTree::MAX_REFERENCES_PER_SPHERE * 4000);
    BruteForceSpheres reference;
    reference.build(records, UNIT_CUBE, 0.999f);
    for (int q = 0; q < 500; ++q) {
        Pos const point(unit(random), unit(random), -1.f + 0.2f * (unit(random) + 1.f));
        std::map<std::int32_t, int> seen;
        for (std::int32_t const index : candidates(tree, point)) {
            ++seen[index];
        }
        for (auto const& [index, times] : seen) {
            ASSERT_EQ(times, 1) << index;
        }
        reference.forEachCandidate(point, [&](std::int32_t const index) { ASSERT_EQ(seen.count(index), 1u) << index; });
    }
}

// Insertion into a root leaf appends a sphere that touches the root box, also from outside, and
// stores one that misses it nowhere; insertion into a split tree follows the planes and never
// splits.
TEST(IcMultirefKdTreeTest, InsertionFollowsThePlanes) {
    Stack<IcRecord, HeapAllocator, int> records;
    records.push(recordAt(Pos(0.f, 0.f, 0.f), UP, 1.f, 0.1f));
    IcMultirefKdTree leaf = builtOver(records);
    leaf.addRecord(Pos(1.5f, 0.f, 0.f), UP, 0.6f);
    leaf.addRecord(Pos(3.f, 0.f, 0.f), UP, 0.6f);
    EXPECT_EQ(leaf.sphereCount(), 3);
    ASSERT_EQ(leaf.nodeCount(), 1);
    EXPECT_EQ(leaf.node(0).refs.size(), 2);
    EXPECT_EQ(leaf.node(0).refs[1], 1);

    IcMultirefKdTree split = builtOver(cornerCluster(15));
    std::int32_t const nodes = split.nodeCount();
    std::int32_t const first = split.node(0).firstChild;
    split.addRecord(Pos(0.5f, 0.5f, 0.5f), UP, 0.1f);
    split.addRecord(Pos(0.f, 0.5f, 0.5f), UP, 0.1f);
    EXPECT_EQ(split.nodeCount(), nodes);
    EXPECT_EQ(split.depthLimit(), IcMultirefKdTree::depthLimitFor(17));
    // The first lies above the plane x = 0, the second straddles it.
    EXPECT_EQ(split.node(first + 1).refs.size(), 2);
    EXPECT_TRUE(holds(candidates(split, Pos(0.5f, 0.5f, 0.5f)), 15));
    EXPECT_TRUE(holds(candidates(split, Pos(-0.05f, 0.5f, 0.5f)), 16));
    EXPECT_TRUE(holds(candidates(split, Pos(0.05f, 0.5f, 0.5f)), 16));
}

// Without the heuristic a node of five or more entries splits at the centre of its longest side;
// four entries stay a leaf. Three spheres that nearly cover the root box stay at the root and are
// no entries.
TEST(IcMultirefKdTreeTest, MiddleSplitHalvesTheLongestSide) {
    struct Case {
        int entries;
        bool split;
    };
    for (Case const test : {Case{4, false}, Case{5, true}}) {
        Stack<IcRecord, HeapAllocator, int> records;
        for (int i = 0; i < 3; ++i) {
            records.push(recordAt(Pos(0.f, 0.5f, 0.f), UP, 1.f, 2.5f));
        }
        for (int i = 0; i < test.entries; ++i) {
            records.push(recordAt(Pos(-0.8f + 0.4f * float(i), 0.f, 0.f), UP, 1.f, 0.05f));
        }
        IcMultirefKdTree tree;
        tree.init(IcConfig());
        tree.setUseHeuristics(false);
        // A scene box longest along y.
        tree.build(records, BoundingBox<Pos>{Pos(-1.f, -2.f, -1.f), Pos(1.f, 3.f, 1.f)}, 1.f);
        ASSERT_GE(tree.depthLimit(), 1);
        ASSERT_EQ(tree.nodeCount() > 1, test.split) << test.entries;
        EXPECT_EQ(tree.node(0).refs.size(), test.split ? 3 : 3 + test.entries);
        if (test.split) {
            EXPECT_EQ(tree.node(0).axis, 1);
            EXPECT_FLOAT_EQ(tree.node(0).splitPos, 0.5f);
        }
    }
}
