/*
 * Builds the grid, seeds the seeding generator, then gives each pixel the next draw as its seed.
 * The seeds therefore depend on the random seed and on the pixel's place in the array.
 */
#pragma once

#include "renderer/api/Settings.h"
#include "renderer/randomSamplers/PixelSamplerGrid.h"
#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/randomSamplers/SimplePixelSampler.h"

namespace Tessra {

// Gives every pixel its own pseudo-random generator, seeded in array order from the seeding
// generator.
template <typename Rng>
class PerPixelRandomSampler final : public Abstract::RandomSampler {
public:
    explicit PerPixelRandomSampler(Abstract::Settings const& settings) {
        mSamplers.build(settings.getImageSize());
        mSeeder.init(settings.getRandomSeed());
        for (std::int64_t i = 0; i < mSamplers.size(); ++i) {
            // With a height of 100, pixel (2, 5) is element 205 and gets the 206th draw.
            mSamplers[i].reseed(mSeeder.next());
        }
    }

    Abstract::PixelSampler* getPixelSampler(int const x, int const y) override { return &mSamplers.at(x, y); }

    AutoPtr<Abstract::PixelSampler> getSpecialSampler() override {
        // Continues the sequence that seeded the pixels, so the seed depends on the image size and
        // the number of earlier calls.
        return makeAutoPtr<SimplePixelSampler<Rng>>(mSeeder.next() + 1);
    }

private:
    PixelSamplerGrid<SimplePixelSampler<Rng>> mSamplers;
    Xorshift128Rng mSeeder;
};

} // namespace Tessra
