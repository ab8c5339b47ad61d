#pragma once

#include "base/common/Object.h"
#include "base/thread/Thread.h"

#include <atomic>

namespace Tessra {

// Runs a thread that waits for the system's memory-pressure notifications (the kernel's pressure
// stall information for memory) and calls a function on that thread for each one. Where the
// system offers no notifications the thread only waits out its intervals.
class LowSystemMemoryChecker : public Noncopyable {
public:
    using Callback = void (*)();

    // intervalMs bounds each wait of the checker thread.
    explicit LowSystemMemoryChecker(long long intervalMs);
    ~LowSystemMemoryChecker();

    // Stops a running checker thread, keeps the callback and, when it is not null, starts the
    // checker thread with it.
    void start(Callback const& callback);

    // False when no checker thread runs; otherwise stops it and returns whether it was joined.
    bool stop();

    // The checker loop, run on the calling thread until stop() is requested.
    void waitForLowMemoryNotificationLoop();

private:
    // Waits for one notification or the interval, whichever comes first; true for a notification.
    bool waitOnce();

    Callback mCallback = nullptr;
    std::atomic<bool> mStopRequested = false;
    long long mIntervalMs;
    // The pressure trigger, or -1 when the system offers none.
    int mPressureFd = -1;
    // Wakes a waiting checker when it is asked to stop.
    int mWakeFd = -1;
    Thread mThread;
};

} // namespace Tessra
