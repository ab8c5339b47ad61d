#pragma once

#include "base/common/Flags.h"
#include "renderer/components/gi/ChunkPieces.h"
#include "renderer/components/gi/photonMap/PhotonMap.h"
#include "renderer/shading/ChunkSamplers.h"
#include "renderer/shading/ContextFlag.h"
#include "renderer/shading/ParticleTracerHandler.h"
#include "renderer/structs/Bucket.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>

namespace Tessra {

class DirectLightingCore;

// The particle-tracer handler of one worker building a photon map: starts light paths and keeps a
// photon at every vertex the tracer hands it whose surface scatters light (non-delta mean albedo
// above 1e-6), splatting it into the frame buffer when the map shows previews. Photons are handed
// to the map in pieces of at most HAND_OVER, when a path of another chunk starts and when the
// worker's task ends.
class PhotonHandler : public TracerHandlerParent {
public:
    // Photons a worker buffers before it hands them over.
    static constexpr int HAND_OVER = 10000;

    PhotonHandler(PhotonMap* map, InternalInterface* hub, int threadIndex, Flags<ContextFlag> flags);

    // Starts light path `pathIndex` with the sampler of its chunk; weight zero when no path starts.
    WideRGB prepareNewPath(long long pathIndex);
    // Stores the photon of the current vertex; always true.
    bool processVertex(WideRGB const& weight);
    void finishPath() {}
    // Hands over the buffered photons and the count of paths started.
    void finishTask();

    // The buffered photons, not handed over yet.
    std::vector<Particle> const& buffer() const noexcept { return mBuffer; }

private:
    // Moves the buffer into the map as the next piece of its chunk.
    void dump();
    // Splats the photon at the pixel that the camera sees its position in.
    void previsualize(ShadeContext const& vertex, WideRGB const& power);

    PhotonMap* mMap;
    DirectLightingCore const& mLighting;
    PathSamplers mSamplers;
    Bucket mRenderRegion;
    bool mDisableMotionBlur;
    PieceCursor mCursor;
    std::vector<Particle> mBuffer;
    std::int64_t mPathsStarted = 0;
};

} // namespace Tessra
