#pragma once

#include <cstdint>
#include <vector>

namespace Tessra {

// The cells a best-first kd-tree query still has to visit, as a min-heap on their squared
// distance from the query. The first entries live in the object, so an ordinary query allocates
// nothing; a query that needs more spills onto the heap instead of overflowing.
class PendingCellQueue {
public:
    struct alignas(16) Entry {
        // The squared distances from the query to the cell's slabs, per axis.
        float offset2[4];
        std::int32_t node;
        // The sum of offset2 over x, y and z.
        float distance2;
    };

    static constexpr int INLINE_CAPACITY = 750;

    PendingCellQueue() noexcept {}
    PendingCellQueue(PendingCellQueue const&) = delete;
    PendingCellQueue& operator=(PendingCellQueue const&) = delete;

    bool empty() const noexcept { return mSize == 0; }
    int size() const noexcept { return mSize; }

    // Adds the entry; it rises while its parent is farther.
    void push(Entry const& entry) {
        int child = mSize++;
        if (child == INLINE_CAPACITY && mOverflow.empty()) {
            mOverflow.assign(mInline, mInline + INLINE_CAPACITY);
        }
        if (!mOverflow.empty()) {
            mOverflow.push_back(entry);
        }
        Entry* const heap = data();
        while (child > 0) {
            int const parent = (child - 1) / 2;
            if (!(heap[parent].distance2 > entry.distance2)) {
                break;
            }
            heap[child] = heap[parent];
            child = parent;
        }
        heap[child] = entry;
    }

    // Removes and returns the nearest entry; the queue must not be empty. The last entry moves to
    // the top and sinks: a child replaces it when the child is strictly nearer, the right child
    // compared first and the left one against the winner.
    Entry pop() noexcept {
        Entry* const heap = data();
        Entry const top = heap[0];
        --mSize;
        Entry const last = heap[mSize];
        if (!mOverflow.empty()) {
            mOverflow.pop_back();
        }
        int node = 0;
        for (;;) {
            int const left = 2 * node + 1;
            int const right = left + 1;
            int best = node;
            float bestDistance = last.distance2;
            if (right < mSize && heap[right].distance2 < bestDistance) {
                best = right;
                bestDistance = heap[right].distance2;
            }
            if (left < mSize && heap[left].distance2 < bestDistance) {
                best = left;
            }
            if (best == node) {
                break;
            }
            heap[node] = heap[best];
            node = best;
        }
        if (mSize > 0) {
            heap[node] = last;
        }
        return top;
    }

private:
    Entry* data() noexcept { return mOverflow.empty() ? mInline : mOverflow.data(); }

    Entry mInline[INLINE_CAPACITY];
    std::vector<Entry> mOverflow;
    int mSize = 0;
};

} // namespace Tessra
