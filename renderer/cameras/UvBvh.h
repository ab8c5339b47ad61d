#pragma once

#include "base/common/Stack.h"
#include "base/math/Vector2.h"
#include "renderer/structs/BoundingBox.h"

#include <cstdint>

namespace Tessra {

// A bounding volume hierarchy over boxes in the texture plane, built once and then only searched.
// Node 0 is the root; an inner node's two children are adjacent, a leaf refers to an object list of
// at most MAX_LEAF_SIZE objects. Every box is closed on all sides.
class UvBvh {
public:
    static constexpr int MAX_LEAF_SIZE = 3;

    // One object: its caller-given index and its box.
    struct LeafObject {
        std::int32_t index;
        BoundingBox<Vector2> box;
    };

    struct Node {
        // The index of the first child, or, with the top bit set, the index of the object list.
        std::int32_t child;
        BoundingBox<Vector2> box;

        bool isLeaf() const noexcept { return child < 0; }
        int objectList() const noexcept { return child & 0x7fffffff; }
    };

    // The tree over the objects, in their order.
    explicit UvBvh(Stack<LeafObject> objects);

    // Calls visit(object) for each object of every leaf whose box, and whose ancestors' boxes,
    // contain the point, in list order. Inner nodes visit their second child first. The walk keeps
    // its state on the caller's stack.
    template <typename Visit>
    void forEachCandidate(Vector2 const& point, Visit&& visit) const;

    Stack<Node> const& nodes() const noexcept { return mNodes; }
    Stack<Stack<LeafObject>> const& objectLists() const noexcept { return mObjectLists; }

private:
    // Makes `node` with the given box the root of a subtree over the objects of `list`.
    void iterate(int node, int list, BoundingBox<Vector2> const& box);

    static bool contains(BoundingBox<Vector2> const& box, Vector2 const& point) noexcept {
        return box.minimum.x <= point.x && point.x <= box.maximum.x && box.minimum.y <= point.y &&
               point.y <= box.maximum.y;
    }

    Stack<Stack<LeafObject>> mObjectLists;
    Stack<Node> mNodes;
};

template <typename Visit>
void UvBvh::forEachCandidate(Vector2 const& point, Visit&& visit) const {
    // The tree is balanced (every split halves a list), so its depth stays below 32 for any list
    // that fits an int; a walk never holds more nodes than the depth plus one.
    int pending[64];
    int count = 0;
    pending[count++] = 0;
    while (count > 0) {
        Node const& node = mNodes[pending[--count]];
        if (!contains(node.box, point)) {
            continue;
        }
        if (node.isLeaf()) {
            for (LeafObject const& object : mObjectLists[node.objectList()]) {
                visit(object);
            }
        } else {
            pending[count++] = node.child;
            pending[count++] = node.child + 1;
        }
    }
}

} // namespace Tessra
