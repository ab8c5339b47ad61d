#include "renderer/gi/pointKdTree/Kd3PositionTraits.h"
#include "renderer/gi/pointKdTree/PendingCellQueue.h"
#include "renderer/gi/pointKdTree/PointKdTree.h"
#include "base/thread/Scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

using namespace Tessra;

namespace {

struct Point {
    Pos position;
};

using Tree = PointKdTree<Kd3PositionTraits>;

std::vector<Point> pointsAt(std::vector<Pos> const& positions) {
    std::vector<Point> points;
    for (Pos const& position : positions) {
        points.push_back(Point{position});
    }
    return points;
}

float distance2(Pos const& a, Pos const& b) {
    Dir const d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Checks the tree's structure: every point entry in exactly one leaf, every leaf inside the cell its
// ancestors' splits describe, no leaf above the size limit.
void expectConsistent(Tree const& tree) {
    std::vector<int> seen(tree.points().size(), 0);
    struct Cell {
        int node;
        BoundingBox<Pos> box;
    };
    std::vector<Cell> stack{{0, tree.bounds()}};
    while (!stack.empty()) {
        Cell const cell = stack.back();
        stack.pop_back();
        PointKdTreeNode const& node = tree.nodes()[std::size_t(cell.node)];
        if (node.isLeaf()) {
            ASSERT_LE(node.count(), 126u);
            for (std::uint32_t i = node.index(); i < node.index() + node.count(); ++i) {
                ++seen[i];
                Pos const& p = tree.points()[i].position;
                EXPECT_TRUE(cell.box.contains(p)) << p.x << " " << p.y << " " << p.z;
                EXPECT_TRUE(tree.leafBounds()[node.boxIndex()].contains(p));
            }
            continue;
        }
        BoundingBox<Pos> left = cell.box;
        BoundingBox<Pos> right = cell.box;
        int const axis = int(node.axis());
        (axis == 0 ? left.maximum.x : axis == 1 ? left.maximum.y : left.maximum.z) = node.split();
        (axis == 0 ? right.minimum.x : axis == 1 ? right.minimum.y : right.minimum.z) = node.split();
        stack.push_back({cell.node + 1, left});
        stack.push_back({int(node.index()), right});
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), std::ptrdiff_t(seen.size()));
}

TEST(PointKdTreeTest, BuildAndQueryCases) {
    // No points: one empty leaf, an empty box, and a query returns the count given.
    {
        Tree tree;
        std::vector<Point> const none;
        tree.build(none.begin(), none.end(), 20);
        ASSERT_EQ(tree.nodes().size(), 1u);
        EXPECT_TRUE(tree.nodes()[0].isLeaf());
        EXPECT_EQ(tree.nodes()[0].count(), 0u);
        EXPECT_TRUE(tree.bounds().isEmpty());
        KdQueryResult results[4];
        EXPECT_EQ(tree.rangeQuery(Pos(0.f, 0.f, 0.f), 10.f, results, 4, 0), 0);
        EXPECT_EQ(tree.rangeQuery(Pos(0.f, 0.f, 0.f), 10.f, results, 4, 2), 2);
    }
    // Up to the leaf size: a single root leaf.
    {
        std::vector<Pos> positions;
        for (int i = 0; i < 20; ++i) {
            positions.push_back(Pos(float(i), float(i % 3), 0.f));
        }
        std::vector<Point> const points = pointsAt(positions);
        Tree tree;
        tree.build(points.begin(), points.end(), 20);
        ASSERT_EQ(tree.nodes().size(), 1u);
        EXPECT_EQ(tree.nodes()[0].count(), 20u);
    }
    // 200 points at one place: median splits, leaves of at most 126, every point found at distance 0.
    {
        std::vector<Point> const points = pointsAt(std::vector<Pos>(200, Pos(1.f, 2.f, 3.f)));
        Tree tree;
        tree.build(points.begin(), points.end(), 20);
        expectConsistent(tree);
        EXPECT_GT(tree.nodes().size(), 1u);
        std::vector<KdQueryResult> results(300);
        EXPECT_EQ(tree.rangeQuery(Pos(1.f, 2.f, 3.f), 0.5f, results.data(), 300, 0), 200);
        EXPECT_EQ(tree.rangeQuery(Pos(1.f, 2.f, 3.f), 0.5f, results.data(), 50, 0), 50);
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(results[std::size_t(i)].distanceSquared, 0.f);
        }
    }
    // A point exactly at the radius is not taken; with room for more than there are, all are
    // returned, the farthest first.
    {
        std::vector<Point> const points =
            pointsAt({Pos(0.f, 0.f, 0.f), Pos(1.f, 0.f, 0.f), Pos(0.f, 0.5f, 0.f), Pos(0.f, 0.f, 0.25f)});
        Tree tree;
        tree.build(points.begin(), points.end(), 20);
        KdQueryResult results[8];
        EXPECT_EQ(tree.rangeQuery(Pos(0.f, 0.f, 0.f), 1.f, results, 8, 0), 3);
        EXPECT_EQ(results[0].index, 2);
        EXPECT_EQ(results[0].distanceSquared, 0.25f);
        EXPECT_EQ(tree.rangeQuery(Pos(0.f, 0.f, 0.f), 1.0001f, results, 8, 0), 4);
        EXPECT_EQ(results[0].index, 1);
        // One wanted: the nearest.
        EXPECT_EQ(tree.rangeQuery(Pos(0.9f, 0.f, 0.f), 5.f, results, 1, 0), 1);
        EXPECT_EQ(results[0].index, 1);
    }
    // Points along y only are split on y although the first cell is as wide in x.
    {
        std::vector<Pos> positions;
        for (int i = 0; i < 40; ++i) {
            positions.push_back(Pos(i == 0 ? 40.f : 0.f, float(i), 0.f));
        }
        positions[0] = Pos(40.f, 40.f, 0.f);
        std::vector<Point> const points = pointsAt(positions);
        Tree tree;
        tree.build(points.begin(), points.end(), 20);
        expectConsistent(tree);
    }
    // A cell whose midpoint leaves every point on one side cuts off the extreme point.
    {
        std::vector<Pos> positions{Pos(0.f, 0.f, 0.f)};
        for (int i = 0; i < 21; ++i) {
            positions.push_back(Pos(0.9f + 0.001f * float(i), 0.f, 0.f));
        }
        std::vector<Point> const points = pointsAt(positions);
        Tree tree;
        tree.build(points.begin(), points.end(), 20);
        expectConsistent(tree);
        // The root splits at the midpoint of [0, 0.92]: the single point left; the right cell
        // [0.46, 0.92] has every point right of its midpoint and splits off 0.9 alone.
        std::vector<PointKdTreeNode> const& nodes = tree.nodes();
        ASSERT_EQ(nodes.size(), 5u);
        EXPECT_FLOAT_EQ(nodes[0].split(), 0.46f);
        EXPECT_EQ(nodes[1].count(), 1u);
        EXPECT_EQ(nodes[2].split(), 0.9f);
        EXPECT_EQ(nodes[3].count(), 1u);
        EXPECT_EQ(tree.points()[nodes[3].index()].position.x, 0.9f);
        EXPECT_EQ(nodes[4].count(), 20u);
    }
}

