#pragma once

#include "base/common/Array.h"
#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/randomSamplers/SimplePixelSampler.h"

namespace Tessra {

class Scheduler;

namespace Abstract {
class Settings;
}

// One pseudo-random sampler for every pixel. A pixel sampler carries state and has no guard, so
// each worker thread of the frame's scheduler gets a copy of its own, seeded from the shared
// one; other threads get the shared sampler itself.
class SharedRandomSampler final : public Abstract::RandomSampler {
public:
    using Sampler = SimplePixelSampler<Xorshift64StarRng>;

    // `scheduler` may be null: then every thread shares the one sampler.
    SharedRandomSampler(Abstract::Settings const& settings, Scheduler* scheduler);

    // The calling worker's copy, whatever the pixel.
    Abstract::PixelSampler* getPixelSampler(int x, int y) override;
    AutoPtr<Abstract::PixelSampler> getSpecialSampler() override;

    // The shared sampler, and the copy of worker `index`.
    Sampler& sharedSampler() noexcept { return mSampler; }
    Sampler& workerSampler(int const index) noexcept { return mWorkerSamplers[index]; }
    int workerCount() const noexcept { return mWorkerSamplers.size(); }

private:
    Sampler mSampler;
    Xorshift128Rng mSeeder;
    Array<Sampler> mWorkerSamplers;
    Scheduler* mScheduler;
};

} // namespace Tessra
