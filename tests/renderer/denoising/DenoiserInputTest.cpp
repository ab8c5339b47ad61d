#include "renderer/denoising/DenoiserInput.h"

#include "base/image/ImageSaver.h"
#include "base/io/FilePath.h"
#include "tests/renderer/denoising/FilterSession.h"
#include "tests/renderer/frameBuffer/FrameBufferFixture.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/FunctionBitmap.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

constexpr Flags<NlmFeature> ALL_GUIDES(7u);

// A 6 x 20 frame buffer with one user element and the internal elements of full denoising; every
// pixel has one sample of weight 2 whose element values encode the element and the pixel. The
// region is tall enough that its rows are loaded by several tasks on all workers.
class DenoiserInputTest : public FrameBufferFixture {
protected:
    // The internal elements in the frame buffer's order.
    static constexpr char const* INTERNAL[] = {
        "SqrBeauty",         "SamplingFocus", "VisibleDiffuse", "SqrVisibleDiffuse", "VisibleNormals",
        "SqrVisibleNormals", "Hybrid",        "SqrHybrid",      "Denoised"};

    void render(bool const adaptivity, int const filterType) {
        settings.setValue<SettingId::AdaptivityEnable>(adaptivity);
        settings.setProperty(SettingId::DenoiseFilterType, Property::makeInt(filterType));
        setImageSize(IMAGE.x, IMAGE.y);
        init({element("Alpha", "a")});
        int const count = frameBuffer.layout().allElements().size();
        for (int y = 0; y < IMAGE.y; ++y) {
            for (int x = 0; x < IMAGE.x; ++x) {
                Rgb values[16];
                for (int e = 0; e < count; ++e) {
                    values[e] = Rgb(elementValue(e, x, y));
                    values[e].w = 1.f;
                }
                Iterator<Rgb const> const entries(values);
                frameBuffer.film().accumulate(Pixel(x, y), beautyAt(x, y), 0.25f * float(x), 2.f, &entries);
            }
        }
    }

    static float elementValue(int const element, int const x, int const y) { return float(element * 1000 + y * 10 + x); }

    static Rgb beautyAt(int const x, int const y) { return Rgb(float(x), float(y), 0.5f); }

    // The value of internal element k at image pixel (x, y); the user element comes first.
    static float internalAt(int const k, int const x, int const y) { return elementValue(k + 1, x, y); }

    static constexpr Pixel IMAGE{6, 20};
    Bucket const region{Pixel(1, 1), Pixel(5, 19)};
    FilterSession filters;
    Scheduler& scheduler = filters.scheduler;
};

TEST_F(DenoiserInputTest, ReadsTheRegionOfEveryAskedElement) {
    render(true, 2);
    DenoiserInput input(region, ALL_GUIDES);
    EXPECT_EQ(input.samples.size(), Pixel(4, 18));
    ASSERT_TRUE(input.loadFromFramebuffer(&frameBuffer, ALL_GUIDES, scheduler));
    ASSERT_EQ(input.beauty.size(), Pixel(4, 18));
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 4; ++x) {
            int const ix = x + 1;
            int const iy = y + 1;
            Rgb const& beauty = input.beauty(x, y);
            EXPECT_FLOAT_EQ(beauty.r, float(ix));
            EXPECT_FLOAT_EQ(beauty.g, float(iy));
            // The alpha: the mean of alpha * weight over weight.
            EXPECT_NEAR(beauty.w, 0.25f * float(ix), 1e-6f) << ix;
            EXPECT_FLOAT_EQ(input.beautySqr(x, y).r, internalAt(0, ix, iy));
            EXPECT_FLOAT_EQ(input.samples(x, y), 2.f);
            EXPECT_FLOAT_EQ((*input.visibleDiffuse)(x, y).g, internalAt(2, ix, iy));
            EXPECT_FLOAT_EQ((*input.visibleDiffuseSqr)(x, y).g, internalAt(3, ix, iy));
            EXPECT_FLOAT_EQ((*input.visibleNormals)(x, y).b, internalAt(4, ix, iy));
            EXPECT_FLOAT_EQ((*input.visibleNormalsSqr)(x, y).b, internalAt(5, ix, iy));
            EXPECT_FLOAT_EQ((*input.hybrid)(x, y).r, internalAt(6, ix, iy));
            EXPECT_FLOAT_EQ((*input.hybridSqr)(x, y).r, internalAt(7, ix, iy));
        }
    }
}

TEST_F(DenoiserInputTest, GuidesStayUntilALoadReplacesThem) {
    render(true, 2);
    DenoiserInput input(region, ALL_GUIDES);
    ASSERT_TRUE(input.loadFromFramebuffer(&frameBuffer, NlmFeature::VISIBLE_NORMALS, scheduler));
    EXPECT_FALSE(input.visibleDiffuse);
    EXPECT_FALSE(input.hybrid);
    ASSERT_TRUE(input.visibleNormals);
    ASSERT_TRUE(input.loadFromFramebuffer(&frameBuffer, Flags<NlmFeature>(), scheduler));
    ASSERT_TRUE(input.visibleNormals);
    EXPECT_FLOAT_EQ((*input.visibleNormals)(0, 0).r, internalAt(4, 1, 1));
}

