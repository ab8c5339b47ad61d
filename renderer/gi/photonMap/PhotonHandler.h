#pragma once

#include "base/common/Flags.h"
#include "renderer/gi/ChunkedLightPathHandler.h"
#include "renderer/gi/photonMap/PhotonMap.h"
#include "renderer/shadingContext/ContextFlag.h"
#include "renderer/structs/Bucket.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>

namespace Tessra {

// The particle-tracer handler of one worker building a photon map: starts light paths and keeps a
// photon at every vertex the tracer hands it whose surface scatters light (non-delta mean albedo
// above 1e-6), splatting it into the frame buffer when the map shows previews. Photons are handed
// to the map in pieces of at most HAND_OVER, when a path of another chunk starts and when the
// worker's task ends.
class PhotonHandler final : public ChunkedLightPathHandler {
public:
    // Photons a worker buffers before it hands them over.
    static constexpr int HAND_OVER = 10000;

    PhotonHandler(PhotonMap* map, SolverParts const& parts, int threadIndex, Flags<ContextFlag> flags);

    // Stores the photon of the current vertex; always true.
    bool processVertex(WideRGB const& weight);

    // The buffered photons, not handed over yet.
    PhotonBuffer const& buffer() const noexcept { return mBuffer; }

private:
    // Moves the buffer into the map as the next piece of its chunk.
    void dump() override;
    void addPathsStarted(std::int64_t count) override;
    // Splats the photon at the pixel that the camera sees its position in.
    void previsualize(ShadeContext const& vertex, WideRGB const& power);

    PhotonMap* mMap;
    Bucket mRenderRegion;
    PhotonBuffer mBuffer;
};

} // namespace Tessra
