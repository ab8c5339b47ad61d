/*
 * Computes what a light tree node stores about the lights below it: position bounds, a cone around
 * the normals, a culling plane, flux, estimate and flags. A leaf takes these from its light and
 * emitting material, and an inner node combines the values of its two children, so children must
 * be complete before their parent is made. Environment leaves skip the geometric part. Deleting a
 * node deletes its whole subtree.
 */
#include "renderer/directLighting/lightCuts/LightTreeNode.h"

#include "renderer/directLighting/ClusterBoundTerms.h"
#include "renderer/directLighting/lightCuts/LightCutSettings.h"
#include "renderer/lights/Light.h"
#include "renderer/scene/materialModel/Material.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessra {

namespace {

using ClusterBound::SAME_PLANE_COSINE;

// Below this squared length the sum of a normal box's corners has no usable mean direction (the
// box spans nearly opposite directions).
constexpr float MIN_MEAN_SQUARED = 0.01f;

Pos centerOf(BoundingBox<Pos> const& box) noexcept {
    return lerp(box.minimum, box.maximum, 0.5f);
}

Dir halfSizeOf(BoundingBox<Pos> const& box) noexcept {
    return (box.maximum - box.minimum) * 0.5f;
}

// Together with the normal (1, 0, 0) this gives a plane that every finite point lies in front of,
// so a node without a culling plane rejects nothing. The y and z stay finite because infinity
// times the normal's zero components would be NaN.
Pos behindEverything() noexcept {
    return Pos(-std::numeric_limits<float>::infinity(), 0.f, 0.f);
}

} // namespace

// Encloses the unit normals inside the box in a cone around the direction of the box's centre. A
// box that is a single point gives a cone of zero width with cosine 1.
NormalCone NormalCone::of(BoundingBox<Pos> const& normals) noexcept {
    Pos const& lo = normals.minimum;
    Pos const& hi = normals.maximum;
    if (lo == hi) {
        return {toDir(lo), 1.f};
    }
    Dir const sum = toDir(lo) + toDir(hi);
    float const sumSquared = dot(sum, sum);
    // Without a usable axis the cone covers the whole sphere, which cosine -1 expresses. This also
    // keeps the division below away from zero.
    if (sumSquared < MIN_MEAN_SQUARED) {
        return {Dir(0.f, 0.f, 1.f), -1.f};
    }
    float const sumLength = std::sqrt(sumSquared);
    Dir const extent = hi - lo;
    // Bounds the normals by the sphere through the box's corners and takes the smallest cosine
    // that a unit vector in it can have to the axis. For normals (1, 0, 0) and (0, 0, 1) the
    // corners are (0, 0, 0) and (1, 0, 1), both squared lengths are 2, and the result is 1 /
    // sqrt(2), or 45 degrees. A short sum can push the value outside [-1, 1], hence the clamp.
    float const cosine = (sumSquared - dot(extent, extent) + 4.f) * 0.25f / sumLength;
    return {sum / sumLength, std::clamp(cosine, -1.f, 1.f)};
}

void LightTreeNode::setBounds(BoundingBox<Pos> const& posBox, BoundingBox<Pos> const& normalBox,
                              BoundingBox<Pos> const& iesCenterBox) noexcept {
    center = centerOf(posBox);
    halfSize = halfSizeOf(posBox);
    emitterCenter = centerOf(iesCenterBox);
    emitterHalfSize = halfSizeOf(iesCenterBox);
    NormalCone const cone = NormalCone::of(normalBox);
    coneAxis = cone.axis;
    coneCos = cone.cosine;
}

// The flux must not be zero, as its reciprocal is stored. The ALL and ANY flags set here are the
// seeds that inner nodes combine on the way up.
LightTreeNode::LightTreeNode(std::int64_t const id, Abstract::Light* const light, float const flux,
                             BoundingBox<Pos> const& posBox, BoundingBox<Pos> const& normalBox,
                             BoundingBox<Pos> const& iesCenterBox, float const estimate, float const exponent,
                             LightCutSettings const& settings)
    : light(light), flags(NODE_LEAF), id(id), flux(flux), invFlux(1.f / flux) {
    // The neutral plane goes in first; the light replaces it when it has a culling plane of its
    // own.
    cullingPoint = behindEverything();
    cullingNormal = Dir(1.f, 0.f, 0.f);
    if (light->getCullingPlane(-1.f, cullingPoint, cullingNormal)) {
        flags |= NODE_CULLING_PLANE;
    }
    setBounds(posBox, normalBox, iesCenterBox);
    coneSin2 = 0.f;

    Abstract::Material const* const emitting = light->material;
    if (emitting != nullptr && emitting->emission.twosided) {
        flags |= NODE_TWO_SIDED;
    }
    Abstract::DirectionDistribution const* const profile =
        emitting != nullptr ? emitting->emission.iesProfile.get() : nullptr;
    // Slots 2 and 3 hold the exponent range of lights with a profile, slots 0 and 1 that of lights
    // without one. A leaf has a single exponent, so both ends of its range are equal.
    if (profile != nullptr) {
        flags |= NODE_IES | NODE_ALL_IES;
        exponentRange[2] = exponentRange[3] = exponent;
        Dir const planeNormal = profile->getCullingPlaneNormal();
        // A zero normal means that the profile has no plane to cull against, so the leaf counts as
        // two-sided whatever its material says.
        if (planeNormal.x == 0.f && planeNormal.y == 0.f && planeNormal.z == 0.f) {
            flags |= NODE_TWO_SIDED;
        }
    } else {
        flags |= NODE_ALL_PLAIN;
        exponentRange[0] = exponentRange[1] = exponent;
    }
    // Has to follow both places that can set NODE_TWO_SIDED, the material and the profile.
    if (hasFlag(NODE_TWO_SIDED)) {
        flags |= NODE_ANY_TWO_SIDED;
        if (!hasFlag(NODE_IES)) {
            flags |= NODE_ANY_TWO_SIDED_PLAIN;
        }
    }
    if (light->usesIesCenter()) {
        flags |= NODE_ALL_IES_CENTER;
    }
    material = emitting;
    instance = light->instance;
    this->estimate = estimate;
    invEstimateLocal = 1.f / (estimate + settings.fracLocal);
}

