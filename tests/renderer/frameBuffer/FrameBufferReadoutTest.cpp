/*
 * Checks the values that getRegion, get and getAllChannels give for samples of known colour,
 * weight and alpha. Most tests set their settings, call init, put samples straight into the film
 * and compare the readout with numbers worked out by hand or by small helpers that repeat the
 * expected formula. Element -1 stands for the beauty, -2 for the alpha, and indices from 0 for the
 * host elements in the order given to init. An empty bucket asks for the whole image.
 */
#include "renderer/frameBuffer/FrameBuffer.h"

#include "tests/renderer/frameBuffer/FrameBufferFixture.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/FilmSamples.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// GoogleTest takes ownership of both environments and sets them up in the order of registration,
// here the registry before the library; it tears them down in reverse.
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

using F = GetRegionFlags;

// Compares within four units in the last place, lane 3 included, since that lane tells opaque,
// alpha and weight readings apart. The label names the failing case.
void expectPixel(Rgb const& actual, Float4 const& expected, char const* what) {
    EXPECT_FLOAT_EQ(actual.r, expected[0]) << what;
    EXPECT_FLOAT_EQ(actual.g, expected[1]) << what;
    EXPECT_FLOAT_EQ(actual.b, expected[2]) << what;
    EXPECT_FLOAT_EQ(actual.w, expected[3]) << what;
}

// A frame buffer whose beauty pixel (x, y) holds (x / 100, y / 100, 0.5) with weight 2 and alpha
// 0.5 (alpha sum 1), except the pixel (0, 0), which has no samples.
class ReadoutTest : public FrameBufferFixture {
protected:
    void fill() { fill(frameBuffer); }
    static void fill(FrameBuffer& target) {
        Pixel const size = target.getImageSize();
        Film::ChunkHold const gate = target.film().holdForChunk();
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                if (x == 0 && y == 0) {
                    continue;
                }
                Rgb const color(float(x) / 100.f, float(y) / 100.f, 0.5f);
                // Two samples of weight 1 and alpha 0.5 add up to weight 2 and alpha sum 1.
                // Divided by the weight, the colour comes back unchanged and the alpha reads 0.5.
                target.film().accumulate(Pixel(x, y), color, 0.5f, 1.f, nullptr);
                target.film().accumulate(Pixel(x, y), color, 0.5f, 1.f, nullptr);
            }
        }
    }

    // What a plain beauty readout of the filled pattern must give: lane 3 is 1 even at the pixel
    // without samples, because no ALPHA flag asks for coverage.
    static Float4 beautyAt(int const x, int const y) {
        return x == 0 && y == 0 ? Float4(0.f, 0.f, 0.f, 1.f) : Float4(float(x) / 100.f, float(y) / 100.f, 0.5f, 1.f);
    }
};

// The stamp's grey over pixel (x, y) of an image `width` wide, where the readouts place it: its last
// row over image row 0, its right edge on the image's (its left edge on the image's when it is
// wider, so that the beginning of its text shows); -1 where it covers nothing.
float stampOver(Bitmap<float, false> const& stamp, int const width, int const x, int const y) {
    // A stamp 30 wide on an image 120 wide starts at pixel 90, so x = 90 gives column 0 and x = 89
    // gives -1, outside. A stamp 200 wide would start at -80; the limit moves it to 0, and its
    // columns from 120 on fall off the right edge.
    int const col = x - std::max(width - stamp.width(), 0);
    return y < stamp.height() && col >= 0 && col < stamp.width() ? stamp(col, stamp.height() - 1 - y) : -1.f;
}

// Whether two readout values agree to the float's precision.
bool near(float const actual, float const expected) {
    // The tolerance is relative above 1 but stays at 1e-6 below it, so that rounding near zero
    // does not count as a difference.
    return std::abs(actual - expected) <= 1e-6f * std::max(1.f, std::abs(expected));
}

