#include "renderer/raytracing/bvh/BvhTraversal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Tessra;
using namespace Tessra::Detail;

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

BoundingBox<Pos> box(Pos const& low, Pos const& high) {
    return {low, high};
}

// The slab test of one box, made once as the first and once as the second of a pair beside a box
// that the ray always misses: both places must agree.
bool enterBox(BvhNode const& node, SlabRay const& ray, float const tNear, float const tFar, float& entry) {
    BvhNode const missed = BvhNode::leaf(box(Pos(1e6f, -1e6f, 1e6f), Pos(1e6f + 1.f, 1.f - 1e6f, 1e6f + 1.f)), 0, 1);
    float first = 0.f;
    float second = 0.f;
    float unused = 0.f;
    int const asFirst = enterBoxes(node, missed, ray, tNear, tFar, first, unused);
    int const asSecond = enterBoxes(missed, node, ray, tNear, tFar, unused, second);
    EXPECT_EQ(asFirst & 1, (asSecond >> 1) & 1);
    EXPECT_EQ(asFirst & 2, 0);
    EXPECT_EQ(asSecond & 1, 0);
    if ((asFirst & 1) != 0) {
        EXPECT_EQ(first, second);
    }
    entry = first;
    return (asFirst & 1) != 0;
}

TEST(BvhSlabTest, EntersBoxesAsTheLimitsAllow) {
    BvhNode const unit = BvhNode::leaf(box(Pos(0.f, 0.f, 0.f), Pos(1.f, 1.f, 1.f)), 0, 1);
    struct Case {
        Pos origin;
        Dir direction;
        float tNear;
        float tFar;
        bool enters;
        float entry;
    };
    Case const cases[] = {
        {Pos(-1.f, 0.5f, 0.5f), Dir(1.f, 0.f, 0.f), 0.f, INF, true, 1.f},
        {Pos(-1.f, 0.5f, 0.5f), Dir(-1.f, 0.f, 0.f), 0.f, INF, false, 0.f},
        // Limits: the far limit before the box, the near limit behind it.
        {Pos(-1.f, 0.5f, 0.5f), Dir(1.f, 0.f, 0.f), 0.f, 0.5f, false, 0.f},
        {Pos(-1.f, 0.5f, 0.5f), Dir(1.f, 0.f, 0.f), 2.5f, INF, false, 0.f},
        // Starting inside: the entry distance lies behind the origin.
        {Pos(0.5f, 0.5f, 0.5f), Dir(0.f, 0.f, 1.f), 0.f, INF, true, -0.5f},
        // Parallel to the faces of y and z, passing beside the box.
        {Pos(-1.f, 2.f, 0.5f), Dir(1.f, 0.f, 0.f), 0.f, INF, false, 0.f},
        // Parallel to faces and lying exactly in them: 0 x infinity must not reject the box.
        {Pos(-1.f, 0.f, 0.f), Dir(1.f, 0.f, 0.f), 0.f, INF, true, 1.f},
        {Pos(-1.f, 1.f, 1.f), Dir(1.f, 0.f, 0.f), 0.f, INF, true, 1.f},
        {Pos(0.f, -3.f, 1.f), Dir(0.f, 2.f, 0.f), 0.f, INF, true, 1.5f},
        // Diagonal through a corner.
        {Pos(-1.f, -1.f, -1.f), Dir(1.f, 1.f, 1.f), 0.f, INF, true, 1.f},
    };
    for (Case const& c : cases) {
        float entry = -99.f;
        SlabRay const ray(c.origin, c.direction);
        EXPECT_EQ(enterBox(unit, ray, c.tNear, c.tFar, entry), c.enters)
            << c.origin.x << " " << c.origin.y << " " << c.origin.z;
        if (c.enters) {
            EXPECT_FLOAT_EQ(entry, c.entry);
        }
    }
    // A flat box (zero thickness in z) met by a ray inside its plane.
    BvhNode const flat = BvhNode::leaf(box(Pos(0.f, 0.f, 2.f), Pos(1.f, 1.f, 2.f)), 0, 1);
    float entry = 0.f;
    EXPECT_TRUE(enterBox(flat, SlabRay(Pos(-1.f, 0.5f, 2.f), Dir(1.f, 0.f, 0.f)), 0.f, INF, entry));
}

// Nodes: root 0 with children 1 and 2; a tree over leaves at the given boxes.
std::vector<BvhNode> twoLeaves(BoundingBox<Pos> const& first, BoundingBox<Pos> const& second) {
    BvhNode const root = BvhNode::inner(box(Pos(-10.f, -10.f, -10.f), Pos(10.f, 10.f, 10.f)), 1, 2);
    return {root, BvhNode::leaf(first, 0, 1), BvhNode::leaf(second, 1, 2)};
}

std::vector<int> visitOrder(std::vector<BvhNode> const& nodes, SlabRay const& ray, float const& tFar) {
    std::vector<int> order;
    traverse(nodes.data(), int(nodes.size()), 1, ray, 0.f, tFar, [&](BvhNode const& leaf) {
        order.push_back(leaf.first());
        return LeafResult::CONTINUE;
    });
    return order;
}

