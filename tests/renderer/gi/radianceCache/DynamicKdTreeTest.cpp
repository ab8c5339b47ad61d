#include "renderer/gi/radianceCache/DynamicKdTree.h"
#include "renderer/gi/radianceCache/PendingNodeStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace Tessra {
namespace {

using Tree = DynamicKdTree<DynamicKd3PositionTraits>;

// What the tree is built from: anything with a position.
struct Point {
    Pos position;
};

float distanceSquared(Pos const& a, Pos const& b) {
    return DynamicKd3PositionTraits::distanceSquared(a, b);
}

std::vector<Point> randomPoints(int const count, unsigned const seed, float const scale = 10.f) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(-scale, scale);
    std::vector<Point> points(count);
    for (Point& p : points) {
        p.position = Pos(coordinate(random), coordinate(random), coordinate(random));
    }
    return points;
}

void buildTree(Tree& tree, std::vector<Point> const& points) {
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    for (Point const& p : points) {
        box.add(p.position);
    }
    Iterator<Point const> const first(points.data());
    tree.build(first, first + points.size(), box, 10);
}

void addAll(Tree& tree, std::vector<Point> const& points) {
    for (Point const& p : points) {
        tree.add(p.position);
    }
}

// The distances of the up-to-count nearest points strictly within the radius, ascending.
std::vector<float> bruteForce(std::vector<Point> const& points, Pos const& query, float const radius, int const count) {
    std::vector<float> distances;
    for (Point const& p : points) {
        float const q = distanceSquared(p.position, query);
        if (q < radius * radius) {
            distances.push_back(q);
        }
    }
    std::sort(distances.begin(), distances.end());
    distances.resize(std::min<std::size_t>(distances.size(), std::size_t(count)));
    return distances;
}

// Searches, checks ids against the points, the heap order and the distances against brute force.
void expectSameAsBruteForce(Tree const& tree, std::vector<Point> const& points, Pos const& query, float const radius,
                            int const count) {
    std::vector<KdQueryResult> results(std::size_t(count) + 1, KdQueryResult{-7, -7.f});
    int const found = tree.getClosestSimple(query, radius, count, Iterator<KdQueryResult>(results.data()));
    ASSERT_LE(found, count);
    EXPECT_EQ(results[std::size_t(count)].index, -7) << "wrote past the count";
    std::vector<float> distances;
    for (int i = 0; i < found; ++i) {
        KdQueryResult const& r = results[std::size_t(i)];
        ASSERT_GE(r.index, 0);
        ASSERT_LT(r.index, int(points.size()));
        EXPECT_EQ(r.distanceSquared, distanceSquared(points[std::size_t(r.index)].position, query));
        if (i > 0) {
            EXPECT_LE(r.distanceSquared, results[std::size_t((i - 1) / 2)].distanceSquared) << "not a max-heap";
        }
        distances.push_back(r.distanceSquared);
    }
    std::sort(distances.begin(), distances.end());
    EXPECT_EQ(distances, bruteForce(points, query, radius, count));
}