TEST_F(ReadoutTest, BucketPlacementAndFlip) {
    init();
    fill();
    // The end is exclusive: 30 - 10 columns and 25 - 20 rows give the 20 by 5 image below.
    Bucket const bucket(Pixel(10, 20), Pixel(30, 25));
    Bitmap<Rgb, false> const plain = frameBuffer.getRegion(-1, Flags<F>(), bucket);
    ASSERT_EQ(plain.size(), Pixel(20, 5));
    expectPixel(plain(0, 0), beautyAt(10, 20), "plain (0, 0)");
    expectPixel(plain(19, 4), beautyAt(29, 24), "plain (19, 4)");
    // The flip reverses rows within the bucket, not within the image: output row 0 is image row 24
    // and output row 4 is image row 20. Columns keep their order.
    Bitmap<Rgb, false> const flipped = frameBuffer.getRegion(-1, F::FLIP_VERTICAL, bucket);
    ASSERT_EQ(flipped.size(), Pixel(20, 5));
    expectPixel(flipped(0, 0), beautyAt(10, 24), "flipped (0, 0)");
    expectPixel(flipped(5, 4), beautyAt(15, 20), "flipped (5, 4)");

    // A bucket of zero width is empty even though its height is 4, so it reads the whole image.
    Bitmap<Rgb, false> const whole = frameBuffer.getRegion(-1, Flags<F>(), Bucket(Pixel(5, 5), Pixel(5, 9)));
    ASSERT_EQ(whole.size(), Pixel(40, 30));
    expectPixel(whole(39, 29), beautyAt(39, 29), "whole");
}

TEST_F(ReadoutTest, ParallelRowsEqualSerialRows) {
    setImageSize(64, 300);
    init();
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 64; ++x) {
            frameBuffer.film().accumulate(Pixel(x, y), Rgb(float(x), float(y), 1.f), 1.f, 1.f, nullptr);
        }
    }
    // Both a plain readout and one that flips, maps and replaces lane 3 are compared, because each
    // of these steps has to give the same result when rows are read in parallel.
    for (Flags<F> const extra : {Flags<F>(), Flags<F>(F::FLIP_VERTICAL) | F::COLOR_MAPPED | F::ALPHA}) {
        Bitmap<Rgb, false> const serial = frameBuffer.getRegion(-1, extra, Bucket());
        Bitmap<Rgb, false> const parallel = frameBuffer.getRegion(-1, extra | F::PARALLEL, Bucket());
        ASSERT_EQ(parallel.size(), serial.size());
        int differences = 0;
        for (std::int64_t i = 0; i < serial.pixelCount(); ++i) {
            // Compares bit for bit with no tolerance: the parallel path must do the same
            // arithmetic, not merely come close.
            differences += std::memcmp(&serial[i], &parallel[i], sizeof(Rgb)) != 0;
        }
        EXPECT_EQ(differences, 0);
    }
    // A single row still has to work with PARALLEL. Pixel (3, 0) of the result is image pixel (3,
    // 7), hence the red 3 and green 7.
    Bitmap<Rgb, false> const oneRow = frameBuffer.getRegion(-1, F::PARALLEL, Bucket(Pixel(0, 7), Pixel(64, 8)));
    expectPixel(oneRow(3, 0), Float4(3.f, 7.f, 1.f, 1.f), "one row");
}

// Without init there is no image, so an empty bucket yields no pixels, while an explicit bucket
// still yields an image of its own size. Its lane 3 is 0, unlike a pixel without samples in an
// initialised buffer, which reads 1.
TEST_F(ReadoutTest, UninitialisedFrameBufferReadsBlack) {
    EXPECT_EQ(frameBuffer.getRegion(-1, F::COLOR_MAPPED, Bucket()).pixelCount(), 0);
    Bitmap<Rgb, false> const region = frameBuffer.getRegion(-1, Flags<F>(), Bucket(Pixel(0, 0), Pixel(2, 2)));
    ASSERT_EQ(region.size(), Pixel(2, 2));
    expectPixel(region[3], Float4(0.f), "uninitialised");
}

TEST_F(ReadoutTest, SlaveReadsBlack) {
    Stats slaveStats;
    FrameBuffer slave(&slaveStats, true);
    slave.initFb(&settings, Stack<SharedPtr<IRenderElement>>());
    fill(slave);
    // Shows that the slave's film did take the two samples, so the black below comes from
    // getRegion and not from an empty film.
    ASSERT_EQ(FilmProbe::channel(slave, 0)(1, 1).w, 2.f);
    Bitmap<Rgb, false> const region = slave.getRegion(-1, Flags<F>(), Bucket(Pixel(1, 1), Pixel(4, 3)));
    ASSERT_EQ(region.size(), Pixel(3, 2));
    for (std::int64_t i = 0; i < region.pixelCount(); ++i) {
        expectPixel(region[i], Float4(0.f), "slave");
    }
}

