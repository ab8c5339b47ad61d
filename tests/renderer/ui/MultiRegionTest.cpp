/*
 * Drives a region editor with synthetic mouse events and checks the regions it keeps, the
 * importance mask they produce, their drawing and a whole render limited to one region. The
 * editing tests share a fixture whose callbacks count redraws, changes and ends of drawing, and
 * they send press, move and release in that order. The mask, drawing and render tests build their
 * own editor and add rectangles directly. Rectangles use display rows counted from the top, while
 * importance maps and the film count rows from the bottom, so those tests convert with size.y - 1
 * - y.
 */
#include "renderer/ui/VfbWindow/MultiRegion.h"

#include "renderer/core/Core.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/scene/Scene.h"
#include "renderer/ui/VfbWindow/RectangularRegion.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/MapSettings.h"
#include "tests/support/QuadScene.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/SessionLibraries.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>

#include <atomic>
#include <thread>

namespace Tessra {
namespace {

using Tessra::Testing::FilmProbe;

// The initializer runs before main, so the environment is registered before any test starts.
// GoogleTest owns the object and deletes it, so nothing here may.
auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Testing::SessionLibraries);

constexpr Pixel IMAGE(100, 80);

// A region editor over a 100 x 80 image whose lists are counted.
class MultiRegionTest : public ::testing::Test {
protected:
    // The lists receive weak pointers, so the fixture's own shared pointers must keep the
    // callbacks alive. Those members are declared further down but are already initialized when
    // this body runs.
    MultiRegionTest() {
        regions->redrawCallbacks.add(WeakPtr<Function<void()>>(redraw));
        regions->drawModeCallbacks.add(WeakPtr<Function<void(bool)>>(drawMode));
        regions->changeCallbacks.add(WeakPtr<Function<void()>>(changed));
    }

    void press(Vector2 const p, int const zoom = 0) { regions->processMouseEvent(p, zoom, MouseEvent::PRESS); }
    void move(Vector2 const p, int const zoom = 0) { regions->processMouseEvent(p, zoom, MouseEvent::MOVE); }
    void release(Vector2 const p, int const zoom = 0) { regions->processMouseEvent(p, zoom, MouseEvent::RELEASE); }

    // Arms the editor and drags a region from `from` to `to`.
    void drawRegion(Vector2 const from, Vector2 const to, int const zoom = 0) {
        // Arming alone creates no region. The press does that, and only inside the image, so
        // `from` has to lie within it.
        regions->drawingMode = MultiRegion::DrawingMode::ARMED;
        press(from, zoom);
        move(to, zoom);
        release(to, zoom);
    }

    // Returns a copy, so a value read before a move doesn't follow the region. The index must be
    // valid, and the reference cast throws if the region isn't rectangular.
    Bucket rectangle(int const index) const {
        return dynamic_cast<RectangularRegion const&>(*regions->regions()[index]).rectangle;
    }

    SharedPtr<MultiRegion> regions = makeSharedPtr<MultiRegion>(IMAGE);
    int redraws = 0;
    int changes = 0;
    int drawModeFalse = 0;
    SharedPtr<Function<void()>> redraw = makeWrapperFunctionPtr([this] { ++redraws; });
    SharedPtr<Function<void()>> changed = makeWrapperFunctionPtr([this] { ++changes; });
    // Every call must carry false, so a report of true fails the running test wherever it comes
    // from.
    SharedPtr<Function<void(bool)>> drawMode = makeWrapperFunctionPtr([this](bool const on) {
        EXPECT_FALSE(on);
        ++drawModeFalse;
    });
};

TEST_F(MultiRegionTest, ARegionIsKeptOnlyWhenItsScreenWidthPlusHeightExceedsForty) {
    struct Case {
        int zoom;
        Vector2 size;
        bool kept;
    };
    // Screen size = image size << zoom (or >> -zoom); kept when w + h > 40.
    Case const cases[] = {
        {0, Vector2(30.f, 10.f), false},  // 30 + 10
        {0, Vector2(30.f, 11.f), true},   // 30 + 11
        {1, Vector2(15.f, 6.f), true},    // 30 + 12
        {-1, Vector2(60.f, 20.f), false}, // 30 + 10
        {-1, Vector2(60.f, 22.f), true},  // 30 + 11
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << ", " << c.size.x << " x " << c.size.y);
        // Drops the region kept by the previous case, so the count below is 0 or 1. It has to come
        // before drawRegion, because removeAll also switches the drawing mode off.
        regions->removeAll();
        drawModeFalse = 0;
        // The longest drag ends at (65, 27), inside the 100 x 80 image, so clamping never alters
        // the size under test. The third case runs from (5, 5) to (20, 11), which at zoom 1 is 30
        // + 12 = 42 and is kept.
        drawRegion(Vector2(5.f, 5.f), Vector2(5.f, 5.f) + c.size, c.zoom);
        EXPECT_EQ(regions->regions().size(), c.kept ? 1 : 0);
        EXPECT_EQ(regions->drawingMode, MultiRegion::DrawingMode::OFF);
        // The end of a drawing is reported once whether the region was kept or discarded.
        EXPECT_EQ(drawModeFalse, 1);
        if (c.kept) {
            EXPECT_EQ(regions->regions()[0]->state, RegionState::IDLE);
        }
    }
}

