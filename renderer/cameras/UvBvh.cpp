/*
 * Builds the tree top-down by splitting lists of boxes at the median of their centres. The
 * constructor puts the objects in list 0 under node 0, and iterate divides a list until its parts
 * fit a leaf. The lower half stays in its list and the upper half gets a new one, so an object is
 * in one leaf only.
 */
#include "renderer/cameras/UvBvh.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace Tessra {

namespace {

// The neutral start for united: the first real box replaces both infinite corners. A tree without
// objects keeps this box at its root, and it contains no point.
BoundingBox<Vector2> emptyBox() noexcept {
    constexpr float INF = std::numeric_limits<float>::infinity();
    return {Vector2(INF, INF), Vector2(-INF, -INF)};
}

BoundingBox<Vector2> united(BoundingBox<Vector2> const& a, BoundingBox<Vector2> const& b) noexcept {
    return {Vector2(std::min(a.minimum.x, b.minimum.x), std::min(a.minimum.y, b.minimum.y)),
            Vector2(std::max(a.maximum.x, b.maximum.x), std::max(a.maximum.y, b.maximum.y))};
}

template <typename Objects>
BoundingBox<Vector2> boxOf(Objects const& objects, int const begin, int const end) noexcept {
    BoundingBox<Vector2> box = emptyBox();
    for (int i = begin; i < end; ++i) {
        box = united(box, objects[i].box);
    }
    return box;
}

} // namespace

UvBvh::UvBvh(Stack<LeafObject> objects) {
    BoundingBox<Vector2> const box = boxOf(objects, 0, objects.size());
    mObjectLists.push(std::move(objects));
    mNodes.push(Node{0, box});
    iterate(0, 0, box);
}

void UvBvh::iterate(int const node, int const list, BoundingBox<Vector2> const& box) {
    mNodes[node].box = box;
    int const count = mObjectLists[list].size();
    if (count <= MAX_LEAF_SIZE) {
        // The top bit makes child negative, which isLeaf tests: list 2 is stored as 0x80000002 and
        // objectList masks it back to 2.
        mNodes[node].child = std::int32_t(std::uint32_t(list) | 0x80000000u);
        return;
    }
    bool const alongY = box.maximum.y - box.minimum.y > box.maximum.x - box.minimum.x;
    Stack<LeafObject>& objects = mObjectLists[list];
    std::stable_sort(objects.begin(), objects.end(), [alongY](LeafObject const& a, LeafObject const& b) {
        return alongY ? a.box.minimum.y + a.box.maximum.y < b.box.minimum.y + b.box.maximum.y
                      : a.box.minimum.x + a.box.maximum.x < b.box.minimum.x + b.box.maximum.x;
    });

    // Seven objects split into 3 and 4; the 4 are then split again into 2 and 2.
    int const half = count / 2;
    Stack<LeafObject> moved;
    moved.reserve(count - half);
    for (int i = half; i < count; ++i) {
        moved.push(objects[i]);
    }
    objects.setSize(half);
    BoundingBox<Vector2> const keptBox = boxOf(objects, 0, half);
    BoundingBox<Vector2> const movedBox = boxOf(moved, 0, moved.size());

    // Both children are pushed before either subtree is built, which keeps them adjacent at child
    // and child + 1.
    int const child = mNodes.size();
    mNodes[node].child = child;
    mNodes.push(Node{0, emptyBox()});
    mNodes.push(Node{0, emptyBox()});
    int const movedList = mObjectLists.size();
    mObjectLists.push(std::move(moved));

    iterate(child, list, keptBox);
    iterate(child + 1, movedList, movedBox);
}

} // namespace Tessra
