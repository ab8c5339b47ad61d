#pragma once

#include "base/common/Exception.h"
#include "base/common/Object.h"
#include "base/common/Stack.h"
#include "renderer/gi/irradianceCache/IcSearchStructure.h"

#include <cstdint>

namespace Tessra {

// What the irradiance cache's two multi-reference trees (IcMultirefKdTree, IcMultirefOctree) hold
// and do alike: the spheres by index; the nodes, the root first, each storing the indices of the
// spheres it references (`refs`); the root box of the last build; and the depth from which no node
// is split. A query walks the one path from the root to a leaf and yields the indices stored along
// it, node by node in stored order; an insertion appends the sphere and places it from the root
// down. How a tree is built, which child a query follows and how a sphere is placed are the tree's
// own: `Tree` offers
//   static std::int32_t depthLimitFor(std::int32_t sphereCount) noexcept;
//   static std::int32_t nextOnPath(Node const& node, Pos const& point) noexcept; // negative at a leaf
//   void addRecordRecursively(std::int32_t node, std::int32_t sphere, BoundingBox<Pos> const& box,
//                             std::int32_t depth);
template <typename Tree, typename Node>
class IcMultirefTree : public Noncopyable {
public:
    // Appends the sphere (position, radius) as the next index, with the depth limit of the new
    // sphere count, and places it from the root box down; the normal is not used. Throws for a
    // tree that no build gave a root.
    void addRecord(Pos const& position, Dir const&, float const radius) {
        std::int32_t const index = mSpheres.size();
        mSpheres.push(IcBallRecord{position, radius});
        mDepthLimit = Tree::depthLimitFor(mSpheres.size());
        if (mNodes.empty()) {
            STOP;
        }
        static_cast<Tree*>(this)->addRecordRecursively(0, index, mBox, 0);
    }

    // Calls visit(index) for every index stored on the path from the root to the leaf the tree's
    // nextOnPath leads the point to, node by node in stored order. Nothing for a tree without
    // nodes.
    template <typename Visit>
    void forEachCandidate(Pos const& point, Visit&& visit) const {
        if (mNodes.empty()) {
            return;
        }
        std::int32_t index = 0;
        while (index >= 0) {
            Node const& node = mNodes[index];
            std::int32_t const* const refs = node.refs.data();
            for (std::int32_t i = 0, n = node.refs.size(); i < n; ++i) {
                visit(refs[i]);
            }
            index = Tree::nextOnPath(node, point);
        }
    }

    void makeStats() const noexcept {}

    // The node and sphere arrays by capacity, and 4 bytes per sphere for its indices.
    std::uint64_t memoryConsumption() const noexcept {
        return std::uint64_t(mNodes.capacity()) * sizeof(Node) +
               std::uint64_t(mSpheres.capacity()) * sizeof(IcBallRecord) + 4u * std::uint64_t(mSpheres.size());
    }

    std::int32_t nodeCount() const noexcept { return mNodes.size(); }
    Node const& node(std::int32_t const index) const noexcept { return mNodes[index]; }
    std::int32_t sphereCount() const noexcept { return mSpheres.size(); }
    IcBallRecord const& sphere(std::int32_t const index) const noexcept { return mSpheres[index]; }
    BoundingBox<Pos> const& box() const noexcept { return mBox; }
    std::int32_t depthLimit() const noexcept { return mDepthLimit; }

protected:
    // The root box's half-extent is the scene box's extent times ROOT_GROWTH (half of 1.001), plus
    // ROOT_MARGIN.
    static constexpr float ROOT_GROWTH = 0.5005f;
    static constexpr float ROOT_MARGIN = 0.001f;

    // The root box of a build: the scene box grown about its centre by 0.1% of its extent and by
    // ROOT_MARGIN on every side.
    void setRootBox(BoundingBox<Pos> const& sceneBox) noexcept {
        Pos const c((sceneBox.minimum.x + sceneBox.maximum.x) * 0.5f, (sceneBox.minimum.y + sceneBox.maximum.y) * 0.5f,
                    (sceneBox.minimum.z + sceneBox.maximum.z) * 0.5f);
        Dir const h = (sceneBox.maximum - sceneBox.minimum) * ROOT_GROWTH + Dir(ROOT_MARGIN, ROOT_MARGIN, ROOT_MARGIN);
        mBox.minimum = componentMin(c - h, c + h);
        mBox.maximum = componentMax(c - h, c + h);
    }

    Stack<Node> mNodes;
    Stack<IcBallRecord> mSpheres;
    BoundingBox<Pos> mBox = BoundingBox<Pos>::empty();
    std::int32_t mDepthLimit = 0;
};

} // namespace Tessra