// Links both children to the new node, which owns them from here on. Neither may be null.
LightTreeNode::LightTreeNode(std::int64_t const id, LightTreeNode* const left, LightTreeNode* const right,
                             BoundingBox<Pos> const& posBox, BoundingBox<Pos> const& normalBox,
                             BoundingBox<Pos> const& iesCenterBox, LightCutSettings const& settings)
    : left(left), right(right), id(id), flux(left->flux + right->flux) {
    left->parent = this;
    right->parent = this;
    invFlux = 1.f / flux;

    // One plane can serve both children only if their normals nearly agree; otherwise the node
    // falls back to the neutral plane.
    bool const samePlane = left->hasFlag(NODE_CULLING_PLANE) && right->hasFlag(NODE_CULLING_PLANE) &&
                           dot(left->cullingNormal, right->cullingNormal) >= SAME_PLANE_COSINE;
    if (samePlane) {
        cullingNormal = left->cullingNormal;
        // Keeps the point that lies further back along the normal, so that the plane has both
        // children's points on or in front of it. With normal (0, 0, 1) and points at z = 2 on the
        // left and z = 1 on the right, the dot product is -1 and the right point is taken.
        cullingPoint = dot(right->cullingPoint - left->cullingPoint, left->cullingNormal) < 0.f ? right->cullingPoint
                                                                                               : left->cullingPoint;
        flags = NODE_CULLING_PLANE;
    } else {
        cullingPoint = behindEverything();
        cullingNormal = Dir(1.f, 0.f, 0.f);
    }

    setBounds(posBox, normalBox, iesCenterBox);
    coneSin2 = 1.f - coneCos * coneCos;

    // A subtree that mixes lights with and without profiles gets neither flag.
    if (left->hasFlag(NODE_ALL_IES) && right->hasFlag(NODE_ALL_IES)) {
        flags |= NODE_ALL_IES;
    } else if (left->hasFlag(NODE_ALL_PLAIN) && right->hasFlag(NODE_ALL_PLAIN)) {
        flags |= NODE_ALL_PLAIN;
    }
    exponentRange[0] = std::min(left->exponentRange[0], right->exponentRange[0]);
    exponentRange[1] = std::max(left->exponentRange[1], right->exponentRange[1]);
    exponentRange[2] = std::min(left->exponentRange[2], right->exponentRange[2]);
    exponentRange[3] = std::max(left->exponentRange[3], right->exponentRange[3]);
    // An ANY flag passes up from either child, an ALL flag only from both.
    flags |= (left->flags | right->flags) & (NODE_ANY_TWO_SIDED | NODE_ANY_TWO_SIDED_PLAIN);
    flags |= left->flags & right->flags & NODE_ALL_IES_CENTER;

    // A common material or instance survives only while both children agree; null stands for a
    // mixture as well as for none.
    material = left->material == right->material ? left->material : nullptr;
    instance = left->instance == right->instance ? left->instance : nullptr;
    estimate = left->estimate + right->estimate;
    invEstimateLocal = 1.f / (estimate + settings.fracLocal);
}

LightTreeNode* LightTreeNode::makeEnvironmentLeaf(std::int64_t const id, Abstract::Light* const light,
                                                  float const flux, float const estimate, float const fracLocal) {
    LightTreeNode* const leaf = new LightTreeNode();
    leaf->flags = NODE_LEAF | NODE_ENVIRONMENT;
    leaf->id = id;
    leaf->light = light;
    leaf->flux = flux;
    leaf->invFlux = 1.f / flux;
    leaf->estimate = estimate;
    leaf->invEstimateLocal = 1.f / (estimate + fracLocal);
    return leaf;
}

LightTreeNode::~LightTreeNode() {
    delete left;
    delete right;
}

} // namespace Tessra
