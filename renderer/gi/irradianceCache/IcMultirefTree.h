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
// it; an insertion appends the sphere and places it below the root of the last build. How a node
// is split and which child a query follows is the tree's own.
template <typename Node>
class IcMultirefTree : public Noncopyable {
public:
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

    // Calls visit(index) for every index stored on the path from the root to a leaf, node by node
    // in stored order; next(node) is the index of the child the path goes on to, negative at a
    // leaf. Nothing for a tree without nodes.
    template <typename Next, typename Visit>
    void walkRootPath(Next&& next, Visit&& visit) const {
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
            index = next(node);
        }
    }

    // Appends the sphere as the next index, sets the depth limit that depthLimitFor gives the new
    // sphere count and returns the sphere's index; the tree places it from the root box down.
    // Throws for a tree that no build gave a root.
    std::int32_t appendSphere(Pos const& position, float const radius,
                              std::int32_t (*const depthLimitFor)(std::int32_t) noexcept) {
        std::int32_t const index = mSpheres.size();
        mSpheres.push(IcBallRecord{position, radius});
        mDepthLimit = depthLimitFor(mSpheres.size());
        if (mNodes.empty()) {
            STOP;
        }
        return index;
    }

    Stack<Node> mNodes;
    Stack<IcBallRecord> mSpheres;
    BoundingBox<Pos> mBox = BoundingBox<Pos>::empty();
    std::int32_t mDepthLimit = 0;
};

} // namespace Tessra
