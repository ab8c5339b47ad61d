#include "renderer/renderers/CoherentChunkOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

using namespace Tessra;

namespace {

// Every pixel of a width x height image once, shuffled.
PixelList shuffledImage(int const width, int const height, unsigned const seed) {
    std::vector<Pixel> grid;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            grid.emplace_back(x, y);
        }
    }
    std::mt19937 random(seed);
    std::shuffle(grid.begin(), grid.end(), random);
    PixelList pixels;
    pixels.resize(std::int32_t(grid.size()), false);
    std::copy(grid.begin(), grid.end(), pixels.begin());
    return pixels;
}

// The mean distance in pixels from each visit's pixel to the next one's.
double meanStep(std::vector<std::int64_t> const& visits, PixelList const& pixels) {
    double sum = 0.;
    for (std::size_t i = 1; i < visits.size(); ++i) {
        Pixel const a = pixels[std::int32_t(visits[i - 1] % pixels.size())];
        Pixel const b = pixels[std::int32_t(visits[i] % pixels.size())];
        sum += std::hypot(double(a.x - b.x), double(a.y - b.y));
    }
    return sum / double(visits.size() - 1);
}

} // namespace

// A chunk of distinct pixels is a permutation of its visits, the visits of its first pass first;
// a chunk with several samples of a pixel keeps the plain order (the sequencer needs it there).
TEST(CoherentChunkOrderTest, PermutesTheChunkPassByPass) {
    PixelList const pixels = shuffledImage(8, 8, 3);
    struct Case {
        std::int64_t first;
        std::int64_t last;
        bool plain;
    };
    Case const cases[] = {
        {10, 40, false},  // inside pass 0
        {50, 80, false},  // wraps from pass 0 into pass 1
        {128, 192, false}, // one whole pass
        {0, 65, true},    // one pixel twice
        {100, 300, true}, // several passes
    };
    CoherentChunkOrder order;
    for (Case const& c : cases) {
        auto const taken = order(c.first, c.last, pixels);
        std::vector<std::int64_t> visits(taken.begin(), taken.end());
        std::vector<std::int64_t> plain(std::size_t(c.last - c.first));
        std::iota(plain.begin(), plain.end(), c.first);
        if (c.plain) {
            EXPECT_EQ(visits, plain) << c.first;
            continue;
        }
        std::vector<std::int64_t> sorted = visits;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, plain) << c.first;
        // Passes never go back.
        for (std::size_t i = 1; i < visits.size(); ++i) {
            EXPECT_LE(visits[i - 1] / pixels.size(), visits[i] / pixels.size()) << c.first << " at " << i;
        }
    }
}

// Along the order, a shuffled image's chunk moves between near pixels: over a 256 x 256 image,
// the mean step of a chunk of 8,192 visits (an eighth of the pixels) is about 133 pixels in the
// plain order (0.52 of the side, the mean distance of two random points of a square) and about 4
// along the curve (a walk through a random eighth of the grid steps about sqrt(8) pixels, plus
// the curve's jumps between quadrants).
TEST(CoherentChunkOrderTest, NeighbouringVisitsLieNearInTheImage) {
    PixelList const pixels = shuffledImage(256, 256, 11);
    constexpr std::int64_t FIRST = 20000;
    constexpr std::int64_t LAST = FIRST + 8192;
    std::vector<std::int64_t> plain(std::size_t(LAST - FIRST));
    std::iota(plain.begin(), plain.end(), FIRST);
    CoherentChunkOrder order;
    auto const taken = order(FIRST, LAST, pixels);
    std::vector<std::int64_t> const visits(taken.begin(), taken.end());
    EXPECT_GT(meanStep(plain, pixels), 100.);
    EXPECT_LT(meanStep(visits, pixels), 6.);
}
