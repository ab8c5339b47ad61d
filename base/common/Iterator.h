#pragma once

#include <compare>
#include <cstddef>
#include <iterator>
#include <type_traits>

namespace Tessra {

// A position in a contiguous run of T (T may be const). It carries no bounds: whoever hands out
// an Iterator as an output position also says how many elements follow it.
template <typename T>
class Iterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::contiguous_iterator_tag;
    using value_type = std::remove_cv_t<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;
    using element_type = T;

    constexpr Iterator() noexcept = default;
    constexpr explicit Iterator(T* position) noexcept : mPosition(position) {}

    // A position in a mutable run is also a position in the same run seen as const.
    template <typename U>
        requires(std::is_const_v<T> && std::is_same_v<std::remove_const_t<T>, U>)
    constexpr Iterator(Iterator<U> const& other) noexcept : mPosition(other.get()) {}

    constexpr T* get() const noexcept { return mPosition; }

    constexpr T& operator*() const noexcept { return *mPosition; }
    constexpr T* operator->() const noexcept { return mPosition; }
    constexpr T& operator[](difference_type index) const noexcept { return mPosition[index]; }

    constexpr Iterator& operator++() noexcept {
        ++mPosition;
        return *this;
    }
    constexpr Iterator operator++(int) noexcept {
        Iterator const old = *this;
        ++mPosition;
        return old;
    }
    constexpr Iterator& operator--() noexcept {
        --mPosition;
        return *this;
    }
    constexpr Iterator operator--(int) noexcept {
        Iterator const old = *this;
        --mPosition;
        return old;
    }
    constexpr Iterator& operator+=(difference_type n) noexcept {
        mPosition += n;
        return *this;
    }
    constexpr Iterator& operator-=(difference_type n) noexcept {
        mPosition -= n;
        return *this;
    }

    friend constexpr Iterator operator+(Iterator it, difference_type n) noexcept { return it += n; }
    friend constexpr Iterator operator+(difference_type n, Iterator it) noexcept { return it += n; }
    friend constexpr Iterator operator-(Iterator it, difference_type n) noexcept { return it -= n; }
    friend constexpr difference_type operator-(Iterator const& a, Iterator const& b) noexcept {
        return a.mPosition - b.mPosition;
    }
    friend constexpr bool operator==(Iterator const& a, Iterator const& b) noexcept = default;
    friend constexpr auto operator<=>(Iterator const& a, Iterator const& b) noexcept = default;

private:
    T* mPosition = nullptr;
};

} // namespace Tessra
