#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Flags.h"
#include "renderer/components/randomSamplers/PixelSampler.h"
#include "renderer/shading/ContextFlag.h"
#include "renderer/shading/ParticleTracerHandler.h"
#include "renderer/structs/Bucket.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

class InternalInterface;
class RadianceCacheGiSolver;

// The particle-tracer handler of one worker filling the radiance cache: camera paths through
// random points of the render region, each vertex asked of the cache; a path goes on only past
// points that the cache does not serve. Records are shaded with a sampler of their own, so the
// path's sampler stays on its dimensions.
class RadiancePrecompHandler : public TracerHandlerParent {
public:
    RadiancePrecompHandler(RadianceCacheGiSolver* owner, InternalInterface* session, int threadIndex,
                           Flags<ContextFlag> flags);

    // Starts a camera path through a random point of the render region and returns the camera's
    // weight; weight 0 (no path) once the cache is full.
    WideRGB prepareNewPath(long long pathIndex);

    // Asks the cache at the current vertex; with previsualization the first answer of a path is
    // drawn at its pixel. True when the path may go on.
    bool processVertex(WideRGB const& weight);

    void finishPath() {}

private:
    // Adds the light seen along the path at its pixel, once per path.
    void previsualize(WideRGB const& color, WideRGB const& weight);

    RadianceCacheGiSolver* mOwner;
    Bucket mRegion;
    AutoPtr<Abstract::PixelSampler> mPathSampler;
    AutoPtr<Abstract::PixelSampler> mRecordSampler;
    // The image position of the current path; x is -1 once the path was drawn.
    float mPixelX = -1.f;
    float mPixelY = -1.f;
};

} // namespace Tessra
