/*
 * Answers each GI lookup afresh, adding its light to the caller's result without consulting any
 * stored records.
 */
#include "renderer/gi/NoGiSolver.h"

#include "renderer/raytracing/ShadeContext.h"
#include "renderer/shading/LightShaderLighting.h"
#include "renderer/shading/ShadingCore.h"

namespace Tessra {

bool NoGiSolver::getGi(ShadeContext const& context, ShadeResult& result) {
    ShadingCore const& shading = *context.parts.shadingCore;
    // Without a direct lighting core this step is skipped and path tracing alone supplies the
    // light.
    if (shading.directLightingCore()) {
        addLightShaderLighting(*shading.directLightingCore(), context, result);
    }
    Flags<TraceBsdfComponent> components(TraceBsdfComponent::DELTA);
    components.set(TraceBsdfComponent::SCATTER);
    shading.pathtrace(components, false, context, result);
    return true;
}

} // namespace Tessra
