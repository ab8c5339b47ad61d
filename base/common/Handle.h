#pragma once

namespace Tessra {

// A thin typed wrapper of a platform handle (a thread handle, a window pointer), passed by value.
// The null handle wraps the value-initialised handle.
template <typename T>
class Handle {
public:
    constexpr Handle() noexcept = default;
    constexpr explicit Handle(T value) noexcept : mValue(value) {}

    constexpr T get() const noexcept { return mValue; }
    constexpr bool isNull() const noexcept { return mValue == T{}; }

    friend constexpr bool operator==(Handle const& a, Handle const& b) noexcept { return a.mValue == b.mValue; }

private:
    T mValue{};
};

} // namespace Tessra
