#pragma once

#include "base/common/Object.h"

#include <chrono>
#include <cstdint>

namespace Tessra {

struct FrameView;

// The progress of a structure build: counts node visits against a total, reports the fraction to
// the session's logger at most once per interval, and tells whether the session asked the build
// to stop.
class BuildProgress : public Object {
public:
    static constexpr std::int64_t REPORT_INTERVAL_MS = 1000;

    explicit BuildProgress(FrameView* session);

    // Starts the count over for a build of the given total; the report timer restarts too.
    void start(std::int32_t total);

    // One node visit; false when the session's run state is no longer running (nothing counted).
    bool visit();

    // Whether the session is still running.
    bool running() const;

    std::int32_t counter() const noexcept { return mCounter; }
    std::int32_t total() const noexcept { return mTotal; }

private:
    FrameView* mSession;
    std::int32_t mCounter = 0;
    std::int32_t mTotal = 0;
    std::chrono::steady_clock::time_point mLastReport;
};

} // namespace Tessra
