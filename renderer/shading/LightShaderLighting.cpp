/*
 * Runs the light shaders at a hit and splits their output between the direct components and the
 * shadows term.
 */
#include "renderer/shading/LightShaderLighting.h"

#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/LightShader.h"
#include "renderer/shadingContext/ShadeResult.h"

namespace Tessra {

void addLightShaderLighting(DirectLightingCore const& core, ShadeContext const& context, ShadeResult& result) {
    if (core.lightShaders().empty()) {
        return;
    }
    void const* const node = context.getSourceNode();
    for (DirectLightingCore::LightShaderEntry const& entry : core.lightShaders()) {
        if (!entry.shader || !entry.excluded.passes(node)) {
            continue;
        }
        WideRGB light[ShadeResult::COMPONENT_COUNT];
        WideRGB blend;
        entry.shader->shade(context, light, blend);
        WideRGB total;
        // With a blend of 0.25 and four components of 1, each direct component gains 0.25 and
        // shadows gains 0.75 x 4 = 3, so together they receive the full 4.
        for (int c = 0; c < ShadeResult::COMPONENT_COUNT; ++c) {
            result.direct[c] = result.direct[c] + blend * light[c];
            total = total + light[c];
        }
        result.shadows = result.shadows + (WideRGB(1.f) - blend) * total;
    }
}

} // namespace Tessra
