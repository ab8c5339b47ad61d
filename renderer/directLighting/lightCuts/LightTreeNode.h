#pragma once

#include "base/common/Object.h"
#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Pos.h"

#include <cstdint>

namespace Tessra {

class SceneInstance;
struct LightCutSettings;

namespace Abstract {
class Light;
class Material;
} // namespace Abstract

// One cluster of the light tree: a leaf holds one area or environment light, an inner node bounds
// the lights below it. A node owns its two children.
class LightTreeNode : public Noncopyable {
public:
    static constexpr std::uint32_t NODE_LEAF = 0x001;
    static constexpr std::uint32_t NODE_IES = 0x002;
    static constexpr std::uint32_t NODE_TWO_SIDED = 0x004;
    static constexpr std::uint32_t NODE_ENVIRONMENT = 0x008;
    static constexpr std::uint32_t NODE_ANY_TWO_SIDED_PLAIN = 0x010;
    static constexpr std::uint32_t NODE_ALL_IES = 0x020;
    static constexpr std::uint32_t NODE_ALL_PLAIN = 0x040;
    static constexpr std::uint32_t NODE_ANY_TWO_SIDED = 0x080;
    static constexpr std::uint32_t NODE_ALL_IES_CENTER = 0x100;
    static constexpr std::uint32_t NODE_CULLING_PLANE = 0x200;

    // A leaf of an area light. `estimate` is the leaf's
    // global selection weight and `exponent` the cosine power of its emission lobe.
    LightTreeNode(std::int64_t id, Abstract::Light* light, float flux, BoundingBox<Pos> const& posBox,
                  BoundingBox<Pos> const& normalBox, BoundingBox<Pos> const& iesCenterBox, float estimate,
                  float exponent, LightCutSettings const& settings);

    // An inner node over two subtrees, which it takes over; the boxes are those of the merged cluster.
    LightTreeNode(std::int64_t id, LightTreeNode* left, LightTreeNode* right, BoundingBox<Pos> const& posBox,
                  BoundingBox<Pos> const& normalBox, BoundingBox<Pos> const& iesCenterBox,
                  LightCutSettings const& settings);

    // The leaf of an environment light, kept beside the tree.
    static LightTreeNode* makeEnvironmentLeaf(std::int64_t id, Abstract::Light* light, float flux, float estimate,
                                              float fracLocal);

    ~LightTreeNode();

    bool isLeaf() const noexcept { return (flags & NODE_LEAF) != 0; }
    bool hasFlag(std::uint32_t const flag) const noexcept { return (flags & flag) != 0; }

    LightTreeNode* parent = nullptr;
    LightTreeNode* left = nullptr;
    LightTreeNode* right = nullptr;
    Abstract::Light* light = nullptr;
    // The common emitting material and instance of the lights below, null when they differ.
    Abstract::Material const* material = nullptr;
    SceneInstance* instance = nullptr;
    std::uint32_t flags = 0;
    std::int64_t id = 0;
    float flux = 0.f;
    float invFlux = 0.f;
    // Light leaves only the front of this plane; a point at x = -infinity puts everything in front.
    Pos cullingPoint;
    Dir cullingNormal;
    Pos center;
    Dir halfSize;
    // Minimum and maximum cosine-power exponent of the leaves without IES profile, then of those with.
    float exponentRange[4] = {0.f, 0.f, 0.f, 0.f};
    Pos emitterCenter;
    Dir emitterHalfSize;
    // The cone of emission normals: its axis, the cosine of its half-angle (-1: no usable axis) and
    // the squared sine of that angle.
    Dir coneAxis;
    float coneCos = 1.f;
    float coneSin2 = 0.f;
    // The global selection weight of the cluster and 1 / (estimate + fracLocal).
    float estimate = 0.f;
    float invEstimateLocal = 0.f;

private:
    LightTreeNode() = default;

    // The centres and half sizes of the position and emitter boxes, and the cone of the normals.
    void setBounds(BoundingBox<Pos> const& posBox, BoundingBox<Pos> const& normalBox,
                   BoundingBox<Pos> const& iesCenterBox) noexcept;
};

// The smallest cone about the mean direction of a box of unit vectors that holds every vector of
// the box's bounding sphere. A box of one direction gives that direction with cosine 1; a box
// without a usable mean direction gives +z with cosine -1.
struct NormalCone {
    Dir axis;
    float cosine = 1.f;

    static NormalCone of(BoundingBox<Pos> const& normals) noexcept;
};

} // namespace Tessra
