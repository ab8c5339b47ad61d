#pragma once

#include "renderer/lights/EnviroMapping.h"
#include "renderer/lights/EnviroRadiance.h"
#include "renderer/lights/EnviroSamplerKind.h"
#include "renderer/lights/SunCone.h"
#include "renderer/structs/Matrix33.h"

namespace Tessra {

class Sun;

// The sampler of the plain sun: a disc of one radiance (the sun's colour in the wide working
// gamut, clamped at zero), directions uniform over its cone.
class SunSampler {
public:
    static constexpr EnviroSamplerKind KIND = EnviroSamplerKind::Sun;

    // Builds the sampler from the scene's sun and returns the light's mean luminance E / (4 pi).
    float construct(Sun const& sun);

    EnviroMath::Draw draw(Vector2 const& u, EnviroRadiance const&, float) const noexcept;

    // The disc's radiance and density inside the cone; black and 0 outside.
    EnviroMath::Arrival arrival(EnviroRadiance const&, Pos const&, Dir const& propagation, float, int) const noexcept {
        if (!mCone.contains(propagation)) {
            return {};
        }
        return {mRadiance, mConePdf};
    }

    float density(EnviroRadiance const&, Pos const&, Dir const& propagation, float, int) const noexcept {
        return mCone.contains(propagation) ? mConePdf : 0.f;
    }

    SunCone const& cone() const noexcept { return mCone; }
    WideRGB const& radiance() const noexcept { return mRadiance; }
    float conePdf() const noexcept { return mConePdf; }

private:
    SunCone mCone;
    // Columns: tangent, bitangent, axis.
    Matrix33 mFrame;
    WideRGB mRadiance;
    float mConePdf = 0.f;
};

} // namespace Tessra
