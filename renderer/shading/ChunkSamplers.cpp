#include "renderer/shading/ChunkSamplers.h"

#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/shading/ParticleTracerConfig.h"

namespace Tessra {

Abstract::PixelSampler& ChunkSamplers::forChunk(std::int64_t const chunk) {
    std::lock_guard<std::mutex> const lock(mMutex);
    // Every chunk below gets its sampler first, so the k-th sampler made is always chunk k's.
    while (std::int64_t(mSamplers.size()) <= chunk) {
        mSamplers.push_back(mRandom.getSpecialSampler());
    }
    return *mSamplers[std::size_t(chunk)];
}

Abstract::PixelSampler& PathSamplers::forPath(std::int64_t const pathIndex) {
    std::int64_t const chunk = pathIndex / PARTICLE_TRACER_CHUNK;
    if (chunk != mChunk || !mCurrent) {
        mCurrent = &mSamplers.forChunk(chunk);
        mChunk = chunk;
    }
    // A path's numbers are the sampler's pass for it: consecutive paths of a chunk take consecutive
    // passes.
    mCurrent->nextPass();
    return *mCurrent;
}

} // namespace Tessra
