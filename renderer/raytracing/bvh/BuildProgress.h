#pragma once

#include "base/common/Object.h"

#include <chrono>
#include <cstdint>

namespace Tessra {

class RunState;

namespace Abstract {
class Logger;
}

// The progress of a structure build: counts node visits against a total, reports the fraction to
// the frame's logger (when there is one) at most once per interval, and tells whether the frame's
// run state asks the build to stop.
class BuildProgress : public Object {
public:
    static constexpr std::int64_t REPORT_INTERVAL_MS = 1000;

    BuildProgress(RunState const& runState, Abstract::Logger* logger);

    // Starts the count over for a build of the given total; the report timer restarts too.
    void start(std::int32_t total);

    // One node visit; false when the frame's run state is no longer running (nothing counted).
    bool visit();

    // Whether the frame is still running.
    bool running() const;

    std::int32_t counter() const noexcept { return mCounter; }
    std::int32_t total() const noexcept { return mTotal; }

private:
    RunState const& mRunState;
    Abstract::Logger* mLogger;
    std::int32_t mCounter = 0;
    std::int32_t mTotal = 0;
    std::chrono::steady_clock::time_point mLastReport;
};

} // namespace Tessra
