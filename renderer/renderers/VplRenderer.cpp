#include "renderer/renderers/VplRenderer.h"

#include "base/string/StringUtils.h"
#include "renderer/api/IStats.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/gi/vpl/VplGiSolver.h"
#include "renderer/renderers/CameraSampleShader.h"
#include "renderer/stats/Stats.h"

namespace Tessra {

void VplRenderer::render() {
    // The frame start: the frame's shuffled pixel order and the budget; an empty region or an
    // unlit frame renders nothing.
    if (!beginFrame("VPL engine")) {
        return;
    }
    if (Abstract::Logger* const host = logger()) {
        host->progress(0.);
    }
    // Precompute and pass, alternately.
    runIterations(makeSharedPtr<VplGiSolver>(parts().solver, true), pixels().size());
}

void VplRenderer::runCameraIteration() {
    if (logger()) {
        std::int32_t const passLimit = budget().passLimit;
        int const passTotal = passLimit != 0 ? passesAtStart + passLimit : 0;
        log(LogMessage(LogMessage::Type::Progress,
                       Str::getRenderPassMessage(int(stats().getStatistic(Statistic::PASSES)), passTotal)));
    }
    // One camera sample of every pixel.
    ChunkCounter work(pixels().size(), CHUNK_PIXELS);
    runCameraPass(work, nullptr, [this](CameraSampleShader& shader, std::int64_t const i) {
        shader.shade(pixels()[std::int32_t(i)]);
        return true;
    });
}

} // namespace Tessra