TEST_F(ReadoutTest, AlphaIsNeverColourMapped) {
    init();
    fill();
    Bucket const bucket(Pixel(0, 0), Pixel(2, 1));
    // The alpha sum 1 divided by the weight 2.
    float const a = 0.5f;
    Bitmap<Rgb, false> const opaque = frameBuffer.getRegion(-2, F::COLOR_MAPPED, bucket);
    // The pixel without samples has no weight to divide by and must read 0.
    expectPixel(opaque(0, 0), Float4(0.f, 0.f, 0.f, 1.f), "no samples");
    expectPixel(opaque(1, 0), Float4(a, a, a, 1.f), "alpha");
    Bitmap<Rgb, false> const withAlpha = frameBuffer.getRegion(-2, Flags<F>(F::COLOR_MAPPED) | F::ALPHA, bucket);
    expectPixel(withAlpha(1, 0), Float4(a), "alpha with ALPHA");
    // ALPHA puts the alpha into lane 3 of other elements too.
    Bitmap<Rgb, false> const beauty = frameBuffer.getRegion(-1, F::ALPHA, bucket);
    expectPixel(beauty(1, 0), Float4(0.01f, 0.f, 0.5f, a), "beauty with ALPHA");
    expectPixel(beauty(0, 0), Float4(0.f), "empty beauty with ALPHA");
}

TEST_F(ReadoutTest, ColourMappingAppliesToMappedElementsOnly) {
    init({element("Alpha", "a"), element("Components", "light")});
    // One entry per host element, in index order. Equal components for the first and distinct ones
    // for the second make a wrongly mapped or swapped element show.
    Rgb values[2] = {Rgb(0.3f, 0.3f, 0.3f), Rgb(0.3f, 0.6f, 0.9f)};
    values[0].w = 1.f;
    values[1].w = 1.f;
    Iterator<Rgb const> const entries(values);
    frameBuffer.film().accumulate(Pixel(5, 5), Rgb(0.2f, 0.4f, 0.6f), 1.f, 1.f, &entries);
    Bucket const bucket(Pixel(5, 5), Pixel(6, 6));
    // The expected colours come from the mapping in force, so the test does not depend on what the
    // default settings make of it.
    ColorMapping const mapping = frameBuffer.postProcessing().current()->colorMapping;
    // The mask 0x8 takes lane 3 from the second operand: red, green and blue are the mapped ones
    // and lane 3 becomes the 1 that getRegion gives.
    Float4 const mappedBeauty = _mm_blend_ps(mapping.map(Float4(0.2f, 0.4f, 0.6f, 0.f)), Float4(1.f), 0x8);
    expectPixel(frameBuffer.getRegion(-1, F::COLOR_MAPPED, bucket)(0, 0), mappedBeauty, "beauty");
    expectPixel(frameBuffer.getRegion(-1, Flags<F>(), bucket)(0, 0), Float4(0.2f, 0.4f, 0.6f, 1.f), "raw beauty");
    expectPixel(frameBuffer.getRegion(0, F::COLOR_MAPPED, bucket)(0, 0), Float4(0.3f, 0.3f, 0.3f, 1.f),
                "Alpha element");
    Float4 const mappedLight = _mm_blend_ps(mapping.map(Float4(0.3f, 0.6f, 0.9f, 0.f)), Float4(1.f), 0x8);
    expectPixel(frameBuffer.getRegion(1, F::COLOR_MAPPED, bucket)(0, 0), mappedLight, "Components element");
    // get: the same colour, lane 3 as the formula gives (the mapping's 0, or a channel's weight).
    Rgb const got = frameBuffer.get(Pixel(5, 5), 1, F::COLOR_MAPPED);
    expectPixel(got, _mm_blend_ps(mappedLight, Float4(0.f), 0x8), "get mapped");
    expectPixel(frameBuffer.get(Pixel(5, 5), 0, Flags<F>()), Float4(0.3f, 0.3f, 0.3f, 1.f), "get raw");
}

