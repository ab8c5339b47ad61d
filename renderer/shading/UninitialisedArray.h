#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

namespace Tessra {

// Room for up to N values, left uninitialised: the ray walk and the scattering bounce make such
// arrays for every traced ray, size them for the largest batch and use a few entries, writing each
// entry before they read it. Zero-filling them per ray cost more than the work they hold.
template <typename T, int N>
class UninitialisedArray {
public:
    T& operator[](int const index) noexcept { return data()[index]; }
    T const& operator[](int const index) const noexcept { return data()[index]; }
    T* data() noexcept { return std::launder(reinterpret_cast<T*>(mBytes)); }
    T const* data() const noexcept { return std::launder(reinterpret_cast<T const*>(mBytes)); }

private:
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

    alignas(T) std::byte mBytes[sizeof(T) * N];
};

} // namespace Tessra
