#pragma once

#include "renderer/frame/FrameView.h"
#include "renderer/frameBuffer/AccumulationGate.h"
#include "renderer/frameBuffer/FrameBuffer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <shared_mutex>

namespace Tessra {

// A range [first, last) of an engine's work items (pixel visits, camera samples).
struct WorkChunk {
    std::int64_t first = 0;
    std::int64_t last = 0;

    bool empty() const noexcept { return last <= first; }
};

// The work items 0 to total - 1 of one run of an engine's workers (a pass, an iteration, a
// batch), handed out in chunks by one atomic counter, in item order: an item waits at most for
// items of lower numbers. Chunks hold `chunkSize` items (fewer at the end). With `tailWorkers`
// set, the chunks near the run's end shrink to a 1 / (2 workers) share of the items left, never
// below a small floor, so that the workers run out of items together instead of idling while the
// last full chunks finish. Thread-safe.
class ChunkedWork {
public:
    using Clock = std::chrono::steady_clock;
    // The smallest chunk at a run's end with `tailWorkers`, so that the workers do not queue on
    // the counter.
    static constexpr std::int64_t MIN_TAIL_CHUNK = 100;

    ChunkedWork(std::int64_t const total, std::int64_t const chunkSize, std::int64_t const tailWorkers = 0) noexcept
        : mTotal(total), mChunkSize(chunkSize), mTailWorkers(tailWorkers) {}
    ChunkedWork(ChunkedWork const&) = delete;
    ChunkedWork& operator=(ChunkedWork const&) = delete;

    std::int64_t total() const noexcept { return mTotal; }

    // The next chunk; empty when every item has gone out.
    WorkChunk claim() noexcept {
        if (mTailWorkers == 0) {
            std::int64_t const first = mNext.fetch_add(mChunkSize);
            return {first, std::min(first + mChunkSize, mTotal)};
        }
        std::int64_t first = mNext.load(std::memory_order_relaxed);
        std::int64_t size = 0;
        do {
            std::int64_t const left = mTotal - first;
            if (left <= 0) {
                return {first, first};
            }
            size = std::clamp(left / (2 * mTailWorkers), std::min(MIN_TAIL_CHUNK, left), mChunkSize);
        } while (!mNext.compare_exchange_weak(first, first + size));
        return {first, first + size};
    }

    // One worker task's share of the run: while the session runs, it takes the frame buffer's
    // accumulation gate shared, claims a chunk, calls `report(chunk)` when `reportInterval` has
    // passed since the task's last report (or its start), and hands the chunk to `body`, which
    // returns false to end the task. Returns when no chunk is left.
    template <typename Report, typename Body>
    void run(FrameView const& session, Clock::duration const reportInterval, Report&& report, Body&& body) {
        Clock::time_point lastReport = Clock::now();
        while (session.runState.isRunning()) {
            // A merge of a slave's results waits for the chunk, not for every item. Taken before
            // the chunk is claimed, so that an item waiting for an earlier one of its pixel never
            // waits for a worker that waits for the gate.
            std::shared_lock<AccumulationGate> const gate(session.frameBuffer->accumulationGate);
            WorkChunk const chunk = claim();
            if (chunk.empty()) {
                return;
            }
            Clock::time_point const now = Clock::now();
            if (now - lastReport >= reportInterval) {
                report(chunk);
                lastReport = now;
            }
            if (!body(chunk)) {
                return;
            }
        }
    }

private:
    std::int64_t const mTotal;
    std::int64_t const mChunkSize;
    std::int64_t const mTailWorkers;
    // The first item not handed out yet.
    std::atomic<std::int64_t> mNext{0};
};

} // namespace Tessra
