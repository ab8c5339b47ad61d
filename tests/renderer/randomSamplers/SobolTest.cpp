/*
 * Tests the Sobol sequence from its generator matrices up to the sampler that renders with it. The
 * first tests check the matrix columns and sobolSample against independent constructions, the next
 * ones the tables that invert dimensions 0 and 1. On these rests Optimal::lookup, which turns a
 * frame and a pixel into the index of the sequence point that falls into that pixel. The last
 * tests cover the limit of that index and the filter offsets that a pixel sampler derives from it,
 * pass by pass.
 */
#include "renderer/randomSamplers/ScalableDeterministicOptimalSampler.h"
#include "renderer/randomSamplers/SobolEnumeration.h"
#include "renderer/randomSamplers/SobolMatrices.h"
#include "tests/renderer/randomSamplers/SamplerFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

using Optimal = ScalableDeterministicOptimalRandom;

// Moves bit i to bit 31 - i, so 1 becomes 0x80000000 and 3 becomes 0xC0000000. All 32 rounds run
// even when value is already 0, since the remaining shifts bring the bits to their final place.
std::uint32_t reverseBits(std::uint32_t value) {
    std::uint32_t result = 0;
    for (int i = 0; i < 32; ++i, value >>= 1) {
        result = (result << 1) | (value & 1u);
    }
    return result;
}

TEST(SobolTest, DimensionZeroIsTheVanDerCorputSequence) {
    for (unsigned c = 0; c < sobol::Matrices::SIZE; ++c) {
        // Columns from 32 on are zero, which is why index bits above 31 leave this dimension
        // unchanged.
        EXPECT_EQ(sobol::Matrices::matrices[c], c < 32 ? 1u << (31 - c) : 0u) << "column " << c;
    }
    for (std::uint64_t n : {0ull, 1ull, 2ull, 3ull, 12345ull, 0x80000000ull, 0xFFFFFFFFull}) {
        // Each set bit of the index XORs in its column: 3 takes columns 0 and 1, 0x80000000 ^
        // 0x40000000 = 0xC0000000, the reversed bits of 3.
        EXPECT_EQ(sobolSample(0, n), reverseBits(std::uint32_t(n))) << n;
    }
    EXPECT_EQ(sobolSample(0, std::uint64_t(1) << 40), 0u) << "bits beyond 32 add nothing to dimension 0";
}

TEST(SobolTest, DimensionOneIsPascalsTriangleModuloTwo) {
    unsigned const* const columns = sobol::Matrices::matrices + sobol::Matrices::SIZE;
    std::uint64_t row[64] = {1};
    for (unsigned c = 0; c < 32; ++c) {
        // Row c of Pascal's triangle modulo 2 from the previous one.
        if (c > 0) {
            // Runs downwards so that row[k - 1] still holds the previous row's value when it is
            // added.
            for (unsigned k = c; k > 0; --k) {
                row[k] ^= row[k - 1];
            }
        }
        std::uint32_t expected = 0;
        for (unsigned r = 0; r <= c; ++r) {
            // Entry r goes to bit 31 - r. Row 2 is 1 2 1, modulo 2 it is 1 0 1, and column 2
            // becomes 0xA0000000.
            expected |= std::uint32_t(row[r]) << (31 - r);
        }
        EXPECT_EQ(columns[c], expected) << "column " << c;
    }
}

TEST(SobolTest, EveryMatrixIsUpperTriangularWithAUnitDiagonal) {
    // Column c of an invertible generator matrix has its lowest set row at c.
    for (unsigned d = 0; d < sobol::Matrices::NUM_DIMENSIONS; ++d) {
        for (unsigned c = 0; c < 32; ++c) {
            std::uint32_t const column = sobol::Matrices::matrices[d * sobol::Matrices::SIZE + c];
            ASSERT_NE(column & (1u << (31 - c)), 0u) << "dimension " << d << ", column " << c;
            ASSERT_EQ(column & ((1u << (31 - c)) - 1u), 0u) << "dimension " << d << ", column " << c;
        }
    }
    // The first points of every dimension are stratified: 2^k points fill the 2^k cells once.
    for (unsigned d : {2u, 5u, 44u, 71u, 1023u}) {
        std::set<std::uint32_t> cells;
        for (std::uint32_t n = 0; n < 256; ++n) {
            // The top 8 bits name one of 256 equal cells; 256 different cells from 256 points mean
            // that each cell is hit exactly once.
            cells.insert(sobolSample(d, n) >> 24);
        }
        EXPECT_EQ(cells.size(), 256u) << "dimension " << d;
    }
}

