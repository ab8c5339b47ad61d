#include "renderer/renderers/PpmRenderer.h"

#include "base/string/ToStr.h"
#include "base/thread/Scheduler.h"
#include "renderer/api/IStats.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/frame/FrameView.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/gi/photonMap/PhotonMapConfig.h"
#include "renderer/gi/photonMap/PhotonMapGiSolver.h"
#include "renderer/stats/Stats.h"

#include <algorithm>

namespace Tessra {

namespace {

// The photons an estimate gathers at most.
constexpr std::int32_t LOOKUP_COUNT = 1000;
// A photon depth that takes "shading.maxRayDepth".
constexpr std::int32_t DEPTH_OF_CAMERA_PATHS = -1;

} // namespace

PhotonMapConfig PpmRenderer::photonMapConfig(Abstract::Settings const& settings) {
    PhotonMapConfig config;
    config.emitted = settings.value<SettingId::GiPpmPhotonsPerIter>();
    config.lookupCount = LOOKUP_COUNT;
    config.storeDirect = true;
    config.depth = DEPTH_OF_CAMERA_PATHS;
    config.initialRadius = settings.value<SettingId::GiPpmInitialRadius>();
    config.alpha = settings.value<SettingId::GiPpmAlpha>();
    config.filter = std::int32_t(settings.value<SettingId::GiPhotonsFilter>());
    config.showProgress = false;
    config.showPrevisualizations = false;
    config.progressive = true;
    return config;
}

void PpmRenderer::render() {
    if (interface->logger) {
        interface->logger->progress(0.);
    }
    // The frame start: shading on, the frame's shuffled pixel order and the budget; an empty
    // region or an unlit frame renders nothing, not even a photon map. The progress total counts
    // every camera sample, so that the reported fraction reaches 1 at the pass limit.
    if (!beginFrame("photon-mapping engine")) {
        return;
    }
    std::int64_t const count = pixels.size();
    Abstract::Settings const& settings = *interface->settings;
    mSamplesPerPixel = settings.value<SettingId::GiPpmPtSamplesPerIter>();
    PhotonMapConfig const config = photonMapConfig(settings);
    mIterationSamples = mSamplesPerPixel * count;
    mTotalSamples = std::int64_t(budget.passLimit) * mIterationSamples;
    mSamplesDone = 0;

    mVisitOrder = PixelVisitOrder(count, CHUNK_SAMPLES, mIterationSamples);
    // Photon map and camera pass, alternately.
    runIterations(makeSharedPtr<PhotonMapGiSolver>(SolverParts::of(*interface), config), mIterationSamples);
}

void PpmRenderer::beforeLightPaths() const {
    logIteration("Computing photon map");
}

void PpmRenderer::logIteration(char const* const step) const {
    if (interface->logger) {
        std::uint64_t const iteration = interface->stats->getStatistic(Statistic::PASSES) + 1;
        interface->logger->log(LogMessage(LogMessage::Type::Progress,
                                          String("[Iteration ") + toStr(iteration) + String("] ") + String(step)));
    }
}

void PpmRenderer::runCameraIteration() {
    logIteration("Path tracing");
    // A pixel's samples are numbered from 0 in every iteration; the chunks shrink at the
    // iteration's end.
    mSequencer.reset(pixels.size());
    std::int64_t const workers = std::max(1, interface->scheduler->parallelWorkerThreadsCount());
    ChunkCounter work(mIterationSamples, CHUNK_SAMPLES, workers);
    runCameraPass(work, &mSequencer, [this](CameraSampleShader& shader, std::int64_t const v) {
        PixelVisitOrder::Visit const visit = mVisitOrder(v);
        if (!mSequencer.enter(visit.pixel, visit.sample, interface->runState)) {
            return false;
        }
        shader.shade(pixels[std::int32_t(visit.pixel)]);
        mSequencer.leave(visit.pixel, visit.sample);
        return true;
    });
}

} // namespace Tessra
