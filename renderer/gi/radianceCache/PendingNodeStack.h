#pragma once

#include "base/common/Object.h"
#include "base/common/Stack.h"

#include <xmmintrin.h>

namespace Tessra {

// The far children a kd-tree search still has to visit, each with the query's offsets from its
// cell on the three axes (lanes x, y, z; 0 where the query lies within the cell's extent, lane 3
// always 0) and a lower bound of the squared distance they make. The first entries live in the
// object, so a search of an ordinary tree allocates nothing; a deeper tree (one grown by insertion
// can degenerate) spills onto the heap instead of overflowing.
class PendingNodeStack : public Noncopyable {
public:
    struct alignas(16) Entry {
        __m128 offsets;
        int node;
        float distanceSquared;
    };

    static constexpr int INLINE_CAPACITY = 800;

    PendingNodeStack() noexcept {}

    bool empty() const noexcept { return mSize == 0; }
    int size() const noexcept { return mSize; }

    // Adds the entry when `keep` is set. While the inline room lasts the entry is written either
    // way and only the size depends on `keep`, so a search decides without a branch whose outcome
    // follows the data. The fields come one by one: written from the caller's registers into the
    // slot, not copied from a temporary whose narrow stores a wide load would have to wait for.
    void pushIf(bool const keep, __m128 const offsets, int const node, float const distanceSquared) {
        if (mSize < INLINE_CAPACITY) {
            Entry& slot = mInline[mSize];
            slot.offsets = offsets;
            slot.node = node;
            slot.distanceSquared = distanceSquared;
            mSize += int(keep);
        } else if (keep) {
            mOverflow.push(Entry{offsets, node, distanceSquared});
            ++mSize;
        }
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
