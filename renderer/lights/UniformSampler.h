#pragma once

#include "renderer/lights/EnviroMapping.h"
#include "renderer/lights/EnviroRadiance.h"
#include "renderer/lights/EnviroSamplerKind.h"

namespace Tessra {

// The sampler of an environment of one constant colour: directions uniform over the sphere.
class UniformSampler {
public:
    static constexpr EnviroSamplerKind KIND = EnviroSamplerKind::Uniform;

    void setColor(WideRGB const& value) noexcept { mColor = value; }
    WideRGB const& color() const noexcept { return mColor; }

    // z = 1 - 2 u, azimuth 2 pi v; every direction has the density 1 / (4 pi).
    EnviroMath::Draw draw(Vector2 const& u, EnviroRadiance const&, float) const noexcept {
        return {EnviroMath::squareToDirection(u.y, u.x), mColor, EnviroMath::INV_FOUR_PI};
    }

    EnviroMath::Arrival arrival(EnviroRadiance const&, Pos const&, Dir const&, float, int) const noexcept {
        return {mColor, EnviroMath::INV_FOUR_PI};
    }

    float density(EnviroRadiance const&, Pos const&, Dir const&, float, int) const noexcept {
        return EnviroMath::INV_FOUR_PI;
    }

private:
    WideRGB mColor;
};

} // namespace Tessra
