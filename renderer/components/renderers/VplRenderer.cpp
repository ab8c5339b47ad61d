#include "renderer/components/renderers/VplRenderer.h"

#include "base/string/StringUtils.h"
#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "renderer/api/IStats.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/components/gi/vpl/VplGiSolver.h"
#include "renderer/components/renderers/CameraSampleShader.h"
#include "renderer/components/renderers/LightPathFrame.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/core/Stats.h"
#include "renderer/frameBuffer/FrameBuffer.h"

#include <algorithm>
#include <chrono>
#include <shared_mutex>

namespace Tessra {

namespace {

using Clock = std::chrono::steady_clock;

// The shortest time between two progress reports of one task.
constexpr Clock::duration REPORT_INTERVAL = std::chrono::seconds(1);

bool isRunning(InternalInterface const& session) noexcept {
    return session.runState.load() == InternalInterface::RUNNING;
}

} // namespace

VplRenderer::VplRenderer(InternalInterface* const session) : Renderer(session) {}

VplRenderer::~VplRenderer() = default;

void VplRenderer::render() {
    // Steps 1 to 6: shading on, the frame's shuffled pixel order and the budget; an empty region or
    // an unlit frame renders nothing.
    if (!mFrame.begin(*this, pixels, "VPL engine")) {
        return;
    }
    std::int64_t const count = pixels.size();
    std::int32_t const passLimit = mFrame.passLimit;
    mTotalSamples = std::int64_t(passLimit) * count;
    mSamplesTaken = 0;

    // Step 7: the solver serves every path weight.
    solver = makeSharedPtr<VplGiSolver>(interface, true);
    installFrameSolver(*interface->shadingCore, solver);

    // Steps 8 and 9: precompute and pass, alternately. A pass that a stop, a cancel or the time
    // limit cut short is not counted.
    if (interface->logger) {
        interface->logger->progress(0.);
    }
    Stats& stats = *interface->stats;
    int const passTotal = passLimit != 0 ? passesAtStart + passLimit : 0;
    for (std::int32_t pass = 0; isRunning(*interface); ++pass) {
        if ((passLimit != 0 && pass >= passLimit) || mFrame.timeIsUp(*interface)) {
            return;
        }
        solver->precompute();
        if (mFrame.timeIsUp(*interface) || !isRunning(*interface)) {
            return;
        }
        if (interface->logger) {
            interface->logger->log(LogMessage(
                LogMessage::Type::Progress,
                Str::getRenderPassMessage(int(stats.getStatistic(Statistic::PASSES)), passTotal)));
        }
        runPass();
        mSamplesTaken += count;
        if (mFrame.timeIsUp(*interface) || !isRunning(*interface)) {
            return;
        }
        stats.add(Statistic::PASSES, 0);
    }
}

void VplRenderer::runPass() {
    std::atomic<std::int64_t> next{0};
    SharedPtr<Task> const spawner = asyncEvalMaxThreads(TASK_PRIORITY_NORMAL, *interface->scheduler,
                                                        [this, &next](ParallelAlgorithmContext const&) { runTask(next); });
    spawner->wait();
}

void VplRenderer::runTask(std::atomic<std::int64_t>& next) {
    CameraSampleShader shader(*this, Scheduler::getWorkerThreadIndex().value());
    std::int64_t const count = pixels.size();
    Clock::time_point lastReport = Clock::now();
    while (isRunning(*interface)) {
        // A merge of a slave's results waits for the chunk, not for every sample. Taken before the
        // chunk is claimed, so that a sample waiting for an earlier one of its pixel never waits
        // for a worker that waits for the gate.
        std::shared_lock<AccumulationGate> const gate(interface->frameBuffer->accumulationGate);
        std::int64_t const start = next.fetch_add(CHUNK_PIXELS);
        std::int64_t const end = std::min(start + CHUNK_PIXELS, count);
        if (start >= end) {
            return;
        }
        Clock::time_point const now = Clock::now();
        if (now - lastReport >= REPORT_INTERVAL) {
            setProgress(mSamplesTaken + start, mTotalSamples, mFrame.startMs, mFrame.timeLimitMs,
                        float(start % count) / float(count));
            lastReport = now;
        }
        for (std::int64_t i = start; i < end && isRunning(*interface); ++i) {
            shader.shade(pixels[std::int32_t(i)]);
        }
    }
}

} // namespace Tessra
