/*
 * Checks the text stamp that readouts can draw into rendered images: its size, borders,
 * orientation and ink, and its lifetime while readouts use it. The fixture's tests init a 40 x 30
 * frame buffer in SetUp, call updateRenderStamp and inspect the shared bitmap that renderStamp()
 * hands out. Init has to come first, because the stamp's font is taken there. One test repeats the
 * others in a child process, and the last draws text straight into a bitmap without a frame
 * buffer.
 */
#include "renderer/frameBuffer/FrameBuffer.h"

#include "base/text/FontRenderer.h"
#include "renderer/frameBuffer/FontBitmaps.h"
#include "tests/renderer/frameBuffer/FrameBufferFixture.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HeadlessText.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// googletest owns both environments, sets them up in the order they were added and tears them down
// in reverse, so the settings registry's environment encloses the library's.
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

// The largest value in rows [firstRow, endRow) of a bitmap.
float maxInRows(Bitmap<float, false> const& bitmap, int const firstRow, int const endRow) {
    float result = 0.f;
    for (int y = firstRow; y < endRow; ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            result = std::max(result, bitmap(x, y));
        }
    }
    return result;
}

// How far a stamp pixel drawn without a display may lie from the displayed one.
constexpr float PIXEL_TOLERANCE = 0.1f;

class RenderStampTest : public FrameBufferFixture {
protected:
    void SetUp() override { init(); }
};

TEST_F(RenderStampTest, StampIsTheTextExtentWithMarginsAndBlackBorders) {
    frameBuffer.updateRenderStamp("Passes: 12", true);
    EXPECT_TRUE(frameBuffer.postProcessing().renderStampShown.load());
    EXPECT_EQ(frameBuffer.renderStamp().text(), String("Passes: 12"));
    SharedPtr<Bitmap<float, false> const> const bitmap = frameBuffer.renderStamp().bitmap();
    ASSERT_TRUE(bitmap);
    Bitmap<float, false> const& stamp = *bitmap;
    Pixel const extent = frameBuffer.renderStamp().font().getTextExtent("Passes: 12");
    ASSERT_GT(extent.x, 0);
    EXPECT_EQ(stamp.size(), Pixel(extent.x + 16, extent.y + 4));
    float inkMax = 0.f;
    for (int y = 0; y < stamp.height(); ++y) {
        for (int x = 0; x < stamp.width(); ++x) {
            float const v = stamp(x, y);
            ASSERT_GE(v, 0.f);
            ASSERT_LE(v, 1.f);
            // For an extent of 60 x 14 the stamp is 76 x 18: columns 0 to 7 and 68 to 75 and rows
            // 0, 1, 16 and 17 are border, which leaves exactly the 60 x 14 box of the text.
            bool const border = x < 8 || x >= stamp.width() - 8 || y < 2 || y >= stamp.height() - 2;
            if (border) {
                EXPECT_EQ(v, 0.f) << x << ", " << y;
            }
            inkMax = std::max(inkMax, v);
        }
    }
    // White text on black.
    EXPECT_GT(inkMax, 0.5f);
    EXPECT_EQ(frameBuffer.renderStamp().font().backgroundColor[3], 1.f);
}

TEST_F(RenderStampTest, RowZeroIsTheTopOfTheText) {
    // An underscore has ink only at the bottom of the line.
    frameBuffer.updateRenderStamp("_", false);
    EXPECT_FALSE(frameBuffer.postProcessing().renderStampShown.load());
    SharedPtr<Bitmap<float, false> const> const bitmap = frameBuffer.renderStamp().bitmap();
    ASSERT_TRUE(bitmap);
    Bitmap<float, false> const& stamp = *bitmap;
    // Rounds down, so with an odd height the middle row belongs to the lower half: 17 rows split
    // into 0 to 7 and 8 to 16.
    int const half = stamp.height() / 2;
    EXPECT_GT(maxInRows(stamp, half, stamp.height()), 0.3f);
    EXPECT_LT(maxInRows(stamp, 0, half), 0.1f);
}

