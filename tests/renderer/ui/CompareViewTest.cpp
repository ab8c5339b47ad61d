/*
 * Tests the A/B comparison of a live render with saved snapshots: which viewable sits in each
 * slot, where the split line lies, what a snapshot shows when it cannot supply a channel, and how
 * the line and labels are drawn. The fixture paints a gradient, dumps it to EXR and wraps the file
 * in a Viewable, which reads its pixels only once it is selected or put in a slot. Tests that
 * compare call setMain first, since change() pairs a snapshot with the live viewable. The
 * listeners record announcements in vectors that the tests read afterwards.
 */
#include "renderer/ui/VfbWindow/CompareView.h"

#include "base/text/FontRenderer.h"
#include "tests/renderer/frameBuffer/FrameBufferFixture.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>

#include <filesystem>
#include <set>

namespace Tessra {
namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);

// A live 40 x 30 frame buffer with one element and a gradient, snapshots of it saved as EXR dumps,
// and a compare view over it whose lists are recorded.
class CompareViewTest : public Testing::FrameBufferFixture {
protected:
    // The view gets only weak pointers to the listeners, so the shared pointers held by the
    // fixture are what keeps them callable. Both are initialised before this body runs.
    CompareViewTest() {
        init({element("Albedo", "albedo")});
        paint(0.25f);
        view.compareStateChanged.add(WeakPtr<Function<void(bool)>>(stateListener));
        view.viewableChanged.add(WeakPtr<Function<void(Viewable*, Pixel)>>(viewableListener));
    }

    // One sample of a gradient into every pixel of the beauty and the element.
    void paint(float const level) {
        Pixel const size = frameBuffer.getImageSize();
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                // Green grows with x and blue with y, so neighbouring pixels differ and a read
                // from the wrong place gives another colour.
                Rgb const color(level, float(x) / float(size.x), float(y) / float(size.y));
                Rgb value = color;
                value.w = 1.f;
                Iterator<Rgb const> const values(&value);
                frameBuffer.film().accumulate(Pixel(x, y), color, 1.f, 1.f, &values);
            }
        }
    }

    // A snapshot of the live frame buffer as it is now, dumped to `name`.
    SharedPtr<Viewable> snapshot(char const* const name, bool const dump = true) {
        FilePath const path = folder.filePath(name);
        // With dump false the path is still recorded but no file is written, which gives a
        // snapshot whose load has to fail.
        if (dump) {
            // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
            // compile in a function that returns a pointer.
            EXPECT_TRUE(frameBuffer.dumpExr(path, IFrameBuffer::ExrStats{}, Bucket()));
        }
        return makeSharedPtr<Viewable>(&frameBuffer, String(name), path, Bitmap<RgbBytes, false>());
    }

    Testing::TemporaryFolder folder{"tessra-compare-view"};
    CompareView view;
    std::vector<bool> states;
    std::vector<Viewable*> announced;
    // The live image size of the last announcement.
    Pixel liveSize;
    // Declared after the view and the vectors, so both listeners are destroyed before them and no
    // call can reach a vector that is already gone.
    SharedPtr<Function<void(bool)>> stateListener =
        makeWrapperFunctionPtr([this](bool const live) { states.push_back(live); });
    SharedPtr<Function<void(Viewable*, Pixel)>> viewableListener =
        makeWrapperFunctionPtr([this](Viewable* const v, Pixel const size) {
            liveSize = size;
            announced.push_back(v);
        });
};