TEST_F(MultiRegionTest, AClickMakesAndDiscardsARegionAndEndsTheDrawing) {
    regions->drawingMode = MultiRegion::DrawingMode::ARMED;
    press(Vector2(40.f, 40.f));
    EXPECT_EQ(regions->drawingMode, MultiRegion::DrawingMode::DRAWING);
    // The region is in the list from the press on, still without any extent. The release then
    // removes it, since 0 + 0 doesn't exceed 40.
    ASSERT_EQ(regions->regions().size(), 1);
    EXPECT_EQ(regions->regions()[0]->state, RegionState::DRAWING);
    EXPECT_EQ(changes, 0) << "a press calls no list";
    release(Vector2(40.f, 40.f));
    EXPECT_EQ(regions->regions().size(), 0);
    EXPECT_EQ(regions->drawingMode, MultiRegion::DrawingMode::OFF);
    EXPECT_EQ(drawModeFalse, 1);
    EXPECT_EQ(changes, 1);

    // Armed, a press outside the image starts nothing.
    regions->drawingMode = MultiRegion::DrawingMode::ARMED;
    press(Vector2(150.f, 10.f));
    EXPECT_EQ(regions->regions().size(), 0);
    EXPECT_EQ(regions->drawingMode, MultiRegion::DrawingMode::ARMED);
}

TEST_F(MultiRegionTest, TheEndCornerClampsToTheBorderAndTheReleaseOrdersTheCorners) {
    regions->drawingMode = MultiRegion::DrawingMode::ARMED;
    // Fractions are cut off, not rounded: (50.5, 40.7) becomes the anchor (50, 40), which stays
    // fixed while the other corner follows the cursor.
    press(Vector2(50.5f, 40.7f));
    move(Vector2(500.f, -30.f));
    // The end corner may lie above or left of the anchor during the drag. Here 500 clamps to 100
    // and -30 to 0, and the corners stay in the order they were drawn.
    EXPECT_EQ(rectangle(0), Bucket(Pixel(50, 40), Pixel(100, 0)));
    move(Vector2(-7.f, 95.f));
    EXPECT_EQ(rectangle(0), Bucket(Pixel(50, 40), Pixel(0, 80)));
    move(Vector2(12.9f, 3.2f));
    release(Vector2(12.9f, 3.2f));
    // The release swaps each axis on which the end lies before the start. The result measures 38 +
    // 37 = 75, enough to be kept.
    EXPECT_EQ(rectangle(0), Bucket(Pixel(12, 3), Pixel(50, 40)));
}

TEST_F(MultiRegionTest, AMovedRegionStaysInsideTheImageWithItsSize) {
    regions->addRectangularRegion(Bucket(Pixel(20, 20), Pixel(60, 50)));
    // Finishes the region as a release would, including the size check: 40 + 30 passes at zoom 0.
    regions->finalizeLast(0);
    // Clears whatever the setup counted, so the checks below see only the mouse events.
    drawModeFalse = changes = 0;

    press(Vector2(40.f, 30.f));
    EXPECT_EQ(regions->regions()[0]->state, RegionState::MOVING);
    move(Vector2(-30.f, 30.f)); // 70 pixels left: 50 past the border
    EXPECT_EQ(rectangle(0), Bucket(Pixel(0, 20), Pixel(40, 50)));
    move(Vector2(140.f, 200.f));
    // The position is limited to image size minus region size: 100 - 40 = 60 and 80 - 30 = 50.
    EXPECT_EQ(rectangle(0), Bucket(Pixel(60, 50), Pixel(100, 80)));
    EXPECT_EQ(changes, 2) << "every move of a finished region changes the importance";
    release(Vector2(140.f, 200.f));
    EXPECT_EQ(rectangle(0), Bucket(Pixel(60, 50), Pixel(100, 80)));
    // The release lets go of the region, which stays in the list where the last move put it.
    EXPECT_EQ(regions->activeRegion(), nullptr);
    EXPECT_EQ(drawModeFalse, 0) << "only a drawing tells the draw-mode list";
}

