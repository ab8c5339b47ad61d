#include "renderer/gi/photonMap/PhotonMap.h"

#include "base/system/HugePages.h"
#include "base/thread/ParallelFor.h"
#include "renderer/gi/photonMap/PhotonHandler.h"
#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/shading/FrameClock.h"
#include "renderer/shading/ParticleTracer.h"
#include "renderer/stats/Stats.h"

#include <cstring>

namespace Tessra {

PhotonMap::~PhotonMap() = default;

void PhotonMap::build(PhotonMapConfig const& config) {
    // Step 1: the new configuration.
    mConfig = config;
    mShowPrevisualizations = config.showPrevisualizations;
    mPathsStarted.store(0);

    // Step 2: the light paths, when there is light; the photon array keeps its memory.
    FrameClock::TimePoint const start = FrameClock::now();
    if (lightPathsCarryPower(*mParts.lights)) {
        trace();
    } else {
        mParticles.clear();
    }
    mTracingMs = FrameClock::millisecondsSince(start);

    // Step 3: the tree over whatever was stored.
    FrameClock::TimePoint const treeStart = FrameClock::now();
    mTree.build(mParticles.begin(), mParticles.end(), LEAF_SIZE, mParts.scheduler);
    mTreeMs = FrameClock::millisecondsSince(treeStart);
    if (mParts.stats) {
        mParts.stats->setSceneStatistic(Statistic::PHOTONS, std::uint64_t(mParticles.size()));
    }
}

void PhotonMap::trace() {
    // The count is read as unsigned; 0 traces until the frame stops.
    ParticleTracerConfig tracing = ParticleTracerConfig::lightPaths(mConfig.depth > 0 ? mConfig.depth : 0,
                                                                    std::int64_t(std::uint32_t(mConfig.emitted)));
    tracing.minDepth = mConfig.storeDirect ? 0 : 1;
    tracing.reportProgress = mConfig.showProgress;

    // Every build draws its chunks' samplers afresh from the frame's random sampler.
    ParticleTracer<PhotonMap, PhotonHandler> tracer(mParts, this, tracing);
    mFill.run(*mParts.randomSampler, [&] {
        tracer.trace();
        gather();
    });
}

PhotonBuffer PhotonMap::takeBuffer() {
    std::lock_guard<std::mutex> const lock(mSpareMutex);
    if (mSpareBuffers.empty()) {
        return PhotonBuffer(PhotonBufferAllocator(&mArena));
    }
    PhotonBuffer buffer = std::move(mSpareBuffers.back());
    mSpareBuffers.pop_back();
    return buffer;
}

void PhotonMap::gather() {
    std::vector<Piece> pieces = mFill.takeInPathOrder();
    std::vector<std::size_t> offsets(pieces.size() + 1, 0);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        offsets[i + 1] = offsets[i] + pieces[i].photons.size();
    }
    // The copies below write every photon: the array keeps its memory and its old photons are
    // not cleared first; a larger one is fresh memory in huge pages, whose first writes would else
    // take a page fault per 4 KiB, for which the workers queue.
    Detail::resizeForOverwrite(mParticles, offsets.back());
    Particle* const target = mParticles.data();
    auto const copy = [&](std::size_t const i) {
        std::memcpy(static_cast<void*>(target + offsets[i]), pieces[i].photons.data(),
                    pieces[i].photons.size() * sizeof(Particle));
    };
    if (mParts.scheduler) {
        parallelFor(std::size_t(0), pieces.size(), 1, TASK_PRIORITY_NORMAL, *mParts.scheduler, Optional<long long>(),
                    copy);
    } else {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            copy(i);
        }
    }
    std::lock_guard<std::mutex> const lock(mSpareMutex);
    for (Piece& piece : pieces) {
        piece.photons.clear();
        mSpareBuffers.push_back(std::move(piece.photons));
    }
}

} // namespace Tessra