// Follows one pixel through the mix of beauty, splats and denoised image. Its beauty is 0.2, its
// splats read 0.1 * 2 = 0.2, and the denoiser's value is 1, so each reading tells which parts went
// into it.
TEST_F(ReadoutTest, DenoiseBlendAndSplatting) {
    // Both settings have to be in place before init, which lays out the channels that the test
    // then looks up.
    settings.setValue<SettingId::DenoiseFilterType>(DenoisingMode::Fireflies);
    settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::LightTracer);
    RenderElementData data;
    data.typeName = "VirtualBeauty";
    data.name = "vb";
    data.blendParameter = 0.25f;
    init({createRenderElement(data)});
    int const denoised = frameBuffer.layout().denoisedChannel();
    // Channel 0 is the beauty, so a denoised channel of its own has an index above 0.
    ASSERT_GT(denoised, 0);
    Pixel const p(3, 3);
    frameBuffer.film().accumulate(p, Rgb(0.2f, 0.2f, 0.2f), 1.f, 1.f, nullptr);
    // Half a path per pixel: the splats' weight is 2.
    FilmSamples::trace(frameBuffer, 40 * 30 / 2, [p](Pixel const q) { return q == p ? Rgb(0.1f, 0.1f, 0.1f) : Rgb(); });
    Bucket const bucket(p, Pixel(4, 4));
    // The denoiser's image of the pixel.
    Bitmap<Rgb, false> denoiserImage(Pixel(1, 1));
    denoiserImage(0, 0) = Rgb(1.f, 1.f, 1.f);
    // Reads afresh on each call, so the same expression can be checked before and after a change
    // of state.
    auto const red = [&](int const element, Flags<F> const flags) {
        return frameBuffer.getRegion(element, flags, bucket)(0, 0).r;
    };
    // Not valid yet: beauty plus splats.
    EXPECT_FLOAT_EQ(red(-1, F::DENOISE_BLEND), 0.4f);
    ASSERT_TRUE(frameBuffer.setDenoised(denoiserImage, bucket));
    EXPECT_FLOAT_EQ(red(-1, F::DENOISE_BLEND), 1.f);
    // A clear, even of no pixel, leaves the denoiser's pixels in their channel but no longer valid:
    // beauty plus splats again.
    frameBuffer.clearFb(Bucket(), false);
    ASSERT_EQ(FilmProbe::channel(frameBuffer, denoised)(3, 3).r, 1.f);
    EXPECT_FLOAT_EQ(red(-1, F::DENOISE_BLEND), 0.4f);
    ASSERT_TRUE(frameBuffer.setDenoised(denoiserImage, bucket));
    // Without DENOISE_BLEND the denoised pixels are left out even while they are valid.
    EXPECT_FLOAT_EQ(red(-1, Flags<F>()), 0.4f);
    // The element's blend parameter weighs the denoised value against beauty plus splats: 0.25 * 1
    // + 0.75 * 0.4 = 0.55.
    EXPECT_FLOAT_EQ(red(0, F::DENOISE_BLEND), 0.25f * 1.f + 0.75f * 0.4f);
    // Changes one field of the current data and writes the whole back, so the other
    // post-processing values stay as they were. An amount of 0 gives the undenoised 0.4 although
    // the denoised pixels are valid.
    PostProcessData blend = frameBuffer.getPostProcessData();
    blend.denoiseBlendAmount = 0.f;
    frameBuffer.setPostProcessData(blend);
    EXPECT_FLOAT_EQ(red(-1, F::DENOISE_BLEND), 0.4f);
    EXPECT_FLOAT_EQ(frameBuffer.get(p, -1, F::DENOISE_BLEND).r, 0.4f);

    settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::Progressive);
    // No sample is added after this second init, yet the beauty still reads 0.2: its samples are
    // kept. With this engine the splats no longer count, so the blend is 0.25 * 1 + 0.75 * 0.2 =
    // 0.4.
    init({createRenderElement(data)});
    ASSERT_TRUE(frameBuffer.setDenoised(denoiserImage, bucket));
    EXPECT_FLOAT_EQ(red(0, F::DENOISE_BLEND), 0.25f * 1.f + 0.75f * 0.2f);
    EXPECT_FLOAT_EQ(red(0, Flags<F>()), 0.2f);
}

