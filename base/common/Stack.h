#pragma once

#include "base/common/Array.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <limits>
#include <utility>

namespace Tessra {

// An Array used at its end: the array's size is the capacity, count() the number of elements in
// use. Growth goes to the larger of twice the capacity and the count needed. The spare elements
// beyond the count stay constructed and are reused by later additions, so a stack of texts that is
// filled and emptied repeatedly keeps their buffers.
template <typename T, typename Allocator = HeapAllocator, typename IndexT = int>
class Stack {
public:
    using ValueType = T;
    using IndexType = IndexT;

    Stack() = default;

    Stack(std::initializer_list<T> items) : mArray(items), mCount(mArray.size()) {}

    // Appends value by assigning it to the spare element at index count(), growing first when
    // there is none.
    void push(T const& value) {
        if (mArray.size() < mCount + 1) {
            if (holds(value)) {
                T copy(value); // growing replaces the block that value lives in
                grow(mCount + 1);
                mArray[mCount] = std::move(copy);
                ++mCount;
                return;
            }
            grow(mCount + 1);
        }
        mArray[mCount] = value;
        ++mCount;
    }

    void push(T&& value) {
        if (mArray.size() < mCount + 1) {
            if (holds(value)) {
                T moved(std::move(value));
                grow(mCount + 1);
                mArray[mCount] = std::move(moved);
                ++mCount;
                return;
            }
            grow(mCount + 1);
        }
        mArray[mCount] = std::move(value);
        ++mCount;
    }

    // Drops the last element from the count; the element itself is neither destroyed nor cleared.
    void pop() noexcept { --mCount; }

    // Sets the count; growing follows the growth rule, shrinking only lowers the count.
    void setSize(IndexT count) {
        reserve(count);
        mCount = count;
    }

    void clear() noexcept { mCount = 0; }

    // Makes the capacity at least the given one by the growth rule, keeping every element.
    void reserve(IndexT capacity) {
        if (mArray.size() < capacity) {
            grow(capacity);
        }
    }

    // Gives the block back; count and capacity become 0.
    void dealloc() noexcept {
        mArray.dealloc();
        mCount = 0;
    }

    IndexT size() const noexcept { return mCount; }
    IndexT capacity() const noexcept { return mArray.size(); }
    bool empty() const noexcept { return mCount == 0; }

    T& operator[](IndexT index) noexcept { return mArray[index]; }
    T const& operator[](IndexT index) const noexcept { return mArray[index]; }

    T& back() noexcept { return mArray[mCount - 1]; }
    T const& back() const noexcept { return mArray[mCount - 1]; }

    T* data() noexcept { return mArray.data(); }
    T const* data() const noexcept { return mArray.data(); }

    Iterator<T> begin() noexcept { return mArray.begin(); }
    Iterator<T> end() noexcept { return mArray.begin() + mCount; }
    Iterator<T const> begin() const noexcept { return mArray.begin(); }
    Iterator<T const> end() const noexcept { return mArray.begin() + mCount; }

    // The array part: its size is the capacity; resize() or dealloc() there also bound the count.
    Array<T, Allocator, IndexT> const& array() const noexcept { return mArray; }

    void swap(Stack& other) noexcept(noexcept(mArray.swap(other.mArray))) {
        mArray.swap(other.mArray);
        std::swap(mCount, other.mCount);
    }

private:
    bool holds(T const& value) const noexcept {
        T const* const first = mArray.data();
        T const* const address = std::addressof(value);
        return std::less_equal<T const*>()(first, address) && std::less<T const*>()(address, first + mArray.size());
    }

    void grow(IndexT needed) {
        IndexT const capacity = mArray.size();
        IndexT const twice = capacity > std::numeric_limits<IndexT>::max() / 2
                                 ? std::numeric_limits<IndexT>::max()
                                 : IndexT(capacity * 2);
        mArray.resize(twice > needed ? twice : needed, true);
    }

    Array<T, Allocator, IndexT> mArray;
    IndexT mCount = 0;
};

template <typename T, typename Allocator, typename IndexT>
void swap(Stack<T, Allocator, IndexT>& a, Stack<T, Allocator, IndexT>& b) noexcept(noexcept(a.swap(b))) {
    a.swap(b);
}

} // namespace Tessra
