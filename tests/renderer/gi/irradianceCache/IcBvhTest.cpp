#include "renderer/gi/irradianceCache/IcBvh.h"
#include "tests/renderer/gi/irradianceCache/IcFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

BoundingBox<Pos> const UNIT_CUBE{Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f)};
Dir const UP(0.f, 0.f, 1.f);

std::vector<std::int32_t> candidates(IcBvh const& bvh, Pos const& point) {
    std::vector<std::int32_t> found;
    bvh.forEachCandidate(point, [&](std::int32_t const index) { found.push_back(index); });
    return found;
}

std::vector<std::int32_t> sorted(std::vector<std::int32_t> indices) {
    std::sort(indices.begin(), indices.end());
    return indices;
}

std::vector<std::int32_t> upTo(std::int32_t const count) {
    std::vector<std::int32_t> indices;
    for (std::int32_t i = 0; i < count; ++i) {
        indices.push_back(i);
    }
    return indices;
}

IcBvh builtOver(Stack<IcRecord, HeapAllocator, int> const& records) {
    IcBvh bvh;
    bvh.init(IcConfig());
    bvh.build(records, UNIT_CUBE, 1.f);
    return bvh;
}

// Spheres at one centre; with radius 0.5 their boxes are unit cubes, so that every cost of a
// split is exact in floats.
Pos const CENTRE(0.5f, 0.25f, 0.75f);

Stack<IcRecord, HeapAllocator, int> identical(int const count, float const radius) {
    Stack<IcRecord, HeapAllocator, int> records;
    for (int i = 0; i < count; ++i) {
        records.push(recordAt(CENTRE, UP, 1.f, radius));
    }
    return records;
}

} // namespace

// No record: a root leaf of the empty list 0 that yields nothing. One record: a root leaf that
// yields it wherever the point is.
TEST(IcBvhTest, FewRecordsMakeARootLeaf) {
    IcBvh const empty = builtOver(Stack<IcRecord, HeapAllocator, int>());
    ASSERT_EQ(empty.nodeCount(), 1);
    EXPECT_TRUE(empty.node(0).isLeaf());
    EXPECT_EQ(empty.node(0).list(), 0);
    EXPECT_EQ(empty.recordCount(), 0);
    EXPECT_TRUE(candidates(empty, Pos(0.f, 0.f, 0.f)).empty());

    IcBvh const one = builtOver(identical(1, 0.5f));
    ASSERT_EQ(one.nodeCount(), 1);
    EXPECT_EQ(one.node(0).box.minimum, Pos(0.f, -0.25f, 0.25f));
    EXPECT_EQ(candidates(one, Pos(5.f, 5.f, 5.f)), (std::vector<std::int32_t>{0}));
    // The memory estimate: nodes and lists by capacity, and one box entry per record.
    EXPECT_EQ(one.memoryConsumption(), sizeof(IcBvhNode) + sizeof(IcBvh::List) + sizeof(IcBvh::Entry));
}

// Identical spheres: every split costs what the leaf does, so up to 20 stay one leaf and 21 force
// a split at the first candidate, one record against twenty. Spheres of radius 0 have no volume,
// and the normalised cost is undefined: the same outcome.
TEST(IcBvhTest, IdenticalSpheresSplitOnlyAboveTwenty) {
    struct Case {
        int count;
        float radius;
    };
    for (Case const test : {Case{20, 0.5f}, Case{21, 0.5f}, Case{20, 0.f}, Case{21, 0.f}}) {
        IcBvh const bvh = builtOver(identical(test.count, test.radius));
        EXPECT_EQ(sorted(candidates(bvh, CENTRE)), upTo(test.count)) << test.count;
        if (test.count <= 20) {
            EXPECT_EQ(bvh.nodeCount(), 1) << test.radius;
            continue;
        }
        ASSERT_EQ(bvh.nodeCount(), 3) << test.radius;
        EXPECT_EQ(bvh.list(bvh.node(1).list()).size(), 1);
        EXPECT_EQ(bvh.list(bvh.node(2).list()).size(), 20);
    }
}

// A chain of 200 identical spheres is 180 levels deep: the build and the query (its pending nodes
// beyond the inline stack) go all the way down and yield every record once.
TEST(IcBvhTest, DeepChainsAreBuiltAndWalked) {
    IcBvh const bvh = builtOver(identical(200, 0.5f));
    EXPECT_EQ(bvh.depth(), 180);
    EXPECT_EQ(sorted(candidates(bvh, Pos(0.9f, 0.f, 1.f))), upTo(200));
    EXPECT_TRUE(candidates(bvh, Pos(1.1f, 0.f, 1.f)).empty());
}

