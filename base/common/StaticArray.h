#pragma once

#include "base/common/Iterator.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Tessra {

// Exactly N elements of T inside the object, in order; destroyed from the last to the first.
template <typename T, int N>
class StaticArray {
    static_assert(N > 0, "a StaticArray holds at least one element");

public:
    StaticArray() = default;

    // One value per element, in order.
    template <typename... Args>
        requires(sizeof...(Args) == N && (std::is_convertible_v<Args, T> && ...))
    StaticArray(Args&&... values) : mData{T(std::forward<Args>(values))...} {}

    static constexpr int size() noexcept { return N; }

    T& operator[](int index) noexcept { return mData[index]; }
    T const& operator[](int index) const noexcept { return mData[index]; }

    T* data() noexcept { return mData; }
    T const* data() const noexcept { return mData; }

    Iterator<T> begin() noexcept { return Iterator<T>(mData); }
    Iterator<T> end() noexcept { return Iterator<T>(mData + N); }
    Iterator<T const> begin() const noexcept { return Iterator<T const>(mData); }
    Iterator<T const> end() const noexcept { return Iterator<T const>(mData + N); }

private:
    T mData[N];
};

} // namespace Tessra
