#pragma once

#include "base/common/Memory.h"

#include <cstddef>
#include <functional>
#include <set>

namespace Tessra {

// Standard-container storage from tessraMalloc.
template <typename T>
class MallocAllocator {
public:
    using value_type = T;

    MallocAllocator() noexcept = default;
    template <typename U>
    MallocAllocator(MallocAllocator<U> const&) noexcept {}

    T* allocate(std::size_t count) { return static_cast<T*>(tessraMalloc(count * sizeof(T))); }
    void deallocate(T* block, std::size_t) noexcept { tessraFree(block); }

    template <typename U>
    friend bool operator==(MallocAllocator const&, MallocAllocator<U> const&) noexcept {
        return true;
    }
};

// A sorted set of pointers ordered by address, each pointer at most once. Lookups also take a
// pointer to a base class, compared as an address without touching the object, so a pointer to an
// object that is gone can be looked up safely.
template <typename T>
using AddressSet = std::set<T*, std::less<>, MallocAllocator<T*>>;

} // namespace Tessra