TEST_F(CompareViewTest, WithoutASnapshotNothingIsComparedDrawnOrDragged) {
    // The same checks run on a view that never had a live render and on one that has only that,
    // where both slots hold the same viewable.
    for (bool const afterMain : {false, true}) {
        SCOPED_TRACE(afterMain ? "after setMain" : "fresh");
        if (afterMain) {
            view.setMain(&frameBuffer);
            EXPECT_EQ(view.A, view.main.get());
            EXPECT_EQ(view.B, view.main.get());
            EXPECT_EQ(view.getName(CompareSlot::A), String("Current VFB"));
        }
        view.mouseDown(Pixel(20, 10), Pixel::ZERO, 1, 1);
        EXPECT_FALSE(view.dragging);
        EXPECT_EQ(view.mouseMove(Pixel(20, 10), Pixel::ZERO, 1, 1), wxCURSOR_ARROW);
        EXPECT_FALSE(view.isComparing());
    }
    // The single entry comes from setMain. Neither the fresh view nor the presses and moves
    // announce anything.
    EXPECT_EQ(states, std::vector<bool>{true});
}

TEST_F(CompareViewTest, ASecondChangeToTheSameSlotReturnsItToTheLiveRender) {
    view.setMain(&frameBuffer);
    SharedPtr<Viewable> const s1 = snapshot("s1.exr");
    EXPECT_FALSE(s1->isLoaded()) << "a snapshot holds no pixels until it is shown";
    states.clear();

    view.change(s1.get(), CompareSlot::A);
    EXPECT_EQ(view.A, s1.get());
    EXPECT_EQ(view.B, view.main.get());
    EXPECT_TRUE(s1->isLoaded());
    // The first change puts the split at half the image width: 40 / 2 = 20.
    EXPECT_EQ(view.split, 20);
    EXPECT_EQ(view.getName(CompareSlot::A), String("s1.exr"));
    EXPECT_EQ(view.getName(CompareSlot::B), String("Current VFB"));
    // The loaded snapshot reads what was dumped.
    Rgb const live = frameBuffer.get(Pixel(7, 5), -1, Flags<GetRegionFlags>());
    Rgb const saved = s1->get(Pixel(7, 5), -1, Flags<GetRegionFlags>());
    // The gradient's green at x = 7 is 7 / 40 = 0.175, so a dump read back from a wrong column
    // would not match.
    EXPECT_FLOAT_EQ(saved.g, live.g);
    EXPECT_EQ(s1->getAlpha(Pixel(7, 5)), 1.f);

    view.change(s1.get(), CompareSlot::A);
    EXPECT_EQ(view.A, view.main.get());
    EXPECT_FALSE(s1->isLoaded()) << "a snapshot in neither slot frees its pixels";
    // The argument tells whether the view is back to the live render alone: false when the
    // snapshot entered slot A, true when the second change took it out.
    EXPECT_EQ(states, (std::vector<bool>{false, true}));

    // Both slots: the split goes to the middle of the snapshot.
    view.split = 3;
    view.change(s1.get(), CompareSlot::BOTH);
    EXPECT_EQ(view.A, s1.get());
    EXPECT_EQ(view.B, s1.get());
    // The split was moved to 3 beforehand, so finding 20 again proves that this change set it and
    // that it is not left over from the first one.
    EXPECT_EQ(view.split, 20);
    EXPECT_EQ(view.mouseMove(Pixel(21, 5), Pixel::ZERO, 1, 1), wxCURSOR_ARROW) << "no line between equal slots";
    view.reset();
    EXPECT_FALSE(view.isComparing());
    EXPECT_FALSE(s1->isLoaded());
    EXPECT_NE(std::find(announced.begin(), announced.end(), s1.get()), announced.end());
    EXPECT_EQ(liveSize, Pixel(40, 30));
}