// Every leaf holds at most 10 points unless they coincide on every axis; every point is in
// exactly one leaf, on the side of each split that the descent rule gives it.
void expectWellFormed(Tree const& tree, int const pointCount) {
    std::vector<int> seen(std::size_t(pointCount), 0);
    struct Work {
        int node;
        BoundingBox<Pos> region;
    };
    constexpr float INF = std::numeric_limits<float>::infinity();
    std::vector<Work> work{{0, {Pos(-INF, -INF, -INF), Pos(INF, INF, INF)}}};
    while (!work.empty()) {
        Work const w = work.back();
        work.pop_back();
        Dynamic3dTreeNode const node = tree.node(w.node);
        if (!node.isLeaf()) {
            BoundingBox<Pos> low = w.region;
            BoundingBox<Pos> high = w.region;
            DynamicKd3PositionTraits::setCoordinate(low.maximum, node.axis(), node.split);
            DynamicKd3PositionTraits::setCoordinate(high.minimum, node.axis(), node.split);
            work.push_back({node.index(), low});
            work.push_back({node.index() + 1, high});
            continue;
        }
        Tree::Leaf const& leaf = tree.leaf(node.index());
        for (int i = 0; i < leaf.entries.size(); ++i) {
            Pos const& p = leaf.entries[i].point;
            EXPECT_TRUE(w.region.contains(p));
            ++seen[std::size_t(leaf.entries[i].id)];
            if (leaf.entries.size() > 10) {
                Pos const& last = leaf.entries.back().point;
                EXPECT_LE(std::abs(p.x - last.x), 0.0001f);
                EXPECT_LE(std::abs(p.y - last.y), 0.0001f);
                EXPECT_LE(std::abs(p.z - last.z), 0.0001f);
            }
        }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), pointCount);
}

TEST(DynamicKdTreeTest, SearchesMatchBruteForceForBuiltAndGrownTrees) {
    std::vector<Point> const points = randomPoints(3000, 7);
    Tree built;
    buildTree(built, points);
    Tree grown;
    addAll(grown, points);
    // Half built, half inserted: ids continue from the build.
    Tree mixed;
    std::vector<Point> const firstHalf(points.begin(), points.begin() + 1500);
    buildTree(mixed, firstHalf);
    addAll(mixed, std::vector<Point>(points.begin() + 1500, points.end()));

    for (Tree const* tree : {&built, &grown, &mixed}) {
        EXPECT_EQ(tree->pointCount(), 3000);
        expectWellFormed(*tree, 3000);
        std::vector<Point> const queries = randomPoints(60, 99, 12.f);
        for (Point const& query : queries) {
            for (float const radius : {0.5f, 2.f, 40.f}) {
                for (int const count : {1, 5, 10}) {
                    expectSameAsBruteForce(*tree, points, query.position, radius, count);
                }
            }
        }
    }
}

// The walk the search answers like, read from the tree's nodes and leaves: the near child first, a
// far child pushed with the squared distance to its splitting plane alone, a leaf's points offered
// in order into a max-heap on the distance (sifted up while strictly larger than the parent, down
// while a child is strictly larger, the left child on equal children), popped entries dropped
// once at or beyond the bound.
std::vector<KdQueryResult> plainWalk(Tree const& tree, Pos const& query, float const radius, int const count) {
    std::vector<KdQueryResult> heap;
    if (tree.nodeCount() == 0) {
        return heap;
    }
    float bound = radius * radius;
    auto const offer = [&](float const q, std::int32_t const id) {
        if (!(q < bound)) {
            return;
        }
        if (int(heap.size()) < count) {
            heap.push_back(KdQueryResult{id, q});
            for (std::size_t i = heap.size() - 1; i > 0 && heap[i].distanceSquared > heap[(i - 1) / 2].distanceSquared;
                 i = (i - 1) / 2) {
                std::swap(heap[i], heap[(i - 1) / 2]);
            }
        } else {
            heap[0] = KdQueryResult{id, q};
            for (std::size_t i = 0;;) {
                std::size_t const left = 2 * i + 1;
                if (left >= heap.size()) {
                    break;
                }
                std::size_t const right = left + 1;
                std::size_t const larger =
                    right < heap.size() && heap[right].distanceSquared > heap[left].distanceSquared ? right : left;
                if (!(heap[larger].distanceSquared > heap[i].distanceSquared)) {
                    break;
                }
                std::swap(heap[i], heap[larger]);
                i = larger;
            }
        }
        if (int(heap.size()) == count) {
            bound = heap[0].distanceSquared;
        }
    };
    std::vector<std::pair<int, float>> pending;
    int node = 0;
    for (;;) {
        Dynamic3dTreeNode const n = tree.node(node);
        if (!n.isLeaf()) {
            float const coordinate = DynamicKd3PositionTraits::coordinate(query, n.axis());
            float const d = (n.split - coordinate) * (n.split - coordinate);
            bool const lowIsNear = n.split > coordinate;
            if (d < bound) {
                pending.emplace_back(n.index() + int(lowIsNear), d);
            }
            node = n.index() + int(!lowIsNear);
            continue;
        }
        auto const& entries = tree.leaf(n.index()).entries;
        for (int e = 0; e < entries.size(); ++e) {
            offer(distanceSquared(entries[e].point, query), entries[e].id);
        }
        bool resumed = false;
        while (!pending.empty() && !resumed) {
            auto const [next, d] = pending.back();
            pending.pop_back();
            if (d < bound) {
                node = next;
                resumed = true;
            }
        }
        if (!resumed) {
            return heap;
        }
    }
}

