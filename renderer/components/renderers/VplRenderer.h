#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/components/renderers/AbstractRenderer.h"
#include "renderer/components/renderers/LightPathFrame.h"
#include "renderer/components/renderers/PixelList.h"

#include <atomic>
#include <cstdint>

namespace Tessra {

class VplGiSolver;

// Render engine 4, "VPL": instant radiosity pass after pass. Before every pass the frame's VPL
// solver (progressive mode) shoots a fresh batch of light paths and leaves virtual point lights at
// their vertices; the pass then takes one camera sample of every region pixel and shades it through
// the shading core, whose indirect light comes from the current VPLs. The image converges as the
// passes accumulate. The solver serves paths of every weight (primary and secondary) and stays
// installed after render() returns.
//
// Each pass visits the frame's shuffled pixel list once: one task per worker takes chunks of
// CHUNK_PIXELS consecutive entries from an atomic counter, and passes never overlap, so a pixel's
// sampler and frame-buffer pixel serve one worker at a time. The VPL sets depend on the workers'
// timing only through the solver; the pixel order and the camera samples are seeded.
class VplRenderer : public Abstract::Renderer {
public:
    static constexpr std::int64_t CHUNK_PIXELS = 2000;

    explicit VplRenderer(InternalInterface* session);
    ~VplRenderer() override;

    // Runs passes until "progressive.passLimit" (none with 0), "progressive.timeLimit" (none with
    // 0; the session is stopped when it passes), a stop or a cancel. An empty region renders
    // nothing; a frame without light renders nothing and logs one warning.
    void render() override;
    bool needsLighting() const override { return false; }

    // Every region pixel inside the image once, column after column, then shuffled.
    PixelList pixels;
    // The frame's solver, made by render().
    SharedPtr<VplGiSolver> solver;

private:
    // One camera sample of every pixel, on every worker.
    void runPass();
    // The body of one worker task of a pass.
    void runTask(std::atomic<std::int64_t>& next);

    // Samples of the whole render (0 without a pass limit) and of the passes completed.
    std::int64_t mTotalSamples = 0;
    std::int64_t mSamplesTaken = 0;
    LightPathFrame mFrame;
};

} // namespace Tessra
