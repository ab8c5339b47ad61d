#include "renderer/frameBuffer/FrameBuffer.h"

#include "tests/renderer/frameBuffer/FrameBufferFixture.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

using Flag = GetRegionFlags;

// A component as a preview byte: limited to [0, 1], times 255, rounded to even.
int quantised(float const value) {
    return int(std::nearbyint(std::clamp(value, 0.f, 1.f) * 255.f));
}

class FrameBufferPreviewTest : public FrameBufferFixture {
protected:
    // Every channel's pixel (x, y) holds about (x / W * 3, y / H, 0.3 + c / 4) with weight 2 and
    // the alpha sum x / W, from one sample each: values below and above 1.
    void fillPattern() {
        Pixel const size = frameBuffer.getImageSize();
        FrameLayout const& layout = frameBuffer.layout();
        std::vector<Rgb> values(std::size_t(layout.elementCount()));
        Iterator<Rgb const> const entries(values.data());
        Film::ChunkHold const gate = frameBuffer.film().holdForChunk();
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                auto const valueOf = [&](int const c) {
                    return Rgb(3.f * float(x) / float(size.x), float(y) / float(size.y), 0.3f + 0.25f * float(c));
                };
                for (int c = 1; c < layout.channelCount(); ++c) {
                    Rgb& value = values[std::size_t(layout.channel(c).elementIndex)];
                    value = valueOf(c);
                    value.w = 1.f;
                }
                frameBuffer.film().accumulate(Pixel(x, y), valueOf(0), 0.5f * float(x) / float(size.x), 2.f, &entries);
            }
        }
    }

    // The preview pixel of source pixel (x, y): getRegion's value without the mapping, then the
    // table when the preview maps it, then bytes.
    void expectPreviewPixel(Bitmap<RgbBytes, false> const& preview, int const i, int const j, int const element,
                            Flags<GetRegionFlags> const flags, bool const mapped, int const x, int const y,
                            Bitmap<Rgb, false> const& region) const {
        Float4 value = region(x, y).toFloat4();
        if (mapped) {
            value = frameBuffer.postProcessing().current()->colorLut->map(value);
        }
        RgbBytes const& actual = preview(i, j);
        EXPECT_EQ(int(actual.r), quantised(value[0]))
            << element << " " << flags.value() << " (" << x << ", " << y << ")";
        EXPECT_EQ(int(actual.g), quantised(value[1]))
            << element << " " << flags.value() << " (" << x << ", " << y << ")";
        EXPECT_EQ(int(actual.b), quantised(value[2]))
            << element << " " << flags.value() << " (" << x << ", " << y << ")";
    }
};

// Each preview pixel is its source pixel as getRegion reads it, mapped through the table where the
// readout would map it, and quantised.
TEST_F(FrameBufferPreviewTest, PixelsAreTheReadoutsSourcePixelsMappedAndQuantised) {
    setImageSize(37, 23);
    init({element("Albedo", "albedo"), element("ZDepth", "depth"), element("Alpha", "alpha")});
    fillPattern();
    struct Case {
        int element;
        Flags<GetRegionFlags> flags;
        bool mapped;
    };
    Flags<GetRegionFlags> const none;
    std::vector<Case> const cases = {
        {-1, Flag::COLOR_MAPPED, true},
        {-1, none, false},
        {-1, Flag::COLOR_MAPPED | Flag::FLIP_VERTICAL | Flag::PARALLEL | Flag::ALPHA, true},
        {-2, Flag::COLOR_MAPPED, false},
        {0, Flag::COLOR_MAPPED | Flag::PARALLEL, frameBuffer.isColorMapped(0)},
        {1, Flag::COLOR_MAPPED, frameBuffer.isColorMapped(1)},
        {2, Flag::FLIP_VERTICAL, false},
    };
    Bucket const bucket(Pixel(2, 3), Pixel(35, 21));
    for (Case const& c : cases) {
        for (auto const& [stepX, stepY] : std::vector<std::pair<int, int>>{{1, 1}, {4, 3}, {5, 40}}) {
            Bitmap<RgbBytes, false> const preview =
                frameBuffer.getRegionPreview(c.element, stepX, stepY, c.flags, bucket);
            int const width = (33 + stepX - 1) / stepX;
            int const height = (18 + stepY - 1) / stepY;
            ASSERT_EQ(preview.size(), Pixel(width, height));
            Flags<GetRegionFlags> const unmapped(c.flags.value() & ~std::uint32_t(GetRegionFlags::COLOR_MAPPED) &
                                                 ~std::uint32_t(GetRegionFlags::FLIP_VERTICAL));
            Bitmap<Rgb, false> const region = frameBuffer.getRegion(c.element, unmapped, Bucket());
            bool const flip = c.flags.has(Flag::FLIP_VERTICAL);
            for (int j = 0; j < height; ++j) {
                for (int i = 0; i < width; ++i) {
                    int const sampledRow = flip ? height - 1 - j : j;
                    expectPreviewPixel(preview, i, j, c.element, c.flags, c.mapped, 2 + i * stepX,
                                       3 + sampledRow * stepY, region);
                }
            }
        }
    }
}

