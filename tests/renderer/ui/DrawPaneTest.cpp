/*
 * Tests the pane that shows the frame buffer: fitting and stepping the zoom, scrolling, mapping
 * screen positions to image pixels, painting with or without a comparison, drawing regions and
 * probing pixels. A VfbSession supplies the core, frame buffer and window; start() opens the
 * frame, and each test that uses it ends with renderFinished(). Positions depend on imageOffset,
 * so tests size the pane and let it paint before they read the offset or aim the pointer. At zoom
 * z an image pixel covers 2^z screen pixels per axis, with negative values shrinking the image.
 */
#include "renderer/ui/VfbWindow/DrawPane.h"

#include "base/ui/CustomComboBox.h"
#include "base/ui/CustomDropdownButton.h"
#include "renderer/ui/VfbWindow/CompareView.h"
#include "renderer/ui/VfbWindow/MultiRegion.h"
#include "renderer/ui/VfbWindow/PixelProbe.h"
#include "tests/renderer/ui/VfbSession.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/FilmSamples.h"
#include "tests/support/SessionLibraries.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace Tessra {
namespace {

using Tessra::Testing::FilmProbe;

auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Testing::SessionLibraries);

// The colour expected around an image that does not fill the pane.
RgbBytes const BORDER{37, 37, 37};

class DrawPaneTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_WINDOWS(); }

    // Every pixel of the beauty one sample of a colour with weight 1 and alpha 0, in place of what
    // it held.
    static void fill(FrameBuffer& fb, Rgb const& color) {
        // The film accumulates samples, so without this clearing a second fill would blend with
        // the first instead of replacing it.
        fb.clearFb(Bucket(Pixel::ZERO, fb.getImageSize()), false);
        Testing::FilmSamples samples(fb);
        Film::ChunkHold const hold = fb.film().holdForChunk();
        for (int y = 0; y < fb.getImageSize().y; ++y) {
            for (int x = 0; x < fb.getImageSize().x; ++x) {
                samples.add(Pixel(x, y), Testing::FilmSamples::Beauty{color}, 0.f, 1.f);
            }
        }
    }
};

TEST_F(DrawPaneTest, ANewImageIsHalvedUntilItFitsTheScreen) {
    Testing::VfbSession session(Pixel(32, 24));
    VfbFrame& frame = session.start();
    DrawPane& pane = *frame.pane;
    // The fit reads only the image size: a frame buffer that gives the size and holds no pixels
    // serves.
    struct SizedFrameBuffer : FrameBuffer {
        using FrameBuffer::FrameBuffer;
        Pixel getImageSize() const override { return size; }
        Pixel size;
    };
    Stats stats;
    SizedFrameBuffer large(&stats, false);
    FrameBuffer* const live = frame.frameBuffer;
    frame.frameBuffer = &large;
    struct Case {
        Pixel size;
        bool viewFixed;
        int zoom;
        bool fitted;
        Pixel shown;
    };
    // For a 2560 x 1440 screen, 4000 x 3000 is halved to 2000 x 1500, still too tall, then to 1000
    // x 750, so zoom is -2. The 100000-wide image stops at -5 although 3125 is still wider than
    // the screen, and its height is 50 / 32 = 1. A fixed view is not fitted and returns to zoom 0.
    Case const cases[] = {
        {Pixel(4000, 3000), false, -2, true, Pixel(1000, 750)}, {Pixel(100000, 50), false, -5, true, Pixel(3125, 1)},
        {Pixel(100000, 50), false, -5, false, Pixel()}, // the same size again keeps the zoom
        {Pixel(4000, 3000), true, 0, false, Pixel()},           {Pixel(1200, 800), false, 0, true, Pixel(1200, 800)},
    };
    // The order matters: all cases use the same pane, and the third expects no fit because the
    // second left the same image size behind.
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.x << " x " << c.size.y);
        large.size = c.size;
        Pixel shown;
        EXPECT_EQ(pane.startRender(Pixel(2560, 1440), c.viewFixed, shown), c.fitted);
        EXPECT_EQ(pane.zoom, c.zoom);
        if (c.fitted) {
            EXPECT_EQ(shown, c.shown);
            EXPECT_EQ(pane.getCurrentSize(), c.shown);
        }
    }
    frame.frameBuffer = live;
    pane.zoom = 0;
    pane.zoomChanged();
    session.core.getWxVfb()->renderFinished();
}

