#pragma once

#include "base/common/Flags.h"
#include "renderer/gi/radianceCache/ChunkRecords.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/shadingContext/ContextFlag.h"
#include "renderer/shading/ParticleTracerHandler.h"
#include "renderer/structs/Bucket.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

class RadianceCacheGiSolver;

// The particle-tracer handler of one worker filling the radiance cache: camera paths through
// random points of the render region, each vertex asked of the cache; a path goes on only past
// points that the cache does not serve. Each chunk of the fill draws from a path sampler and a
// record sampler of its own (records are shaded with the latter, so the path's sampler stays on
// its dimensions) and keeps the records it makes in the worker's ChunkRecords until the chunk is
// handed over to the solver; the worker's lookups see them meanwhile.
class RadiancePrecompHandler : public TracerHandlerParent {
public:
    RadiancePrecompHandler(RadianceCacheGiSolver* owner, SolverParts const& parts, int threadIndex,
                           Flags<ContextFlag> flags);

    // Starts path `pathIndex`, a camera path through a random point of the render region, and
    // returns the camera's weight; weight 0 (no path) once the cache is full.
    WideRGB prepareNewPath(long long pathIndex);

    // Asks the cache at the current vertex; with previsualization the first answer of a path is
    // drawn at its pixel. True when the path may go on.
    bool processVertex(WideRGB const& weight);

    void finishPath() {}

    // Hands the records of the last chunk over.
    void finishTask();

private:
    // Adds the light seen along the path at its pixel, once per path.
    void previsualize(WideRGB const& color, WideRGB const& weight);

    RadianceCacheGiSolver* mOwner;
    Bucket mRegion;
    ChunkRecords mOwn;
    ChunkRecords::Activation const mActivation{mOwn};
    Abstract::PixelSampler* mPathSampler = nullptr;
    Abstract::PixelSampler* mRecordSampler = nullptr;
    // The image position of the current path; x is -1 once the path was drawn.
    float mPixelX = -1.f;
    float mPixelY = -1.f;
};

} // namespace Tessra
