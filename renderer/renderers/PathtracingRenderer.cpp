#include "renderer/renderers/PathtracingRenderer.h"

#include "renderer/api/Settings.h"
#include "renderer/frame/FrameView.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/shading/ParticleTracer.h"

namespace Tessra {

PathtracingRenderer::PathtracingRenderer(FrameView* const session) : Renderer(session) {}

PathtracingRenderer::~PathtracingRenderer() = default;

void PathtracingRenderer::render() {
    // The frame's pixel order; an empty region renders nothing (its path budget would be
    // unlimited and the pixel index is taken modulo the pixel count).
    buildShuffledPixelList(pixels, region, interface->frameBuffer->getImageSize(), PixelListOrder::ROWS,
                           *interface->specialSampler);
    std::int64_t const count = pixels.size();
    if (count == 0) {
        return;
    }
    // The particle tracer over camera paths. The tracer scatters up to depth maxDepth - 2, so a
    // path has at most "shading.maxRayDepth" + 1 rays.
    using Tracer = ParticleTracer<PathtracingRenderer, PathtracingHandler>;
    Abstract::Settings const& settings = *interface->settings;
    budget.start(settings);
    ParticleTracerConfig config = ParticleTracerConfig::cameraPaths(settings.value<SettingId::ShadingMaxRayDepth>() + 1,
                                                                    count * std::int64_t(budget.passLimit));
    config.timeLimitMs = std::int32_t(budget.timeLimitMs);
    config.reportProgress = true;
    config.surfacesOnly = false;
    config.mediaScattering = true;
    visitOrder = PixelVisitOrder(count, Tracer::CHUNK, config.pathCount);
    sequencer.reset(count);
    Tracer tracer(SolverParts::of(*interface), this, config);
    tracer.trace();
}

} // namespace Tessra
