#pragma once

#include "renderer/raytracing/IntersectAllData.h"
#include "renderer/raytracing/bvh/BvhNode.h"
#include "renderer/shading/ShadeContext.h"
#include "tests/renderer/raytracing/RandomScene.h"
#include "tests/support/MapSettings.h"

#include <gtest/gtest.h>

#include <vector>

namespace Tessra::Testing {

inline AffineTm translated(float const x, float const y, float const z) {
    return AffineTm(Float4(1.f, 0.f, 0.f, x), Float4(0.f, 1.f, 0.f, y), Float4(0.f, 0.f, 1.f, z));
}

// A session over an empty scene with the host's settings, to which tests add groups.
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
        ShadeContext result(&world.session, 0);
        result.ray = LimitedRay(Ray(origin, direction), 0.f, std::numeric_limits<float>::infinity(), 0.f);
        result.rayType = rayType;
        result.time = time;
        return result;
    }

    MapSettings settings;
    RandomScene world;

private:
    static RandomSceneOptions emptyScene() {
        RandomSceneOptions options;
        options.triangleGroups = 0;
        options.sphereGroup = false;
        return options;
    }
};

// The leaves' item ranges, in node order.
inline std::vector<std::pair<int, int>> leafRanges(Stack<BvhNode> const& nodes) {
    std::vector<std::pair<int, int>> ranges;
    for (int i = 0; i < nodes.size(); ++i) {
        if (nodes[i].isLeaf()) {
            ranges.emplace_back(nodes[i].first(), nodes[i].end());
        }
    }
    return ranges;
}

// Root at 0, every inner node's left child right after it, both child words linked to later
// nodes, every node reached exactly once.
inline void expectWellFormed(Stack<BvhNode> const& nodes) {
    std::vector<int> parents(nodes.size(), 0);
    for (int i = 0; i < nodes.size(); ++i) {
        BvhNode const& node = nodes[i];
        if (node.isLeaf()) {
            continue;
        }
        ASSERT_EQ(node.leftChild(), i + 1) << "node " << i;
        ASSERT_NE(node.rightChild(), BvhNode::UNLINKED) << "node " << i;
        ASSERT_GT(node.rightChild(), i + 1) << "node " << i;
        ASSERT_LT(node.rightChild(), nodes.size()) << "node " << i;
        ++parents[node.leftChild()];
        ++parents[node.rightChild()];
    }
    for (int i = 1; i < nodes.size(); ++i) {
        EXPECT_EQ(parents[i], 1) << "node " << i;
    }
}

} // namespace Tessra::Testing
