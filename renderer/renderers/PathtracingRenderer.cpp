#include "renderer/renderers/PathtracingRenderer.h"

#include "renderer/api/Settings.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/shading/ParticleTracer.h"

namespace Tessra {

PathtracingRenderer::PathtracingRenderer(EngineParts const& parts) : Renderer(parts) {}

PathtracingRenderer::~PathtracingRenderer() = default;

void PathtracingRenderer::render() {
    // The frame's pixel order; an empty region renders nothing (its path budget would be
    // unlimited and the pixel index is taken modulo the pixel count).
    buildShuffledPixelList(mPixels, region, parts().solver.frameBuffer->getImageSize(), PixelListOrder::ROWS,
                           *parts().specialSampler);
    std::int64_t const count = mPixels.size();
    if (count == 0) {
        return;
    }
    // The particle tracer over camera paths. The tracer scatters up to depth maxDepth - 2, so a
    // path has at most "shading.maxRayDepth" + 1 rays.
    using Tracer = ParticleTracer<PathtracingRenderer, PathtracingHandler>;
    FrameBudget const& limits = startBudget();
    ParticleTracerConfig config = ParticleTracerConfig::cameraPaths(
        settings().value<SettingId::ShadingMaxRayDepth>() + 1, count * std::int64_t(limits.passLimit));
    config.timeLimitMs = std::int32_t(limits.timeLimitMs);
    config.reportProgress = true;
    config.surfacesOnly = false;
    config.mediaScattering = true;
    mVisitOrder = PixelVisitOrder(count, Tracer::CHUNK, config.pathCount);
    mSequencer.reset(count);
    Tracer tracer(parts().solver, this, config);
    tracer.trace();
}

} // namespace Tessra
