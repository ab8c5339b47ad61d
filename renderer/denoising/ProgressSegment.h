#pragma once

#include <cstdint>

namespace Tessra {

class RunState;
class Scheduler;

namespace Abstract {
class Logger;
}

// One stage's slice of a long filtering job's progress. A stage of share x is opened with
// `open(x)`; the row filters advance the done fraction and report start + (end - start) * fraction,
// capped at end, to the logger at most every half second; `finish()` closes the stage.
struct ProgressSegment {
    // The scheduler whose workers filter the rows.
    Scheduler* taskScheduler = nullptr;
    // The frame's run state; a cancel ends the job.
    RunState const* runState = nullptr;
    // Where the progress goes; null for nowhere.
    Abstract::Logger* logger = nullptr;
    // Steady-clock nanoseconds of the last report.
    std::int64_t lastReport = 0;
    float start = 0.f;
    float fraction = 0.f;
    float end = 0.f;

    // The least time between two reports.
    static constexpr std::int64_t REPORT_INTERVAL_NS = 501000000;

    // Starts the next stage, of the given share of the whole job.
    void open(float share) noexcept;
    // Marks the stage as done.
    void finish() noexcept { fraction = end; }

    // Reports start + (end - start) * fraction, capped at end, when the interval has passed since
    // the last report.
    void report();

    // Steady-clock nanoseconds.
    static std::int64_t now() noexcept;

    Scheduler& scheduler() const noexcept;
    bool isCancelled() const noexcept;

    // The progress accounting of one filtered row of an image `height` rows high. Only the
    // scheduler's worker 0 counts, as workers / height per row, and reports when the interval has
    // passed; on every other thread it does nothing.
    void onRow(int height);
};

} // namespace Tessra
