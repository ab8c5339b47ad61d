#pragma once

#include "base/common/Object.h"
#include "base/common/ScopeGuard.h"
#include "renderer/frame/RunState.h"
#include "renderer/shading/FrameBudget.h"
#include "renderer/shading/FrameClock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace Tessra {

// A range [first, last) of a run's work items (pixel visits, camera samples, paths).
struct WorkChunk {
    std::int64_t first = 0;
    std::int64_t last = 0;

    bool empty() const noexcept { return last <= first; }
};

// The work items first to end - 1 of one run of workers (a pass, an iteration, a batch, a round of
// paths), handed out in chunks of `chunkSize` counted from `first` (fewer at the end) by one atomic
// counter, in item order: an item waits at most for items of lower numbers. With `tailWorkers`
// set, the chunks near the run's end shrink to a 1 / (2 workers) share of the items left, never
// below a small floor, so that the workers run out of items together instead of idling while the
// last full chunks finish.
//
// Threads: claim from any number of workers at once.
class ChunkCounter : public Noncopyable {
public:
    // The smallest chunk at a run's end with `tailWorkers`, so that the workers do not queue on
    // the counter.
    static constexpr std::int64_t MIN_TAIL_CHUNK = 100;

    ChunkCounter(std::int64_t const end, std::int64_t const chunkSize, std::int64_t const tailWorkers = 0,
                 std::int64_t const first = 0) noexcept
        : mEnd(end), mChunkSize(std::max<std::int64_t>(chunkSize, 1)), mTailWorkers(tailWorkers), mNext(first) {}

    // The next chunk; empty when every item has gone out.
    WorkChunk claim() noexcept {
        if (mTailWorkers == 0) {
            std::int64_t const first = mNext.fetch_add(mChunkSize);
            // A counter that ran past the largest number wraps to negative values: nothing is left.
            if (first < 0 || first >= mEnd) {
                return {mEnd, mEnd};
            }
            return {first, mEnd - first > mChunkSize ? first + mChunkSize : mEnd};
        }
        std::int64_t first = mNext.load(std::memory_order_relaxed);
        std::int64_t size = 0;
        do {
            std::int64_t const left = mEnd - first;
            if (left <= 0) {
                return {first, first};
            }
            size = std::clamp(left / (2 * mTailWorkers), std::min(MIN_TAIL_CHUNK, left), mChunkSize);
        } while (!mNext.compare_exchange_weak(first, first + size));
        return {first, first + size};
    }

private:
    std::int64_t const mEnd;
    std::int64_t const mChunkSize;
    std::int64_t const mTailWorkers;
    // The first item not handed out yet.
    std::atomic<std::int64_t> mNext;
};

// One worker task's share of a run of chunked work: the one loop of the render engines, the
// progressive worker and the particle tracer. Each turn, while the run state is "running":
//   1. gate:     enterChunk() returns a guard that is held while the chunk runs (a frame buffer's
//                accumulation gate, held shared). It is taken before the claim, so that every chunk
//                handed out belongs to a worker that holds it: an item that waits for an earlier
//                one never waits for a worker that waits for the gate.
//   2. claim:    claims.claim() hands out the next chunk; an empty one ends the task. Where the
//                claims offer release(chunk), it runs once the chunk is done, on every way out.
//   3. budget:   once the budget's time limit has passed, the run state is stopped (a cancel stays
//                a cancel) and the task ends.
//   4. progress: report(chunk) runs when the task's report timer is due; without a timer never.
//   5. body:     body(chunk) runs the chunk's items and returns false to end the task.
// Returns when the task ends; an exception of a step leaves the loop after the chunk's release.
//
// Threads: one WorkLoop per task, on that task's thread; the claims, the run state and the budget
// are shared by the run's tasks.
class WorkLoop {
public:
    // `reports` may be null: the task does not report.
    WorkLoop(RunState& runState, FrameBudget const& budget, ReportTimer* const reports) noexcept
        : mRunState(runState), mBudget(budget), mReports(reports) {}

    template <typename Claims, typename EnterChunk, typename Report, typename Body>
    void run(Claims& claims, EnterChunk&& enterChunk, Report&& report, Body&& body) const {
        while (mRunState.isRunning()) {
            [[maybe_unused]] auto const gate = enterChunk();
            WorkChunk const chunk = claims.claim();
            if (chunk.empty()) {
                return;
            }
            ScopeGuard const release([&claims, chunk] {
                if constexpr (requires { claims.release(chunk); }) {
                    claims.release(chunk);
                }
            });
            if (mBudget.stopWhenPassed(mRunState)) {
                return;
            }
            if (mReports && mReports->due()) {
                report(chunk);
            }
            if (!body(chunk)) {
                return;
            }
        }
    }

private:
    RunState& mRunState;
    FrameBudget const& mBudget;
    ReportTimer* const mReports;
};

} // namespace Tessra
