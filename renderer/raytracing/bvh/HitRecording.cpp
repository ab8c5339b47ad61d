/*
 * Turns a primitive's geometric hit into an entry of the hit list or into the context's own hit
 * block, and decides whether it blocks the ray. recordPrimitiveHit tests the primitive with the
 * object-space ray, looks up its material, frees an entry when the list is full and then stores
 * the hit. Listed opaque hits skip finalize, while the others go through the context, which is all
 * that finalize receives. The context's hit fields can therefore change even for a hit that is
 * then dropped.
 */
#include "renderer/raytracing/bvh/HitRecording.h"

#include "renderer/raytracing/HitInfo.h"
#include "renderer/raytracing/IntersectAllData.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/scene/materialModel/Material.h"

#include <limits>

namespace Tessra::Detail {

namespace {

constexpr float FULLY_TRANSPARENT = 0.999999f;

bool fullyTransparent(WideRGB const& t) noexcept {
    return t.r >= FULLY_TRANSPARENT && t.g >= FULLY_TRANSPARENT && t.b >= FULLY_TRANSPARENT;
}

bool blocksLight(WideRGB const& t) noexcept {
    return t.r <= 0.f && t.g <= 0.f && t.b <= 0.f;
}

// Whether a listed entry stops the ray: unresolved opaque hits and finalised hits without
// transparency.
bool isBlocking(HitInfo const& hit) noexcept {
    return hit.material == INVALID_MTL || blocksLight(hit.transparency);
}

// Frees one entry of a full list for a new hit at the distance; false when no entry may go.
bool makeRoom(IntersectAllData& data, float const distance, bool const opaqueHit, float const tFar) {
    int victim = -1;
    float farthest = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < data.count; ++i) {
        HitInfo const& hit = data.hits[i];
        float const d = hit.distance();
        if (!(d > farthest)) {
            continue;
        }
        // For a transparent hit at 5 with the far limit at 8, a blocking entry at 8 stays, because
        // it is what set the limit, while a transparent entry at 7 may go.
        if (!opaqueHit && (!(d > distance) || (isBlocking(hit) && !(d > tFar)))) {
            continue;
        }
        victim = i;
        farthest = d;
    }
    if (victim < 0) {
        return false;
    }
    // The last entry fills the gap, so the list is not kept in order of distance.
    data.hits[victim] = data.hits[data.count - 1];
    --data.count;
    return true;
}

void storeHit(HitInfo& target, Abstract::Primitive const& primitive, GeometryGroup const& group,
              SceneInstance const& instance, HitGeometry const& geometry) noexcept {
    target.primitive = &primitive;
    target.group = &group;
    target.instance = &instance;
    // The slot may still hold an evicted hit, so these fields are reset; the caller must set the
    // material, which isBlocking reads.
    target.transparency = WideRGB();
    target.baseShadingNormal = Dir();
    target.geometry = geometry;
}

void storeHit(ShadeContext& context, Abstract::Primitive const& primitive, GeometryGroup const& group,
              SceneInstance const& instance, HitGeometry const& geometry) noexcept {
    context.primitive = &primitive;
    context.group = &group;
    context.instance = &instance;
    context.hit = geometry;
}

} // namespace

LimitedRay objectSpaceRay(ShadeContext const& context, SceneInstance const& instance) {
    AffineTm const w = instance.worldToObject.evaluate(context.time);
    LimitedRay ray = context.ray;
    ray.origin = toPos(w.transformPoint(toFloat4(context.ray.origin)));
    Dir const& d = context.ray.direction;
    // The translation is left out because it must not act on a direction. If the transform scales
    // by 0.5, a unit direction gets length 0.5, and a hit at world distance 4 is still at 4 here.
    ray.direction = Dir(w[0][0] * d.x + w[0][1] * d.y + w[0][2] * d.z, w[1][0] * d.x + w[1][1] * d.y + w[1][2] * d.z,
                        w[2][0] * d.x + w[2][1] * d.y + w[2][2] * d.z);
    return ray;
}

bool recordPrimitiveHit(ShadeContext& context, SceneInstance const& instance, GeometryGroup const& group,
                        Abstract::Primitive const& primitive, LimitedRay& objectRay, IntersectAllData& data) {
    // The geometric test first: most tests miss, and a miss needs no material. The outcome is the
    // same in either order.
    HitGeometry geometry;
    if (!primitive.intersect(context.time, objectRay, group, geometry)) {
        return false;
    }
    Abstract::Material* const material = instance.getMaterial(primitive.materialId, context.rayType);
    if (!material) {
        return false;
    }
    float const distance = geometry.distance();
    // makeRoom has to stand before the second opaque test because it does the evicting; the other
    // way round, opaque hits would never call it.
    if (data.capacity > 0 && data.count >= data.capacity &&
        !makeRoom(data, distance, material->opaque, context.ray.tFar) && !material->opaque) {
        return false;
    }

    bool const hasRoom = data.count < data.capacity;
    if (hasRoom && material->opaque) {
        HitInfo& entry = data.hits[data.count++];
        storeHit(entry, primitive, group, instance, geometry);
        entry.material = INVALID_MTL;
    } else if (hasRoom) {
        storeHit(context, primitive, group, instance, geometry);
        context.parts.raytracingCore->finalize(context);
        if (fullyTransparent(context.transparency) && !material->keepTransparentHit) {
            return false;
        }
        data.hits[data.count++] = HitInfo::fromContext(context);
        // A partly transparent hit is listed but leaves the far limit alone, so that hits behind
        // it are still found.
        if (!blocksLight(context.transparency)) {
            return false;
        }
    } else {
        storeHit(context, primitive, group, instance, geometry);
    }

    // Both limits take the same distance: the object ray's culls within this group's tree, the
    // context's culls the instances still pending.
    context.ray.tFar = distance;
    objectRay.tFar = distance;
    return data.stopAtBlocker;
}

} // namespace Tessra::Detail