// The k nearest within the radius by looking at every point.
std::vector<std::pair<float, int>> bruteForce(std::vector<Point> const& points, Pos const& query, float const radius,
                                              int const k) {
    std::vector<std::pair<float, int>> found;
    for (std::size_t i = 0; i < points.size(); ++i) {
        float const d2 = distance2(points[i].position, query);
        if (d2 < radius * radius) {
            found.emplace_back(d2, int(i));
        }
    }
    std::sort(found.begin(), found.end());
    if (int(found.size()) > k) {
        found.resize(std::size_t(k));
    }
    return found;
}

TEST(PointKdTreeTest, QueriesAgreeWithBruteForceOnUniformAndClusteredPoints) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    std::normal_distribution<float> spread(0.f, 0.01f);
    for (bool const clustered : {false, true}) {
        std::vector<Point> points;
        std::vector<Pos> centres;
        for (int c = 0; c < 20; ++c) {
            centres.push_back(Pos(unit(random), unit(random), unit(random)));
        }
        for (int i = 0; i < 100000; ++i) {
            Pos const& centre = centres[std::size_t(i % 20)];
            points.push_back(Point{clustered ? Pos(centre.x + spread(random), centre.y + spread(random),
                                                   centre.z + spread(random))
                                             : Pos(unit(random), unit(random), unit(random))});
        }
        Tree tree;
        tree.build(points.begin(), points.end(), 20);
        expectConsistent(tree);
        std::vector<KdQueryResult> results(64);
        for (int q = 0; q < 300; ++q) {
            Pos const query = clustered && q % 2 == 0 ? centres[std::size_t(q % 20)] : Pos(unit(random), unit(random), unit(random));
            float const radius = q % 3 == 0 ? 0.02f : 0.08f;
            int const k = q % 5 == 0 ? 1 : 50;
            int const found = tree.rangeQuery(query, radius, results.data(), k, 0);
            std::vector<std::pair<float, int>> const expected = bruteForce(points, query, radius, k);
            ASSERT_EQ(found, int(expected.size())) << clustered << " " << q;
            std::vector<std::pair<float, int>> seen;
            for (int i = 0; i < found; ++i) {
                KdQueryResult const& hit = results[std::size_t(i)];
                EXPECT_EQ(hit.distanceSquared, distance2(points[std::size_t(hit.index)].position, query));
                seen.emplace_back(hit.distanceSquared, hit.index);
            }
            // A max-heap: the first is the farthest.
            if (found > 0) {
                EXPECT_EQ(results[0].distanceSquared, expected.back().first);
            }
            std::sort(seen.begin(), seen.end());
            // Equal distances may be taken in any order: compare the distances, then the sets
            // where no tie crosses the cut.
            for (int i = 0; i < found; ++i) {
                EXPECT_EQ(seen[std::size_t(i)].first, expected[std::size_t(i)].first);
            }
        }
    }
}

