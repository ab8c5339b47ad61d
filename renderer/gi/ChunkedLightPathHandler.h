#pragma once

#include "base/common/Flags.h"
#include "renderer/gi/ChunkPieces.h"
#include "renderer/shading/ChunkSamplers.h"
#include "renderer/shadingContext/ContextFlag.h"
#include "renderer/shading/ParticleTracerHandler.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>

namespace Tessra {

class IFrameLights;

// Whether the lights' total power is worth tracing light paths from: above 1e-6.
bool lightPathsCarryPower(IFrameLights const& lights);

// The base of the particle-tracer handlers that start light paths and hand what they keep at the
// paths' vertices over in pieces (photons, VPLs). A path draws its numbers from the sampler of its
// chunk of PARTICLE_TRACER_CHUNK paths, and a piece holds records of one chunk only: when a path of
// another chunk starts, the records buffered so far are handed over first. At the end of the
// worker's task the rest is handed over with the count of paths started.
//
// A derived handler buffers records in processVertex and hands them over in dump(), naming the
// piece by nextPiece(). One handler per worker, as the tracer makes them.
class ChunkedLightPathHandler : public TracerHandlerParent {
public:
    // Starts light path `pathIndex` with the sampler of its chunk; weight zero when no path starts.
    WideRGB prepareNewPath(long long pathIndex);
    void finishPath() {}
    // Hands over the buffered records and the count of paths started.
    void finishTask();

protected:
    ChunkedLightPathHandler(SolverParts const& parts, int threadIndex, Flags<ContextFlag> flags,
                            ChunkSamplers& samplers);
    ~ChunkedLightPathHandler() = default;

    // Hands the buffered records over as the piece nextPiece() names; nothing when none are
    // buffered.
    virtual void dump() = 0;
    // Adds to the owner's count of light paths started.
    virtual void addPathsStarted(std::int64_t count) = 0;

    // The chunk and number of the piece to hand over now; the next call numbers the next piece.
    PieceCursor nextPiece() noexcept { return PieceCursor{mCursor.chunk, mCursor.sequence++}; }

private:
    IFrameLights const& mLights;
    PathSamplers mSamplers;
    bool mDisableMotionBlur;
    PieceCursor mCursor;
    std::int64_t mPathsStarted = 0;
};

} // namespace Tessra