TEST(DynamicKdTreeTest, SearchesAnswerAsThePlainWalk) {
    // The search skips far cells by a bound of the whole cell, taken without branches, but must
    // find the same points in the same heap order, bit for bit, as the plain walk: on random
    // points, on a grid (many equal distances, so the order decides ties) with queries on and
    // between its points, and on a cluster of coincident points; built (its search form) and grown.
    std::vector<Point> grid;
    for (int i = 0; i < 1000; ++i) {
        grid.push_back({Pos(float(i % 10), float(i / 10 % 10), float(i / 100))});
    }
    std::vector<Point> cluster = randomPoints(300, 3, 1.f);
    cluster.insert(cluster.end(), 40, Point{Pos(0.25f, 0.25f, 0.25f)});
    std::vector<Pos> queries;
    for (Point const& q : randomPoints(80, 11, 11.f)) {
        queries.push_back(q.position);
    }
    for (int i = 0; i < 40; ++i) {
        queries.push_back(Pos(float(i % 10), float(i / 10 % 10), float(i % 7)));
        queries.push_back(Pos(float(i % 10) + 0.5f, float(i / 3 % 10) - 0.5f, float(i % 9) + 0.25f));
    }
    queries.push_back(Pos(0.25f, 0.25f, 0.25f));

    for (std::vector<Point> const& points : {randomPoints(2000, 5), grid, cluster}) {
        Tree built;
        buildTree(built, points);
        Tree grown;
        addAll(grown, points);
        for (Tree const* tree : {&built, &grown}) {
            for (Pos const& query : queries) {
                for (float const radius : {0.3f, 1.01f, 2.f, 50.f}) {
                    for (int const count : {1, 5, 10}) {
                        std::vector<KdQueryResult> const expected = plainWalk(*tree, query, radius, count);
                        std::vector<KdQueryResult> found((std::size_t(count)));
                        found.resize(std::size_t(
                            tree->getClosestSimple(query, radius, count, Iterator<KdQueryResult>(found.data()))));
                        ASSERT_EQ(found.size(), expected.size());
                        for (std::size_t i = 0; i < found.size(); ++i) {
                            ASSERT_EQ(found[i].index, expected[i].index) << i;
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(found[i].distanceSquared),
                                      std::bit_cast<std::uint32_t>(expected[i].distanceSquared))
                                << i;
                        }
                    }
                }
            }
        }
    }
}

