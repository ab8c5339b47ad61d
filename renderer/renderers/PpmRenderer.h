#pragma once

#include "renderer/renderers/LightPathEngine.h"
#include "renderer/renderers/PixelVisitOrder.h"
#include "renderer/renderers/SampleSequencer.h"

#include <cstdint>

namespace Tessra {

struct PhotonMapConfig;

namespace Abstract {
class Settings;
}

// Render engine 5, "PPM": progressive photon mapping. Every iteration the frame's photon-map solver
// (progressive mode) traces a new photon map of "gi.ppm.photonsPerIter" light paths and shrinks its
// gather radius; then every region pixel takes "gi.ppm.ptSamplesPerIter" camera samples, shaded
// through the shading core, which takes its indirect light from that map. The solver serves paths
// of every weight (primary and secondary) and stays installed after render() returns.
//
// Camera sample v of an iteration is sample v / n of pixel-list entry v mod n (n pixels); one task
// per worker takes chunks of CHUNK_SAMPLES consecutive samples (ChunkCounter; smaller ones at the
// iteration's end, so that the workers finish together). When the region has fewer pixels
// than the workers' chunks together, two chunks can reach one pixel: the sequencer then starts a
// pixel's sample only after its previous one has been accumulated, so the pixel's sampler and
// frame-buffer pixel serve one worker at a time. The photon maps depend on the workers' timing
// only through the solver; the pixel order and the camera samples are seeded.
class PpmRenderer : public LightPathEngine {
public:
    static constexpr std::int64_t CHUNK_SAMPLES = 2000;

    using LightPathEngine::LightPathEngine;

    // One iteration per pass of the limit.
    void render() override;

    // The photon-map configuration of the engine's settings.
    static PhotonMapConfig photonMapConfig(Abstract::Settings const& settings);

private:
    void beforeLightPaths() const override;
    void runCameraIteration() override;
    // Logs "[Iteration N] <step>", N continuing the session's pass count.
    void logIteration(char const* step) const;

    PixelVisitOrder mVisitOrder;
    SampleSequencer mSequencer;
    // Camera samples per pixel and iteration, and of one iteration.
    std::int64_t mSamplesPerPixel = 1;
    std::int64_t mIterationSamples = 0;
};

} // namespace Tessra
