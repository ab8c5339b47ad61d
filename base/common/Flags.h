#pragma once

#include <cstdint>
#include <type_traits>

namespace Tessra {

// A set of enumeration flags: one 32-bit word holding the bitwise OR of the enumerators in the set.
// E's enumerators are single-bit masks. Passed by value; a bit is tested by masking.
template <typename E>
class Flags {
    static_assert(std::is_enum_v<E>, "Flags holds enumerators");

public:
    using EnumType = E;

    constexpr Flags() noexcept = default;
    constexpr Flags(E flag) noexcept : mBits(static_cast<std::uint32_t>(flag)) {}
    constexpr explicit Flags(std::uint32_t bits) noexcept : mBits(bits) {}

    // The bitwise OR of the flags in the set.
    constexpr std::uint32_t value() const noexcept { return mBits; }

    constexpr bool has(E flag) const noexcept { return (mBits & static_cast<std::uint32_t>(flag)) != 0; }
    constexpr bool isEmpty() const noexcept { return mBits == 0; }

    constexpr Flags& set(E flag, bool on = true) noexcept {
        mBits = on ? (mBits | static_cast<std::uint32_t>(flag)) : (mBits & ~static_cast<std::uint32_t>(flag));
        return *this;
    }
    constexpr Flags& clear(E flag) noexcept { return set(flag, false); }

    constexpr Flags& operator|=(Flags other) noexcept {
        mBits |= other.mBits;
        return *this;
    }
    constexpr Flags& operator&=(Flags other) noexcept {
        mBits &= other.mBits;
        return *this;
    }

    friend constexpr Flags operator|(Flags a, Flags b) noexcept { return Flags(a.mBits | b.mBits); }
    friend constexpr Flags operator|(Flags a, E b) noexcept { return a | Flags(b); }
    friend constexpr Flags operator&(Flags a, Flags b) noexcept { return Flags(a.mBits & b.mBits); }
    friend constexpr Flags operator&(Flags a, E b) noexcept { return a & Flags(b); }
    friend constexpr bool operator==(Flags a, Flags b) noexcept = default;

private:
    std::uint32_t mBits = 0;
};

} // namespace Tessra

// Lets two enumerators of E combine into a Flags<E> with '|'. Use it in E's own namespace.
#define TESSRA_FLAGS_OPERATORS(E)                                                                 \
    constexpr ::Tessra::Flags<E> operator|(E a, E b) noexcept { return ::Tessra::Flags<E>(a) | b; }
