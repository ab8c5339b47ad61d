#pragma once

#include "base/common/Allocators.h"
#include "base/common/Iterator.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace Tessra {

// A block of exactly size() live elements. Growing constructs the new elements (types without a
// constructor stay uninitialised), shrinking destroys the surplus, destruction frees them all.
// Indices are not checked.
template <typename T, typename Allocator = HeapAllocator, typename IndexT = int>
class Array {
    static_assert(std::is_integral_v<IndexT>, "the index type of an Array must be an integer");

public:
    using ValueType = T;
    using IndexType = IndexT;

    Array() noexcept(std::is_nothrow_default_constructible_v<Allocator>) = default;

    explicit Array(IndexT size) { resize(size, false); }

    Array(std::initializer_list<T> items) {
        if (items.size() == 0) {
            return;
        }
        T* const block = allocateBlock(items.size());
        try {
            std::uninitialized_copy(items.begin(), items.end(), block);
        } catch (...) {
            mAllocator.deallocate(block);
            throw;
        }
        mData = block;
        mSize = static_cast<IndexT>(items.size());
    }

    Array(Array const& other) : mAllocator(other.mAllocator) {
        if (other.mSize == 0) {
            return;
        }
        T* const block = allocateBlock(static_cast<std::size_t>(other.mSize));
        try {
            std::uninitialized_copy(other.mData, other.mData + other.mSize, block);
        } catch (...) {
            mAllocator.deallocate(block);
            throw;
        }
        mData = block;
        mSize = other.mSize;
    }

    Array(Array&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
        : mAllocator(other.mAllocator) {
        takeOver(other);
    }

    // Sizes that differ rebuild the block with the source's size; equal sizes assign element by
    // element into the existing elements.
    Array& operator=(Array const& other) {
        if (this == &other) {
            return *this;
        }
        if (mSize == other.mSize) {
            std::copy(other.mData, other.mData + other.mSize, mData);
            return *this;
        }
        if (other.mSize == 0) {
            dealloc();
            return *this;
        }
        T* block = allocateBlock(static_cast<std::size_t>(other.mSize));
        if (block == mData) {
            // The same inline room serves both sizes: empty it first and rebuild it.
            dealloc();
            block = allocateBlock(static_cast<std::size_t>(other.mSize));
        }
        try {
            std::uninitialized_copy(other.mData, other.mData + other.mSize, block);
        } catch (...) {
            mAllocator.deallocate(block);
            throw;
        }
        dealloc();
        mData = block;
        mSize = other.mSize;
        return *this;
    }

    Array& operator=(Array&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
        if (this != &other) {
            dealloc();
            mAllocator = other.mAllocator;
            takeOver(other);
        }
        return *this;
    }

    ~Array() { dealloc(); }

    // Changes the number of elements. With keep, the first min(size, newSize) elements survive;
    // without it, a new block starts with default-constructed elements only. The new block is
    // taken before anything changes, so a failed allocation leaves the array as it was.
    void resize(IndexT newSize, bool keep = true) {
        if (newSize == mSize) {
            return;
        }
        if (newSize <= 0) {
            dealloc();
            return;
        }
        T* const block = allocateBlock(static_cast<std::size_t>(newSize));
        if (block == mData) {
            if (newSize < mSize) {
                std::destroy(mData + newSize, mData + mSize);
            } else {
                std::uninitialized_default_construct(mData + mSize, mData + newSize);
            }
            mSize = newSize;
            return;
        }
        IndexT const kept = keep ? std::min(mSize, newSize) : IndexT(0);
        try {
            std::uninitialized_default_construct(block + kept, block + newSize);
            try {
                for (IndexT i = 0; i < kept; ++i) {
                    ::new (static_cast<void*>(block + i)) T(std::move_if_noexcept(mData[i]));
                }
            } catch (...) {
                std::destroy(block + kept, block + newSize);
                throw;
            }
        } catch (...) {
            mAllocator.deallocate(block);
            throw;
        }
        dealloc();
        mData = block;
        mSize = newSize;
    }

    // Destroys every element and frees the block.
    void dealloc() noexcept {
        if (mData) {
            destroyAll();
            mAllocator.deallocate(mData);
        }
        mData = nullptr;
        mSize = 0;
    }

    void swap(Array& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
        if (!mAllocator.isInline(mData) && !other.mAllocator.isInline(other.mData)) {
            std::swap(mAllocator, other.mAllocator);
            std::swap(mData, other.mData);
            std::swap(mSize, other.mSize);
            return;
        }
        Array temp(std::move(other));
        other = std::move(*this);
        *this = std::move(temp);
    }

    IndexT size() const noexcept { return mSize; }
    bool empty() const noexcept { return mSize == 0; }

    T& operator[](IndexT index) noexcept { return mData[index]; }
    T const& operator[](IndexT index) const noexcept { return mData[index]; }

    T* data() noexcept { return mData; }
    T const* data() const noexcept { return mData; }

    Iterator<T> begin() noexcept { return Iterator<T>(mData); }
    Iterator<T> end() noexcept { return Iterator<T>(mData + mSize); }
    Iterator<T const> begin() const noexcept { return Iterator<T const>(mData); }
    Iterator<T const> end() const noexcept { return Iterator<T const>(mData + mSize); }

    Allocator& allocator() noexcept { return mAllocator; }

private:
    T* allocateBlock(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(mAllocator.allocate(count * sizeof(T)));
    }

    void destroyAll() noexcept { std::destroy(mData, mData + mSize); }

    // Takes the other array's elements: its heap block passes over as it is; elements in its
    // inline room are moved into a block of our own.
    void takeOver(Array& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
        if (!other.mData) {
            return;
        }
        if (!other.mAllocator.isInline(other.mData)) {
            mData = std::exchange(other.mData, nullptr);
            mSize = std::exchange(other.mSize, IndexT(0));
            return;
        }
        T* const block = allocateBlock(static_cast<std::size_t>(other.mSize));
        std::uninitialized_move(other.mData, other.mData + other.mSize, block);
        mData = block;
        mSize = other.mSize;
        other.dealloc();
    }

    [[no_unique_address]] Allocator mAllocator;
    T* mData = nullptr;
    IndexT mSize = 0;
};

template <typename T, typename Allocator, typename IndexT>
void swap(Array<T, Allocator, IndexT>& a, Array<T, Allocator, IndexT>& b) noexcept(noexcept(a.swap(b))) {
    a.swap(b);
}

} // namespace Tessra
