#pragma once

#include "renderer/raytracing/IntersectAllData.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/raytracing/bvh/BvhNodeAllocator.h"
#include "tests/renderer/raytracing/RandomScene.h"
#include "tests/support/MapSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Tessra::Testing {

inline AffineTm translated(float const x, float const y, float const z) {
    return AffineTm(Float4(1.f, 0.f, 0.f, x), Float4(0.f, 1.f, 0.f, y), Float4(0.f, 0.f, 1.f, z));
}

// An empty scene over the host's settings, to which tests add groups.
class BvhWorld {
public:
    BvhWorld() : world(emptyScene(), &settings) {}

    // A static triangle with its corners in the group's space.
    static Abstract::Primitive* addTriangle(GeometryGroup& group, Pos const& a, Pos const& b, Pos const& c,
                                            std::int32_t materialId = 0) {
        if (group.normals.size() == 0) {
            group.normals.push(Dir(0.f, 0.f, 1.f));
        }
        std::int32_t const first = group.vertices.size();
        group.vertices.push(a);
        group.vertices.push(b);
        group.vertices.push(c);
        TriangleData data;
        data.materialId = materialId;
        data.vertexIndices.staticValue() = IndexTriplet(first, first + 1, first + 2);
        data.normalIndices.staticValue() = IndexTriplet(0, 0, 0);
        return group.addPrimitive(data);
    }

    // A unit triangle in the plane z = depth, facing the rays along +z from the origin.
    static Abstract::Primitive* addPane(GeometryGroup& group, float const depth, std::int32_t materialId = 0) {
        return addTriangle(group, Pos(-1.f, -1.f, depth), Pos(1.f, -1.f, depth), Pos(0.f, 1.f, depth), materialId);
    }

    ShadeContext context(Pos const& origin, Dir const& direction, RayType const rayType = RayType::BASE,
                         float const time = 0.5f) {
        ShadeContext result = world.context(&core);
        result.ray = LimitedRay(Ray(origin, direction), 0.f, std::numeric_limits<float>::infinity(), 0.f);
        result.rayType = rayType;
        result.time = time;
        return result;
    }

    // The parts of the world's frame that the structure builders read.
    GeometryFrame frame() { return world.frame(); }

    MapSettings settings;
    RandomScene world;
    // Resolves the non-opaque hits of the world's contexts; never given a frame.
    RaytracingCore core;

private:
    static RandomSceneOptions emptyScene() {
        RandomSceneOptions options;
        options.triangleGroups = 0;
        options.sphereGroup = false;
        return options;
    }
};

// The leaves' item ranges from left to right through the tree.
inline std::vector<std::pair<int, int>> leafRanges(BvhNodes const& nodes) {
    std::vector<std::pair<int, int>> ranges;
    std::vector<int> pending;
    if (nodes.size() > 0) {
        pending.push_back(0);
    }
    while (!pending.empty()) {
        BvhNode const& node = nodes[pending.back()];
        pending.pop_back();
        if (node.isLeaf()) {
            ranges.emplace_back(node.first(), node.end());
        } else {
            pending.push_back(node.rightChild());
            pending.push_back(node.leftChild());
        }
    }
    return ranges;
}

// Root at 0; the children of every inner node side by side at an odd index behind it, sharing
// one 64-byte cache line; the pairs in depth-first pre-order (each inner node's pair right after
// those of the subtrees before it); every node reached exactly once.
inline void expectWellFormed(BvhNodes const& nodes) {
    if (nodes.size() > 1) {
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(&nodes[1]) % 64, 0u);
    }
    std::vector<int> parents(nodes.size(), 0);
    // Walking the tree depth-first, left child first, meets the pairs in array order.
    int nextPair = 1;
    std::vector<int> pending;
    if (nodes.size() > 0) {
        pending.push_back(0);
    }
    while (!pending.empty()) {
        int const i = pending.back();
        pending.pop_back();
        BvhNode const& node = nodes[i];
        if (node.isLeaf()) {
            continue;
        }
        ASSERT_EQ(node.leftChild(), nextPair) << "node " << i;
        ASSERT_EQ(node.rightChild(), node.leftChild() + 1) << "node " << i;
        ASSERT_GT(node.leftChild(), i) << "node " << i;
        ASSERT_LT(node.rightChild(), nodes.size()) << "node " << i;
        nextPair += 2;
        ++parents[node.leftChild()];
        ++parents[node.rightChild()];
        pending.push_back(node.rightChild());
        pending.push_back(node.leftChild());
    }
    EXPECT_EQ(nextPair, nodes.size());
    for (int i = 1; i < nodes.size(); ++i) {
        EXPECT_EQ(parents[i], 1) << "node " << i;
    }
}

} // namespace Tessra::Testing
