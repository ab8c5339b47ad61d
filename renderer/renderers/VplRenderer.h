#pragma once

#include "renderer/renderers/LightPathEngine.h"

#include <cstdint>

namespace Tessra {

// Render engine 4, "VPL": instant radiosity pass after pass. Before every pass the frame's VPL
// solver (progressive mode) shoots a fresh batch of light paths and leaves virtual point lights at
// their vertices; the pass then takes one camera sample of every region pixel and shades it through
// the shading core, whose indirect light comes from the current VPLs. The image converges as the
// passes accumulate. The solver serves paths of every weight (primary and secondary) and stays
// installed after render() returns.
//
// Each pass visits the frame's shuffled pixel list once: one task per worker takes chunks of
// CHUNK_PIXELS consecutive entries (ChunkCounter), and passes never overlap, so a pixel's
// sampler and frame-buffer pixel serve one worker at a time. The VPL sets depend on the workers'
// timing only through the solver; the pixel order and the camera samples are seeded.
class VplRenderer : public LightPathEngine {
public:
    static constexpr std::int64_t CHUNK_PIXELS = 2000;

    using LightPathEngine::LightPathEngine;

    // One pass per pass of the limit.
    void render() override;

private:
    void runCameraIteration() override;
};

} // namespace Tessra