TEST_F(CompareViewTest, AnotherSizeShowsSizeMismatchUnlessForcedAndAMissingElementNotRendered) {
    SharedPtr<Viewable> const s1 = snapshot("s1.exr");
    // The live render moves on to another size and a second element.
    setImageSize(48, 30);
    init({element("Albedo", "albedo"), element("Components", "direct")});
    // The snapshot holds 40 x 30 pixels and the live image is now 48 x 30. Without force the
    // mismatch is reported and the file is not kept loaded; with force the snapshot is shown at
    // its own size.
    s1->select(-1, false);
    EXPECT_EQ(s1->resolvedChannel(), Viewable::SIZE_MISMATCH);
    EXPECT_FALSE(s1->isLoaded());
    s1->select(-1, true);
    EXPECT_EQ(s1->resolvedChannel(), -1);
    EXPECT_TRUE(s1->isLoaded());

    // Channel 1 of the live frame buffer, "direct", is not in the snapshot; "albedo" is.
    struct Case {
        int channel;
        int resolved;
    };
    // Channels are numbered by the live frame buffer: 0 is "albedo", which the dump has, 1 is
    // "direct", which it lacks, and 5 lies beyond both elements. Negative channels such as -2
    // resolve to themselves.
    for (Case const c : {Case{1, Viewable::NOT_RENDERED}, Case{0, 0}, Case{-2, -2}, Case{5, Viewable::NOT_RENDERED}}) {
        s1->select(c.channel, true);
        EXPECT_EQ(s1->resolvedChannel(), c.resolved) << c.channel;
    }
    // A channel that is not rendered still answers every kind of read, with zeros of the requested
    // size, so callers need no special case.
    s1->select(1, true);
    Bucket const bucket(Pixel::ZERO, Pixel(40, 30));
    Bitmap<Rgb, false> const zeros = s1->getRegion(1, Flags<GetRegionFlags>(), bucket);
    EXPECT_EQ(zeros.size(), Pixel(40, 30));
    EXPECT_EQ(zeros(3, 3).r, 0.f);
    EXPECT_EQ(s1->getAlpha(Pixel(3, 3)), 0.f);
    EXPECT_EQ(s1->get(Pixel(3, 3), 1, Flags<GetRegionFlags>()).g, 0.f);
}

TEST_F(CompareViewTest, PlaceholdersAreBlackWithTheReasonTiledFromTheTopLeft) {
    SharedPtr<Viewable> const s1 = snapshot("s1.exr");
    setImageSize(48, 30);
    init({element("Albedo", "albedo")});
    Bucket const whole(Pixel::ZERO, Pixel(400, 200));
    s1->select(-1, false);
    Bitmap<RgbBytes, false> const mismatch = s1->getRegionPreview(-1, 1, 1, Flags<GetRegionFlags>(), whole);
    // The live frame buffer has one element, so channel 7 cannot resolve. Force skips the size
    // check, which would otherwise give the first placeholder again.
    s1->select(7, true);
    Bitmap<RgbBytes, false> const notRendered = s1->getRegionPreview(-1, 1, 1, Flags<GetRegionFlags>(), whole);
    EXPECT_EQ(mismatch.size(), Pixel(400, 200));
    // A step reduces the placeholder by integer division.
    EXPECT_EQ(s1->getRegionPreview(-1, 3, 7, Flags<GetRegionFlags>(), whole).size(), Pixel(133, 28));
    struct Case {
        char const* text;
        Bitmap<RgbBytes, false> const* preview;
    };
    for (Case const& c : {Case{"size mismatch", &mismatch}, Case{"not rendered", &notRendered}}) {
        SCOPED_TRACE(c.text);
        Bitmap<RgbBytes, false> const& preview = *c.preview;
        // Without antialiasing every pixel is black or white; white ones are the text.
        std::int64_t white = 0;
        for (std::int64_t i = 0; i < preview.pixelCount(); ++i) {
            RgbBytes const p = preview[i];
            ASSERT_TRUE(p == (RgbBytes{0, 0, 0}) || p == (RgbBytes{255, 255, 255})) << i;
            white += p.r == 255;
        }
        EXPECT_GT(white, 0);
        // Tiles of the text's extent plus the margins repeat; the first starts at the top-left
        // corner as displayed, the bitmap's last row.
        FontRenderer font(10, FontWeight::Normal, Float4(1.f, 1.f, 1.f, 1.f), Float4(0.f, 0.f, 0.f, 1.f));
        // The constructor takes no antialiasing argument, so it is switched off here. The extent
        // has to be measured with the font settings of the placeholder, or the tile size computed
        // below would be wrong.
        font.setFont(10, FontWeight::Normal, FontAntialiasing::None);
        Pixel const extent = font.getTextExtent(String(c.text));
        int const tileW = extent.x + 16;
        int const tileH = extent.y + 8;
        int const top = preview.height() - 1;
        for (int y = 0; y < tileH; ++y) {
            for (int x = 0; x < tileW; ++x) {
                // Each pixel of the first tile is compared with the one a tile to the right and a
                // tile down, which checks both repeat distances in one step. Rows are counted down
                // from the top because the last bitmap row is displayed first.
                ASSERT_EQ(preview(x, top - y), preview(x + tileW, top - y - tileH)) << x << ", " << y;
            }
        }
        // The margin: the tile's first columns are black.
        for (int y = 0; y < tileH; ++y) {
            ASSERT_EQ(preview(0, top - y), (RgbBytes{0, 0, 0}));
        }
    }
    // Guards against one text being used for both reasons. The bitmaps have equal size, so a
    // single pixel count bounds both ranges.
    EXPECT_FALSE(std::equal(mismatch.data(), mismatch.data() + mismatch.pixelCount(), notRendered.data()));
}

