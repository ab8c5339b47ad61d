#include "renderer/renderers/LightPathEngine.h"

#include "renderer/frame/FrameView.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/renderers/FrameContents.h"
#include "renderer/shading/GiSolver.h"
#include "renderer/stats/Stats.h"

namespace Tessra {

bool LightPathEngine::beginFrame(char const* const engine) {
    shadingEnabled = true;
    buildShuffledPixelList(pixels, region, interface->frameBuffer->getImageSize(), PixelListOrder::COLUMNS,
                           *interface->specialSampler);
    if (pixels.size() == 0) {
        return false;
    }
    if (!FrameContents::hasLight(*interface)) {
        FrameContents::warnNoLight(*interface, engine);
        return false;
    }
    budget.start(*interface->settings);
    return true;
}

void LightPathEngine::runIterations(SharedPtr<Abstract::PrimaryGiSolver> const& solver,
                                    std::int64_t const iterationSamples) {
    mSolver = solver;
    installFrameSolver(*interface->shadingCore, solver);
    Stats& stats = *interface->stats;
    std::int32_t const passLimit = budget.passLimit;
    for (std::int32_t iteration = 0; running(); ++iteration) {
        if ((passLimit != 0 && iteration >= passLimit) || timeIsUp()) {
            return;
        }
        beforeLightPaths();
        solver->precompute();
        if (timeIsUp() || !running()) {
            return;
        }
        runCameraIteration();
        mSamplesDone += iterationSamples;
        if (timeIsUp() || !running()) {
            return;
        }
        stats.add(Statistic::PASSES, 0);
    }
}

} // namespace Tessra
