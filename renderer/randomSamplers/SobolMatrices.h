#pragma once

#include <bit>
#include <cstdint>

namespace Tessra::sobol {

// The Sobol generator matrices of the Joe-Kuo direction numbers, generated at build time. Column c
// of dimension d is element d * SIZE + c: a 32-bit word whose most significant bit is the first
// binary digit after the point. Dimension 0 is the van der Corput sequence in base 2.
struct Matrices {
    static constexpr unsigned NUM_DIMENSIONS = 1024;
    static constexpr unsigned SIZE = 52;
    static unsigned const matrices[NUM_DIMENSIONS * SIZE];
};

} // namespace Tessra::sobol

namespace Tessra {

// The word of point `index` of Sobol dimension `dimension`: the XOR of the dimension's columns over
// the set bits of the index, one XOR per set bit. The index stays below 2^52 and the dimension below NUM_DIMENSIONS.
inline std::uint32_t sobolSample(unsigned const dimension, std::uint64_t index) noexcept {
    unsigned const* const columns = sobol::Matrices::matrices + dimension * sobol::Matrices::SIZE;
    std::uint32_t result = 0;
    for (; index != 0; index &= index - 1) {
        result ^= columns[std::countr_zero(index)];
    }
    return result;
}

} // namespace Tessra