TEST_F(CompareViewTest, AFailedLoadReleasesTheStorageSoALaterSelectReadsTheFileAgain) {
    // No file exists yet, so the first select fails. If that failure left storage allocated, the
    // snapshot would count as loaded and the second select would not read the file written in
    // between.
    SharedPtr<Viewable> const s1 = snapshot("later.exr", false);
    s1->select(-1, false);
    EXPECT_EQ(s1->resolvedChannel(), Viewable::NOT_RENDERED);
    EXPECT_FALSE(s1->isLoaded());
    ASSERT_TRUE(frameBuffer.dumpExr(folder.filePath("later.exr"), IFrameBuffer::ExrStats{}, Bucket()));
    s1->select(-1, false);
    EXPECT_EQ(s1->resolvedChannel(), -1);
    EXPECT_TRUE(s1->isLoaded());
}

TEST_F(CompareViewTest, ASecondSetMainReplacesTheLiveViewableInItsSlots) {
    view.setMain(&frameBuffer);
    SharedPtr<Viewable> const s1 = snapshot("s1.exr");
    // With s1 in B and the live viewable in A, the second setMain has to replace both: the old
    // live viewable and the snapshot compared with it.
    view.change(s1.get(), CompareSlot::B);
    Stats otherStats;
    FrameBuffer other(&otherStats, false);
    view.setMain(&other);
    EXPECT_EQ(view.A, view.main.get());
    EXPECT_EQ(view.B, view.main.get());
    EXPECT_EQ(view.main->shown(), &other);
    EXPECT_FALSE(s1->isLoaded());
}

