/*
 * Prepares the cone, frame and radiance of a plain sun and draws directions uniformly inside the
 * cone. construct has to run before draw, which reads only what it stored.
 */
#include "renderer/lights/SunSampler.h"

#include "renderer/scene/Scene.h"
#include "renderer/scene/materialModel/ColorOrMap.h"

#include <cmath>

namespace Tessra {

float SunSampler::construct(Sun const& sun) {
    mCone = SunCone(sun);
    Dir const& a = mCone.axis;
    // Switching the helper near the z axis keeps the cross product away from zero length, which
    // the divisions below rely on.
    Dir const helper = std::fabs(sun.dirTo.z) > 0.999f ? Dir(1.f, 0.f, 0.f) : Dir(0.f, 0.f, 1.f);
    Dir const o = cross(a, helper);
    Dir const bitangent = o / length(o);
    Dir const ot = cross(o, a);
    Dir const tangent = ot / length(ot);
    mFrame = Matrix33::fromColumns(tangent, bitangent, a);
    mRadiance = WideRGB::fromFloat4(max(ColorOrMap::toWide(sun.color.toFloat4()), Float4(0.f)));
    mConePdf = 1.f / mCone.solidAngle;
    mCone.power = EnviroMath::luminance(mRadiance) / mConePdf;
    return mCone.power / EnviroMath::FOUR_PI;
}

EnviroMath::Draw SunSampler::draw(Vector2 const& u, EnviroRadiance const&, float) const noexcept {
    // Uniform steps in the cosine cover equal solid angles: with cosRadius 0.8, u.x = 0 gives the
    // axis and u.x = 0.5 gives 0.9.
    float const cosTheta = 1.f - (1.f - mCone.cosRadius) * u.x;
    float const sinTheta = std::sqrt(std::max(0.f, 1.f - cosTheta * cosTheta));
    auto const [sinPhi, cosPhi] = LightMath::sinCos(EnviroMath::TWO_PI * u.y);
    Dir const direction = mFrame * Dir(cosPhi * sinTheta, sinPhi * sinTheta, cosTheta);
    return {direction, mRadiance, mConePdf};
}

} // namespace Tessra
