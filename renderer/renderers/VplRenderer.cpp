#include "renderer/renderers/VplRenderer.h"

#include "base/string/StringUtils.h"
#include "renderer/api/IStats.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/gi/vpl/VplGiSolver.h"
#include "renderer/renderers/CameraSampleShader.h"
#include "renderer/frame/FrameView.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/stats/Stats.h"

namespace Tessra {

VplRenderer::VplRenderer(FrameView* const session) : LightPathEngine(session) {}

VplRenderer::~VplRenderer() = default;

void VplRenderer::render() {
    // The frame start: shading on, the frame's shuffled pixel order and the budget; an empty
    // region or an unlit frame renders nothing.
    if (!beginFrame("VPL engine")) {
        return;
    }
    std::int64_t const count = pixels.size();
    std::int32_t const passLimit = budget.passLimit;
    mTotalSamples = std::int64_t(passLimit) * count;
    mSamplesDone = 0;

    // The solver serves every path weight.
    solver = makeSharedPtr<VplGiSolver>(interface, true);
    installFrameSolver(*interface->shadingCore, solver);

    // Precompute and pass, alternately. A pass that a stop, a cancel or the time limit cut short
    // is not counted.
    if (interface->logger) {
        interface->logger->progress(0.);
    }
    Stats& stats = *interface->stats;
    int const passTotal = passLimit != 0 ? passesAtStart + passLimit : 0;
    for (std::int32_t pass = 0; running(); ++pass) {
        if ((passLimit != 0 && pass >= passLimit) || timeIsUp()) {
            return;
        }
        solver->precompute();
        if (timeIsUp() || !running()) {
            return;
        }
        if (interface->logger) {
            interface->logger->log(
                LogMessage(LogMessage::Type::Progress,
                           Str::getRenderPassMessage(int(stats.getStatistic(Statistic::PASSES)), passTotal)));
        }
        // One camera sample of every pixel.
        ChunkCounter work(count, CHUNK_PIXELS);
        runCameraPass(work, nullptr, [this](CameraSampleShader& shader, std::int64_t const i) {
            shader.shade(pixels[std::int32_t(i)]);
            return true;
        });
        mSamplesDone += count;
        if (timeIsUp() || !running()) {
            return;
        }
        stats.add(Statistic::PASSES, 0);
    }
}

} // namespace Tessra