TEST_F(MultiRegionTest, EdgesAndCornersFollowTheCursorAndMayCrossUntilTheRelease) {
    regions->addRectangularRegion(Bucket(Pixel(20, 20), Pixel(60, 50)));
    regions->finalizeLast(0);
    struct Case {
        Vector2 grab;
        RegionState state;
        Vector2 to;
        Bucket during;
        Bucket after;
    };
    // The cases form a chain: each grabs the rectangle that the one before left behind, so they
    // can't be reordered or run singly. The third, for example, grabs x = 70 because the second
    // moved the right edge there.
    Case const cases[] = {
        {Vector2(20.f, 20.f), RegionState::TOP_LEFT, Vector2(10.f, 5.f), Bucket(Pixel(10, 5), Pixel(60, 50)),
         Bucket(Pixel(10, 5), Pixel(60, 50))},
        {Vector2(60.f, 50.f), RegionState::BOTTOM_RIGHT, Vector2(70.f, 70.f), Bucket(Pixel(10, 5), Pixel(70, 70)),
         Bucket(Pixel(10, 5), Pixel(70, 70))},
        // The right edge dragged past the left one inverts the rectangle until the release.
        {Vector2(70.f, 40.f), RegionState::RIGHT, Vector2(2.f, 40.f), Bucket(Pixel(10, 5), Pixel(2, 70)),
         Bucket(Pixel(2, 5), Pixel(10, 70))},
        {Vector2(2.f, 70.f), RegionState::BOTTOM_LEFT, Vector2(-5.f, 120.f), Bucket(Pixel(0, 5), Pixel(10, 80)),
         Bucket(Pixel(0, 5), Pixel(10, 80))},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(int(c.state));
        press(c.grab);
        EXPECT_EQ(regions->regions()[0]->state, c.state);
        move(c.to);
        // Only the grabbed edges move. In the last case the left edge clamps from -5 to 0 and the
        // bottom from 120 to 80, while the top and right edges stay at 5 and 10.
        EXPECT_EQ(rectangle(0), c.during);
        release(c.to);
        EXPECT_EQ(rectangle(0), c.after);
    }
}

TEST_F(MultiRegionTest, TheCloseButtonOfTheLaterRegionBeatsTheInsideOfTheEarlierOne) {
    regions->addRectangularRegion(Bucket(Pixel(0, 0), Pixel(80, 60)));
    regions->finalizeLast(0);
    regions->addRectangularRegion(Bucket(Pixel(10, 10), Pixel(50, 50)));
    regions->finalizeLast(0);
    // These shared pointers keep both regions alive after the editor drops one, so identity can
    // still be compared at the end.
    SharedPtr<Abstract::ImportanceRegion> const first = regions->regions()[0];
    SharedPtr<Abstract::ImportanceRegion> const second = regions->regions()[1];

    // Inside both: the earlier region wins among equal codes.
    press(Vector2(30.f, 30.f));
    EXPECT_EQ(regions->activeRegion(), first);
    release(Vector2(30.f, 30.f));

    // The second region's close button sits 12 pixels in from its top-right corner: (38, 22).
    Vector2 const closeButton(38.f, 22.f);
    // This point also lies inside the first region, so the close code has to outrank the plain
    // inside code for the second region to become active.
    press(closeButton);
    EXPECT_EQ(regions->activeRegion(), second);
    EXPECT_EQ(second->state, RegionState::CLOSE);
    move(Vector2(70.f, 55.f));
    EXPECT_EQ(rectangle(1), Bucket(Pixel(10, 10), Pixel(50, 50))) << "a held close button moves nothing";
    // The region is removed although the cursor has left the button: the state set by the press
    // decides, not the place of the release.
    release(Vector2(70.f, 55.f));
    ASSERT_EQ(regions->regions().size(), 1);
    EXPECT_EQ(regions->regions()[0], first);

    // At zoom 2 the handles are a quarter as wide in image pixels: the close zone is 2 pixels
    // wide around (77, 3).
    EXPECT_EQ(first->getEvent(Vector2(77.f, 3.f), 2), RegionState::CLOSE);
    // The 12 pixel inset shrinks to 12 / 4 = 3 at zoom 2, hence (80 - 3, 0 + 3). An x of 74.5 is
    // 2.5 left of that centre and misses the zone, so y = 1 hits the top edge and y = 3 the
    // inside.
    EXPECT_EQ(first->getEvent(Vector2(74.5f, 1.f), 2), RegionState::TOP);
    EXPECT_EQ(first->getEvent(Vector2(74.5f, 3.f), 2), RegionState::MOVING);
}

