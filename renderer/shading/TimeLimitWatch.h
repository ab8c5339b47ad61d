#pragma once

#include "base/common/Object.h"
#include "renderer/shading/FrameClock.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Tessra {

class RunState;

// Ends a part of a frame whose own loops know no time limit when the frame's limit passes: a
// thread of its own stops the run state (a cancel stays a cancel) once `limitMs` milliseconds have
// passed since the watch was made, unless the watch is ended first. The loops see the stop where
// they poll the run state, at the end of their chunk of work. Without a limit (0) no thread is
// started.
//
// Threads: made and ended by one thread; the watch's thread only stops the run state.
class TimeLimitWatch : public Noncopyable {
public:
    TimeLimitWatch(RunState& runState, std::int64_t limitMs);
    // Ends the watch and joins its thread; the run state is left as it is.
    ~TimeLimitWatch();

    // Whether the limit passed while the frame was running, so that the watch stopped it.
    bool stopped() const;

private:
    void watch(FrameClock::TimePoint deadline);

    RunState& mRunState;
    mutable std::mutex mMutex;
    std::condition_variable mEnded;
    bool mEnd = false;
    bool mStopped = false;
    std::thread mThread;
};

} // namespace Tessra
