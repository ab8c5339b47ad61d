#include "renderer/directLighting/PortalGeometry.h"

#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/Triangle.h"
#include "renderer/structs/Lerp.h"

#include <cmath>

namespace Tessra {

namespace {

// The object-to-world transform at the middle of the shutter interval: the inverse of the blend of
// the two world-to-object samples around it, or the static transform.
AffineTm middleObjectToWorld(SceneInstance const& instance) {
    int const count = instance.worldToObject.sampleCount();
    if (count >= 2) {
        float const e = float(count - 1) * 0.5f;
        int const i = int(e);
        int const next = i + 1 < count ? i + 1 : i;
        return lerp(instance.worldToObject.sample(i), instance.worldToObject.sample(next), e - float(i)).inverse();
    }
    if (instance.objectToWorld.sampleCount() == 1) {
        return instance.objectToWorld.sample(0);
    }
    return instance.objectToWorld.staticValue();
}

} // namespace

AutoPtr<PortalTriangle> makePortalTriangle(GeometryGroup const& group, Abstract::Primitive const& primitive,
                                           SceneInstance const& instance) {
    auto const* const triangle = dynamic_cast<Triangle const*>(&primitive);
    if (!triangle) {
        return AutoPtr<PortalTriangle>();
    }
    AffineTm const toWorld = middleObjectToWorld(instance);
    Pos corners[3];
    for (int k = 0; k < 3; ++k) {
        corners[k] = toPos(toWorld.transformPoint(toFloat4(group.vertices[triangle->vertexIndex[k]])));
    }
    Dir const edge1 = corners[1] - corners[0];
    Dir const edge2 = corners[2] - corners[0];
    Dir const normal = cross(edge1, edge2);
    float const doubleArea = length(normal);
    // A triangle without area cannot be sampled: its density would be infinite.
    if (!(doubleArea > 0.f) || !std::isfinite(doubleArea)) {
        return AutoPtr<PortalTriangle>();
    }
    AutoPtr<PortalTriangle> portal = makeAutoPtr<PortalTriangle>();
    portal->p0 = corners[0];
    portal->edge1 = edge1;
    portal->edge2 = edge2;
    portal->normal = normal / doubleArea;
    portal->invArea = 1.f / (0.5f * doubleArea);
    return portal;
}

} // namespace Tessra
