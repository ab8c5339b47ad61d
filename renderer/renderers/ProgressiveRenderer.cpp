/*
 * Runs a frame as one or more batches of pixel visits, which worker tasks claim in chunks.
 * render() builds the pixel list first, because the visit budget and the passes are measured by
 * its size, and then starts a single batch or the adaptive loop. Within a batch, mMutex guards the
 * next visit and the table of chunks in flight. runBatch() waits for its tasks before it returns,
 * so between batches the calling thread reads and sets that state without the lock.
 */
#include "renderer/renderers/ProgressiveRenderer.h"

#include "base/thread/Scheduler.h"
#include "renderer/api/IStats.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/denoising/Adaptivity.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/renderers/PixelList.h"
#include "renderer/stats/Stats.h"

#include <algorithm>

namespace Tessra {

ProgressiveRenderer::ProgressiveRenderer(EngineParts const& parts) : Renderer(parts) {}

ProgressiveRenderer::~ProgressiveRenderer() = default;

void ProgressiveRenderer::buildPixelList() {
    // Only pixels inside the image: the frame buffer does not check its bounds.
    buildShuffledPixelList(mPixels, region, parts().solver.frameBuffer->getImageSize(), PixelListOrder::COLUMNS,
                           *parts().specialSampler);
}

void ProgressiveRenderer::render() {
    Abstract::Settings const& settings = this->settings();
    mFirstPassWeighting = settings.value<SettingId::SystemMinimizePrecomp>();
    buildPixelList();

    std::int64_t const count = mPixels.size();
    mNextVisit = 0;
    // The budget counts visits, not passes: 1,000 pixels and a limit of 8 passes make 8,000. A
    // limit of 0 gives the product 0, which stands for no limit.
    mVisitBudget = count * startBudget().passLimit;
    if (mVisitBudget == 0) {
        mVisitBudget = UNLIMITED;
    }
    // The setting is a percentage: 5 becomes an error of 0.05.
    mTargetError = settings.value<SettingId::AdaptivityTargetError>() / 100.f;
    if (count == 0) {
        return;
    }

    if (adaptivity() && adaptivity()->adaptivityEnabled) {
        runAdaptiveBatches();
        return;
    }
    mBatchEnd = mVisitBudget;
    log(LogMessage(LogMessage::Type::Debug, String("ProgressiveRenderer: run to run:")));
    runBatch();
    log(LogMessage(LogMessage::Type::Debug, String("NEXT_RUN")));
}

void ProgressiveRenderer::runAdaptiveBatches() {
    using Abstract::Adaptivity;
    Adaptivity& estimator = *adaptivity();
    Stats& stats = this->stats();
    std::int64_t const count = mPixels.size();
    while (running()) {
        // Passes merged from other machines use up the budget too, so the loop can end before this
        // process has claimed all of it.
        if (budget().timePassed() || mNextVisit >= mVisitBudget - getDrRenderedPixels()) {
            return;
        }
        // The first batch gives the estimator at least five passes to start from.
        std::int64_t length = std::int64_t(estimator.interval) * count;
        // With an interval of 2 and 100 pixels the first batch takes max(200, 500) = 500 visits
        // and each later one 200. The batch end may lie past the budget, as claimLocked() cuts
        // each chunk at both.
        if (mNextVisit == 0) {
            length = std::max(length, FIRST_BATCH_PASSES * count);
        }
        mBatchEnd = mNextVisit + length;
        runBatch();
        // The state is read once, so that the cancel test and the choice of mode below agree even
        // if it changes meanwhile. A cancelled frame skips the estimate, while a stopped one still
        // gets its final error.
        std::int32_t const state = runState().load();
        if (state == RunState::CANCELLED) {
            return;
        }

        estimator.input.passes = int(stats.getStatistic(Statistic::PASSES));
        Adaptivity::RecomputeMode const mode =
            state != RunState::RUNNING ? Adaptivity::RecomputeMode::ErrorOnly : Adaptivity::RecomputeMode::Update;
        float const error = estimator.recomputeImportance(parts().solver.frameBuffer, mode);
        stats.setSceneStatistic(Statistic::NOISE_ESTIMATE, Adaptivity::errorStatistic(error));
        // The next batch samples by the importance of the passes done, whenever it ended.
        importanceMap().refresh();
        if (Adaptivity::reachesTarget(error, mTargetError)) {
            runState().stopUnlessCancelled();
            return;
        }
    }
}

void ProgressiveRenderer::runBatch() {
    Scheduler& scheduler = *parts().solver.scheduler;
    int const tasks = std::max(scheduler.parallelWorkerThreadsCount(), 1);
    mInFlight.resize(tasks, false);
    // UNLIMITED marks a slot as idle: it is never below a chunk's earlierEnd, so nobody waits for
    // it.
    std::fill(mInFlight.data(), mInFlight.data() + tasks, UNLIMITED);
    // Slot numbers restart at 0 for every batch; if they ran on, the new tasks would index past
    // the end of mInFlight.
    mTaskSlots = 0;
    SharedPtr<Task> const spawner =
        asyncEvalMaxThreads(TASK_PRIORITY_NORMAL, scheduler,
                            [this](ParallelAlgorithmContext const& context) { runNewProcessorExperimental(context); });
    spawner->wait();
}

std::int64_t ProgressiveRenderer::getDrRenderedPixels() const {
    return std::int64_t(stats().getStatistic(Statistic::MERGED_PASSES)) * mPixels.size();
}

WorkChunk ProgressiveRenderer::claimLocked() {
    std::int64_t const first = mNextVisit;
    std::int64_t const limit = mVisitBudget - getDrRenderedPixels();
    // The last chunk may be short: from visit 2000 with the batch ending at 2500 it is [2000,
    // 2500). If merged passes push the limit below the first visit, the claim is empty and
    // mNextVisit stays put.
    std::int64_t const last = std::min({first + CHUNK_VISITS, mBatchEnd, limit});
    if (last <= first) {
        return {first, first};
    }
    mNextVisit = last;
    return {first, last};
}

WorkChunk ProgressiveRenderer::enterNextChunk(int const slot) {
    std::unique_lock<std::mutex> lock(mMutex);
    WorkChunk const chunk = claimLocked();
    if (chunk.empty()) {
        return chunk;
    }
    // Earlier visits of the chunk's pixels lie below last - count. Chunks are claimed and marked
    // in flight in one step, in visit order, so only older chunks can hold such visits and the
    // wait never closes a cycle.
    std::int64_t const earlierEnd = chunk.last - mPixels.size();
    // With 1,500 pixels, chunk [2000, 3000) has earlierEnd 1500 and waits for chunks starting at 0
    // or 1000. With 5,000 pixels the value is negative for chunk [1000, 2000), which starts at
    // once.
    mInFlight[slot] = chunk.first;
    mChunkDone.wait(lock, [&] {
        for (int s = 0; s < mInFlight.size(); ++s) {
            if (s != slot && mInFlight[s] < earlierEnd) {
                return false;
            }
        }
        return true;
    });
    return chunk;
}

int ProgressiveRenderer::takeTaskSlot() {
    std::lock_guard<std::mutex> const lock(mMutex);
    return mTaskSlots++;
}

void ProgressiveRenderer::leaveChunk(int const slot) {
    {
        std::lock_guard<std::mutex> const lock(mMutex);
        // Clearing the slot under the mutex keeps a waiter from missing the change between its
        // test and its sleep.
        mInFlight[slot] = UNLIMITED;
    }
    // Several tasks may wait for different chunks, so all of them wake and test again.
    mChunkDone.notify_all();
}

} // namespace Tessra
