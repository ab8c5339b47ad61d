#include "renderer/raytracing/bvh/BuildProgress.h"

#include "renderer/api/Logger.h"
#include "renderer/frame/FrameView.h"

namespace Tessra {

BuildProgress::BuildProgress(FrameView* const session)
    : mSession(session), mLastReport(std::chrono::steady_clock::now()) {}

void BuildProgress::start(std::int32_t const total) {
    mCounter = 0;
    mTotal = total;
    mLastReport = std::chrono::steady_clock::now();
}

bool BuildProgress::running() const {
    return mSession->runState.load(std::memory_order_relaxed) == RunState::RUNNING;
}

bool BuildProgress::visit() {
    if (!running()) {
        return false;
    }
    if (mCounter < mTotal) {
        ++mCounter;
        auto const now = std::chrono::steady_clock::now();
        if (now - mLastReport >= std::chrono::milliseconds(REPORT_INTERVAL_MS)) {
            mLastReport = now;
            if (mSession->logger) {
                mSession->logger->progress(float(mCounter) / float(mTotal));
            }
        }
    }
    return true;
}

} // namespace Tessra
