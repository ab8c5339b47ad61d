#pragma once

#include "base/common/Object.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Tessra {

// The hemisphere samples of the records that the workers of an irradiance-cache fill are making,
// open to every worker of the fill. A record's samples come in batches (a pass over its strata, or
// the refinements of one diagonal of its strata grid) whose items are independent: each traces its
// own rays with numbers of its own and writes only its own result. The worker making a record
// puts each batch up in its place on the board and traces its items; a worker that is out of
// chunks traces items of the batches up, until no worker traces chunks any more. So a round's last
// records are made by every worker instead of one, and as an item's result does not depend on who
// traced it, neither does the record.
//
// Thread-safe. The board has a place for each worker (its thread index), where only that worker
// runs batches, one at a time.
class IcSampleBoard : public Noncopyable {
public:
    // One batch of samples. The owner sets its items' inputs before running it and reads their
    // results once it has run; trace is called once per item, on any worker.
    class Batch {
    public:
        // Traces the item, on the worker of that thread index.
        virtual void trace(std::int32_t item, int threadIndex) = 0;

    protected:
        ~Batch() = default;
    };

    // A board of one place per worker thread index below `places`.
    explicit IcSampleBoard(int places);

    // Traces the batch's `count` items with the workers that help and the calling one, of that
    // thread index; returns once every item handed out is done. An item that throws on the caller
    // stops the hand-out and is rethrown then; one that throws on a helper ends that helper's work
    // (its exception leaves the helper). A thread index without a place runs the batch alone.
    void run(Batch& batch, std::int32_t count, int threadIndex);

    // A worker starts tracing chunks, or stops (also when it fails): helpers stop once none does.
    void startTracing() noexcept;
    void stopTracing() noexcept;

    // Traces items of the batches up until no worker traces chunks or `running` answers false;
    // waits while there is no item.
    template <typename Running>
    void help(int const threadIndex, Running const& running) {
        for (;;) {
            std::uint32_t const version = mVersion.load(std::memory_order_acquire);
            if (mTracing.load(std::memory_order_acquire) == 0 || !running()) {
                return;
            }
            if (!traceOne(threadIndex)) {
                mVersion.wait(version, std::memory_order_acquire);
            }
        }
    }

private:
    // The batch a worker runs, as the board hands out its items. The place outlives every batch
    // put up there: a worker may read a place whose batch is gone, but takes no item from it.
    struct Place {
        // The items' count (high half) and the next item to hand out (low half), in one word so
        // that a worker never takes an item of a run whose count it has not seen.
        std::atomic<std::uint64_t> ticket{0};
        std::atomic<std::int32_t> done{0};
        // Set before the ticket hands out items.
        std::atomic<Batch*> batch{nullptr};
    };

    // Takes the next item of the place's batch, if any is left.
    static bool take(Place& place, std::int32_t& item) noexcept;
    // Traces the item and counts it done (also when it throws), waking the owner after the last.
    static void traceItem(Place& place, std::int32_t item, int threadIndex);
    // Traces one item of any batch up; false when there is none.
    bool traceOne(int threadIndex);
    // Wakes the helpers: a batch went up or the tracing count changed.
    void announce() noexcept;

    int const mPlaceCount;
    std::unique_ptr<Place[]> mPlaces;
    std::atomic<std::uint32_t> mVersion{0};
    std::atomic<int> mTracing{0};
};

} // namespace Tessra
