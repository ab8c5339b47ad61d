/*
 * Emits photons from a primitive light and reports the densities for a direction that is already
 * given. Both methods rebuild the geometry at the given time and take 1 / area as the constant
 * density of the position. emitPhoton then draws a direction around the shading normal, while
 * photonStats evaluates the same sampler without drawing.
 */
#pragma once

// emitPhoton and photonStats of the uniform primitive lights; included by the file that
// instantiates them.

#include "renderer/lights/PrimitiveLightUniform.h"

namespace Tessra {

template <typename P, typename S>
void PrimitiveLightUniform<P, S>::emitPhoton(float const time, Vector2 const first, Vector2 const second,
                                             EmittedPhoton& photon) const {
    auto const shape = geometry(time);
    EmitterPoint const point = shape.pointAt(first);
    if constexpr (PrimitiveKind<P>::IS_SPHERE) {
        photon.lightPdf = 1.f / shape.area();
    } else {
        photon.lightPdf = 1.f / shape.area;
    }
    // The first pair has chosen the point; using the second here keeps the direction independent
    // of the position.
    ProfileDraw const drawn = sampler.draw(time, point.shadingNormal, second);
    photon.position = point.position;
    photon.direction = drawn.direction;
    photon.radiance = emission * drawn.factor;
    photon.normal = point.shadingNormal;
    photon.emitPdf = drawn.density;
}

template <typename P, typename S>
WideRGB PrimitiveLightUniform<P, S>::photonStats(float const time, Ray const& ray, Dir const normal, float& lightPdf,
                                                 float& emitPdf) const {
    auto const shape = geometry(time);
    if constexpr (PrimitiveKind<P>::IS_SPHERE) {
        lightPdf = 1.f / shape.area();
    } else {
        lightPdf = 1.f / shape.area;
    }
    ProfileValue const value = sampler.evaluate(time, normal, ray.direction);
    emitPdf = value.density;
    // Both densities are set even when the profile cannot choose this direction, in which case the
    // light is black.
    return value.density > 0.f ? emission * value.factor : WideRGB();
}

} // namespace Tessra