TEST_F(DrawPaneTest, ZoomStepsStopAtTheLimitsAndMapScreenBlocksToImagePixels) {
    Testing::VfbSession session(Pixel(64, 48));
    VfbFrame& frame = session.start();
    DrawPane& pane = *frame.pane;
    for (int const limit : {DrawPane::MAX_ZOOM, DrawPane::MIN_ZOOM}) {
        pane.zoom = limit;
        pane.zoomChanged();
        // Let the repaint caused by zoomChanged finish first. Otherwise it would overwrite the -1
        // marker set next and look like a repaint from doZoom.
        Testing::yieldFor(50);
        pane.lastPaintMs = -1;
        // Zooms in at the upper limit and out at the lower one, the directions in which no step is
        // left.
        pane.doZoom(Pixel(10, 10), limit > 0);
        EXPECT_EQ(pane.zoom, limit);
        Testing::yieldFor(50);
        EXPECT_EQ(pane.lastPaintMs, -1) << "no repaint";
    }

    // At zoom 2 image pixel (10, 7) covers 4 x 4 screen pixels from offset + (40, 28), also for
    // an odd offset.
    pane.zoom = 2;
    for (Pixel const offset : {Pixel(0, 0), Pixel(201, 151), Pixel(-13, 7)}) {
        pane.imageOffset = offset;
        for (int dy = 0; dy < 4; ++dy) {
            for (int dx = 0; dx < 4; ++dx) {
                EXPECT_EQ(pane.imagePixel(offset + Pixel(40 + dx, 28 + dy)), Pixel(10, 7));
            }
        }
        // One pixel up and left of the block already belongs to the neighbour: 39 / 4 = 9 and 27 /
        // 4 = 6. The fractional position keeps the remainder: 42 / 4 = 10.5 and 29 / 4 = 7.25.
        EXPECT_EQ(pane.imagePixel(offset + Pixel(39, 27)), Pixel(9, 6));
        EXPECT_EQ(pane.imagePixel(offset + Pixel(44, 32)), Pixel(11, 8));
        EXPECT_EQ(pane.imagePosition(offset + Pixel(42, 29)), Vector2(10.5f, 7.25f));
    }

    // A pinch of 0.3 and 0.3 from zoom 0 makes one step, on the second event.
    pane.zoom = 0;
    pane.magnify(0.f, wxPoint(10, 10));
    // Pinch amounts add up: 0.3 is not enough for a step, 0.6 is.
    pane.magnify(0.3f, wxPoint(10, 10));
    EXPECT_EQ(pane.zoom, 0);
    pane.magnify(0.3f, wxPoint(10, 10));
    EXPECT_EQ(pane.zoom, 1);
    session.core.getWxVfb()->renderFinished();
}

TEST_F(DrawPaneTest, TheWheelScrollsOneUnitPerRotationStep) {
    Testing::VfbSession session(Pixel(1600, 1200));
    VfbFrame& frame = session.start();
    DrawPane& pane = *frame.pane;
    ASSERT_EQ(pane.zoom, 0);
    // The pane is made smaller than the image, so both directions have room to scroll.
    Testing::VfbSession::setPaneSize(frame, wxSize(700, 600));
    pane.Scroll(4, 10);
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    // The rotation is used directly as scroll units: the view starts at y = 10 and goes up by 3 to
    // 7, while x stays at 4.
    wheel.m_wheelRotation = 3;
    wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    pane.OnScroll(wheel);
    int x = 0;
    int y = 0;
    pane.GetViewStart(&x, &y);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 7) << "3 units, 15 pixels, up";
    session.core.getWxVfb()->renderFinished();
}

