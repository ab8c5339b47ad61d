/*
 * Turns filtered rows into time-limited progress reports: opening a stage places its slice after
 * the previous one, and row calls then raise the fraction that a report maps into that slice.
 */
#include "renderer/denoising/ProgressSegment.h"

#include "base/thread/Scheduler.h"
#include "renderer/api/Logger.h"
#include "renderer/frame/RunState.h"

#include <algorithm>
#include <chrono>

namespace Tessra {

void ProgressSegment::open(float const share) noexcept {
    start = end;
    end = start + share;
    fraction = 0.f;
}

Scheduler& ProgressSegment::scheduler() const noexcept {
    return *taskScheduler;
}

bool ProgressSegment::isCancelled() const noexcept {
    return runState->load(std::memory_order_relaxed) == RunState::CANCELLED;
}

void ProgressSegment::onRow(int const height) {
    if (!Scheduler::isWorkerThread()) {
        return;
    }
    Optional<int> const worker = Scheduler::getWorkerThreadIndex();
    if (!worker || *worker != 0) {
        return;
    }
    // Worker 0 stands in for all workers: with 4 workers and 100 rows, each of its rows adds 0.04,
    // reaching 1 after 25.
    fraction += float(scheduler().parallelWorkerThreadsCount()) / float(height);
    report();
}

void ProgressSegment::report() {
    if (now() - lastReport >= REPORT_INTERVAL_NS) {
        if (logger) {
            // The cap matters when worker 0 filters more than an even share and the fraction
            // passes 1.
            logger->progress(std::min(end, start + (end - start) * fraction));
        }
        lastReport = now();
    }
}

std::int64_t ProgressSegment::now() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace Tessra