TEST(DynamicKdTreeTest, BuiltAndGrownSearchesBreakTiesAlike) {
    // A built tree searches its packed copy; an insertion drops that copy and searches walk the
    // leaves themselves. On a grid, where many points lie at equal distances, both must keep the
    // same points in the same heap order. The point inserted repeats a point of a leaf with room,
    // so the tree keeps its shape, and queries that could find it are left out.
    std::vector<Point> points;
    for (int i = 0; i < 1000; ++i) {
        points.push_back({Pos(float(i % 10), float(i / 10 % 10), float(i / 100))});
    }
    Tree tree;
    buildTree(tree, points);
    int roomy = 0;
    while (tree.leaf(roomy).entries.size() >= 10) {
        ++roomy;
    }
    Pos const repeated = tree.leaf(roomy).entries[0].point;

    constexpr float RADIUS = 1.5f;
    constexpr int COUNT = 5;
    std::vector<Pos> queries;
    for (int i = 0; i < 729; ++i) {
        Pos const query(float(i % 9) + 0.5f, float(i / 9 % 9) + 0.5f, float(i / 81) + 0.5f);
        if (distanceSquared(query, repeated) >= RADIUS * RADIUS) {
            queries.push_back(query);
        }
    }
    auto const search = [&](Pos const& query) {
        std::vector<KdQueryResult> results(COUNT);
        results.resize(std::size_t(tree.getClosestSimple(query, RADIUS, COUNT, Iterator<KdQueryResult>(results.data()))));
        return results;
    };
    std::vector<std::vector<KdQueryResult>> packed;
    for (Pos const& query : queries) {
        packed.push_back(search(query));
    }

    int const leaves = tree.leafCount();
    int const held = tree.leaf(roomy).entries.size();
    tree.add(repeated);
    ASSERT_EQ(tree.leafCount(), leaves);
    ASSERT_EQ(tree.leaf(roomy).entries.size(), held + 1);
    for (std::size_t q = 0; q < queries.size(); ++q) {
        std::vector<KdQueryResult> const walked = search(queries[q]);
        ASSERT_EQ(walked.size(), packed[q].size()) << q;
        for (std::size_t i = 0; i < walked.size(); ++i) {
            EXPECT_EQ(walked[i].index, packed[q][i].index) << q << " " << i;
            EXPECT_EQ(walked[i].distanceSquared, packed[q][i].distanceSquared) << q << " " << i;
        }
    }
}

TEST(DynamicKdTreeTest, PackingAGrownTreeKeepsEveryAnswer) {
    // A grid (many equal distances, so the walk's order decides ties) and a cluster, inserted one
    // by one: the grown tree's nodes lie in insertion order, not the build's. Its search form must
    // answer every query as the walk over its leaves did, bit for bit and in the same heap order,
    // and name by place the same points the walk names by id.
    std::vector<Point> points;
    for (int i = 0; i < 1000; ++i) {
        points.push_back({Pos(float(i % 10), float(i / 10 % 10), float(i / 100))});
    }
    for (Point const& p : randomPoints(300, 5, 0.75f)) {
        points.push_back({p.position + Dir(4.5f, 4.5f, 4.5f)});
    }
    Tree tree;
    addAll(tree, points);
    ASSERT_FALSE(tree.packed());

    struct Query {
        Pos point;
        float radius;
        int count;
    };
    std::vector<Query> queries;
    for (Point const& p : randomPoints(150, 3, 5.f)) {
        Pos const centre = p.position + Dir(4.5f, 4.5f, 4.5f);
        for (float const radius : {0.9f, 1.5f, 3.f}) {
            for (int const count : {1, 7, 10}) {
                queries.push_back({centre, radius, count});
            }
        }
    }
    auto const search = [&](Query const& q, bool const byPlace) {
        std::vector<KdQueryResult> results(std::size_t(q.count));
        Iterator<KdQueryResult> const out(results.data());
        int const found = byPlace ? tree.getClosestPlaces(q.point, q.radius, q.count, out)
                                  : tree.getClosestSimple(q.point, q.radius, q.count, out);
        results.resize(std::size_t(found));
        return results;
    };
    std::vector<std::vector<KdQueryResult>> walked;
    for (Query const& q : queries) {
        walked.push_back(search(q, false));
    }

    tree.pack();
    ASSERT_TRUE(tree.packed());
    std::vector<int> placesOfId(points.size(), 0);
    for (int place = 0; place < tree.pointCount(); ++place) {
        ++placesOfId[std::size_t(tree.packedId(place))];
    }
    EXPECT_EQ(std::count(placesOfId.begin(), placesOfId.end(), 1), int(points.size()));
    for (std::size_t q = 0; q < queries.size(); ++q) {
        std::vector<KdQueryResult> const byId = search(queries[q], false);
        std::vector<KdQueryResult> const byPlace = search(queries[q], true);
        ASSERT_EQ(byId.size(), walked[q].size()) << q;
        ASSERT_EQ(byPlace.size(), walked[q].size()) << q;
        for (std::size_t i = 0; i < byId.size(); ++i) {
            EXPECT_EQ(byId[i].index, walked[q][i].index) << q << " " << i;
            EXPECT_EQ(tree.packedId(byPlace[i].index), walked[q][i].index) << q << " " << i;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(byId[i].distanceSquared),
                      std::bit_cast<std::uint32_t>(walked[q][i].distanceSquared))
                << q << " " << i;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(byPlace[i].distanceSquared),
                      std::bit_cast<std::uint32_t>(walked[q][i].distanceSquared))
                << q << " " << i;
        }
    }

    // An insertion drops the search form again, and the new point is found.
    tree.add(Pos(0.25f, 0.f, 0.f));
    EXPECT_FALSE(tree.packed());
    KdQueryResult nearest;
    ASSERT_EQ(tree.getClosestSimple(Pos(0.3f, 0.f, 0.f), 0.1f, 1, Iterator<KdQueryResult>(&nearest)), 1);
    EXPECT_EQ(nearest.index, int(points.size()));
}