// Two groups of three spheres overlapping along x split between the groups. A point in both
// children's boxes meets the second child's records first; a point on a box face is inside it,
// and one just beyond is not.
TEST(IcBvhTest, QueriesVisitTheSecondChildFirstAndCountFaces) {
    Stack<IcRecord, HeapAllocator, int> records;
    for (float const x : {0.f, 0.f, 0.f, 1.5f, 1.5f, 1.5f}) {
        records.push(recordAt(Pos(x, 0.f, 0.f), UP, 1.f, 1.f));
    }
    IcBvh const bvh = builtOver(records);
    ASSERT_EQ(bvh.nodeCount(), 3);
    std::vector<std::int32_t> const both = candidates(bvh, Pos(0.8f, 0.f, 0.f));
    ASSERT_EQ(both.size(), 6u);
    EXPECT_EQ(sorted(std::vector<std::int32_t>(both.begin(), both.begin() + 3)), (std::vector<std::int32_t>{3, 4, 5}));
    EXPECT_EQ(sorted(candidates(bvh, Pos(-1.f, 1.f, -1.f))), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_TRUE(candidates(bvh, Pos(-1.0001f, 1.f, -1.f)).empty());
}

// The eleventh record in a leaf rebuilds it, and so does every later one: the rebuild sorts the
// list along x, so the newest record (the leftmost) comes first. Heavily overlapping spheres do
// not pay a split until the leaf holds more than 20. The root's box stays as the build left it
// (empty), yet every record is found.
TEST(IcBvhTest, InsertionRebuildsFullLeaves) {
    IcBvh bvh = builtOver(Stack<IcRecord, HeapAllocator, int>());
    BoundingBox<Pos> const rootBox = bvh.node(0).box;
    for (int i = 0; i < 12; ++i) {
        bvh.addRecord(Pos(1.f - 0.01f * float(i), 0.f, 0.f), UP, 1.f);
        IcBvh::List const& leaf = bvh.list(0);
        ASSERT_EQ(bvh.nodeCount(), 1);
        EXPECT_EQ(leaf[i < 10 ? i : 0].index, i) << i;
    }
    for (int i = 12; i < 21; ++i) {
        bvh.addRecord(Pos(1.f - 0.01f * float(i), 0.f, 0.f), UP, 1.f);
    }
    EXPECT_EQ(bvh.recordCount(), 21);
    EXPECT_EQ(bvh.nodeCount(), 3);
    EXPECT_EQ(bvh.node(0).box, rootBox);
    EXPECT_EQ(sorted(candidates(bvh, Pos(0.9f, 0.f, 0.f))), upTo(21));
}

// Records added far outside the box of a built hierarchy grow the boxes on their way down but not
// the root's; they are found (with the rest of their leaf's list), also once their leaf was
// rebuilt and split, and no record of the build lies there.
TEST(IcBvhTest, RecordsOutsideTheRootBoxAreFound) {
    IcBvh bvh = builtOver(randomRecords(300, Layout::Uniform, 3));
    BoundingBox<Pos> const rootBox = bvh.node(0).box;
    ASSERT_FALSE(bvh.node(0).isLeaf());
    for (int i = 0; i < 40; ++i) {
        bvh.addRecord(Pos(8.f + 0.5f * float(i), 8.f, 8.f), UP, 0.1f);
    }
    EXPECT_EQ(bvh.node(0).box, rootBox);
    for (int i = 0; i < 40; ++i) {
        std::vector<std::int32_t> const found = sorted(candidates(bvh, Pos(8.f + 0.5f * float(i), 8.05f, 8.f)));
        EXPECT_TRUE(std::binary_search(found.begin(), found.end(), 300 + i)) << i;
        EXPECT_TRUE(std::adjacent_find(found.begin(), found.end()) == found.end()) << i;
        EXPECT_GE(found.front(), 300) << i;
    }
}

// Without the heuristic a list of five or more records splits at its middle along the box's
// longest side; four stay a leaf.
TEST(IcBvhTest, MedianSplitHalvesTheList) {
    for (int const count : {4, 5}) {
        Stack<IcRecord, HeapAllocator, int> records;
        for (int i = 0; i < count; ++i) {
            records.push(recordAt(Pos(0.f, 0.1f * float(count - i), 0.f), UP, 1.f, 0.01f));
        }
        IcBvh bvh;
        bvh.init(IcConfig());
        bvh.setUseHeuristics(false);
        bvh.build(records, UNIT_CUBE, 1.f);
        if (count == 4) {
            EXPECT_EQ(bvh.nodeCount(), 1);
            continue;
        }
        ASSERT_EQ(bvh.nodeCount(), 3);
        // Sorted along y: the two lowest (the last ones made) go to the first child, a leaf.
        EXPECT_EQ(sorted(candidates(bvh, Pos(0.f, 0.1f, 0.f))), (std::vector<std::int32_t>{3, 4}));
        EXPECT_EQ(bvh.list(bvh.node(1).list()).size(), 2);
    }
}
