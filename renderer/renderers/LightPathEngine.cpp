/*
 * Drives a frame that alternates a solver's light paths with camera passes until a limit or a stop
 * ends it. beginFrame() must succeed first, because it builds the pixel list that the camera tasks
 * walk and starts the budget that runIterations() reads.
 */
#include "renderer/renderers/LightPathEngine.h"

#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/renderers/FrameContents.h"
#include "renderer/shading/GiSolver.h"
#include "renderer/shading/ShadingCore.h"
#include "renderer/stats/Stats.h"

namespace Tessra {

bool LightPathEngine::beginFrame(char const* const engine) {
    buildShuffledPixelList(mPixels, region, parts().solver.frameBuffer->getImageSize(), PixelListOrder::COLUMNS,
                           *parts().specialSampler);
    // Tested before the light, so that an empty region ends without a warning.
    if (mPixels.size() == 0) {
        return false;
    }
    if (!FrameContents::hasLight(parts().solver)) {
        FrameContents::warnNoLight(parts().solver, engine);
        return false;
    }
    startBudget();
    return true;
}

void LightPathEngine::runIterations(SharedPtr<Abstract::PrimaryGiSolver> const& solver,
                                    std::int64_t const iterationSamples) {
    std::int32_t const passLimit = budget().passLimit;
    // A limit of 16 with 1000 samples per iteration gives 16000.
    mTotalSamples = std::int64_t(passLimit) * iterationSamples;
    mSamplesDone = 0;
    mSolver = solver;
    // A light-path solver serves paths of every weight: it is the frame's primary and secondary one.
    parts().solver.shading.shadingCore->installSolvers(solver, solver);
    for (std::int32_t iteration = 0; running(); ++iteration) {
        if ((passLimit != 0 && iteration >= passLimit) || timeIsUp()) {
            return;
        }
        beforeLightPaths();
        solver->precompute();
        // Light paths may have been cut short here, so no camera pass follows them.
        if (timeIsUp() || !running()) {
            return;
        }
        runCameraIteration();
        // The next camera pass reports its progress on top of this count.
        mSamplesDone += iterationSamples;
        if (timeIsUp() || !running()) {
            return;
        }
        stats().add(Statistic::PASSES, 0);
    }
}

} // namespace Tessra
