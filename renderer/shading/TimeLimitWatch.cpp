#include "renderer/shading/TimeLimitWatch.h"

#include "renderer/frame/RunState.h"

#include <chrono>

namespace Tessra {

TimeLimitWatch::TimeLimitWatch(RunState& runState, std::int64_t const limitMs) : mRunState(runState) {
    if (limitMs > 0) {
        FrameClock::TimePoint const deadline = FrameClock::now() + std::chrono::milliseconds(limitMs);
        mThread = std::thread([this, deadline] { watch(deadline); });
    }
}

TimeLimitWatch::~TimeLimitWatch() {
    {
        std::lock_guard<std::mutex> const lock(mMutex);
        mEnd = true;
    }
    mEnded.notify_all();
    if (mThread.joinable()) {
        mThread.join();
    }
}

bool TimeLimitWatch::stopped() const {
    std::lock_guard<std::mutex> const lock(mMutex);
    return mStopped;
}

void TimeLimitWatch::watch(FrameClock::TimePoint const deadline) {
    std::unique_lock<std::mutex> lock(mMutex);
    // The end of the watch is read under the lock: a watch ended before its deadline stops nothing,
    // however late this thread wakes.
    if (mEnded.wait_until(lock, deadline, [this] { return mEnd; })) {
        return;
    }
    mStopped = mRunState.isRunning();
    mRunState.stopUnlessCancelled();
}

} // namespace Tessra