TEST_F(CompareViewTest, TheLineFollowsTheZoomAndTheDragIsClampedToTheImage) {
    setImageSize(1920, 1080);
    init({});
    view.setMain(&frameBuffer);
    SharedPtr<Viewable> const s1 =
        makeSharedPtr<Viewable>(&frameBuffer, String("s1"), folder.filePath("none.exr"), Bitmap<RgbBytes, false>());
    // The file does not exist, yet the split is still placed, at 1920 / 2 = 960. This test needs
    // only the geometry, not the pixels.
    view.change(s1.get(), CompareSlot::A);
    EXPECT_EQ(view.split, 960);
    EXPECT_EQ(view.getVfbXCoord(Pixel::ZERO, 1, 1), 961);
    for (int x = 950; x < 972; ++x) {
        // The line is drawn at split + 1 = 961 and can be grabbed up to 7 screen pixels to either
        // side, so from 954 to 968 inclusive.
        bool const near = x >= 954 && x <= 968;
        EXPECT_EQ(view.mouseMove(Pixel(x, 500), Pixel::ZERO, 1, 1), near ? wxCURSOR_SIZEWE : wxCURSOR_ARROW) << x;
    }

    // Zoom -2: divisor 4. The line sits at origin + 961 / 4.
    Pixel const origin(30, 12);
    // Integer division: 961 / 4 = 240, added to the origin's x of 30.
    EXPECT_EQ(view.getVfbXCoord(origin, 4, 1), 30 + 240);
    view.mouseDown(Pixel(30 + 240, 5), origin, 4, 1);
    EXPECT_FALSE(view.dragging) << "above the image";
    // Four pixels left of the line is still within reach, and y 20 lies below the image's top edge
    // at 12.
    view.mouseDown(Pixel(30 + 236, 20), origin, 4, 1);
    ASSERT_TRUE(view.dragging);
    int moves = 0;
    // The view holds the callback weakly, so this local pointer must stay alive until the count is
    // checked.
    SharedPtr<Function<void()>> const counter = makeWrapperFunctionPtr([&moves] { ++moves; });
    view.splitMoved.add(WeakPtr<Function<void()>>(counter));
    // The pointer's x maps back to image pixels: (130 - 30) * 4 = 400. The y of 900 is below the
    // image, which ends at 12 + 1080 / 4 = 282, but a running drag ignores y.
    EXPECT_EQ(view.mouseMove(Pixel(30 + 100, 900), origin, 4, 1), wxCURSOR_SIZEWE);
    EXPECT_EQ(view.split, 400);
    // (-50 - 30) * 4 = -320 is clamped to 0; the next move, (3000 - 30) * 4 = 11880, is clamped to
    // the width of 1920.
    view.mouseMove(Pixel(-50, 20), origin, 4, 1);
    EXPECT_EQ(view.split, 0);
    view.mouseMove(Pixel(3000, 20), origin, 4, 1);
    EXPECT_EQ(view.split, 1920);
    EXPECT_EQ(moves, 3);
    view.mouseUp();
    EXPECT_FALSE(view.dragging);
}

TEST_F(CompareViewTest, TheLineAndLabelsAreDrawnOverTheImage) {
    REQUIRE_WINDOWS();
    view.setMain(&frameBuffer);
    SharedPtr<Viewable> const s1 = snapshot("s1.exr");
    wxBitmap bitmap(200, 120, 24);
    // The memory DC lives only inside the lambda, so the bitmap is deselected again before its
    // pixels are read or saved.
    auto drawn = [&] {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        view.drawSplittingLine(dc, Pixel(10, 10), 1, 4);
    };
    drawn();
    EXPECT_EQ(Testing::PixelGrid(bitmap).count(RgbBytes{0, 0, 0}, 0, 0, 200, 120), 200 * 120) << "nothing compared";

    view.change(s1.get(), CompareSlot::A);
    drawn();
    Testing::saveArtifact(bitmap, "line");
    Testing::PixelGrid const grid(bitmap);
    // Zoom 2: the line at 10 + (4 * 20 + 1) = 91 from y 10 to 130, half-transparent red.
    int const lineX = view.getVfbXCoord(Pixel(10, 10), 1, 4);
    EXPECT_EQ(lineX, 91);
    RgbBytes const line = grid.at(lineX, 100);
    // Half-transparent red over the black background comes out near 127, hence a lower bound of
    // 100 and almost no green.
    EXPECT_GT(line.r, 100);
    EXPECT_LT(line.g, 20);
    // Red labels on both sides of the line, none outside the image.
    auto redIn = [&grid](int x0, int x1) {
        int red = 0;
        for (int y = 10; y < 40; ++y) {
            for (int x = x0; x < x1; ++x) {
                // The threshold of 150 lies above the blended line, so only the brighter label
                // text is counted.
                red += grid.at(x, y).r > 150 && grid.at(x, y).g < 80;
            }
        }
        return red;
    };
    EXPECT_GT(redIn(10, lineX - 3), 0);
    EXPECT_GT(redIn(lineX + 3, 200), 0);
    // The image starts at x = 10, so the ten columns before it must keep the black background.
    EXPECT_EQ(grid.count(RgbBytes{0, 0, 0}, 0, 0, 10, 120), 10 * 120);
}

} // namespace
} // namespace Tessra
