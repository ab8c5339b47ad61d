#include "renderer/components/renderers/PpmRenderer.h"

#include "base/string/ToStr.h"
#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "renderer/api/IStats.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/components/gi/photonMap/PhotonMapConfig.h"
#include "renderer/components/gi/photonMap/PhotonMapGiSolver.h"
#include "renderer/components/renderers/CameraSampleShader.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/core/Stats.h"
#include "renderer/frameBuffer/FrameBuffer.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <shared_mutex>
#include <utility>

namespace Tessra {

namespace {

using Clock = std::chrono::steady_clock;

// The shortest time between two progress reports of one task.
constexpr Clock::duration REPORT_INTERVAL = std::chrono::seconds(1);
// The photons an estimate gathers at most.
constexpr std::int32_t LOOKUP_COUNT = 1000;
// A photon depth that takes "shading.maxRayDepth".
constexpr std::int32_t DEPTH_OF_CAMERA_PATHS = -1;

bool isRunning(InternalInterface const& session) noexcept {
    return session.runState.load() == InternalInterface::RUNNING;
}

// The smallest chunk at an iteration's end, so that the workers do not queue on the counter.
constexpr std::int64_t MIN_TAIL_CHUNK = 100;

// Claims the next chunk [first, second) of an iteration of `total` samples: CHUNK_SAMPLES while
// many remain, then at most a 1 / (2 workers) share of those left, so that the workers run out of
// samples together instead of idling while the last full chunks finish. Chunks still go out in
// visit order, so a sample waits only for samples of lower numbers. An empty range: none left.
std::pair<std::int64_t, std::int64_t> claimChunk(std::atomic<std::int64_t>& next, std::int64_t const total,
                                                 std::int64_t const workers) noexcept {
    std::int64_t start = next.load(std::memory_order_relaxed);
    std::int64_t size = 0;
    do {
        std::int64_t const left = total - start;
        if (left <= 0) {
            return {start, start};
        }
        size = std::clamp(left / (2 * workers), std::min(MIN_TAIL_CHUNK, left), PpmRenderer::CHUNK_SAMPLES);
    } while (!next.compare_exchange_weak(start, start + size));
    return {start, start + size};
}

} // namespace

PpmRenderer::PpmRenderer(InternalInterface* const session) : Renderer(session) {}

PpmRenderer::~PpmRenderer() = default;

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
    // Steps 1 to 4: shading on, the frame's shuffled pixel order and the budget; an empty region or
    // an unlit frame renders nothing, not even a photon map. The progress total counts every
    // camera sample, so that the reported fraction reaches 1 at the pass limit.
    if (!mFrame.begin(*this, pixels, "photon-mapping engine")) {
        return;
    }
    std::int64_t const count = pixels.size();
    Abstract::Settings const& settings = *interface->settings;
    mSamplesPerPixel = settings.value<SettingId::GiPpmPtSamplesPerIter>();
    PhotonMapConfig const config = photonMapConfig(settings);
    mIterationSamples = mSamplesPerPixel * count;
    mTotalSamples = std::int64_t(mFrame.passLimit) * mIterationSamples;
    mSamplesDone = 0;
    std::int32_t const iterationLimit =
        mFrame.passLimit != 0 ? mFrame.passLimit : std::numeric_limits<std::int32_t>::max();

    // Step 5: the solver serves every path weight.
    solver = makeSharedPtr<PhotonMapGiSolver>(interface, config);
    installFrameSolver(*interface->shadingCore, solver);
    mVisitOrder = PixelVisitOrder(count, CHUNK_SAMPLES, mIterationSamples);

    // Steps 6 and 7: photon map and camera pass, alternately. An iteration that a stop, a cancel
    // or the time limit cut short is not counted.
    Stats& stats = *interface->stats;
    for (std::int32_t iteration = 1; isRunning(*interface); ++iteration) {
        if (mFrame.timeIsUp(*interface)) {
            return;
        }
        logIteration("Computing photon map");
        solver->precompute();
        if (mFrame.timeIsUp(*interface) || !isRunning(*interface)) {
            return;
        }
        logIteration("Path tracing");
        runCameraPass();
        mSamplesDone += mIterationSamples;
        if (mFrame.timeIsUp(*interface) || !isRunning(*interface)) {
            return;
        }
        stats.add(Statistic::PASSES, 0);
        if (iteration >= iterationLimit) {
            return;
        }
    }
}

void PpmRenderer::logIteration(char const* const step) const {
    if (interface->logger) {
        std::uint64_t const iteration = interface->stats->getStatistic(Statistic::PASSES) + 1;
        interface->logger->log(LogMessage(LogMessage::Type::Progress, String("[Iteration ") + toStr(iteration) +
                                                                          String("] ") + String(step)));
    }
}

void PpmRenderer::runCameraPass() {
    // A pixel's samples are numbered from 0 in every iteration.
    mSequencer.reset(pixels.size());
    std::atomic<std::int64_t> next{0};
    SharedPtr<Task> const spawner = asyncEvalMaxThreads(TASK_PRIORITY_NORMAL, *interface->scheduler,
                                                        [this, &next](ParallelAlgorithmContext const&) { runTask(next); });
    spawner->wait();
}

void PpmRenderer::runTask(std::atomic<std::int64_t>& next) {
    SequencerExit const exit{mSequencer};
    CameraSampleShader shader(*this, Scheduler::getWorkerThreadIndex().value());
    std::int64_t const count = pixels.size();
    std::int64_t const workers = std::max(1, interface->scheduler->parallelWorkerThreadsCount());
    Clock::time_point lastReport = Clock::now();
    while (isRunning(*interface)) {
        // A merge of a slave's results waits for the chunk, not for every sample. Taken before the
        // chunk is claimed, so that a sample waiting for an earlier one of its pixel never waits
        // for a worker that waits for the gate.
        std::shared_lock<AccumulationGate> const gate(interface->frameBuffer->accumulationGate);
        auto const [start, end] = claimChunk(next, mIterationSamples, workers);
        if (start >= end) {
            return;
        }
        Clock::time_point const now = Clock::now();
        if (now - lastReport >= REPORT_INTERVAL) {
            setProgress(mSamplesDone + start, mTotalSamples, mFrame.startMs, mFrame.timeLimitMs,
                        float(start % count) / float(count));
            lastReport = now;
        }
        for (std::int64_t v = start; v < end && isRunning(*interface); ++v) {
            PixelVisitOrder::Visit const visit = mVisitOrder(v);
            if (!mSequencer.enter(visit.pixel, visit.sample, interface->runState)) {
                return;
            }
            shader.shade(pixels[std::int32_t(visit.pixel)]);
            mSequencer.leave(visit.pixel, visit.sample);
        }
    }
}

} // namespace Tessra
