#pragma once

#include "base/common/AutoPtr.h"

#include "renderer/shadingContext/HitGeometry.h"
#include "renderer/scene/geometry/primitives/IPrimitive.h"
#include "renderer/scene/geometry/primitives/TransformedPrimitive.h"
#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Ray.h"

#include <cstdint>

namespace Tessra {

class IGeometryGroup;
class GeometryGroup;
class SceneInstance;

namespace Abstract {

// An item of renderable geometry in the space of its geometry group. It reads its corners from the
// group's shared arrays and is shared by every instance of the group: callers carry rays into the
// group's space before intersect and carry finished hits back to world space afterwards; primitives
// never flip normals. Primitives live in the group's memory pool and are never deleted one by one.
// Every query is const and may run on all render threads at once.
class Primitive : public IPrimitive {
public:
    Primitive(const std::int32_t materialId, const std::int64_t primitiveId) noexcept
        : materialId(materialId), primitiveId(primitiveId) {}

    // Surface area in group space at the time; group is the primitive's own group.
    virtual float getArea(const IGeometryGroup* group, float time) const = 0;

    virtual std::int32_t getMaterialId() const { return materialId; }

    // The box enclosing the primitive over the shutter time interval [t0, t1].
    virtual BoundingBox<Pos> getBBox(const GeometryGroup& group, float t0, float t1) const = 0;

    // Relative cost of one intersect call (a static triangle costs 1).
    virtual float getIntersectionCost() const = 0;

    // Whether the ray hits within (tNear + margin, tFar). On a miss the record may have been
    // written in part; callers take it over only on true.
    virtual bool intersect(float time, const LimitedRay& ray, const GeometryGroup& group, HitGeometry& hit) const = 0;

    // Completes the hit that intersect reported, with the same time and group.
    virtual void finalize(float time, const GeometryGroup& group, HitGeometry& hit) const = 0;

    // A new world-space copy for the instance, owned by the caller; null when the primitive has none.
    virtual AutoPtr<TransformedPrimitive> createTransformedCopy(const GeometryGroup& group,
                                                       const SceneInstance& instance) const = 0;

    // Whether an emissive material may turn the primitive into a light.
    virtual bool canEmit() const { return true; }

    std::int32_t materialId;
    // -1, or the primitive's index among the emissive primitives of its group during a frame.
    std::int32_t emitterIndex = -1;
    std::int64_t primitiveId;
    std::int32_t lightSlot = -1;
};

} // namespace Abstract

} // namespace Tessra