TEST_F(ReadoutTest, SamplingFocusReadsTheScaledWeight) {
    RenderElementData data;
    data.typeName = "SamplingFocus";
    data.name = "focus";
    data.multiplier = 3.f;
    init({createRenderElement(data)});
    fill();
    // The element's scale depends on the passes counted in stats, which the frame buffer was given
    // when it was built, so they are added before the readout.
    stats.add(Statistic::PASSES, -1, 9);
    Bitmap<Rgb, false> const focus = frameBuffer.getRegion(0, F::COLOR_MAPPED, Bucket(Pixel(1, 1), Pixel(2, 2)));
    // The weight 2 times the scale 0.3 gives 0.6. COLOR_MAPPED leaves it alone, as the unmapped
    // get below reads the same 0.6; get puts the value into lane 3 too, where getRegion gives 1.
    expectPixel(focus(0, 0), Float4(0.3f * 2.f, 0.3f * 2.f, 0.3f * 2.f, 1.f), "focus");
    expectPixel(frameBuffer.get(Pixel(1, 1), 0, Flags<F>()), Float4(0.6f), "get focus");
}

TEST_F(ReadoutTest, RenderStampSitsInTheBottomRightCornerUpright) {
    setImageSize(120, 60);
    init({element("RenderStamp", "stamp")});
    fill();
    // "_" has ink at the bottom of its line only: a stamp upside down shows it elsewhere.
    frameBuffer.updateRenderStamp(String("_"), false);
    SharedPtr<Bitmap<float, false> const> const stamp = frameBuffer.renderStamp().bitmap();
    ASSERT_TRUE(stamp);
    // The stamp has to be smaller than the image both ways, so that covered and uncovered pixels
    // both occur.
    ASSERT_LT(stamp->width(), 120);
    ASSERT_LT(stamp->height(), 60);
    // Not shown: the beauty is unchanged even with RENDER_STAMP. The RenderStamp element always shows
    // it over black.
    Bitmap<Rgb, false> const hidden = frameBuffer.getRegion(-1, F::RENDER_STAMP, Bucket());
    Bitmap<Rgb, false> const element = frameBuffer.getRegion(0, Flags<F>(), Bucket());
    frameBuffer.updateRenderStamp(String("_"), true);
    // The expected values below use the bitmap fetched before the second update, which is right
    // only while the same text gives the same size.
    ASSERT_EQ(frameBuffer.renderStamp().bitmap()->size(), stamp->size());
    Bitmap<Rgb, false> const shown = frameBuffer.getRegion(-1, F::RENDER_STAMP, Bucket());
    Bitmap<Rgb, false> const withAlpha = frameBuffer.getRegion(-1, Flags<F>(F::RENDER_STAMP) | F::ALPHA, Bucket());
    int wrong = 0;
    int upsideDown = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 120; ++x) {
            float const s = stampOver(*stamp, 120, x, y);
            Float4 const beauty = beautyAt(x, y);
            bool const covered = s >= 0.f;
            // Counts covered pixels whose grey would differ if the stamp were drawn with its rows
            // reversed. Being covered implies y is below the stamp's height, so the lookup stays
            // inside the bitmap.
            upsideDown += covered && s != (*stamp)(x - (120 - stamp->width()), y) ? 1 : 0;
            for (int lane = 0; lane < 3; ++lane) {
                // An exact comparison is possible because two equal samples of weight 1 sum to
                // twice the colour and halve back without rounding.
                wrong += hidden(x, y).toFloat4()[lane] != beauty[lane] ? 1 : 0;
                wrong += !near(element(x, y).toFloat4()[lane], covered ? s * 0.5f : 0.f) ? 1 : 0;
                // The mean of the stamp's grey and the beauty limited to 1. Grey 1 over 0.5 gives
                // 0.75; at x = 119 the red is 1.19, so it enters as 1. Uncovered pixels keep their
                // unlimited value.
                float const drawn = covered ? (s + std::min(beauty[lane], 1.f)) * 0.5f : beauty[lane];
                wrong += !near(shown(x, y).toFloat4()[lane], drawn) ? 1 : 0;
            }
            // The stamp changes no alpha: lane 3 stays the pixel's, with ALPHA its coverage.
            wrong += element(x, y).w != 1.f || shown(x, y).w != 1.f ? 1 : 0;
            wrong += withAlpha(x, y).w != (x == 0 && y == 0 ? 0.f : 0.5f) ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
    // If this were 0 the stamp would look the same either way up, and the loop above could not
    // tell a flipped one.
    EXPECT_GT(upsideDown, 0);
    // The last column at half the stamp's height is always covered, so this compares get with
    // getRegion where the stamp is drawn.
    Pixel const under(119, stamp->height() / 2);
    EXPECT_FLOAT_EQ(frameBuffer.get(under, -1, F::RENDER_STAMP).r, shown(under.x, under.y).r);

    // A stamp wider than the image starts at its left edge and is cut on its right: the beginning
    // of the text shows.
    frameBuffer.updateRenderStamp(String("Tessra | a stamp far wider than the image"), true);
    SharedPtr<Bitmap<float, false> const> const wide = frameBuffer.renderStamp().bitmap();
    ASSERT_GT(wide->width(), 120);
    // The RenderStamp element lies over black, so each value is just half the stamp's grey.
    Bitmap<Rgb, false> const cut = frameBuffer.getRegion(0, Flags<F>(), Bucket());
    int inked = 0;
    wrong = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 120; ++x) {
            float const s = stampOver(*wide, 120, x, y);
            inked += s > 0.f ? 1 : 0;
            // The -1 that marks uncovered pixels becomes 0 here, which is the expected black.
            wrong += !near(cut(x, y).r, std::max(s, 0.f) * 0.5f) ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inked, 0);
    Pixel const text(60, wide->height() / 2);
    EXPECT_FLOAT_EQ(frameBuffer.get(text, 0, Flags<F>()).r, cut(text.x, text.y).r);
}

