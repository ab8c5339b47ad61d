#include "renderer/renderers/LightTracerRenderer.h"

#include "base/common/ScopeGuard.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/cameras/Camera.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/renderers/FrameContents.h"
#include "renderer/renderers/PixelList.h"
#include "renderer/shading/ParticleTracer.h"

#include <algorithm>

namespace Tessra {

namespace {

// A worker's chunk is at most this share of the samplers over the workers.
constexpr std::int64_t IN_FLIGHT_MARGIN = 4;
// Fewer paths a chunk would hand splats over more often than they take to trace.
constexpr std::int64_t MIN_CHUNK_PATHS = 64;

} // namespace

LightTracerRenderer::LightTracerRenderer(EngineParts const& parts) : SplattingEngine(parts) {}

LightTracerRenderer::~LightTracerRenderer() = default;

void LightTracerRenderer::addOpaqueBlack() {
    Film& film = this->film();
    Bucket const& splatRegion = this->splatRegion();
    Film::ChunkHold const gate = film.holdForChunk();
    for (int y = splatRegion.start.y; y < splatRegion.end.y; ++y) {
        for (int x = splatRegion.start.x; x < splatRegion.end.x; ++x) {
            film.accumulate(Pixel(x, y), Rgb(), 1.f, 1.f, nullptr);
        }
    }
}

void LightTracerRenderer::makeSamplers() {
    Abstract::RandomSampler& random = *parts().solver.randomSampler;
    mSamplers.resize(SAMPLER_COUNT);
    for (std::int32_t i = 0; i < SAMPLER_COUNT; ++i) {
        mSamplers[i] = random.getSpecialSampler();
    }
    mSamplerSequence.reset(SAMPLER_COUNT);
}

void LightTracerRenderer::render() {
    // The frame's state; an empty region renders nothing.
    if (Abstract::Logger* const host = logger()) {
        host->progress(0.);
    }
    readSplatFrame();
    std::int64_t const regionPixels = pixelCount(splatRegion());
    if (regionPixels == 0 || imagePixelCount() <= 0) {
        return;
    }
    addOpaqueBlack();
    if (!checkLightAndMedia("light tracer")) {
        return;
    }

    // The samplers and the budget.
    makeSamplers();
    FrameBudget const& limits = startBudget();
    mPathBudget = regionPixels * std::int64_t(limits.passLimit);

    // Light paths through the particle tracer, surfaces passed stochastically, media ignored; the tracer scatters up to
    // depth maxDepth - 2, so a path reaches at most "shading.maxRayDepth" surfaces besides its emission point.
    ParticleTracerConfig config =
        ParticleTracerConfig::lightPaths(settings().value<SettingId::ShadingMaxRayDepth>(), mPathBudget);
    config.timeLimitMs = std::int32_t(limits.timeLimitMs);
    mChunkPaths = std::clamp<std::int64_t>(
        SAMPLER_COUNT / (IN_FLIGHT_MARGIN * std::max(parts().solver.scheduler->parallelWorkerThreadsCount(), 1)),
        MIN_CHUNK_PATHS, PARTICLE_TRACER_CHUNK);
    config.chunkPaths = mChunkPaths;
    OrderedSplats splats(film());
    mSplatOrder = &splats;
    {
        ParticleTracer<LightTracerRenderer, LightTracerHandler> tracer(parts().solver, this, config);
        // The splats go out in order on every way out, and the order is withdrawn.
        ScopeGuard const scope([this, &splats] {
            AccumulationGate::SharedHold const gate = holdAccumulation();
            splats.flush();
            mSplatOrder = nullptr;
        });
        tracer.trace();
    }
}

} // namespace Tessra
