// Writes the Sobol generator matrices of the rendering core as a C++ source file. The direction
// numbers are the Joe-Kuo set (primitive polynomials and initial numbers) that the system's Boost
// headers carry; the matrices themselves are never kept in the repository.
//
// Usage: GenerateSobolMatrices <output.cpp>

#include <boost/random/detail/sobol_table.hpp>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr unsigned DIMENSIONS = 1024;
constexpr unsigned COLUMNS = 52;

using Table = boost::random::detail::qrng_tables::sobol;

// Column c of dimension d: the direction number m_(c+1) / 2^(c+1) as a 32-bit binary fraction,
// most significant bit first. Dimension 0 is the van der Corput sequence (every m_k = 1).
bool appendDimension(unsigned const d, std::vector<std::uint32_t>& out) {
    std::uint64_t m[COLUMNS + 1] = {};
    if (d == 0) {
        for (unsigned k = 1; k <= COLUMNS; ++k) {
            m[k] = 1;
        }
    } else {
        unsigned const polynomial = Table::polynomial(d - 1);
        unsigned const degree = unsigned(std::bit_width(polynomial)) - 1;
        for (unsigned k = 1; k <= degree && k <= COLUMNS; ++k) {
            m[k] = Table::minit(d - 1, k - 1);
        }
        for (unsigned k = degree + 1; k <= COLUMNS; ++k) {
            std::uint64_t value = m[k - degree];
            for (unsigned i = 1; i <= degree; ++i) {
                // The coefficient of x^(degree - i); the constant term is always set.
                if ((polynomial >> (degree - i)) & 1u) {
                    value ^= m[k - i] << i;
                }
            }
            m[k] = value;
        }
    }
    for (unsigned k = 1; k <= COLUMNS; ++k) {
        if ((m[k] & 1u) == 0 || (m[k] >> k) != 0) {
            std::fprintf(stderr, "GenerateSobolMatrices: bad direction number %u of dimension %u\n", k, d);
            return false;
        }
        out.push_back(k <= 32 ? std::uint32_t(m[k] << (32 - k)) : std::uint32_t(m[k] >> (k - 32)));
    }
    return true;
}

} // namespace

int main(int const argc, char** const argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: GenerateSobolMatrices <output.cpp>\n");
        return 2;
    }
    if (Table::num_polynomials + 1 < DIMENSIONS) {
        std::fprintf(stderr, "GenerateSobolMatrices: the direction numbers cover too few dimensions\n");
        return 1;
    }
    std::vector<std::uint32_t> columns;
    columns.reserve(DIMENSIONS * COLUMNS);
    for (unsigned d = 0; d < DIMENSIONS; ++d) {
        if (!appendDimension(d, columns)) {
            return 1;
        }
    }
    std::FILE* const file = std::fopen(argv[1], "w");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(file, "// Generated at build time by GenerateSobolMatrices; do not edit.\n\n");
    std::fprintf(file, "#include \"renderer/randomSamplers/SobolMatrices.h\"\n\n");
    std::fprintf(file, "namespace Tessra::sobol {\n\n");
    std::fprintf(file, "unsigned const Matrices::matrices[Matrices::NUM_DIMENSIONS * Matrices::SIZE] = {\n");
    for (unsigned d = 0; d < DIMENSIONS; ++d) {
        std::fprintf(file, "    // dimension %u\n", d);
        for (unsigned c = 0; c < COLUMNS; ++c) {
            std::fprintf(file, "%s0x%08Xu,%s", c % 8 == 0 ? "    " : " ", unsigned(columns[d * COLUMNS + c]),
                         c % 8 == 7 || c + 1 == COLUMNS ? "\n" : "");
        }
    }
    std::fprintf(file, "};\n\n} // namespace Tessra::sobol\n");
    bool const written = std::ferror(file) == 0;
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "GenerateSobolMatrices: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
