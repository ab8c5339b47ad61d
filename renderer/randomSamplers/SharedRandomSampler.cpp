#include "renderer/randomSamplers/SharedRandomSampler.h"

#include "base/thread/Scheduler.h"
#include "renderer/api/Settings.h"

namespace Tessra {

SharedRandomSampler::SharedRandomSampler(Abstract::Settings const& settings, Scheduler* const scheduler)
    : mScheduler(scheduler) {
    mSeeder.init(settings.getRandomSeed());
    std::uint32_t const seed = mSeeder.next();
    mSampler.reseed(seed);
    // The copies draw their seeds from a generator of their own, so that the shared sampler and
    // the special samplers keep their seeds whatever the number of workers.
    if (mScheduler) {
        mWorkerSamplers.resize(mScheduler->maxParallelWorkerThreadsCount(), false);
        Xorshift128Rng copySeeder;
        copySeeder.init(seed);
        for (int i = 0; i < mWorkerSamplers.size(); ++i) {
            mWorkerSamplers[i].reseed(copySeeder.next());
        }
    }
}

Abstract::PixelSampler* SharedRandomSampler::getPixelSampler(int, int) {
    if (mWorkerSamplers.size() > 0 && Scheduler::getWorkerThreadScheduler() == mScheduler) {
        int const index = Scheduler::getWorkerThreadIndex().value();
        if (index >= 0 && index < mWorkerSamplers.size()) {
            return &mWorkerSamplers[index];
        }
    }
    return &mSampler;
}

AutoPtr<Abstract::PixelSampler> SharedRandomSampler::getSpecialSampler() {
    return makeAutoPtr<Sampler>(mSeeder.next() + 1);
}

} // namespace Tessra