TEST_F(MultiRegionTest, RemoveAllEndsArmingWithoutTellingTheDrawModeList) {
    drawRegion(Vector2(10.f, 10.f), Vector2(60.f, 60.f));
    // drawRegion has already reported the end of its own drawing, so the counters must start again
    // here.
    drawModeFalse = redraws = changes = 0;
    regions->drawingMode = MultiRegion::DrawingMode::ARMED;
    regions->removeAll();
    EXPECT_EQ(regions->regions().size(), 0);
    // The list gives up its storage as well as its elements.
    EXPECT_EQ(regions->regions().capacity(), 0);
    EXPECT_EQ(regions->drawingMode, MultiRegion::DrawingMode::OFF);
    EXPECT_EQ(drawModeFalse, 0);
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(changes, 1);
}

// Marks the last region finished, whatever its size (finalizeLast discards small ones).
void finish(MultiRegion& regions) {
    // Sets the state directly, which skips the size check and the callbacks. The list must not be
    // empty.
    regions.regions().back()->state = RegionState::IDLE;
}

// The bitmap over the whole image, filled with ones.
Bitmap<float, false> onesOver(Pixel const size) {
    Bitmap<float, false> map(size);
    std::fill(map.data(), map.data() + map.pixelCount(), 1.f);
    return map;
}

TEST(MultiRegionMaskTest, OnlyFinishedRegionsMakeTheMaskApplyAndRowsCountFromTheBottom) {
    Pixel const size(100, 100);
    Bucket const whole(Pixel::ZERO, size);
    MultiRegion regions(size);
    Bitmap<float, false> map = onesOver(size);
    // False means that no mask applies and the map is left as it was, which is why the same map
    // can serve the next two calls.
    EXPECT_FALSE(regions.applyImportance(whole, map)) << "no regions";

    // Only a region being drawn: nothing applies, the map stays all ones.
    regions.addRectangularRegion(Bucket(Pixel(0, 0), Pixel(10, 10)));
    EXPECT_FALSE(regions.applyImportance(whole, map));
    EXPECT_EQ(std::count(map.data(), map.data() + map.pixelCount(), 1.f), map.pixelCount());

    // Finished, the top-left 10 x 10 display pixels are map rows 90 to 99, columns 0 to 9.
    finish(regions);
    EXPECT_TRUE(regions.applyImportance(whole, map));
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            // Map row 90 is display row 100 - 1 - 90 = 9, the last one inside the region, and row
            // 99 is display row 0.
            ASSERT_EQ(map(x, y), (x < 10 && y >= 90) ? 1.f : 0.f) << x << ", " << y;
        }
    }

    // A bucket that no region overlaps is zeroed whole.
    Bucket const lowerRight(Pixel(50, 0), Pixel(100, 40));
    Bitmap<float, false> part = onesOver(Pixel(50, 40));
    // True says that a mask is in force, not that any entry survived it. The map has the size of
    // the bucket, 50 x 40, not that of the image.
    EXPECT_TRUE(regions.applyImportance(lowerRight, part));
    EXPECT_EQ(std::count(part.data(), part.data() + part.pixelCount(), 0.f), part.pixelCount());
}

