/*
 * Carries a triangle from its group's space into world space for one instance. InstanceMotion
 * supplies the transform and the mirror decision; the caller passes that decision to both toWorld
 * and orderMapCoordBase, since corners, normals and mapping bases must be reordered together.
 */
#include "renderer/scene/geometry/primitives/TriangleToWorld.h"

#include "renderer/scene/SceneInstance.h"
#include "renderer/structs/Matrix33.h"

#include <utility>

namespace Tessra::Detail {

namespace {

Matrix33 linearPart(const AffineTm& tm) noexcept {
    return Matrix33(clearLane3(tm[0]), clearLane3(tm[1]), clearLane3(tm[2]));
}

} // namespace

int InstanceMotion::sampleCount() const noexcept {
    return mInstance.worldToObject.sampleCount();
}

AffineTm InstanceMotion::objectToWorldAt(const float time) const noexcept {
    if (mInstance.worldToObject.isStatic()) {
        return mInstance.objectToWorld.evaluate(0.f);
    }
    return mInstance.worldToObject.evaluate(time).inverse();
}

bool InstanceMotion::isMirrored() const noexcept {
    // The negated comparison also counts a determinant that is not a number as mirrored.
    return !(linearPart(objectToWorldAt(0.5f)).determinant() > 0.f);
}

WorldTriangle toWorld(const ObjectTriangle& triangle, const AffineTm& objectToWorld, const bool swap) noexcept {
    // Plain transformation would tilt normals under uneven scaling. Doubling x turns the normal
    // (1, 1, 0) into (0.5, 1, 0) before it is normalised.
    const Matrix33 normalMatrix = linearPart(objectToWorld.inverse()).transposed();
    WorldTriangle result;
    for (int k = 0; k < 3; ++k) {
        result.corner[k] = toPos(objectToWorld.transformPoint(toFloat4(triangle.corner[k])));
        result.normal[k] = normalize(normalMatrix * triangle.normal[k]);
    }
    if (swap) {
        std::swap(result.corner[1], result.corner[2]);
        std::swap(result.normal[1], result.normal[2]);
    }
    return result;
}

void orderMapCoordBase(const std::int32_t (&mapCoordBase)[3], const bool swap, std::int32_t (&out)[3]) noexcept {
    out[0] = mapCoordBase[0];
    out[1] = mapCoordBase[swap ? 2 : 1];
    out[2] = mapCoordBase[swap ? 1 : 2];
}

} // namespace Tessra::Detail
