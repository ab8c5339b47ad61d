#pragma once

#include "renderer/structs/Dir.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

// Everything one shaded ray returns, per light component; colours are linear in the wide working
// gamut. A default-constructed result is all zero, which is what a caller hands to the shading
// core: shading only adds to it, except where a step sets a field outright.
//
// The shadow colour and the transparency, and the emission and its pdf, are separate fields, so
// colour arithmetic on one can never overwrite the other.
struct ShadeResult {
    // The shading components of `direct` and `indirect`, in the order of the BSDF metrics.
    static constexpr int DIFFUSE = 0;
    static constexpr int TRANSLUCENCY = 1;
    static constexpr int REFLECT = 2;
    static constexpr int REFRACT = 3;
    static constexpr int COMPONENT_COUNT = 4;

    // The beauty of a sample: emission, custom shading, the four direct and four indirect
    // components and both volumetric terms, with no clamp at zero.
    WideRGB beauty() const noexcept {
        WideRGB sum = emission + customShading;
        for (int k = 0; k < COMPONENT_COUNT; ++k) {
            sum = sum + direct[k] + indirect[k];
        }
        return sum + volumetricDirect + volumetricIndirect;
    }

    // Light that light samples found blocked.
    WideRGB shadows;
    // The share of the path that passed through every hit; 1 for a ray that hits nothing.
    float transparency = 0.f;
    // Emitted radiance seen directly (surfaces and the environment).
    WideRGB emission;
    // The summed light-sampling density of what `emission` holds.
    float emissionPdf = 0.f;
    // The materials' custom shading and the light that media and volume shaders emit.
    WideRGB customShading;
    WideRGB indirect[COMPONENT_COUNT];
    WideRGB direct[COMPONENT_COUNT];
    // The diffuse albedo seen through delta and near-delta bounces.
    WideRGB visibleDiffuse;
    // The extra distance travelled through specular bounces.
    float hybridDistance = 0.f;
    // Emission and custom shading seen directly or through delta bounces.
    WideRGB hybridColor;
    // The sum of the shading normals seen through delta reflections.
    Dir visibleNormal;
    // Direct and indirect light scattered by media.
    WideRGB volumetricDirect;
    WideRGB volumetricIndirect;
};

} // namespace Tessra
