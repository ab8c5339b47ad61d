/*
 * Counts a build's node visits against a total, where start resets the count and visit polls the
 * run state before it counts.
 */
#include "renderer/raytracing/bvh/BuildProgress.h"

#include "renderer/api/Logger.h"
#include "renderer/frame/RunState.h"

namespace Tessra {

BuildProgress::BuildProgress(RunState const& runState, Abstract::Logger* const logger)
    : mRunState(runState), mLogger(logger), mLastReport(std::chrono::steady_clock::now()) {}

void BuildProgress::start(std::int32_t const total) {
    mCounter = 0;
    mTotal = total;
    mLastReport = std::chrono::steady_clock::now();
}

bool BuildProgress::running() const {
    return mRunState.isRunning(std::memory_order_relaxed);
}

bool BuildProgress::visit() {
    if (!running()) {
        return false;
    }
    // The count stops at the total, so the reported fraction never exceeds 1 and a total of 0
    // never reaches the division.
    if (mCounter < mTotal) {
        ++mCounter;
        auto const now = std::chrono::steady_clock::now();
        if (now - mLastReport >= std::chrono::milliseconds(REPORT_INTERVAL_MS)) {
            mLastReport = now;
            if (mLogger) {
                mLogger->progress(float(mCounter) / float(mTotal));
            }
        }
    }
    return true;
}

} // namespace Tessra