TEST(MultiRegionMaskTest, OverlappingAndInvertedRegionsMaskTheirUnionInsideTheBucket) {
    Pixel const size(40, 30);
    MultiRegion regions(size);
    regions.addRectangularRegion(Bucket(Pixel(5, 5), Pixel(20, 25)));
    finish(regions);
    // A region still being drawn counts once another one is finished. Its corners are unordered
    // here and cover columns 15 to 29 and display rows 10 to 19.
    regions.addRectangularRegion(Bucket(Pixel(30, 20), Pixel(15, 10))); // being drawn, inverted
    // A bucket that is not at the image origin: entries are relative to its start.
    Bucket const bucket(Pixel(10, 3), Pixel(35, 28));
    Bitmap<float, false> map(Pixel(25, 25));
    for (std::int64_t i = 0; i < map.pixelCount(); ++i) {
        // A value other than one shows that the mask keeps existing entries instead of writing
        // ones.
        map[i] = 2.f;
    }
    EXPECT_TRUE(regions.applyImportance(bucket, map));
    for (int y = bucket.start.y; y < bucket.end.y; ++y) {
        // Map row 5 is display row 30 - 1 - 5 = 24, the last row of the first region, and map row
        // 4 already falls outside it.
        int const displayRow = size.y - 1 - y;
        for (int x = bucket.start.x; x < bucket.end.x; ++x) {
            bool const inFirst = x >= 5 && x < 20 && displayRow >= 5 && displayRow < 25;
            bool const inSecond = x >= 15 && x < 30 && displayRow >= 10 && displayRow < 20;
            ASSERT_EQ(map(x - bucket.start.x, y - bucket.start.y), (inFirst || inSecond) ? 2.f : 0.f) << x << ", " << y;
        }
    }
}

TEST(MultiRegionMaskTest, EditsOnOneThreadAndMasksOnAnotherSeeWholeRegions) {
    Pixel const size(64, 64);
    Bucket const whole(Pixel::ZERO, size);
    SharedPtr<MultiRegion> const regions = makeSharedPtr<MultiRegion>(size);
    std::atomic<bool> done{false};
    std::atomic<int> masks{0};
    // The thread captures the locals by reference, so it must be joined before they go out of
    // scope.
    std::thread renderer([&] {
        Bitmap<float, false> map(size);
        while (!done.load()) {
            // Refilled on each pass, because a mask that applied has zeroed entries of the same
            // map.
            std::fill(map.data(), map.data() + map.pixelCount(), 1.f);
            if (regions->applyImportance(whole, map)) {
                // Every region is 32 x 32 wherever it is: the kept entries are whole regions.
                float const kept = float(std::count(map.data(), map.data() + map.pixelCount(), 1.f));
                // A half-updated rectangle would keep fewer than 1024 entries, while several
                // regions may keep more. The check must not leave the lambda: without this thread
                // counting masks, the editing loop might never end.
                EXPECT_GE(kept, 32.f * 32.f);
                masks.fetch_add(1);
            }
            // The importance map subscribes on the render thread.
            SharedPtr<Function<void()>> const listener = makeWrapperFunctionPtr([] {});
            // The listener dies at the end of each pass, so the list receives entries that soon
            // expire while the other thread is notifying.
            regions->changeCallbacks.add(WeakPtr<Function<void()>>(listener));
        }
    });
    // Runs at least 2000 edits and goes on until ten masks have applied, so a thread that starts
    // late still overlaps with the editing.
    for (int i = 0; i < 2000 || masks.load() < 10; ++i) {
        // The right edge reaches at most 31 + 32 = 63, so each region starts whole inside the 64 x
        // 64 image.
        regions->addRectangularRegion(Bucket(Pixel(i % 32, 0), Pixel(i % 32 + 32, 32)));
        regions->finalizeLast(0);
        regions->processMouseEvent(Vector2(float(i % 32) + 16.f, 16.f), 0, MouseEvent::PRESS);
        regions->processMouseEvent(Vector2(float(i % 32) + 20.f, 30.f), 0, MouseEvent::MOVE);
        regions->processMouseEvent(Vector2(float(i % 32) + 20.f, 30.f), 0, MouseEvent::RELEASE);
        if (i % 3 == 0) {
            regions->removeAll();
        }
    }
    // Has to precede the join, since the thread leaves its loop only on this flag.
    done.store(true);
    renderer.join();
}

