#pragma once

#include "base/common/Stack.h"

namespace Tessra {

// The far children a kd-tree search still has to visit, each with the query's offsets from its
// cell on the three axes (0 where the query lies within the cell's extent) and the squared
// distance they make. The first entries live in the object, so a search of an ordinary
// tree allocates nothing; a deeper tree (one grown by insertion can degenerate) spills onto the
// heap instead of overflowing.
class PendingNodeStack {
public:
    struct Entry {
        int node;
        float distanceSquared;
        float offsets[3];
    };

    static constexpr int INLINE_CAPACITY = 800;

    PendingNodeStack() noexcept {}
    PendingNodeStack(PendingNodeStack const&) = delete;
    PendingNodeStack& operator=(PendingNodeStack const&) = delete;

    bool empty() const noexcept { return mSize == 0; }
    int size() const noexcept { return mSize; }

    void push(Entry const& entry) {
        if (mSize < INLINE_CAPACITY) {
            // Field by field: an inlined push then stores the caller's values straight from its
            // registers instead of through a whole-entry copy of a temporary, whose wide load would
            // wait on the narrow stores just made to it.
            Entry& slot = mInline[mSize];
            slot.node = entry.node;
            slot.distanceSquared = entry.distanceSquared;
            slot.offsets[0] = entry.offsets[0];
            slot.offsets[1] = entry.offsets[1];
            slot.offsets[2] = entry.offsets[2];
        } else {
            mOverflow.push(entry);
        }
        ++mSize;
    }

    // The last entry pushed, removed; the stack must not be empty.
    Entry pop() noexcept {
        --mSize;
        if (mSize < INLINE_CAPACITY) {
            return mInline[mSize];
        }
        Entry const entry = mOverflow.back();
        mOverflow.pop();
        return entry;
    }

private:
    // The size and the overflow's handle lie before the entries, on the cache lines a search
    // touches first, not after the room of the inline entries that a search rarely reaches.
    int mSize = 0;
    Stack<Entry> mOverflow;
    Entry mInline[INLINE_CAPACITY];
};

} // namespace Tessra
