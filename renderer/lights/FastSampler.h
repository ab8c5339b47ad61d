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

// The default environment sampler: a two-dimensional importance sampler over the environment
// bitmap whose neighbouring, nearly equal pixels ("lights.enviroSubdivThreshold") merge into
// rectangular regions. A drawn direction carries its region's mean colour, so sampling never
// evaluates the environment.
class FastSampler {
public:
    static constexpr EnviroSamplerKind KIND = EnviroSamplerKind::Map;

    // Builds the sampler from the W x H environment bitmap, which it consumes, and returns the mean
    // luminance of the environment over the sphere (0 for a black or empty bitmap).
    float construct(Abstract::Settings const& settings, Bitmap<WideRGB, true>& bitmap);

    // A direction drawn in proportion to luminance; a black environment gives black radiance and
    // density 0.
    EnviroMath::Draw draw(Vector2 const& u, EnviroRadiance const&, float) const noexcept;

    // out[i] = draw(u[i], ...) for i < count, with the table loads of the pairs overlapping.
    void drawMany(Vector2 const* u, int count, EnviroRadiance const&, float, EnviroMath::Draw* out) const noexcept;

    EnviroMath::Arrival arrival(EnviroRadiance const& environment, Pos const& origin, Dir const& propagation,
                                float const time, int const threadId) const {
        WideRGB const radiance = environment.arriving(origin, propagation, time, threadId);
        return {radiance, EnviroMath::evaluatedDensity(radiance, mMeanLuminance)};
    }

    float density(EnviroRadiance const& environment, Pos const& origin, Dir const& propagation, float const time,
                  int const threadId) const {
        return arrival(environment, origin, propagation, time, threadId).density;
    }

    ImportanceSampler2d<Spectrum2Traits<WideRGB>> const& importance() const noexcept { return mImportance; }

private:
    using Importance = ImportanceSampler2d<Spectrum2Traits<WideRGB>>;

    // The direction, radiance and density of a drawn sample.
    EnviroMath::Draw drawOf(Importance::Sample const& sample) const noexcept;

    ImportanceSampler2d<Spectrum2Traits<WideRGB>> mImportance;
    float mMeanLuminance = 0.f;
};

} // namespace Tessra
