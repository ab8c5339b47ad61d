#pragma once

#include "base/common/Flags.h"
#include "renderer/gi/irradianceCache/IcGiSolverBase.h"
#include "renderer/gi/irradianceCache/IcRecordFactory.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/shadingContext/ContextFlag.h"
#include "renderer/shading/ParticleTracerHandler.h"
#include "renderer/structs/Bucket.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>
#include <ranges>

namespace Tessra {

// The particle-tracer handler of one worker filling the irradiance cache: every path is one camera
// ray through a random point of the render region, and its first hit asks the cache, which makes a
// record there with this worker's factory where its records and those the path's chunk made so far
// do not suffice. Each chunk draws from a sampler of its own, and its records go to the solver
// when the worker moves on to another chunk or ends. With "system.showPrevisualizations" on, the
// answer's colour is drawn at the path's pixel.
// While the solver's survey of a round runs (IcFillSurvey), a path draws its camera ray, keeps it
// in the survey and only asks the cache whether it would blend there; afterwards it starts from
// the kept ray, and the chunks come in the survey's order. The factory shares the rays of its
// records on the solver's sample board; out of chunks, the worker traces rays of the records the
// others still make.
class IcPrecompHandler : public TracerHandlerParent {
public:
    // Counts the worker as tracing chunks on the sample board.
    IcPrecompHandler(IcGiSolverBase* owner, SolverParts const& parts, int threadIndex, Flags<ContextFlag> flags);
    // Hands the factory's ray count to the solver; a worker that failed stops counting as tracing.
    ~IcPrecompHandler();

    // Starts path `pathIndex`, a camera path through a random point of the render region; returns
    // the camera's weight.
    WideRGB prepareNewPath(long long pathIndex);

    // Asks the cache at the hit; the path ends there.
    bool processVertex(WideRGB const& weight);

    void finishPath() {}

    // Hands the records of the last chunk over.
    void finishTask();

    // Out of chunks: the worker no longer counts as tracing, and traces rays of the records that
    // other workers make until none traces chunks (not while surveying, which makes none).
    void helpOthers();

    // The paths of the tracer's chunk first to last - 1, as the solver's survey arranges them.
    std::ranges::iota_view<std::int64_t, std::int64_t> chunkOrder(std::int64_t const first,
                                                                  std::int64_t const last) const {
        return mOwner->survey().chunkOrder(first, last);
    }

private:
    IcGiSolverBase* mOwner;
    Bucket mRegion;
    Abstract::PixelSampler* mSampler = nullptr;
    IcRecordFactory mFactory;
    // The current chunk's records.
    IcGiSolverBase::ChunkPiece mOwn;
    // The image position of the current path.
    float mPixelX = 0.f;
    float mPixelY = 0.f;
    // Still counted as tracing chunks on the sample board.
    bool mTracing = true;
};

} // namespace Tessra
