#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "renderer/randomSamplers/PixelSampler.h"

namespace Tessra::Abstract {

// The random source of one frame: a pixel sampler for every pixel of the whole image, and new
// samplers for work that belongs to no pixel.
class RandomSampler : public Polymorphic {
public:
    // The sampler of pixel (x, y); it lives as long as this random sampler.
    virtual PixelSampler* getPixelSampler(int x, int y) = 0;
    // A new sampler of its own seed, drawn from this sampler's seeding generator. Callers serialise
    // the calls.
    virtual AutoPtr<PixelSampler> getSpecialSampler() = 0;
};

} // namespace Tessra::Abstract