TEST_F(FrameBufferPreviewTest, SizesFollowTheSteps) {
    setImageSize(1000, 600);
    init();
    EXPECT_EQ(frameBuffer.getRegionPreview(-1, 4, 4, Flag::COLOR_MAPPED, Bucket()).size(), Pixel(250, 150));
    struct Case {
        Bucket bucket;
        int stepX, stepY;
        Pixel size;
    };
    std::vector<Case> const cases = {
        {Bucket(Pixel(5, 5), Pixel(15, 6)), 3, 1, Pixel(4, 1)},
        {Bucket(Pixel(5, 5), Pixel(15, 6)), 20, 1, Pixel(1, 1)},
        {Bucket(Pixel(5, 5), Pixel(15, 6)), 0, -3, Pixel(10, 1)},
        // Clipped to the image.
        {Bucket(Pixel(990, 590), Pixel(1010, 700)), 1, 1, Pixel(10, 10)},
        {Bucket(Pixel(-4, 0), Pixel(4, 2)), 1, 1, Pixel(4, 2)},
        {Bucket(Pixel(1000, 0), Pixel(1100, 2)), 1, 1, Pixel(0, 0)},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(frameBuffer.getRegionPreview(-1, c.stepX, c.stepY, Flag::PARALLEL, c.bucket).size(), c.size)
            << c.bucket.start.x << " " << c.stepX;
    }
    // Before the first initFb there is no image.
    Stats unused;
    FrameBuffer empty(&unused, false);
    EXPECT_EQ(empty.getRegionPreview(-1, 1, 1, Flag::COLOR_MAPPED, Bucket()).pixelCount(), 0);
}

TEST_F(FrameBufferPreviewTest, FlippedRowsAreTheSampledRowsReversed) {
    init();
    for (int y = 0; y < 30; ++y) {
        frameBuffer.film().accumulate(Pixel(0, y), Rgb(float(y) / 255.f, 0.f, 0.f), 1.f, 1.f, nullptr);
    }
    Bitmap<RgbBytes, false> const preview =
        frameBuffer.getRegionPreview(-1, 1, 4, Flag::FLIP_VERTICAL, Bucket(Pixel(0, 10), Pixel(1, 20)));
    ASSERT_EQ(preview.size(), Pixel(1, 3));
    EXPECT_EQ(preview(0, 0).r, 18);
    EXPECT_EQ(preview(0, 1).r, 14);
    EXPECT_EQ(preview(0, 2).r, 10);
}

