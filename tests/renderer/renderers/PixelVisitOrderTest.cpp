#include "renderer/renderers/PixelVisitOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

using namespace Tessra;

// Every chunk holds the same pixels and samples as in the plain order (sample v / n of pixel
// v mod n), each pixel's samples rising with the visit number, and a region of at least a chunk's
// pixels keeps the plain order.
TEST(PixelVisitOrderTest, ChunksHoldThePlainVisitsWithRisingSamples) {
    struct Case {
        std::int64_t pixels;
        std::int64_t chunk;
        std::int64_t budget;
    };
    Case const cases[] = {
        {7, 30, 0}, {7, 30, 95}, {6, 24, 60}, {1, 10, 35}, {13, 5, 70}, {10, 10, 40}, {9, 10, 100},
    };
    for (Case const& c : cases) {
        PixelVisitOrder const order(c.pixels, c.chunk, c.budget);
        std::int64_t const total = c.budget > 0 ? c.budget : 4 * c.chunk;
        std::vector<std::uint64_t> lastSample(std::size_t(c.pixels), 0);
        std::vector<bool> seen(std::size_t(c.pixels), false);
        for (std::int64_t start = 0; start < total; start += c.chunk) {
            std::int64_t const end = std::min(start + c.chunk, total);
            std::set<std::pair<std::int64_t, std::uint64_t>> plain;
            std::set<std::pair<std::int64_t, std::uint64_t>> taken;
            for (std::int64_t v = start; v < end; ++v) {
                plain.insert({v % c.pixels, std::uint64_t(v / c.pixels)});
                PixelVisitOrder::Visit const visit = order(v);
                ASSERT_GE(visit.pixel, 0);
                ASSERT_LT(visit.pixel, c.pixels);
                taken.insert({visit.pixel, visit.sample});
                std::size_t const p = std::size_t(visit.pixel);
                if (seen[p]) {
                    ASSERT_EQ(visit.sample, lastSample[p] + 1) << c.pixels << " " << c.chunk << " visit " << v;
                }
                seen[p] = true;
                lastSample[p] = visit.sample;
                if (c.pixels >= c.chunk) {
                    EXPECT_EQ(visit.pixel, v % c.pixels);
                }
            }
            EXPECT_EQ(plain, taken) << c.pixels << " " << c.chunk << " chunk at " << start;
        }
    }
}

// A chunk smaller regions go pixel by pixel: the next chunk's first visit needs only the first
// pixel of the chunk before.
TEST(PixelVisitOrderTest, SmallRegionChunksGoPixelByPixel) {
    PixelVisitOrder const order(4, 10, 0);
    std::vector<std::int64_t> pixels;
    for (std::int64_t v = 10; v < 20; ++v) {
        pixels.push_back(order(v).pixel);
    }
    // Visits 10 to 19 are pixels 2, 3, 0, 1, 2, 3, 0, 1, 2, 3 in the plain order.
    EXPECT_EQ(pixels, (std::vector<std::int64_t>{0, 0, 1, 1, 2, 2, 2, 3, 3, 3}));
    EXPECT_EQ(order(10).sample, 3u);
    EXPECT_EQ(order(14).sample, 2u);
}
