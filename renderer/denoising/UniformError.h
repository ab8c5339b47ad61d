#pragma once

#include "renderer/denoising/Adaptivity.h"
#include "renderer/denoising/ProgressSegment.h"

namespace Tessra {

class RunState;
class Scheduler;

namespace Abstract {
class Logger;
}

// The adaptive-sampling estimator of the per-pixel sample variance. Its image filter only removes
// fireflies, isolated pixels far brighter than their neighbours.
class UniformError final : public Abstract::Adaptivity {
public:
    // Filters on the scheduler's workers until the run state cancels; reports progress 0 through
    // the logger (null for none).
    UniformError(Scheduler* scheduler, RunState const& runState, Abstract::Logger* logger, unsigned interval,
                 Bucket const& region, Flags<NlmFeature> features);

    // The error of the display-gamma image. When the frame buffer lacks the elements of adaptive
    // sampling, the importance stays as it is and the error is reported as 1, the largest.
    float recomputeImportance(FrameBuffer const* frameBuffer, RecomputeMode mode) override;

    // The beauty with its fireflies removed; nothing when the render was cancelled meanwhile or
    // the frame buffer lacks the elements. The sensitivity does not matter here.
    Optional<NlmBitmap<Rgb>> filterImage(FrameBuffer const* frameBuffer, float sensitivity) override;

    ProgressSegment progress;
};

} // namespace Tessra