TEST(SobolTest, EnumerationTablesMatchTheirRule) {
    SobolEnumeration const& tables = SobolEnumeration::get();
    for (int c = 0; c < 48; ++c) {
        EXPECT_EQ(tables.vdcSobolMatrices[0][c], 1u) << c;
        EXPECT_EQ(tables.vdcSobolMatrices[1][c], c % 2 == 0 ? 2u : 3u) << c;
    }
    EXPECT_EQ(tables.vdcSobolMatricesInv[0][0], 2u);
    EXPECT_EQ(tables.vdcSobolMatricesInv[0][1], 3u);
    EXPECT_EQ(tables.vdcSobolMatricesInv[1][0], 12u);
    EXPECT_EQ(tables.vdcSobolMatricesInv[1][1], 4u);
    EXPECT_EQ(tables.vdcSobolMatricesInv[1][2], 10u);
    EXPECT_EQ(tables.vdcSobolMatricesInv[1][3], 5u);
    // At every level the inverse columns lead back to their code bit.
    for (int m = 1; m <= SobolEnumeration::MAX_LEVEL; ++m) {
        // A level m code has 2m bits, x in the upper m and y in the lower m. For m = 1, bit 0 has
        // the inverse column 2; point 2 lies at x = 0, y = 1, which is code 1 again.
        for (int bit = 0; bit < 2 * m; ++bit) {
            std::uint64_t const low = tables.vdcSobolMatricesInv[m - 1][bit];
            std::uint32_t const x = sobolSample(0, low) >> (32 - m);
            std::uint32_t const y = sobolSample(1, low) >> (32 - m);
            ASSERT_EQ((std::uint64_t(x) << m) | y, std::uint64_t(1) << bit) << "level " << m << ", bit " << bit;
        }
    }
}

TEST(SobolTest, GridLevelsFollowTheSmallerSideAndCoverTheLargerOne) {
    struct Case {
        int width, height, level;
    };
    // 1080 needs 11 bits and gets level 12, 4095 needs 12 and gets 13: one more than the bit
    // length of the smaller side. An empty side gives 1. 300 x 2 is raised to 9 because 2^8 = 256
    // columns would not cover 300.
    Case const cases[] = {
        {1920, 1080, 12}, {1080, 1920, 12}, {0, 5, 1}, {5, 0, 1}, {1, 1, 2},
        {300, 2, 9}, // the smaller side alone gives 3: a grid of 8 columns for 300
        {4096, 4095, 13},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(Optimal::gridLevel(c.width, c.height), c.level) << c.width << " x " << c.height;
    }
}

TEST(SobolTest, LookupFindsThePointOfTheSequenceInThePixel) {
    for (int const m : {1, 3, 6}) {
        int const side = 1 << m;
        for (std::uint32_t frame : {0u, 1u, 65537u}) {
            std::set<std::uint64_t> indexes;
            for (int x = 0; x < side; ++x) {
                for (int y = 0; y < side; ++y) {
                    std::uint64_t const index = Optimal::lookup(m, frame, x, y);
                    // Each frame owns a block of 4^m consecutive indexes, one per pixel of the
                    // grid, so the bits above 2m are the frame itself.
                    ASSERT_EQ(index >> (2 * m), frame);
                    // The top m bits of the shifted sample are the pixel column. XOR with a
                    // constant only permutes the columns, so the pixels of a frame still get one
                    // point each.
                    ASSERT_EQ((sobolSample(0, index) ^ Optimal::SHIFT_X) >> (32 - m), std::uint32_t(x));
                    ASSERT_EQ((sobolSample(1, index) ^ Optimal::SHIFT_Y) >> (32 - m), std::uint32_t(y));
                    indexes.insert(index);
                }
            }
            EXPECT_EQ(int(indexes.size()), side * side) << "every point of the frame lands in one pixel";
        }
    }
}

