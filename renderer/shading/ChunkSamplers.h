#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "renderer/randomSamplers/PixelSampler.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Tessra {

namespace Abstract {
class RandomSampler;
} // namespace Abstract

// One random sampler per chunk of a particle-tracer run, so that a path's numbers depend only on
// its index and the frame's seed, never on which worker traced it. Chunk k's sampler is always
// the k-th special sampler this object asks the frame's random sampler for: samplers are made in
// chunk order, under a lock, on first use. Each chunk is traced by one worker in index order, so
// each sampler has one user at a time.
class ChunkSamplers : public Noncopyable {
public:
    explicit ChunkSamplers(Abstract::RandomSampler& random) noexcept : mRandom(random) {}

    // The sampler of the chunk; it lives as long as this object. Thread-safe.
    Abstract::PixelSampler& forChunk(std::int64_t chunk);

private:
    Abstract::RandomSampler& mRandom;
    std::mutex mMutex;
    std::vector<AutoPtr<Abstract::PixelSampler>> mSamplers;
};

// A handler's view of its run's chunk samplers: the sampler of each path, moved on by one pass a
// path. Not thread-safe: one per handler.
class PathSamplers {
public:
    explicit PathSamplers(ChunkSamplers& samplers) noexcept : mSamplers(samplers) {}

    // The sampler for the path of that index, started on the path's pass.
    Abstract::PixelSampler& forPath(std::int64_t pathIndex);

    // The chunk of the last path asked for; -1 before the first.
    std::int64_t chunk() const noexcept { return mChunk; }

private:
    ChunkSamplers& mSamplers;
    Abstract::PixelSampler* mCurrent = nullptr;
    std::int64_t mChunk = -1;
};

} // namespace Tessra