TEST(MultiRegionDrawTest, OutlineAndCloseButtonAreDrawnAtTheZoomedPlace) {
    REQUIRE_WINDOWS();
    MultiRegion regions(Pixel(100, 80));
    regions.addRectangularRegion(Bucket(Pixel(10, 10), Pixel(40, 30)));
    // At zoom 1 the region measures 60 + 40 on screen, so it passes the size check.
    regions.finalizeLast(1);
    wxBitmap bitmap(200, 200, 24);
    {
        // The inner scope destroys the device context, which releases the bitmap before it is
        // saved and read.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        // The offset is added after zooming: 10 * 2 + 20 = 40 and 40 * 2 + 20 = 100.
        regions.regions()[0]->draw(dc, Pixel(20, 20), 1);
    }
    Testing::saveArtifact(bitmap, "region");
    Testing::PixelGrid const grid(bitmap);
    // At zoom 1 the outline runs from (40, 40) to (100, 80); the close button is centred at
    // (88, 52). Half-transparent red over black gives about (128, 0, 0).
    RgbBytes const outline = grid.at(70, 40);
    EXPECT_GT(outline.r, 100);
    EXPECT_LT(outline.g, 20);
    RgbBytes const button = grid.at(84, 55);
    EXPECT_GT(button.r, 100);
    EXPECT_EQ(grid.at(70, 60), (RgbBytes{0, 0, 0})) << "the inside stays clear";
}

// A progressive render of a lit box with one render region.
TEST(MultiRegionRenderTest, ARenderWithOneRegionLeavesEveryPixelOutsideItWithoutWeight) {
    Core core("Regions");
    Scene& scene = *dynamic_cast<Scene*>(core.createScene());
    auto* const frameBuffer = dynamic_cast<FrameBuffer*>(core.createFb());
    Testing::MapSettings settings;
    Testing::RecordingLogger logger;
    Pixel const size(32, 24);
    // The rendered image and the region editor must have the same size, as the region is given in
    // pixels of that image.
    settings.setProperty(SettingId::ImageWidth, Abstract::Settings::Property::makeInt(size.x));
    settings.setProperty(SettingId::ImageHeight, Abstract::Settings::Property::makeInt(size.y));
    settings.setProperty(SettingId::ProgressivePassLimit, Abstract::Settings::Property::makeInt(1));
    // Brute-force GI: no cache to precompute.
    settings.setProperty(SettingId::ShadingPrimarySolver, Abstract::Settings::Property::makeInt(0));
    GeometryGroup& walls = Testing::addGroup(scene);
    Testing::addClosedBox(walls);
    Testing::addInstance(walls, Testing::diffuseMaterial(Rgb(0.7f)), &walls);
    GeometryGroup& light = Testing::addGroup(scene);
    Testing::addCeilingLight(light);
    Testing::addInstance(light, Testing::diffuseMaterial(Rgb(0.f), 12.f), &light);

    frameBuffer->initFb(&settings, Stack<SharedPtr<IRenderElement>>());
    core.beginSession(&scene, &settings, frameBuffer, &logger, ICore::AdditionalInfo());
    SharedPtr<MultiRegion> const regions = makeSharedPtr<MultiRegion>(size);
    Bucket const region(Pixel(4, 6), Pixel(20, 16)); // display coordinates, rows from the top
    regions->addRectangularRegion(region);
    finish(*regions);
    // Set before the frame is rendered, and replaced by an empty pointer before the session ends.
    core.setMultiregion(regions);
    core.renderFrame();
    core.setMultiregion(SharedPtr<Abstract::ImportanceModifier>());
    core.endSession();

    // A copy, so the checks don't depend on the frame buffer's own storage.
    Bitmap<Rgb, false> const beauty = FilmProbe::channel(*frameBuffer, 0).copy();
    int weighted = 0;
    for (int y = 0; y < size.y; ++y) {
        int const displayRow = size.y - 1 - y;
        for (int x = 0; x < size.x; ++x) {
            bool const inside =
                x >= region.start.x && x < region.end.x && displayRow >= region.start.y && displayRow < region.end.y;
            // The fourth component holds the sample weight, so zero means that the pixel received
            // no samples, which a black colour couldn't prove.
            float const weight = beauty(x, y).w;
            if (inside) {
                weighted += weight > 0.f;
            } else {
                ASSERT_EQ(weight, 0.f) << x << ", " << y;
            }
        }
    }
    // The region spans 20 - 4 = 16 columns and 16 - 6 = 10 rows.
    EXPECT_EQ(weighted, 16 * 10) << "every pixel inside got samples";
    core.destroyFb(frameBuffer);
    core.destroyScene(&scene);
}

} // namespace
} // namespace Tessra
