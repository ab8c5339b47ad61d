#include "renderer/randomSamplers/SobolEnumeration.h"

#include "renderer/randomSamplers/SobolMatrices.h"

#include <utility>

namespace Tessra {

namespace {

// The pixel code at level m that column c of dimensions 0 and 1 makes.
std::uint64_t columnCode(int const m, int const c) {
    unsigned const* const matrices = sobol::Matrices::matrices;
    std::uint64_t const x = matrices[c] >> (32 - m);
    std::uint64_t const y = matrices[sobol::Matrices::SIZE + c] >> (32 - m);
    return (x << m) | y;
}

// The columns of the inverse of the n x n matrix whose columns are `columns`, by Gauss-Jordan
// elimination of [A | I] over GF(2); rows are code bits.
void invert(std::uint64_t const* const columns, int const n, std::uint64_t* const inverseColumns) {
    std::uint64_t rows[2 * SobolEnumeration::MAX_LEVEL];
    std::uint64_t identity[2 * SobolEnumeration::MAX_LEVEL];
    for (int r = 0; r < n; ++r) {
        rows[r] = 0;
        for (int c = 0; c < n; ++c) {
            rows[r] |= ((columns[c] >> r) & 1u) << c;
        }
        identity[r] = std::uint64_t(1) << r;
    }
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        while (pivot < n && !((rows[pivot] >> c) & 1u)) {
            ++pivot;
        }
        // The first 2m columns of the first two Sobol dimensions are always independent.
        if (pivot == n) {
            continue;
        }
        std::swap(rows[c], rows[pivot]);
        std::swap(identity[c], identity[pivot]);
        for (int r = 0; r < n; ++r) {
            if (r != c && ((rows[r] >> c) & 1u)) {
                rows[r] ^= rows[c];
                identity[r] ^= identity[c];
            }
        }
    }
    // Row i of the inverse is identity[i]; column j collects bit j of every row.
    for (int j = 0; j < n; ++j) {
        inverseColumns[j] = 0;
        for (int i = 0; i < n; ++i) {
            inverseColumns[j] |= ((identity[i] >> j) & 1u) << i;
        }
    }
}

SobolEnumeration makeTables() {
    SobolEnumeration tables{};
    for (int m = 1; m <= SobolEnumeration::MAX_LEVEL; ++m) {
        std::uint64_t a[2 * SobolEnumeration::MAX_LEVEL];
        for (int c = 0; c < 2 * m; ++c) {
            a[c] = columnCode(m, c);
        }
        invert(a, 2 * m, tables.vdcSobolMatricesInv[m - 1]);
        for (int c = 0; 2 * m + c < SobolEnumeration::COLUMNS; ++c) {
            tables.vdcSobolMatrices[m - 1][c] = columnCode(m, 2 * m + c);
        }
    }
    return tables;
}

} // namespace

SobolEnumeration const& SobolEnumeration::get() {
    static SobolEnumeration const tables = makeTables();
    return tables;
}

} // namespace Tessra
