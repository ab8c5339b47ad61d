#pragma once

#include "base/common/Array.h"
#include "base/math/Bitmap.h"
#include "renderer/lights/EnviroMapping.h"
#include "renderer/lights/EnviroRadiance.h"
#include "renderer/lights/EnviroSamplerKind.h"
#include "renderer/structs/ImportanceSampler1d.h"

namespace Tessra {

namespace Abstract {
class Settings;
}

// The environment sampler that follows the bitmap pixel by pixel: one one-dimensional sampler per
// column over that column's rows, and a marginal one over the column integrals. Only runs of
// identical pixels merge.
class PreciseSampler {
public:
    static constexpr EnviroSamplerKind KIND = EnviroSamplerKind::Map;

    using Sampler1d = ImportanceSampler1d<Spectrum1Traits<WideRGB>>;

    // Builds the samplers from the W x H environment bitmap (only read) and returns the mean
    // luminance of the environment over the sphere (0 for a black or empty bitmap).
    float construct(Abstract::Settings const& settings, Bitmap<WideRGB, true> const& bitmap);

    // A direction drawn in proportion to luminance; a black environment gives black radiance and
    // density 0.
    EnviroMath::Draw draw(Vector2 const& u, EnviroRadiance const&, float) const noexcept;

    EnviroMath::Arrival arrival(EnviroRadiance const& environment, Pos const& origin, Dir const& propagation,
                                float const time, int const threadId) const {
        WideRGB const radiance = environment.arriving(origin, propagation, time, threadId);
        return {radiance, EnviroMath::evaluatedDensity(radiance, mMeanLuminance)};
    }

    float density(EnviroRadiance const& environment, Pos const& origin, Dir const& propagation, float const time,
                  int const threadId) const {
        return arrival(environment, origin, propagation, time, threadId).density;
    }

    Sampler1d const& marginal() const noexcept { return mMarginal; }
    Sampler1d const& column(int const index) const noexcept { return mColumns[index]; }

private:
    Sampler1d mMarginal;
    Array<Sampler1d> mColumns;
    float mMeanLuminance = 0.f;
};

} // namespace Tessra
