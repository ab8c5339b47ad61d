#include "renderer/renderers/VplRenderer.h"

#include "base/string/StringUtils.h"
#include "renderer/api/IStats.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/frame/FrameView.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/gi/vpl/VplGiSolver.h"
#include "renderer/renderers/CameraSampleShader.h"
#include "renderer/stats/Stats.h"

namespace Tessra {

void VplRenderer::render() {
    // The frame start: shading on, the frame's shuffled pixel order and the budget; an empty
    // region or an unlit frame renders nothing.
    if (!beginFrame("VPL engine")) {
        return;
    }
    std::int64_t const count = pixels.size();
    mTotalSamples = std::int64_t(budget.passLimit) * count;
    mSamplesDone = 0;
    if (interface->logger) {
        interface->logger->progress(0.);
    }
    // Precompute and pass, alternately.
    runIterations(makeSharedPtr<VplGiSolver>(SolverParts::of(*interface), true), count);
}

void VplRenderer::runCameraIteration() {
    if (interface->logger) {
        std::int32_t const passLimit = budget.passLimit;
        int const passTotal = passLimit != 0 ? passesAtStart + passLimit : 0;
        interface->logger->log(
            LogMessage(LogMessage::Type::Progress,
                       Str::getRenderPassMessage(int(interface->stats->getStatistic(Statistic::PASSES)), passTotal)));
    }
    // One camera sample of every pixel.
    ChunkCounter work(pixels.size(), CHUNK_PIXELS);
    runCameraPass(work, nullptr, [this](CameraSampleShader& shader, std::int64_t const i) {
        shader.shade(pixels[std::int32_t(i)]);
        return true;
    });
}

} // namespace Tessra