TEST_F(DenoiserInputTest, MissingElementsFailWithoutChangingTheInput) {
    // Adaptivity alone: "SqrBeauty" and "SamplingFocus" exist, the guides do not.
    render(true, 0);
    DenoiserInput input(region, ALL_GUIDES);
    EXPECT_FALSE(input.loadFromFramebuffer(&frameBuffer, NlmFeature::HYBRID, scheduler));
    EXPECT_TRUE(input.beauty.isEmpty());
    EXPECT_FALSE(input.hybrid);
    EXPECT_TRUE(input.loadFromFramebuffer(&frameBuffer, Flags<NlmFeature>(), scheduler));
    EXPECT_FLOAT_EQ(input.beauty(0, 0).r, 1.f);

    // Neither adaptivity nor denoising: no internal element at all.
    render(false, 0);
    DenoiserInput bare(region, Flags<NlmFeature>());
    EXPECT_FALSE(bare.loadFromFramebuffer(&frameBuffer, Flags<NlmFeature>(), scheduler));
    EXPECT_TRUE(bare.beauty.isEmpty());
}

// A constant picture for the EXR writer whose red channel also grows with the column.
Testing::FunctionBitmap constantPicture(Pixel const size, float const value) {
    return Testing::FunctionBitmap(
        size, [value](Pixel const position) { return Float4(value + float(position.x), value, value, 1.f); });
}

// A picture whose green channel is its row, for the row order of files read back.
Testing::FunctionBitmap rowPicture() {
    return Testing::FunctionBitmap(Pixel(5, 3),
                                   [](Pixel const position) { return Float4(0.f, float(position.y), 0.f, 1.f); });
}

class DiskInputTest : public ::testing::Test {
protected:
    void write(char const* const name, Pixel const size, float const value) {
        Testing::FunctionBitmap picture = constantPicture(size, value);
        saveImage(FilePath(String((directory.path().string() + name).c_str())), picture, true, ImageFormat::EXR);
    }

    String path() const { return String(directory.path().string().c_str()); }

    TemporaryFolder const directory{"denoiserInput"};
    Bucket const region{Pixel(0, 0), Pixel(5, 3)};
};

TEST_F(DiskInputTest, ReadsTheFilesAndFillsTheSamplesWithThePasses) {
    write("/beauty.exr", Pixel(5, 3), 2.f);
    write("/beautySqr.exr", Pixel(5, 3), 4.f);
    write("/visibleNormals.exr", Pixel(5, 3), 0.5f);
    DenoiserInput input(region, ALL_GUIDES);

    // The squared normals are missing: the normals are loaded, their twin is not.
    EXPECT_FALSE(input.loadFromDisk(NlmFeature::VISIBLE_NORMALS, path(), 7));
    EXPECT_TRUE(input.visibleNormals);
    EXPECT_FALSE(input.visibleNormalsSqr);

    ASSERT_TRUE(input.loadFromDisk(Flags<NlmFeature>(), path(), 7));
    EXPECT_EQ(input.passes, 7);
    for (std::int64_t i = 0; i < input.samples.pixelCount(); ++i) {
        EXPECT_EQ(input.samples[i], 7.f);
    }
    EXPECT_FLOAT_EQ(input.beauty(3, 1).r, 5.f);
    EXPECT_FLOAT_EQ(input.beautySqr(0, 2).g, 4.f);
}

TEST_F(DiskInputTest, RowsReadBackInTheOrderTheyWereWritten) {
    // The frame buffer writes row 0 at the top; the denoiser must see it at row 0 again.
    Testing::FunctionBitmap picture = rowPicture();
    saveImage(FilePath(String((directory.path().string() + "/rows.exr").c_str())), picture, true, ImageFormat::EXR);
    DenoiserInput const input(region, Flags<NlmFeature>());
    Optional<NlmBitmap<Rgb>> const rows = input.loadRgbBitmap(path() + "/rows.exr");
    ASSERT_TRUE(rows);
    for (int y = 0; y < 3; ++y) {
        EXPECT_FLOAT_EQ((*rows)(4, y).g, float(y)) << "row " << y;
    }
}

TEST_F(DiskInputTest, UnreadableOrMisfittingBeautyFilesChangeNothing) {
    DenoiserInput input(region, Flags<NlmFeature>());
    EXPECT_FALSE(input.loadFromDisk(Flags<NlmFeature>(), path(), 3));
    EXPECT_TRUE(input.beauty.isEmpty());
    EXPECT_EQ(input.passes, 0);

    write("/beauty.exr", Pixel(5, 3), 2.f);
    write("/beautySqr.exr", Pixel(6, 3), 4.f);
    EXPECT_FALSE(input.loadRgbBitmap(path() + "/beautySqr.exr"));
    EXPECT_FALSE(input.loadFromDisk(Flags<NlmFeature>(), path(), 3));
    EXPECT_TRUE(input.beauty.isEmpty());
}

} // namespace
