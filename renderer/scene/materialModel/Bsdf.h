#pragma once

#include "base/common/Iterator.h"
#include "base/common/Object.h"
#include "base/math/Vector2.h"
#include "renderer/shadingContext/BsdfComponents.h"
#include "renderer/shadingContext/BsdfContext.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

class ShadeContext;
class TextureCache;

namespace Abstract {

// The scattering function of a material. Once per hit, getMetrics writes the hit's metrics into
// the shading context's BsdfContext; the queries then read only that record (or a copy of it).
// `wo` is always the negated ray direction. Values are BSDF x cosine per shading component,
// densities are per solid angle. Iterator arguments are caller-owned arrays of at least n entries.
class Bsdf : public Polymorphic {
public:
    // Evaluates the material's inputs at the hit and writes context.bsdf: component weights,
    // lobes appended from its lobeCount on, and the summary numbers.
    virtual void getMetrics(ShadeContext& context, TextureCache& cache) const = 0;

    // Draws directions from the pairs u[0..n-1] and returns m <= n, the number of usable ones,
    // written without gaps at indices 0..m-1 with their values and densities.
    virtual int sample(BsdfContext const& ctx, Dir const& wo, Iterator<Vector2 const> u, int n, Iterator<Dir> dirs,
                       Iterator<BsdfComponents> values, Iterator<float> pdfs) const = 0;

    // The values and densities that sample would give for the n directions; zero for a direction
    // that no component reaches.
    virtual void transportedCos(BsdfContext const& ctx, Dir const& wo, Iterator<Dir const> dirs, int n,
                                Iterator<BsdfComponents> values, Iterator<float> pdfs) const = 0;

    // The mirror-like continuations with their throughput weights; u holds one number per emitted
    // direction. Returns the number of directions written.
    virtual int deltaSample(BsdfContext const& ctx, Dir const& wo, Iterator<float const> u, int n, Iterator<Dir> dirs,
                            Iterator<WideRGB> weights) const = 0;

    // When true the shading core computes neither direct light nor GI at hits of this BSDF.
    bool skipsLighting = false;
};

} // namespace Abstract
} // namespace Tessra
