/*
 * Computes gradient noise at a 3D point. The point is split into a whole cell and a fraction
 * within it; a permutation table hashes each of the cell's eight corners to one of twelve
 * gradients, and the gradient's dot product with the offset from that corner is the corner's
 * value. The eight values are then blended along x, y and z with smoothed weights. Both tables are
 * constants, so calls share no changing state.
 */
#include "standalone/maps/PerlinNoise.h"

#include "renderer/structs/SimdVector.h"

#include <cstddef>
#include <smmintrin.h>

namespace Tessra {

namespace {

// Entries must stay within 0 to 255, since each one read is added to a further index into the
// doubled table.
constexpr std::array<std::int32_t, 256> PERMUTATION = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180,
};

// Doubling saves a wrap at each nested lookup: the largest index is 255 + 1 + 255 = 511, the last
// entry.
constexpr std::array<std::int32_t, 512> repeated(std::array<std::int32_t, 256> const& half) {
    std::array<std::int32_t, 512> table{};
    for (std::size_t i = 0; i < 512; ++i) {
        table[i] = half[i % 256];
    }
    return table;
}

// ((6 f - 15) f + 10) f^3 per lane, limited to [0, 1].
Float4 fade(Float4 const& f) {
    // The weight is 0 at f = 0, 0.5 at f = 0.5 and 1 at f = 1, with zero slope at both ends, so
    // neighbouring cells join smoothly.
    Float4 const cube = f * f * f;
    Float4 const value = ((Float4(6.f) * f - Float4(15.f)) * f + Float4(10.f)) * cube;
    return min(max(value, Float4(0.f)), Float4(1.f));
}

// s (1 - k) + t k per lane.
Float4 blend(Float4 const& s, Float4 const& t, Float4 const& k) {
    return s * (Float4(1.f) - k) + t * k;
}

} // namespace

constinit std::array<std::int32_t, 512> const PERLIN_PERMUTATION = repeated(PERMUTATION);

constinit std::array<Float4, 12> const PERLIN_GRADIENTS = {
    Float4(1.f, 1.f, 0.f, 0.f),  Float4(-1.f, 1.f, 0.f, 0.f),  Float4(1.f, -1.f, 0.f, 0.f),
    Float4(-1.f, -1.f, 0.f, 0.f), Float4(1.f, 0.f, 1.f, 0.f),   Float4(-1.f, 0.f, 1.f, 0.f),
    Float4(1.f, 0.f, -1.f, 0.f),  Float4(-1.f, 0.f, -1.f, 0.f), Float4(0.f, 1.f, 1.f, 0.f),
    Float4(0.f, -1.f, 1.f, 0.f),  Float4(0.f, 1.f, -1.f, 0.f),  Float4(0.f, -1.f, -1.f, 0.f),
};

float perlinNoise(Pos const& point) {
    Float4 const p(point.x, point.y, point.z, 0.f);
    // The cell below each coordinate: truncated, one less at or below zero, so that 0 and the
    // negative whole numbers lie in the cell below with fraction 1. Out-of-range and NaN
    // coordinates give some cell in the table's range.
    __m128i const truncated = _mm_cvttps_epi32(p);
    // A true comparison is a lane of all one bits, which is -1 as an integer. So -0.3 truncates to
    // 0, becomes cell -1 and has the fraction 0.7.
    __m128i const cell = _mm_add_epi32(truncated, _mm_castps_si128(_mm_cmple_ps(p, _mm_setzero_ps())));
    Float4 const f = p - Float4(_mm_cvtepi32_ps(cell));
    // The aligned store below needs a 16-byte boundary.
    alignas(16) std::int32_t index[4];
    // Keeping the low 8 bits also wraps negative cells, -1 to 255, and makes the pattern repeat
    // every 256 units.
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_and_si128(cell, _mm_set1_epi32(255)));

    std::int32_t const* const table = PERLIN_PERMUTATION.data();
    auto const corner = [&](int const a, int const b, int const c) {
        // Looked up from the inside out, z first, then y, then x, so the corner's hash depends on
        // all three coordinates.
        std::int32_t const hash = table[index[0] + a + table[index[1] + b + table[index[2] + c]]];
        Float4 const offset = f - Float4(float(a), float(b), float(c), 0.f);
        return dot3(PERLIN_GRADIENTS[hash % 12], offset)[0];
    };
    // Lanes (b, c) = (0, 0), (0, 1), (1, 0), (1, 1) at x = 0 and at x = 1.
    Float4 const low(corner(0, 0, 0), corner(0, 0, 1), corner(0, 1, 0), corner(0, 1, 1));
    Float4 const high(corner(1, 0, 0), corner(1, 0, 1), corner(1, 1, 0), corner(1, 1, 1));

    Float4 const weights = fade(f);
    Float4 const alongX = blend(low, high, Float4(weights[0]));
    // Lanes c = 0, 1 at y = 0 in lanes 0 and 1, at y = 1 moved down from lanes 2 and 3.
    Float4 const alongY = blend(alongX, _mm_movehl_ps(alongX, alongX), Float4(weights[1]));
    // The last blend is along z, between lane 0 (c = 0) and lane 1 (c = 1).
    return alongY[0] * (1.f - weights[2]) + alongY[1] * weights[2];
}

} // namespace Tessra