TEST_F(DrawPaneTest, ASmallImageIsCentredInTheBackgroundAndTheComparisonSplitsIt) {
    Testing::VfbSession session(Pixel(300, 200));
    fill(*session.frameBuffer, Rgb(0.f, 0.f, 1.f));
    VfbFrame& frame = session.start();
    DrawPane& pane = *frame.pane;
    Testing::VfbSession::setPaneSize(frame, wxSize(700, 600));
    wxBitmap const live = Testing::VfbSession::paint(pane);
    Testing::saveArtifact(live, "centred");
    // The free space is split evenly: (700 - 300) / 2 = 200 and (600 - 200) / 2 = 200.
    EXPECT_EQ(pane.imageOffset, Pixel(200, 200));
    Testing::PixelGrid const grid(live);
    // The four rectangles above, left, right and below together cover everything outside the
    // image, so a stray pixel anywhere in the background is found.
    EXPECT_EQ(grid.count(BORDER, 0, 0, 700, 200), 700 * 200);
    EXPECT_EQ(grid.count(BORDER, 0, 200, 200, 400), 200 * 200);
    EXPECT_EQ(grid.count(BORDER, 500, 200, 700, 400), 200 * 200);
    EXPECT_EQ(grid.count(BORDER, 0, 400, 700, 600), 700 * 200);
    RgbBytes const blue = grid.at(200, 200);
    EXPECT_EQ(grid.count(blue, 200, 200, 500, 400), 300 * 200);
    EXPECT_GT(blue.b, 200);

    // A snapshot of the blue image in A and the live image, now green, in B, split at 100.
    Testing::TemporaryFolder folder("tessra-draw-pane");
    // The dump has to be written while the image is still blue; the fill below turns the live
    // image green.
    ASSERT_TRUE(session.frameBuffer->dumpExr(folder.filePath("a.exr"), IFrameBuffer::ExrStats{}, Bucket()));
    SharedPtr<Viewable> const snapshot =
        makeSharedPtr<Viewable>(session.frameBuffer, String("a"), folder.filePath("a.exr"), Bitmap<RgbBytes, false>());
    fill(*session.frameBuffer, Rgb(0.f, 1.f, 0.f));
    frame.compareView->change(snapshot.get(), CompareSlot::A);
    frame.compareView->split = 100;
    wxBitmap const compared = Testing::VfbSession::paint(pane);
    Testing::saveArtifact(compared, "compared");
    Testing::PixelGrid const split(compared);
    // Below the labels: A left of the line at offset + 101, B from there on.
    EXPECT_EQ(split.count(blue, 200, 300, 299, 400), 99 * 100);
    // The counts skip columns 299 to 302 around the line at 200 + 101 = 301, where blending would
    // change the colours.
    RgbBytes const green = split.at(450, 350);
    EXPECT_GT(green.g, 200);
    EXPECT_EQ(split.count(green, 303, 300, 500, 400), 197 * 100);

    // The probe reads A left of the split and B from it on.
    Rgb unmapped;
    Rgb mapped;
    float alpha = 0.f;
    Pixel pixel;
    // Pane x 299 is image column 99, the last one left of the split, so blue is read from A. One
    // pixel further is column 100, which belongs to B.
    ASSERT_TRUE(pane.getDisplayedColor(wxPoint(200 + 99, 250), unmapped, mapped, alpha, pixel));
    EXPECT_EQ(pixel, Pixel(99, 50));
    EXPECT_EQ(unmapped.b, 1.f);
    ASSERT_TRUE(pane.getDisplayedColor(wxPoint(200 + 100, 250), unmapped, mapped, alpha, pixel));
    EXPECT_EQ(unmapped.g, 1.f);
    EXPECT_FALSE(pane.getDisplayedColor(wxPoint(150, 200), unmapped, mapped, alpha, pixel)) << "off the image";

    // While comparing, left presses go to the compare view only: an armed editor draws nothing.
    frame.regions->drawingMode = MultiRegion::DrawingMode::ARMED;
    Testing::UiDriver driver;
    driver.moveTo(pane, wxPoint(220, 320));
    driver.press();
    driver.moveTo(pane, wxPoint(280, 380));
    driver.release();
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives the
    // mouse events time to arrive before the count is checked.
    Testing::yieldFor(100);
    EXPECT_EQ(frame.regions->regions().size(), 0);
    driver.moveToScreen(wxPoint(0, 0));
    frame.regions->drawingMode = MultiRegion::DrawingMode::OFF;
    frame.compareView->reset();
    session.core.getWxVfb()->renderFinished();
}

