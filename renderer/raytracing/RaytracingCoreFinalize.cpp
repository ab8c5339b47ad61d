#include "renderer/raytracing/RaytracingCore.h"

#include "renderer/raytracing/ShadingNormalCorrection.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/materials/Material.h"
#include "renderer/shading/ShadeContext.h"

namespace Tessra {

namespace {

// The transpose of the linear part of W times n: object-space normals to world space.
Dir transposedTimes(AffineTm const& w, Dir const& n) noexcept {
    return Dir(w[0][0] * n.x + w[1][0] * n.y + w[2][0] * n.z, w[0][1] * n.x + w[1][1] * n.y + w[2][1] * n.z,
               w[0][2] * n.x + w[1][2] * n.y + w[2][2] * n.z);
}

} // namespace

void RaytracingCore::finalize(ShadeContext& context) const {
    SceneInstance const& instance = *context.instance;
    Abstract::Primitive const& primitive = *context.primitive;
    context.material = instance.getMaterial(primitive.materialId, context.rayType);
    primitive.finalize(context.time, *context.group, context.hit);

    HitGeometry& hit = context.hit;
    AffineTm worldToObject;
    AffineTm objectToWorld;
    if (instance.worldToObject.isStatic()) {
        worldToObject = instance.worldToObject.staticValue();
        objectToWorld = instance.objectToWorld.staticValue();
    } else {
        worldToObject = instance.worldToObject.evaluate(context.time);
        objectToWorld = worldToObject.inverse();
    }
    hit.setPositionXyz(objectToWorld.transformPoint(hit.positionWord()));
    Dir shadingNormal = normalize(transposedTimes(worldToObject, hit.shadingNormal()));
    Dir geometryNormal = normalize(transposedTimes(worldToObject, hit.geometryNormal()));
    Dir const& direction = context.ray.direction;
    hit.backside = dot(direction, geometryNormal) > 0.f;
    if (hit.backside) {
        shadingNormal = -shadingNormal;
        geometryNormal = -geometryNormal;
    }
    hit.setShadingNormal(shadingNormal);
    hit.setGeometryNormal(geometryNormal);
    context.interpolatedNormal = shadingNormal;

    Abstract::Material* const material = context.material;
    if (context.rayType != RayType::BASE) {
        material->perturbNormal(context);
    }
    hit.setShadingNormal(Detail::correctShadingNormal(hit.shadingNormal(), geometryNormal, normalize(direction),
                                                      normalLimit, viewLimit));
    WideRGB const opacity = material->opacity.evalWideAlbedo(context, nullptr);
    context.transparency = WideRGB(1.f - opacity.r, 1.f - opacity.g, 1.f - opacity.b);
}

} // namespace Tessra
