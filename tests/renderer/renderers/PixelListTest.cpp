#include "renderer/renderers/PixelList.h"
#include "tests/renderer/shading/ShadingFixtures.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

using namespace Tessra;
using namespace Tessra::Testing;

// A region is clipped to the image; one outside it, or of no area, is empty.
TEST(PixelListTest, RegionsAreClippedToTheImage) {
    Pixel const image(16, 8);
    struct Case {
        Bucket region;
        std::int64_t pixels;
        Bucket clipped;
    };
    Case const cases[] = {
        {Bucket(Pixel(0, 0), Pixel(16, 8)), 128, Bucket(Pixel(0, 0), Pixel(16, 8))},
        {Bucket(Pixel(-3, 2), Pixel(4, 20)), 24, Bucket(Pixel(0, 2), Pixel(4, 8))},
        {Bucket(Pixel(20, 2), Pixel(30, 6)), 0, Bucket(Pixel(20, 2), Pixel(20, 2))},
        {Bucket(Pixel(5, 5), Pixel(5, 7)), 0, Bucket(Pixel(5, 5), Pixel(5, 5))},
        {Bucket(Pixel(6, 5), Pixel(2, 7)), 0, Bucket(Pixel(6, 5), Pixel(6, 5))},
    };
    for (Case const& c : cases) {
        Bucket const clipped = clipToImage(c.region, image);
        EXPECT_EQ(clipped, c.clipped) << c.region.start.x << ", " << c.region.start.y;
        EXPECT_EQ(pixelCount(clipped), c.pixels) << c.region.start.x << ", " << c.region.start.y;
    }
}

// Both fill orders hold every region pixel once and go through the same shuffle: entry i of the
// row list and entry i of the column list started at the same index of their orders.
TEST(PixelListTest, FillOrdersShareTheShuffle) {
    Bucket const region(Pixel(3, 2), Pixel(10, 7));
    int const width = 7;
    int const height = 5;
    RecordingSampler sampler;
    PixelList rows;
    PixelList columns;
    buildShuffledPixelList(rows, region, Pixel(16, 8), PixelListOrder::ROWS, sampler);
    EXPECT_EQ(sampler.lastId, RandomId::Other);
    buildShuffledPixelList(columns, region, Pixel(16, 8), PixelListOrder::COLUMNS, sampler);
    ASSERT_EQ(rows.size(), width * height);
    ASSERT_EQ(columns.size(), width * height);
    std::set<std::pair<int, int>> seen;
    bool shuffled = false;
    for (int i = 0; i < rows.size(); ++i) {
        Pixel const row = rows[i];
        seen.insert({row.x, row.y});
        // The row list's pixel tells the index it started at; the column list started that index
        // with the pixel of the transposed position.
        int const start = (row.x - 3) + width * (row.y - 2);
        EXPECT_EQ(columns[i], Pixel(3 + start / height, 2 + start % height)) << i;
        shuffled = shuffled || start != i;
    }
    EXPECT_EQ(seen.size(), std::size_t(width * height));
    EXPECT_TRUE(shuffled);
}

// An empty region leaves an empty list and draws no number; a region of more pixels than a list
// holds is refused with a clear error instead of wrapping its count.
TEST(PixelListTest, EmptyAndHugeRegions) {
    RecordingSampler sampler;
    PixelList pixels;
    buildShuffledPixelList(pixels, Bucket(Pixel(2, 2), Pixel(2, 9)), Pixel(16, 8), PixelListOrder::ROWS, sampler);
    EXPECT_EQ(pixels.size(), 0);
    EXPECT_EQ(sampler.lastCount, 0);

    Pixel const huge(50000, 50000);
    EXPECT_EQ(messageOf([&] {
                  buildShuffledPixelList(pixels, Bucket(Pixel(0, 0), huge), huge, PixelListOrder::ROWS, sampler);
              }),
              "The render region of 2500000000 pixels is larger than a render engine can visit; render it in "
              "smaller regions");
    EXPECT_EQ(pixels.size(), 0);
}
