#pragma once

#include "base/math/Bitmap.h"
#include "renderer/lights/EnviroMapping.h"
#include "renderer/lights/EnviroRadiance.h"
#include "renderer/lights/EnviroSamplerKind.h"
#include "renderer/structs/ImportanceSampler2d.h"

namespace Tessra {

namespace Abstract {
class Settings;
}

// The environment sampler that draws by a compensated density: the luminance over the mean less
// an offset of 1 - s / (1 + s) ("lights.samplesMult" s), clamped at zero, so that directions darker
// than the offset are left to the other strategies and bright ones get more samples. Its tables
// hold densities, so every radiance it reports comes from evaluating the environment, and the
// density of a given direction is read from a kept copy of the density bitmap.
class FastCompensatedSampler {
public:
    static constexpr EnviroSamplerKind KIND = EnviroSamplerKind::Map;

    // Builds the sampler from the W x H environment bitmap, which it overwrites, and returns the
    // mean luminance of the environment before compensation (0 for a black or empty bitmap).
    float construct(Abstract::Settings const& settings, Bitmap<WideRGB, true>& bitmap);

    // A direction drawn in proportion to the compensated density; its radiance is the environment
    // looked up from the world origin at the time. A black environment gives density 0.
    EnviroMath::Draw draw(Vector2 const& u, EnviroRadiance const& environment, float time) const;

    EnviroMath::Arrival arrival(EnviroRadiance const& environment, Pos const& origin, Dir const& propagation,
                                float const time, int const threadId) const {
        return {environment.arriving(origin, propagation, time, threadId), density(propagation)};
    }

    float density(EnviroRadiance const&, Pos const&, Dir const& propagation, float, int) const noexcept {
        return density(propagation);
    }

    // The density per unit solid angle of the propagation direction, read from the density bitmap
    // (its column and row clamped into it) over 4 pi times the mean density, floored at 1e-6.
    float density(Dir const& propagation) const noexcept;

    float compensatedMean() const noexcept { return mCompensatedMean; }
    float meanLuminance() const noexcept { return mMeanLuminance; }
    ImportanceSampler2d<Spectrum2Traits<WideRGB>> const& importance() const noexcept { return mImportance; }

private:
    ImportanceSampler2d<Spectrum2Traits<WideRGB>> mImportance;
    float mCompensatedMean = 0.f;
    float mMeanLuminance = 0.f;
    Bitmap<WideRGB, true> mDensities;
};

} // namespace Tessra