TEST(DynamicKdTreeTest, PointExactlyAtTheRadiusIsNotFound) {
    std::vector<Point> const points{{Pos(0.f, 0.f, 0.f)}, {Pos(2.f, 0.f, 0.f)}};
    Tree tree;
    buildTree(tree, points);
    KdQueryResult results[2];
    EXPECT_EQ(tree.getClosestSimple(Pos(1.f, 0.f, 0.f), 1.f, 2, Iterator<KdQueryResult>(results)), 0);
    EXPECT_EQ(tree.getClosestSimple(Pos(1.f, 0.f, 0.f), 1.0001f, 2, Iterator<KdQueryResult>(results)), 2);
}

TEST(DynamicKdTreeTest, PointOnAFarCellsFaceJustInsideTheRadiusIsFound) {
    // Inserted points spanning x 0 to 2 split at x = 1 exactly, and the point (1, 0.05, 0.05) lies
    // on the face of the far cell: its distance from the query equals the cell's, 1, and the
    // squared radius is only 2^-22 above it. A cell bound rounded up by that much would skip it.
    Tree tree;
    for (int i = 0; i < 6; ++i) {
        tree.add(Pos(0.f, 0.02f * float(i), 0.1f));
        tree.add(Pos(2.f, 0.1f, 0.02f * float(i)));
    }
    tree.add(Pos(1.f, 0.05f, 0.05f));
    ASSERT_FALSE(tree.node(0).isLeaf());
    ASSERT_EQ(tree.node(0).split, 1.f);
    Pos const query(0.f, 0.05f, 0.05f);
    float const radius = 1.0000001f;
    ASSERT_LT(1.f, radius * radius);
    for (bool const packed : {false, true}) {
        if (packed) {
            tree.pack();
        }
        KdQueryResult results[13];
        int const found = tree.getClosestSimple(query, radius, 13, Iterator<KdQueryResult>(results));
        EXPECT_TRUE(std::any_of(results, results + found, [](KdQueryResult const& r) { return r.index == 12; }))
            << "packed " << packed;
    }
}

TEST(DynamicKdTreeTest, EmptyTreesFindNothing) {
    KdQueryResult result;
    Tree never;
    EXPECT_EQ(never.getClosestSimple(Pos(), 1e9f, 1, Iterator<KdQueryResult>(&result)), 0);
    Tree built;
    buildTree(built, {});
    EXPECT_EQ(built.nodeCount(), 1);
    EXPECT_TRUE(built.node(0).isLeaf());
    EXPECT_TRUE(built.box().isEmpty());
    EXPECT_EQ(built.getClosestSimple(Pos(), 1e9f, 1, Iterator<KdQueryResult>(&result)), 0);
    built.add(Pos(1.f, 2.f, 3.f));
    EXPECT_EQ(built.getClosestSimple(Pos(), 1e9f, 1, Iterator<KdQueryResult>(&result)), 1);
    EXPECT_EQ(result.index, 0);
}

