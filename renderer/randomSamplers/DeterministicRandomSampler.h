#pragma once

#include "renderer/api/Settings.h"
#include "renderer/randomSamplers/PixelSamplerGrid.h"
#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/randomSamplers/SimplePixelSampler.h"

namespace Tessra {

// What the low-discrepancy random samplers share: one pixel sampler per pixel and the seeding
// generator. The derived constructor seeds the elements in array order.
template <typename Sampler>
class DeterministicRandomSampler : public Abstract::RandomSampler {
public:
    Abstract::PixelSampler* getPixelSampler(int const x, int const y) override { return &mSamplers.at(x, y); }

    // A plain pseudo-random sampler: the special sampler has no sequence dimensions.
    AutoPtr<Abstract::PixelSampler> getSpecialSampler() override {
        return makeAutoPtr<SimplePixelSampler<Xorshift64StarRng>>(mSeeder.next());
    }

protected:
    explicit DeterministicRandomSampler(Abstract::Settings const& settings) {
        mSamplers.build(settings.getImageSize());
        mSeeder.init(settings.getRandomSeed());
    }

    PixelSamplerGrid<Sampler> mSamplers;
    Xorshift128Rng mSeeder;
};

} // namespace Tessra