// A pixel every sample covered reads alpha exactly 1 whatever its samples' weights, so that an
// 8-bit alpha, which truncates, is 255; a pixel without samples reads 0.
TEST_F(ReadoutTest, FullyCoveredPixelsAreExactlyOpaque) {
    init();
    // Weights of very different size, most of them not exact in binary, make rounding show up if
    // the alpha sum and the weight sum are not built alike.
    float const weights[] = {1.f, 0.3f, 0.7f, 1e-3f, 2.5f};
    // Starts at 1 so that pixel (0, 0) stays without samples. Pixel x gets x samples: x = 3 takes
    // the weights 1e-3, 2.5 and 1.
    for (int x = 1; x < 20; ++x) {
        for (int sample = 0; sample < x; ++sample) {
            frameBuffer.film().accumulate(Pixel(x, 0), Rgb(0.5f), 1.f, weights[(x + sample) % 5], nullptr);
        }
    }
    Bitmap<Rgb, false> const row = frameBuffer.getRegion(-1, F::ALPHA, Bucket(Pixel(0, 0), Pixel(20, 1)));
    EXPECT_EQ(row(0, 0).w, 0.f);
    for (int x = 1; x < 20; ++x) {
        // Exact equality on purpose: the next float below 1, times 255, truncates to 254.
        EXPECT_EQ(row(x, 0).w, 1.f) << x;
    }
    EXPECT_EQ(frameBuffer.getRegion(-2, F::ALPHA, Bucket(Pixel(7, 0), Pixel(8, 1)))(0, 0).r, 1.f);
}

TEST_F(ReadoutTest, AllChannelsSkipVirtualElements) {
    init({element("Alpha", "a"), element("VirtualBeauty", "vb")});
    Array<Bitmap<Rgb, false>, HeapAllocator, int> const images = frameBuffer.getAllChannels(Flags<F>(), Bucket());
    // The beauty and the Alpha element; VirtualBeauty has no channel of its own and adds no image.
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[1].size(), Pixel(40, 30));
    // Takes effect through the init that follows, which this time has no host elements.
    settings.setValue<SettingId::DenoiseFilterType>(DenoisingMode::Full);
    init();
    // Beauty and the eight internal channels but Denoised, which is virtual.
    EXPECT_EQ(frameBuffer.getAllChannels(Flags<F>(), Bucket(Pixel(0, 0), Pixel(1, 1))).size(), 8);
}

} // namespace
