#pragma once

#include <cstdint>

namespace Tessra::Detail {

// The smallest power of two not below a positive n (a power of two is unchanged).
constexpr std::int64_t roundUpToPowerOfTwo(std::int64_t n) noexcept {
    std::int64_t p = n - 1;
    p |= p >> 1;
    p |= p >> 2;
    p |= p >> 4;
    p |= p >> 8;
    p |= p >> 16;
    p |= p >> 32;
    return p + 1;
}

// The number of levels of a chain whose level 1 is built from a power-of-two size:
// floor(log2(max(width, height))) + 1.
constexpr int mipLevelCount(std::int64_t powerOfTwoWidth, std::int64_t powerOfTwoHeight) noexcept {
    std::int64_t const larger = powerOfTwoWidth > powerOfTwoHeight ? powerOfTwoWidth : powerOfTwoHeight;
    int count = 1;
    while ((std::int64_t(1) << (count - 1)) < larger) {
        ++count;
    }
    return count;
}

} // namespace Tessra::Detail
