/*
 * Samples a sun whose disc carries a texture, choosing texels by importance and turning them into
 * propagation directions. construct clamps the texture at zero, builds the importance structure
 * and derives the disc's mean radiance, which normalises the densities in draw and arrival. Those
 * two map in opposite directions, from texel to direction and from direction to texel.
 */
#include "renderer/lights/TexturedSunSampler.h"

#include "renderer/shaders/SunDisc.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/materialModel/ColorOrMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Tessra {

namespace {

// The texture square over its inscribed disc, 4 / pi: the texture is black outside the disc.
constexpr float SQUARE_OVER_DISC = 1.2732395f;

// Moves the negative half of the atan2 range up by a full turn: -pi/2 becomes 3 pi/2.
float positiveAzimuth(float const phi) noexcept {
    return phi < 0.f ? phi + EnviroMath::TWO_PI : phi;
}

} // namespace

float TexturedSunSampler::construct(Sun const& sun) {
    // The pointer is kept and read by later calls, so the sun has to outlive this sampler.
    mSun = &sun;
    mCone = SunCone(sun);
    mTexture.resize(sun.texture.size());
    std::int64_t const count = mTexture.pixelCount();
    for (std::int64_t i = 0; i < count; ++i) {
        mTexture[i] = WideRGB::fromFloat4(max(ColorOrMap::toWide(sun.texture[i].toFloat4()), Float4(0.f)));
    }
    mImportance.tolerance = 0.f;
    // The importance structure gets a copy, so mTexture keeps the texels that arrival looks up.
    Bitmap<WideRGB, true> consumed = mTexture;
    float const textureMean = mImportance.construct(consumed);
    // Spreads the mean over the square onto the disc alone, so a mean of 0.5 becomes about 0.637.
    mDiscRadiance = textureMean > 0.f ? textureMean * SQUARE_OVER_DISC : 0.f;
    mCone.power = mDiscRadiance * mCone.solidAngle;
    return mCone.power / EnviroMath::FOUR_PI;
}

Dir TexturedSunSampler::texelDirection(int const column, int const row) const noexcept {
    Dir const& to = mSun->dirTo;
    float const radius = mSun->sizeMult * Sun::PROJECTED_HALF_ANGLE;
    float const thetaSun = std::acos(std::clamp(to.z, -1.f, 1.f));
    float const phiSun = positiveAzimuth(std::atan2(to.y, to.x));
    float const sinThetaSun = std::sqrt(std::max(0.f, 1.f - to.z * to.z));
    // Circles of latitude shrink with the sine of the polar angle, so azimuth offsets are divided
    // by it: a sine of 0.5 doubles them. The floor avoids a division by zero with the sun at a
    // pole.
    float const stretch = std::max(1e-6f, std::min(EnviroMath::PI / radius, sinThetaSun));
    // Texel centres are used: column 0 of 4 gives 0.125, which is -0.75 radii from the disc's
    // centre.
    float const fx = (float(column) + 0.5f) / float(mTexture.width());
    float const fy = (float(row) + 0.5f) / float(mTexture.height());
    float const theta = std::fabs(thetaSun + (2.f * fy - 1.f) * radius);
    float const phi = phiSun + (2.f * fx - 1.f) * radius / stretch;
    auto const [sinTheta, cosTheta] = LightMath::sinCos(theta);
    auto const [sinPhi, cosPhi] = LightMath::sinCos(phi);
    // Negated because the light travels away from the sun.
    return Dir(-sinTheta * cosPhi, -sinTheta * sinPhi, -cosTheta);
}

EnviroMath::Draw TexturedSunSampler::draw(Vector2 const& u, EnviroRadiance const&, float) const noexcept {
    auto const sample = mImportance.sample(u);
    WideRGB const& value = mImportance.getRegion(sample.region).value;
    if (mTexture.pixelCount() == 0 || !(mCone.power > 0.f)) {
        return {mCone.axis, WideRGB(), 0.f};
    }
    int const column = EnviroMath::cellOf(sample.position.x, mTexture.width());
    int const row = EnviroMath::cellOf(sample.position.y, mTexture.height());
    // A texel as bright as the disc's mean gets 1 / solidAngle, the density of uniform sampling;
    // brighter ones get proportionally more.
    return {texelDirection(column, row), value,
            EnviroMath::luminance(value) / (mDiscRadiance * mCone.solidAngle)};
}

EnviroMath::Arrival TexturedSunSampler::arrival(EnviroRadiance const&, Pos const&, Dir const& propagation, float,
                                                int) const noexcept {
    if (mTexture.pixelCount() == 0 || !mCone.contains(propagation)) {
        return {};
    }
    Pixel const texel = sunTexel(*mSun, mTexture.size(), -propagation);
    WideRGB const& value = mTexture(texel.x, texel.y);
    // The same density as in draw, with a floor that turns 0 / 0 on a black disc into 0.
    return {value, EnviroMath::luminance(value) / (std::max(1e-6f, mDiscRadiance) * mCone.solidAngle)};
}

} // namespace Tessra