TEST(DynamicKdTreeTest, CoincidentPointsStayInOneLeaf) {
    for (int const count : {10, 11, 40}) {
        std::vector<Point> points(std::size_t(count), Point{Pos(1.f, 2.f, 3.f)});
        // Within the coincidence tolerance on every axis.
        points[0].position = Pos(1.00005f, 2.f, 3.00005f);
        Tree built;
        buildTree(built, points);
        EXPECT_EQ(built.leafCount(), 1) << count;
        Tree grown;
        addAll(grown, points);
        EXPECT_EQ(grown.leafCount(), 1) << count;
        expectWellFormed(grown, count);
    }
    // Coincident on x and y only: the leaf splits along z.
    std::vector<Point> column;
    for (int i = 0; i < 30; ++i) {
        column.push_back({Pos(1.f, 2.f, float(i))});
    }
    Tree tree;
    buildTree(tree, column);
    EXPECT_GT(tree.leafCount(), 1);
    EXPECT_EQ(tree.node(0).axis(), 2);
    expectWellFormed(tree, 30);
}

TEST(DynamicKdTreeTest, ClusteredPointsSearchCorrectly) {
    // Points crowding towards one corner make a chain of splits one level per halving.
    std::vector<Point> points;
    for (int i = 0; i < 120; ++i) {
        float const f = std::ldexp(1.f, -i / 10);
        points.push_back({Pos(f + 1e-3f * float(i % 10), f, f)});
    }
    Tree tree;
    addAll(tree, points);
    expectWellFormed(tree, int(points.size()));
    for (Point const& query : points) {
        expectSameAsBruteForce(tree, points, query.position, 1.f, 10);
    }
}

TEST(DynamicKdTreeTest, PendingStackSpillsBeyondItsInlineCapacity) {
    // Entries offered but not kept never come back, on either side of the inline room.
    PendingNodeStack stack;
    int const count = PendingNodeStack::INLINE_CAPACITY * 3 + 5;
    for (int i = 0; i < count; ++i) {
        stack.pushIf(true, _mm_setr_ps(float(i), 0.f, -float(i), 0.f), i, float(i) * 0.5f);
        stack.pushIf(false, _mm_set1_ps(-1.f), -1, -1.f);
    }
    EXPECT_EQ(stack.size(), count);
    for (int i = count - 1; i >= 0; --i) {
        PendingNodeStack::Entry const entry = stack.pop();
        ASSERT_EQ(entry.node, i);
        ASSERT_EQ(entry.distanceSquared, float(i) * 0.5f);
        alignas(16) float offsets[4];
        _mm_store_ps(offsets, entry.offsets);
        ASSERT_EQ(offsets[0], float(i));
        ASSERT_EQ(offsets[2], -float(i));
    }
    EXPECT_TRUE(stack.empty());
}

TEST(DynamicKdTreeTest, BuildEnlargesTheBoxAboutItsCentre) {
    std::vector<Point> const points{{Pos(0.f, 0.f, 0.f)}, {Pos(2.f, 4.f, 0.f)}};
    Tree tree;
    buildTree(tree, points);
    EXPECT_NEAR(tree.box().minimum.x, 1.f - 1.001f - 0.001f, 1e-6f);
    EXPECT_NEAR(tree.box().maximum.y, 2.f + 2.002f + 0.001f, 1e-6f);
    EXPECT_NEAR(tree.box().maximum.z, 0.001f, 1e-6f);
}

} // namespace
} // namespace Tessra