TEST(BvhTraversalTest, VisitsNearerChildFirstAndTheSecondOnATie) {
    SlabRay const ray(Pos(0.f, 0.f, -5.f), Dir(0.f, 0.f, 1.f));
    float const tFar = INF;
    BoundingBox<Pos> const near = box(Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 0.f));
    BoundingBox<Pos> const far = box(Pos(-1.f, -1.f, 2.f), Pos(1.f, 1.f, 3.f));
    EXPECT_EQ(visitOrder(twoLeaves(near, far), ray, tFar), (std::vector<int>{0, 1}));
    EXPECT_EQ(visitOrder(twoLeaves(far, near), ray, tFar), (std::vector<int>{1, 0}));
    // Equal entry distances: the second child first.
    EXPECT_EQ(visitOrder(twoLeaves(near, near), ray, tFar), (std::vector<int>{1, 0}));
    // Only one child on the ray.
    BoundingBox<Pos> const aside = box(Pos(5.f, 5.f, 0.f), Pos(6.f, 6.f, 1.f));
    EXPECT_EQ(visitOrder(twoLeaves(aside, far), ray, tFar), (std::vector<int>{1}));
    EXPECT_TRUE(visitOrder(twoLeaves(aside, aside), ray, tFar).empty());
}

TEST(BvhTraversalTest, PendingSubtreesBeyondTheShortenedFarLimitAreDropped) {
    std::vector<BvhNode> const nodes =
        twoLeaves(box(Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 0.f)), box(Pos(-1.f, -1.f, 2.f), Pos(1.f, 1.f, 3.f)));
    SlabRay const ray(Pos(0.f, 0.f, -5.f), Dir(0.f, 0.f, 1.f));
    float tFar = INF;
    std::vector<int> visited;
    traverse(nodes.data(), int(nodes.size()), 1, ray, 0.f, tFar, [&](BvhNode const& leaf) {
        visited.push_back(leaf.first());
        tFar = 5.5f; // a hit in the near leaf
        return LeafResult::CONTINUE;
    });
    EXPECT_EQ(visited, (std::vector<int>{0}));
}

TEST(BvhTraversalTest, LeafResultsEndTheWalk) {
    std::vector<BvhNode> const nodes =
        twoLeaves(box(Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 0.f)), box(Pos(-1.f, -1.f, 2.f), Pos(1.f, 1.f, 3.f)));
    SlabRay const ray(Pos(0.f, 0.f, -5.f), Dir(0.f, 0.f, 1.f));
    float const tFar = INF;
    int visits = 0;
    EXPECT_TRUE(traverse(nodes.data(), 3, 1, ray, 0.f, tFar, [&](BvhNode const&) {
        ++visits;
        return LeafResult::STOP;
    }));
    EXPECT_EQ(visits, 1);
    visits = 0;
    EXPECT_FALSE(traverse(nodes.data(), 3, 1, ray, 0.f, tFar, [&](BvhNode const&) {
        ++visits;
        return LeafResult::END;
    }));
    EXPECT_EQ(visits, 1);
    // A root that is a leaf is processed without a box test; no nodes, no visit.
    BvhNode const single = BvhNode::leaf(box(Pos(50.f, 50.f, 50.f), Pos(51.f, 51.f, 51.f)), 0, 3);
    visits = 0;
    EXPECT_FALSE(traverse(&single, 1, 0, ray, 0.f, tFar, [&](BvhNode const&) {
        ++visits;
        return LeafResult::CONTINUE;
    }));
    EXPECT_EQ(visits, 1);
    EXPECT_FALSE(traverse(&single, 0, 0, ray, 0.f, tFar, [&](BvhNode const&) {
        ++visits;
        return LeafResult::CONTINUE;
    }));
    EXPECT_EQ(visits, 1);
}

TEST(BvhTraversalTest, DeepTreesKeepEveryPendingSubtree) {
    // A chain of 1000 inner nodes whose right children are leaves, all on the ray: every level
    // leaves one subtree pending, ten times what a fixed stack of 100 holds.
    int const levels = 1000;
    BoundingBox<Pos> const all = box(Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f));
    std::vector<BvhNode> nodes;
    std::vector<int> innerIndex;
    for (int level = 0; level < levels; ++level) {
        innerIndex.push_back(int(nodes.size()));
        nodes.push_back(BvhNode::inner(all, 0, 0));
    }
    nodes.push_back(BvhNode::leaf(all, levels, levels + 1));
    for (int level = levels - 1; level >= 0; --level) {
        BvhNode& inner = nodes[innerIndex[level]];
        inner.lowerWord = innerIndex[level] + 1;
        inner.upperWord = int(nodes.size());
        // Farther right leaves, so the chain is walked first and every leaf stays pending.
        nodes.push_back(BvhNode::leaf(box(Pos(-1.f, -1.f, 0.5f), Pos(1.f, 1.f, 1.f)), level, level + 1));
    }
    ASSERT_EQ(treeDepth(nodes.data(), int(nodes.size())), levels);
    SlabRay const ray(Pos(0.f, 0.f, -5.f), Dir(0.f, 0.f, 1.f));
    float const tFar = INF;
    std::vector<bool> seen(levels + 1, false);
    traverse(nodes.data(), int(nodes.size()), levels, ray, 0.f, tFar, [&](BvhNode const& leaf) {
        seen[leaf.first()] = true;
        return LeafResult::CONTINUE;
    });
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), levels + 1);
}

} // namespace
