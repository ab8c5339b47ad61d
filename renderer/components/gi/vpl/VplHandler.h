#pragma once

#include "base/common/Flags.h"
#include "renderer/components/gi/ChunkPieces.h"
#include "renderer/components/gi/vpl/Vpl.h"
#include "renderer/shading/ChunkSamplers.h"
#include "renderer/shading/ContextFlag.h"
#include "renderer/shading/ParticleTracerHandler.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>
#include <vector>

namespace Tessra {

class DirectLightingCore;
class VplGiSolver;

// The VPLs of consecutive light paths of one chunk, handed over by a worker; `Vpl::firstLobe`
// counts within the piece's lobes.
struct VplPiece {
    std::int64_t chunk = 0;
    std::int32_t sequence = 0;
    std::vector<Vpl> vpls;
    std::vector<BsdfContext::LobeSlot> lobes;
};

// The particle-tracer handler of one worker making VPLs: starts light paths and leaves a VPL at
// every surface vertex whose roughness-weighted albedo is above 1e-6. VPLs are handed to the
// solver in pieces of at most HAND_OVER, when a path of another chunk starts and when the worker's
// task ends.
class VplHandler : public TracerHandlerParent {
public:
    static constexpr int HAND_OVER = 10000;

    VplHandler(VplGiSolver* solver, InternalInterface* hub, int threadIndex, Flags<ContextFlag> flags);

    WideRGB prepareNewPath(long long pathIndex);
    bool processVertex(WideRGB const& weight);
    void finishPath() {}
    // Hands over the buffered VPLs and the count of paths started.
    void finishTask();

private:
    void dump();

    VplGiSolver* mSolver;
    DirectLightingCore const& mLighting;
    PathSamplers mSamplers;
    bool mDisableMotionBlur;
    PieceCursor mCursor;
    VplPiece mBuffer;
    std::int64_t mPathsStarted = 0;
};

} // namespace Tessra