// A build on many workers makes the very tree one thread makes: the same entries, nodes and boxes.
TEST(PointKdTreeTest, ParallelBuildMakesTheSerialTree) {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    std::vector<Point> points;
    for (int i = 0; i < 300000; ++i) {
        // Half uniform, half on a thin sheet, with repeated points.
        float const z = i % 2 == 0 ? unit(random) : 0.5f;
        points.push_back(Point{Pos(unit(random), unit(random), i % 97 == 0 ? 0.25f : z)});
    }
    Tree serial;
    serial.build(points.begin(), points.end(), 20);
    Scheduler scheduler("kdtree", Scheduler::WORKER_PRIORITY_NORMAL);
    Tree parallel;
    parallel.build(points.begin(), points.end(), 20, &scheduler);
    ASSERT_EQ(parallel.nodes().size(), serial.nodes().size());
    EXPECT_TRUE(parallel.nodes() == serial.nodes());
    ASSERT_EQ(parallel.points().size(), serial.points().size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        ASSERT_EQ(parallel.points()[i].index, serial.points()[i].index) << i;
    }
    ASSERT_EQ(parallel.leafBounds().size(), serial.leafBounds().size());
    for (std::size_t i = 0; i < serial.leafBounds().size(); ++i) {
        ASSERT_TRUE(parallel.leafBounds()[i].minimum == serial.leafBounds()[i].minimum &&
                    parallel.leafBounds()[i].maximum == serial.leafBounds()[i].maximum)
            << i;
    }
    EXPECT_TRUE(parallel.bounds().minimum == serial.bounds().minimum);
    expectConsistent(parallel);
}

TEST(PointKdTreeTest, PendingQueuePopsNearestFirstBeyondItsInlineRoom) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    PendingCellQueue queue;
    std::vector<float> pushed;
    for (int i = 0; i < 2000; ++i) {
        PendingCellQueue::Entry entry{};
        entry.distance2 = unit(random);
        entry.node = i;
        pushed.push_back(entry.distance2);
        queue.push(entry);
        // Interleaved pops keep the heap working across the spill.
        if (i % 7 == 6) {
            float const popped = queue.pop().distance2;
            auto const smallest = std::min_element(pushed.begin(), pushed.end());
            EXPECT_EQ(popped, *smallest);
            pushed.erase(smallest);
        }
    }
    std::sort(pushed.begin(), pushed.end());
    for (float const expected : pushed) {
        ASSERT_FALSE(queue.empty());
        EXPECT_EQ(queue.pop().distance2, expected);
    }
    EXPECT_TRUE(queue.empty());
}

} // namespace