TEST_F(DrawPaneTest, ARegionDrawnWithTheMouseConfinesTheNextRender) {
    Testing::VfbSession session(Pixel(300, 200), {}, 2);
    VfbFrame& frame = session.start();
    DrawPane& pane = *frame.pane;
    Testing::VfbSession::setPaneSize(frame, wxSize(700, 600));
    pane.Refresh();
    // The pointer positions below assume this offset, so the centred layout must be in place
    // before the first press.
    Testing::yieldUntil([&pane] { return pane.imageOffset == Pixel(200, 200); });
    ASSERT_EQ(pane.imageOffset, Pixel(200, 200));
    frame.regions->drawingMode = MultiRegion::DrawingMode::ARMED;
    Testing::UiDriver driver;
    driver.moveTo(pane, wxPoint(210, 210));
    driver.press();
    driver.moveTo(pane, wxPoint(240, 230));
    driver.moveTo(pane, wxPoint(260, 240));
    // The drag runs from (210, 210) to (260, 240), which less the offset of 200 gives image
    // columns 10 to 59 and rows 10 to 39.
    driver.release();
    ASSERT_TRUE(Testing::yieldUntil([&frame] { return frame.regions->regions().size() == 1; }));
    // The region exists before the drag has fully ended, so the mode and button are checked only
    // once its state has settled.
    Testing::yieldUntil([&frame] { return frame.regions->regions()[0]->state == RegionState::IDLE; });
    EXPECT_EQ(frame.regions->drawingMode, MultiRegion::DrawingMode::OFF);
    EXPECT_FALSE(frame.regionButton->isToggled());
    Testing::saveArtifact(Testing::VfbSession::paint(pane), "region");
    driver.moveToScreen(wxPoint(0, 0));

    session.render();
    Bitmap<Rgb, false> const beauty = FilmProbe::channel(*session.frameBuffer, 0).copy();
    int weighted = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 300; ++x) {
            // Stored rows count from the bottom and the region from the top, hence 199 - y:
            // displayed rows 10 to 39 are stored rows 189 down to 160.
            bool const inside = x >= 10 && x < 60 && (199 - y) >= 10 && (199 - y) < 40;
            if (!inside) {
                ASSERT_EQ(beauty(x, y).w, 0.f) << x << ", " << y;
            } else {
                weighted += beauty(x, y).w > 0.f;
            }
        }
    }
    // Every pixel inside must have received samples: 50 columns times 30 rows.
    EXPECT_EQ(weighted, 50 * 30);
    session.core.getWxVfb()->renderFinished();
}

