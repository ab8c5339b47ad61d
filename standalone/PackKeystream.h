#pragma once

#include <cstdint>

namespace Tessra {

// The keystream that enciphers pack files. Its state advances by a constant per byte, so the
// state before any byte of the file is reached in one step (seeking is O(1)); each byte is the
// top byte of a strong mix of the state.
namespace PackKeystream {

constexpr std::uint32_t GUARD = 0x36548521u;
constexpr std::uint64_t INCREMENT = 0x9E3779B97F4A7C15ull;

constexpr std::uint64_t mix(std::uint64_t value) noexcept {
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// The state before keystream byte 0.
constexpr std::uint64_t initialState(std::uint32_t const seed) noexcept {
    return mix(0x7465737372615061ull ^ seed);
}

// The state after the given number of steps.
constexpr std::uint64_t advance(std::uint64_t const state, std::uint64_t const steps) noexcept {
    return state + steps * INCREMENT;
}

// Enciphers or deciphers count bytes in place; state is the state before the first of them and
// becomes the state after the last.
inline void apply(std::uint8_t* bytes, std::int64_t const count, std::uint64_t& state) noexcept {
    std::uint64_t current = state;
    for (std::int64_t i = 0; i < count; ++i) {
        current += INCREMENT;
        bytes[i] ^= static_cast<std::uint8_t>(mix(current) >> 56);
    }
    state = current;
}

} // namespace PackKeystream
} // namespace Tessra
