#pragma once

#include <cstdint>

namespace Tessra {

// The radical inverse of index in the base, summed in single precision digit by digit with the
// float reciprocal of the base.
template <std::uint32_t Base>
float radicalInverse(std::uint32_t index) noexcept {
    constexpr float INVERSE = 1.f / float(Base);
    float sum = 0.f;
    float factor = INVERSE;
    while (index != 0) {
        sum += float(index % Base) * factor;
        factor *= INVERSE;
        index /= Base;
    }
    return sum;
}

} // namespace Tessra