TEST_F(DrawPaneTest, TheProbeShowsThePixelUnderThePointer) {
    Testing::VfbSession session(Pixel(300, 200));
    Rgb const color(0.25f, 0.5f, 1.7f);
    fill(*session.frameBuffer, color);
    // Stored pixel (0, 0) half covered.
    Testing::FilmSamples(*session.frameBuffer).set(Pixel::ZERO, Testing::FilmSamples::Beauty{color}, 0.5f, 1.f);
    VfbFrame& frame = session.start();
    DrawPane& pane = *frame.pane;
    Testing::VfbSession::setPaneSize(frame, wxSize(700, 600));
    pane.Refresh();
    Testing::yieldUntil([&pane] { return pane.imageOffset == Pixel(200, 200); });
    Testing::UiDriver driver;
    driver.moveTo(pane, wxPoint(300, 250));
    driver.press(wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(Testing::yieldUntil([&pane] { return pane.probe != nullptr; }));
    PixelProbe& probe = *pane.probe;
    // The pointer at (300, 250) less the offset of 200 gives the displayed position (100, 50),
    // counted from the top left.
    EXPECT_EQ(probe.positionText->GetLabel(), "Position:\n100\n50");
    // The unmapped value keeps the 1.7 that exceeds the displayable range.
    EXPECT_TRUE(probe.unmappedText->GetLabel().Contains("B: 1.70000"));
    EXPECT_TRUE(probe.byteText->GetLabel().StartsWith("Mapped RGB 8-bit:\nR: "));
    wxPoint const corner = probe.GetPosition();
    wxPoint const pointer = pane.ClientToScreen(wxPoint(300, 250));
    // Both points are in screen coordinates; the probe opens 20 pixels right of and below the
    // pointer, so it does not cover the pixel being read.
    EXPECT_EQ(corner, pointer + wxPoint(20, 20));
    // Off the image the probe closes.
    driver.moveTo(pane, wxPoint(100, 100));
    EXPECT_TRUE(Testing::yieldUntil([&pane] { return pane.probe == nullptr; }));
    driver.release(wxMOUSE_BTN_RIGHT);
    driver.moveToScreen(wxPoint(0, 0));
    Testing::yieldFor(50);
    session.core.getWxVfb()->renderFinished();
}

TEST_F(DrawPaneTest, ZoomingInKeepsTheImagePixelUnderTheAnchor) {
    Testing::VfbSession session(Pixel(1600, 1200));
    VfbFrame& frame = session.start();
    DrawPane& pane = *frame.pane;
    Testing::VfbSession::setPaneSize(frame, wxSize(700, 600));
    // Scrolls away from the origin, so the zoom has to move the view to hold the anchor. The paint
    // on either side of doZoom brings the offset up to date before imagePixel uses it.
    pane.Scroll(60, 40);
    Testing::VfbSession::paint(pane);
    Pixel const anchor(350, 300);
    Pixel const before = pane.imagePixel(anchor);
    pane.doZoom(anchor, true);
    Testing::VfbSession::paint(pane);
    Pixel const after = pane.imagePixel(anchor);
    EXPECT_EQ(pane.zoom, 1);
    // Within one scroll unit of 5 screen pixels, 2.5 image pixels at zoom 1, plus the grid's rounding.
    EXPECT_LE(std::abs(after.x - before.x), 3);
    EXPECT_LE(std::abs(after.y - before.y), 3);
    session.core.getWxVfb()->renderFinished();
}

TEST(PixelProbeBytesTest, MappedComponentsRoundToEvenAndAlphaRoundsHalfUp) {
    struct Case {
        float value;
        int component;
        int alpha;
    };
    // Values outside 0 to 1 are clamped. 0.5 * 255 = 127.5 becomes 128 under both roundings,
    // because 128 is also the even neighbour.
    for (Case const c : {Case{1.7f, 255, 255}, Case{-0.2f, 0, 0}, Case{0.5f, 128, 128}, Case{1.3f, 255, 255},
                         Case{std::nanf(""), 0, 0}}) {
        EXPECT_EQ(PixelProbe::componentByte(c.value), c.component) << c.value;
        // NaN is defined here for colour components only, where it gives 0, so the alpha entry of
        // that case is not read.
        if (!std::isnan(c.value)) {
            EXPECT_EQ(PixelProbe::alphaByte(c.value), c.alpha) << c.value;
        }
    }
}

} // namespace
} // namespace Tessra
