#pragma once

#include "base/color/ColorTransform.h"
#include "base/math/Float4.h"
#include "renderer/shadingContext/BsdfContext.h"
#include "renderer/structs/Rgb.h"
#include "renderer/structs/WideRGB.h"

#include <xmmintrin.h>

// Arithmetic shared by the render elements' per-sample values.
namespace Tessra::Detail {

// The divisor that turns a working-gamut reflectance back into a colour before conversion (lane 3
// is 1 so that the division stays finite there).
inline Float4 albedoDivisor() noexcept {
    return Float4(1.0886915f, 0.97938466f, 0.7464757f, 1.f);
}

// The linear-RGB colour of a working-gamut colour; lane 3 is 0.
inline Float4 toRgb(Float4 const& wide) noexcept {
    return linWideRGB2linRGBMatrix.transformPoint(wide);
}

inline Float4 toRgb(WideRGB const& wide) noexcept {
    return toRgb(wide.toFloat4());
}

// The working-gamut colour divided by the albedo divisor, then converted; lane 3 is 0.
inline Float4 reflectanceToRgb(Float4 const& wide) noexcept {
    return toRgb(wide / albedoDivisor());
}

// The mean of lanes 0 to 2.
inline float mean3(Float4 const& value) noexcept {
    return 0.33333334f * value[0] + 0.33333334f * value[1] + 0.33333334f * value[2];
}

// An element value with all four lanes as given.
inline Rgb elementValue(Float4 const& value) noexcept {
    Rgb result;
    _mm_store_ps(&result.r, value);
    return result;
}

inline Rgb elementValue(float const value) noexcept {
    return elementValue(Float4(value));
}

// The lobe colour of a shading component 0 to 3 from the hit's BSDF metrics.
inline WideRGB const& lobeColor(BsdfContext const& metrics, int const component) noexcept {
    switch (component) {
    case 0:
        return metrics.diffuse;
    case 1:
        return metrics.translucency;
    case 2:
        return metrics.reflect;
    default:
        return metrics.refract;
    }
}

} // namespace Tessra::Detail