TEST(SobolTest, IndexesThatWouldPass52BitsFallBack) {
    // Level 17 uses 34 bits for the pixel. Frame 65535 adds 16 and fits in 52, while frame 2^18
    // would start at index 2^52. At level 26 the pixel takes all 52 bits and even frame 0 gets
    // NO_POINT.
    EXPECT_NE(Optimal::lookup(17, 65535, 3, 4), Optimal::NO_POINT);
    EXPECT_EQ(Optimal::lookup(17, 1u << 18, 3, 4), Optimal::NO_POINT);
    EXPECT_EQ(Optimal::lookup(18, Optimal::START_FRAME, 0, 0), Optimal::NO_POINT);
    EXPECT_EQ(Optimal::lookup(26, 0, 0, 0), Optimal::NO_POINT);

    Optimal sampler;
    sampler.start(9, 18, 1, 2);
    EXPECT_EQ(sampler.index(), Optimal::NO_POINT);
    Vector2 pairs[2];
    sampler.getR2(RandomId::Filter, 2, pairs);
    EXPECT_NE(pairs[0].x, pairs[1].x) << "all draws are pseudo-random";
    EXPECT_LT(pairs[0].x, 1.f);
}

TEST(SobolTest, FilterSamplesOfTheOptimalSamplerFallInsideTheirPixel) {
    for (auto const& [width, height] : {std::pair(7, 5), std::pair(300, 2), std::pair(2, 300)}) {
        SamplerParts parts(width, height);
        ScalableDeterministicOptimalSampler sampler(parts.settings);
        int const m = Optimal::gridLevel(width, height);
        for (int x = 0; x < width; x += 3) {
            for (int y = 0; y < height; y += 4) {
                Abstract::PixelSampler& pixel = *sampler.getPixelSampler(x, y);
                // The same object seen through its concrete type, so index() follows the nextPass
                // calls made through pixel. The reference cast throws if the sampler is of another
                // type.
                auto const& concrete = dynamic_cast<Optimal const&>(pixel);
                std::set<float> positions;
                for (int pass = 0; pass < 8; ++pass) {
                    std::uint64_t const index = concrete.index();
                    ASSERT_EQ(index, Optimal::lookup(m, Optimal::START_FRAME + pass, x, y));
                    Vector2 const offset = [&] {
                        Vector2 pair;
                        pixel.getR2(RandomId::Filter, 1, &pair);
                        return pair;
                    }();
                    ASSERT_GE(offset.x, 0.f);
                    ASSERT_LE(offset.x, 0.9999999f);
                    ASSERT_GE(offset.y, 0.f);
                    ASSERT_LE(offset.y, 0.9999999f);
                    float const u = unitFloat(sobolSample(0, index) ^ Optimal::SHIFT_X);
                    // u * 2^m is the position in grid columns, and subtracting x leaves the offset
                    // in the pixel: with m = 4, x = 4 and u = 0.3 it is 4.8 - 4 = 0.8. The cap
                    // keeps the offset below 1.
                    EXPECT_EQ(offset.x, std::min(0.9999999f, u * std::ldexp(1.f, m) - float(x)));
                    // Folds the pair into one number; eight different numbers prove eight
                    // different offsets.
                    positions.insert(offset.x + 2.f * offset.y);
                    // Other ids take unshifted sequence values once per sample.
                    float time[2];
                    pixel.getR1(RandomId::Time, 2, time);
                    EXPECT_EQ(time[0], unitFloat(sobolSample(4, index)));
                    // Comes after both draws, since index was read for the current pass and the
                    // next one moves on to the following frame's block.
                    pixel.nextPass();
                }
                EXPECT_EQ(positions.size(), 8u) << "every sample takes another point";
            }
        }
    }
}

} // namespace
