#pragma once

#include <cstdint>

namespace Tessra {

// Tables that find the points of the two-dimensional Sobol sequence (dimensions 0 and 1) in a
// pixel. At level m the unit square is a 2^m x 2^m grid and a point's pixel code is (top m bits of
// its dimension-0 word) << m | (top m bits of its dimension-1 word). For index
// frame * 4^m + low (low < 4^m) the code is A * low ^ B * frame over GF(2), A being the invertible
// matrix of the first 2m columns of both dimensions and B that of the later columns.
struct SobolEnumeration {
    static constexpr int MAX_LEVEL = 25;
    static constexpr int COLUMNS = 52;

    // Row m - 1, column c: the code bits that bit c of the frame flips (column c of B).
    std::uint64_t vdcSobolMatrices[MAX_LEVEL][COLUMNS];
    // Row m - 1, column c: the low index bits that bit c of the code requires (column c of A^-1).
    std::uint64_t vdcSobolMatricesInv[MAX_LEVEL][COLUMNS];

    // The tables, computed from the Sobol matrices on first use.
    static SobolEnumeration const& get();
};

} // namespace Tessra