TEST_F(RenderStampTest, UpdateLeavesBitmapsHeldByReadoutsIntact) {
    frameBuffer.updateRenderStamp("first", true);
    SharedPtr<Bitmap<float, false> const> const held = frameBuffer.renderStamp().bitmap();
    ASSERT_TRUE(held);
    Pixel const size = held->size();
    float const* const pixels = held->data();
    frameBuffer.updateRenderStamp("a much longer second stamp", true);
    // Both bitmaps are alive here, so different addresses prove that the update made a new bitmap
    // instead of drawing into the held one.
    EXPECT_NE(frameBuffer.renderStamp().bitmap().get(), held.get());
    EXPECT_EQ(held->size(), size);
    EXPECT_EQ(held->data(), pixels);
}

TEST_F(RenderStampTest, ReadoutsRunWhileTheStampChanges) {
    std::atomic<bool> done{false};
    // A failed ASSERT returns from this lambda only, so the main thread still reaches the join
    // below.
    std::thread reader([&] {
        while (!done.load()) {
            Bitmap<Rgb, false> const image = frameBuffer.getRegion(
                -1, Flags<GetRegionFlags>(GetRegionFlags::RENDER_STAMP) | GetRegionFlags::PARALLEL, Bucket());
            ASSERT_EQ(image.size(), Pixel(40, 30));
        }
    });
    for (int i = 0; i < 20; ++i) {
        frameBuffer.updateRenderStamp(i % 2 ? "short" : "a considerably longer stamp text", true);
    }
    done = true;
    reader.join();
}

// A render node without a display stamps its images as a desktop does: the same box, the same ink.
TEST_F(RenderStampTest, WithoutADisplayTheStampIsTheSame) {
    String const text("Tessra Renderer | Passes: 12 | Wg");
    frameBuffer.updateRenderStamp(text, true);
    SharedPtr<Bitmap<float, false> const> const displayed = frameBuffer.renderStamp().bitmap();
    // Stays in scope to the end of the test, so init and the second update both run under it; the
    // displayed bitmap has to be drawn before it.
    Testing::HeadlessText const headless;
    // The stamp's font follows the normal font of the painter, taken when the frame buffer starts.
    init();
    frameBuffer.updateRenderStamp(text, true);
    SharedPtr<Bitmap<float, false> const> const drawn = frameBuffer.renderStamp().bitmap();
    ASSERT_TRUE(displayed && drawn);
    ASSERT_EQ(drawn->size(), displayed->size());
    EXPECT_GT(maxInRows(*drawn, 0, drawn->height()), 0.5f);
    for (std::int64_t i = 0; i < drawn->pixelCount(); ++i) {
        ASSERT_NEAR((*drawn)[i], (*displayed)[i], PIXEL_TOLERANCE) << i;
    }
}

TEST(RenderStampHeadlessTest, EveryTestPassesWithoutADisplay) {
    // The filter leaves out RenderStampHeadlessTest itself, or the child would start a child of
    // its own, and so on without end.
    Testing::ChildResult const child =
        Testing::runTestsInChild("RenderStampTest.*:FontBitmapsTest.*", {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(child.exitCode, 0) << child.standardError;
}

TEST(FontBitmapsTest, BottomUpPlacementBlendsTheBackgroundUnderTheText) {
    // The half-opaque black background turns the target's 1 into 1 x 0.5 + 0 x 0.5 = 0.5.
    FontRenderer renderer(10, FontWeight::Normal, Float4(1.f, 1.f, 1.f, 1.f), Float4(0.f, 0.f, 0.f, 0.5f));
    Pixel const extent = renderer.getTextExtent("Hi");
    Bitmap<float, false> target(Pixel(100, 60));
    std::fill(target.data(), target.data() + target.pixelCount(), 1.f);
    renderToBitmap(renderer, target, "Hi", Pixel(0, 0), Pixel(2, 2), Flags<FontRendererSettings>(), TextAlign2());
    // The margin is 2 on each side. With an extent of 13 rows th is 17, so rows 43 to 59 are
    // covered and row 42 keeps its 1; the columns likewise end at extent.x + 3.
    int const th = extent.y + 4;
    // Without TOP_DOWN the text rectangle sits at the bottom rows: background 0 blended at half.
    EXPECT_EQ(target(0, 59), 0.5f);
    EXPECT_EQ(target(0, 60 - th), 0.5f);
    EXPECT_EQ(target(0, 60 - th - 1), 1.f);
    EXPECT_EQ(target(extent.x + 4, 59), 1.f);
}

} // namespace
