#include "renderer/directLighting/DirectLightingCore.h"

#include "renderer/directLighting/DirectLightingSolver.h"
#include "renderer/directLighting/ShadingPointType.h"
#include "renderer/lights/Light.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/Primitive.h"

namespace Tessra {

template <typename Context>
ColorPdf DirectLightingCore::emittedFromPrimitive(Context const& context) const {
    // The light that the hit primitive became in this instance, if any, and only if the point the
    // ray came from is not excluded from it.
    ColorPdf result;
    Abstract::Primitive const* const primitive = context.primitive;
    SceneInstance const* const instance = context.instance;
    if (!primitive || !instance) {
        return result;
    }
    std::int32_t const index = primitive->emitterIndex;
    if (index < 0 || index >= instance->instanceLights.size()) {
        return result;
    }
    auto const* const light = static_cast<Abstract::Light const*>(instance->instanceLights[index]);
    if (!light) {
        return result;
    }
    Context const* const parent = context.parent;
    if (parent && parent->primitive && !light->excludedList.passes(parent->getSourceNode())) {
        return result;
    }

    // Its emission towards the ray's origin, with the density of having sampled this point as a
    // light sample, for weighting the hit against the light samples.
    Dir normal = context.getShadingNormal();
    if (context.isBacksideHit()) {
        normal = -normal;
    }
    Pos const hit = context.getPosition();
    Pos const origin = context.ray.origin;
    result = light->emittedTo(context.time, Pos(hit.x, hit.y, hit.z), Dir(normal.x, normal.y, normal.z),
                              Pos(origin.x, origin.y, origin.z));
    // A light sample first picks the light: its selection probability at the origin is part of
    // that density.
    if (parent && mSolver) {
        ShadingPtType const pointType = shadingPtTypeOf(*parent);
        Dir const parentNormal = pointType == AllDirections ? Dir(0.f, 0.f, 0.f) : parent->getGeometryNormal();
        result.pdf *= mSolver->lightSelectionProb(context.time, Pos(origin.x, origin.y, origin.z), parentNormal,
                                                 pointType, light, parent->cachedLights);
    }
    return result;
}

template ColorPdf DirectLightingCore::emittedFromPrimitive<ShadeContext>(ShadeContext const& context) const;

} // namespace Tessra
