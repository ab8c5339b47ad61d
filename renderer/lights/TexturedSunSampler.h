#pragma once

#include "base/math/Bitmap.h"
#include "renderer/lights/EnviroMapping.h"
#include "renderer/lights/EnviroRadiance.h"
#include "renderer/lights/EnviroSamplerKind.h"
#include "renderer/lights/SunCone.h"
#include "renderer/structs/ImportanceSampler2d.h"

namespace Tessra {

class Sun;

// The sampler of the textured sun: the disc's radiance comes from the sun texture that the sky
// shader renders (texel to direction as SunDisc.h maps them), and texels are drawn in proportion
// to their luminance. Only texels of exactly equal value merge, so a drawn radiance is always the
// value of a texel. The scene's sun must not change while the sampler lives.
class TexturedSunSampler {
public:
    static constexpr EnviroSamplerKind KIND = EnviroSamplerKind::Sun;

    // Builds the sampler from the scene's sun and returns the light's mean luminance E / (4 pi);
    // an empty or black texture gives 0.
    float construct(Sun const& sun);

    EnviroMath::Draw draw(Vector2 const& u, EnviroRadiance const&, float) const noexcept;

    // The texel's radiance and density inside the cone; black and 0 outside.
    EnviroMath::Arrival arrival(EnviroRadiance const&, Pos const&, Dir const& propagation, float, int) const noexcept;

    float density(EnviroRadiance const& environment, Pos const& origin, Dir const& propagation, float const time,
                  int const threadId) const noexcept {
        return arrival(environment, origin, propagation, time, threadId).density;
    }

    // The propagation direction of the centre of texel (i, j).
    Dir texelDirection(int column, int row) const noexcept;

    SunCone const& cone() const noexcept { return mCone; }
    float discRadiance() const noexcept { return mDiscRadiance; }
    Bitmap<WideRGB, true> const& texture() const noexcept { return mTexture; }

private:
    SunCone mCone;
    Bitmap<WideRGB, true> mTexture;
    ImportanceSampler2d<Spectrum2Traits<WideRGB>> mImportance;
    Sun const* mSun = nullptr;
    // The mean luminance over the disc.
    float mDiscRadiance = 0.f;
};

} // namespace Tessra