TEST_F(FrameBufferPreviewTest, QuantisationAndTheAlphaElement) {
    init();
    // Half a unit of 255 rounds to the even neighbour.
    float const values[] = {0.5f, 1.5f, -0.25f, 127.5f / 255.f};
    // Pixel (0, 0) holds them with weight 3 and the alpha sum 1.5.
    frameBuffer.film().accumulate(Pixel(0, 0), Rgb(values[0], values[1], values[2]), 0.5f, 3.f, nullptr);
    frameBuffer.film().accumulate(Pixel(1, 0), Rgb(values[3], 0.f, 0.f), 1.f, 1.f, nullptr);
    ASSERT_EQ(FilmProbe::alphaSums(frameBuffer)[0], 1.5f);
    Bitmap<RgbBytes, false> const raw = frameBuffer.getRegionPreview(-1, 1, 1, Flags<GetRegionFlags>(), Bucket());
    EXPECT_EQ(raw(0, 0).r, 128);
    EXPECT_EQ(raw(0, 0).g, 255);
    EXPECT_EQ(raw(0, 0).b, 0);
    EXPECT_EQ(raw(1, 0).r, quantised(values[3]));
    // The alpha element reads grey alpha / weight, never mapped; ALPHA changes nothing.
    Bitmap<RgbBytes, false> const alpha =
        frameBuffer.getRegionPreview(-2, 1, 1, Flag::COLOR_MAPPED | Flag::ALPHA, Bucket());
    EXPECT_EQ(alpha(0, 0).r, quantised(1.5f / 3.f));
    EXPECT_EQ(alpha(0, 0).g, alpha(0, 0).r);
    EXPECT_EQ(alpha(0, 0).b, alpha(0, 0).r);
}

TEST_F(FrameBufferPreviewTest, ADistributedSlavePreviewsItsContent) {
    Stats slaveStats;
    FrameBuffer slave(&slaveStats, true);
    Stack<SharedPtr<IRenderElement>> none;
    slave.initFb(&settings, none);
    slave.film().accumulate(Pixel(2, 2), Rgb(1.f, 1.f, 1.f), 1.f, 1.f, nullptr);
    EXPECT_EQ(slave.getRegionPreview(-1, 1, 1, Flags<GetRegionFlags>(), Bucket())(2, 2).r, 255);
    EXPECT_EQ(slave.getRegion(-1, Flags<GetRegionFlags>(), Bucket())(2, 2).r, 0.f);
}

// With the stamp shown, sampled pixels in its band at the bottom-right corner read
// (s + min(v, 1)) / 2, with s the stamp's grey at the source pixel (its last row over image row 0);
// the RenderStamp element previews black under it.
TEST_F(FrameBufferPreviewTest, TheStampOverlaysSampledPixels) {
    setImageSize(160, 60);
    init({element("RenderStamp", "stamp")});
    {
        Film::ChunkHold const gate = frameBuffer.film().holdForChunk();
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 160; ++x) {
                frameBuffer.film().accumulate(Pixel(x, y), Rgb(2.f, 0.4f, 0.f), 1.f, 1.f, nullptr);
            }
        }
    }
    frameBuffer.updateRenderStamp(String("Tessra"), true);
    SharedPtr<Bitmap<float, false> const> const stamp = frameBuffer.renderStamp().bitmap();
    ASSERT_TRUE(stamp);
    ASSERT_LT(stamp->width(), 160);
    ASSERT_LT(stamp->height(), 60);
    // The stamp's grey over a source pixel; -1 outside its band.
    auto const stampAt = [&](int const x, int const y) {
        int const col = x - (160 - stamp->width());
        return y < stamp->height() && col >= 0 ? (*stamp)(col, stamp->height() - 1 - y) : -1.f;
    };

    Bitmap<RgbBytes, false> const preview = frameBuffer.getRegionPreview(-1, 2, 2, Flag::RENDER_STAMP, Bucket());
    Bitmap<RgbBytes, false> const element = frameBuffer.getRegionPreview(0, 2, 2, Flags<GetRegionFlags>(), Bucket());
    ASSERT_EQ(preview.size(), Pixel(80, 30));
    ASSERT_EQ(element.size(), Pixel(80, 30));
    int inked = 0;
    int wrong = 0;
    for (int j = 0; j < 30; ++j) {
        for (int i = 0; i < 80; ++i) {
            float const s = stampAt(2 * i, 2 * j);
            bool const covered = s >= 0.f;
            inked += s > 0.f ? 1 : 0;
            wrong += int(preview(i, j).r) != quantised(covered ? (s + 1.f) * 0.5f : 2.f) ? 1 : 0;
            wrong += int(preview(i, j).g) != quantised(covered ? (s + 0.4f) * 0.5f : 0.4f) ? 1 : 0;
            wrong += int(element(i, j).r) != quantised(covered ? s * 0.5f : 0.f) ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
    // The text's ink lies under sampled pixels, so that a stamp out of place would show.
    EXPECT_GT(inked, 10);
}

} // namespace
