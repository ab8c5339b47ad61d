/*
 * Checks text drawing into float bitmaps and wxBitmaps, the alignment and font settings around it,
 * and the decoding of pictures held in memory. The drawing tests compare relations such as
 * extents, ink counts and unchanged pixels, so they do not depend on one particular font. Targets
 * start out filled with a known value or colour; helpers then count what was drawn inside the
 * returned block and look for changes outside it. Tests that need real text skip themselves when
 * DISPLAY is unset or empty, and a child process covers the behaviour without a display.
 */
#include "base/ui/FontRenderer.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>
#include <wx/dcmemory.h>
#include <wx/mstream.h>

using namespace Tessra;

namespace {

// Static initialisation registers the environment before the tests run, and GoogleTest takes
// ownership of it.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// An empty DISPLAY counts the same as an unset one.
bool displayExpected() {
    char const* const display = std::getenv("DISPLAY");
    return display && *display;
}

// Text tests need the display that the test script provides; without one they are skipped here
// and the headless behaviour is tested in a child process below.
#define REQUIRE_DISPLAY()                                                                                              \
    do {                                                                                                               \
        if (!displayExpected()) {                                                                                      \
            GTEST_SKIP() << "no display";                                                                              \
        }                                                                                                              \
        ASSERT_TRUE(canRenderText());                                                                                  \
    } while (false)

// Lies between the values coverageIn counts as blank (0) and glyph (above 0.9). It is exact in
// binary, so comparing with != is reliable. It is also within 0 to 1, so pixels left unwritten do
// not show up as out of range.
constexpr float UNTOUCHED = 0.5f;

Bitmap<float, true> filledBitmap(Pixel const size) {
    Bitmap<float, true> bitmap(size);
    std::fill(bitmap.data(), bitmap.data() + bitmap.pixelCount(), UNTOUCHED);
    return bitmap;
}

// Whether every pixel outside [begin, end) still holds UNTOUCHED.
bool untouchedOutside(Bitmap<float, true> const& bitmap, Pixel const begin, Pixel const end) {
    for (int x = 0; x < bitmap.width(); ++x) {
        for (int y = 0; y < bitmap.height(); ++y) {
            // The end is exclusive. When begin equals end no pixel is inside, so passing two equal
            // corners checks the whole bitmap.
            bool const inside = x >= begin.x && x < end.x && y >= begin.y && y < end.y;
            if (!inside && bitmap(x, y) != UNTOUCHED) {
                return false;
            }
        }
    }
    return true;
}

// Pixel counts of a rectangle. Partly covered edge pixels, for example 0.4, fall into none of the
// three.
struct Coverage {
    int glyph = 0;
    int blank = 0;
    int outOfRange = 0;
};

// The rectangle is not clipped here, so callers must pass one that lies inside the bitmap.
Coverage coverageIn(Bitmap<float, true> const& bitmap, Pixel const begin, Pixel const end) {
    Coverage result;
    for (int x = begin.x; x < end.x; ++x) {
        for (int y = begin.y; y < end.y; ++y) {
            float const value = bitmap(x, y);
            result.glyph += value > 0.9f;
            result.blank += value == 0.f;
            // Written as a negated range test so that NaN is counted too: both comparisons are
            // false for NaN, and the negation turns that into 1.
            result.outOfRange += !(value >= 0.f && value <= 1.f);
        }
    }
    return result;
}

// The number of pixels of the image darker than mid grey inside the rectangle.
int inkIn(wxImage const& image, Pixel const begin, Pixel const end) {
    int count = 0;
    for (int x = begin.x; x < end.x; ++x) {
        for (int y = begin.y; y < end.y; ++y) {
            // Reading red alone is enough: the red fill and the white block both have red 255, so
            // just the dark text is counted.
            count += image.GetRed(x, y) < 128;
        }
    }
    return count;
}

// Red and white share a red value of 255 and differ in green, 0 against 255. Tests therefore read
// green to tell the old fill from the drawn block.
wxBitmap redBitmap(Pixel const size) {
    wxImage image(size.x, size.y);
    image.SetRGB(wxRect(0, 0, size.x, size.y), 255, 0, 0);
    return wxBitmap(image, 24);
}

// A small PNG as the words an embedded image is stored in.
std::vector<unsigned int> pngWords(int& length) {
    wxImage picture(4, 3);
    picture.SetRGB(2, 1, 10, 200, 30);
    wxMemoryOutputStream output;
    EXPECT_TRUE(picture.SaveFile(output, wxBITMAP_TYPE_PNG));
    length = int(output.GetLength());
    // Whole words are needed for a byte count that may not divide evenly: 81 bytes in 4-byte words
    // take (81 + 3) / 4 = 21 words.
    std::vector<unsigned int> words((std::size_t(length) + sizeof(unsigned int) - 1) / sizeof(unsigned int));
    output.CopyTo(words.data(), std::size_t(length));
    return words;
}

} // namespace

TEST(FontRendererTest, AnEmptyTextLeavesTheTargetAndReturnsThePosition) {
    FontRenderer renderer;
    Bitmap<float, true> target = filledBitmap(Pixel(40, 20));
    EXPECT_EQ(renderer.renderFont("", target, Pixel(3, 4)), Pixel(3, 4));
    EXPECT_TRUE(untouchedOutside(target, Pixel(), Pixel()));
    // The renderer takes over the target's dimensions even when there is nothing to draw.
    EXPECT_EQ(renderer.size, Pixel(40, 20));

    Bitmap<float, true> empty;
    EXPECT_EQ(renderer.renderFont("text", empty, Pixel(1, 2)), Pixel(1, 2));
    EXPECT_EQ(renderer.size, Pixel(0, 0));
}

TEST(FontRendererTest, WritesCoverageOfTheTextBlockOnly) {
    REQUIRE_DISPLAY();
    FontRenderer renderer;
    Bitmap<float, true> target = filledBitmap(Pixel(400, 50));
    Pixel const position(7, 5);
    Pixel const end = renderer.renderFont("Tessra 42", target, position);
    // The returned position is the exclusive lower right corner of the block. These two checks
    // stop the test early, since a smaller block could not give meaningful pixel counts below.
    ASSERT_GT(end.x, position.x + 10);
    ASSERT_GT(end.y, position.y + 5);
    EXPECT_LE(end.x, 400);
    EXPECT_LE(end.y, 50);

    EXPECT_TRUE(untouchedOutside(target, position, end));
    Coverage const coverage = coverageIn(target, position, end);
    EXPECT_GT(coverage.glyph, 10);
    // Blank pixels show that the block's background is overwritten with 0 and does not keep the
    // old 0.5.
    EXPECT_GT(coverage.blank, 10);
    EXPECT_EQ(coverage.outOfRange, 0);
}

TEST(FontRendererTest, TextIsCutAtTheBitmapsEdges) {
    REQUIRE_DISPLAY();
    FontRenderer renderer;
    Bitmap<float, true> wide = filledBitmap(Pixel(400, 50));
    Pixel const full = renderer.renderFont("A rather long line of text", wide, Pixel(0, 0));
    // The text must be wider than 60 for the next part to mean anything: from column 20 of a 60
    // pixel wide bitmap just 40 columns are left, so it is sure to be cut.
    ASSERT_GT(full.x, 60);

    Bitmap<float, true> target = filledBitmap(Pixel(60, 50));
    Pixel const end = renderer.renderFont("A rather long line of text", target, Pixel(20, 30));
    EXPECT_EQ(end.x, 60);
    // The bottom edge cuts only if the line is tall enough: a height of 16 ends at row 46, a
    // height of 24 would reach 54 and is held at 50.
    EXPECT_EQ(end.y, std::min(50, 30 + full.y));
    EXPECT_TRUE(untouchedOutside(target, Pixel(20, 30), end));
    // The part that fits is the same drawing.
    for (int x = 20; x < end.x; ++x) {
        for (int y = 30; y < end.y; ++y) {
            // Shifting by the start position lines the drawings up: target (20, 30) corresponds to
            // wide (0, 0). Exact equality holds because clipping must not change how the glyphs
            // are rasterised.
            EXPECT_EQ(target(x, y), wide(x - 20, y - 30)) << x << ", " << y;
        }
    }
}

TEST(FontRendererTest, PositionsOutsideTheBitmapWriteNothingOutsideIt) {
    REQUIRE_DISPLAY();
    FontRenderer renderer;
    struct Case {
        Pixel position;
    };
    // On a 40 by 20 target these start just beyond the top left corner, far to the left, past both
    // the right and bottom edges, and far right above the top.
    for (Case const& c : {Case{Pixel(-5, -3)}, Case{Pixel(-1000, 2)}, Case{Pixel(45, 60)}, Case{Pixel(500, -7)}}) {
        Bitmap<float, true> target = filledBitmap(Pixel(40, 20));
        Pixel const end = renderer.renderFont("Wg", target, c.position);
        // Negative starts are clamped, so for (-5, -3) the area that may change begins at (0, 0).
        Pixel const begin(std::max(0, c.position.x), std::max(0, c.position.y));
        EXPECT_TRUE(untouchedOutside(target, begin, end)) << c.position.x << ", " << c.position.y;
        // A start already past the edge may come back unclamped: for x = 45 the limit is max(40,
        // 45) = 45.
        EXPECT_LE(end.x, std::max(40, c.position.x));
        EXPECT_LE(end.y, std::max(20, c.position.y));
    }
}

TEST(FontRendererTest, ALineBreakMakesTheBlockCoverEveryLine) {
    REQUIRE_DISPLAY();
    FontRenderer renderer;
    Bitmap<float, true> one = filledBitmap(Pixel(400, 50));
    Bitmap<float, true> two = filledBitmap(Pixel(400, 50));
    Pixel const single = renderer.renderFont("Ag", one, Pixel(0, 0));
    Pixel const doubled = renderer.renderFont("Ag\nAg", two, Pixel(0, 0));
    // Both lines hold the same text, so the second adds height but no width.
    EXPECT_EQ(doubled.x, single.x);
    // Two pixels of slack allow for rounding of the line height: a single line of 15 must give at
    // least 28.
    EXPECT_GE(doubled.y, 2 * single.y - 2);
    // The second line is drawn too.
    EXPECT_GT(coverageIn(two, Pixel(0, single.y), doubled).glyph, 5);
}

TEST(FontRendererTest, RenderersOnManyThreadsDrawTheSame) {
    REQUIRE_DISPLAY();
    Bitmap<float, true> reference = filledBitmap(Pixel(120, 30));
    // Drawn before any thread starts, with the same bitmap size and position as the workers use,
    // so that the buffers can be compared directly.
    FontRenderer().renderFont("Threads", reference, Pixel(1, 1));

    constexpr int THREADS = 6;
    std::vector<Bitmap<float, true>> results;
    // All elements are added before the first thread starts, because push_back may move the
    // storage. After that each thread writes to its own element, so no lock is needed.
    for (int i = 0; i < THREADS; ++i) {
        results.push_back(filledBitmap(Pixel(120, 30)));
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        // The index is captured by value, since the loop changes it while threads are starting.
        threads.emplace_back([&results, i] {
            FontRenderer renderer;
            // Repeated drawing onto the same bitmap must leave the same pixels, so the block has
            // to be overwritten and not blended with what is there.
            for (int round = 0; round < 5; ++round) {
                renderer.renderFont("Threads", results[std::size_t(i)], Pixel(1, 1));
            }
        });
    }
    // Joining comes before the results are read, and also before the thread objects are destroyed,
    // which would end the program if they were still joinable.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (Bitmap<float, true> const& result : results) {
        EXPECT_EQ(std::memcmp(result.data(), reference.data(), sizeof(float) * std::size_t(reference.pixelCount())), 0);
    }
}

TEST(TextAlign2Test, OffsetsPerAxis) {
    struct Case {
        TextAlign2 align;
        Pixel size;
        Pixel expected;
    };
    // Per axis, 0 shifts back by the full size, 1 by half and 2 by nothing; 7 and -1 also shift by
    // nothing. Halves are rounded down before the sign is turned: 7 gives 3 and so -3, while -5
    // gives -3 and so 3.
    Case const cases[] = {
        {{0, 1}, {10, 7}, {-10, -3}},
        {{2, 2}, {10, 7}, {0, 0}},
        {{1, 1}, {9, 9}, {-4, -4}},
        {{1, 0}, {-5, 4}, {3, -4}},
        {{7, -1}, {10, 7}, {0, 0}},
    };
    for (Case const& c : cases) {
        Pixel const offset = c.align.getOffset(c.size);
        EXPECT_EQ(offset, c.expected) << c.align.horizontal << " " << c.align.vertical << ": " << offset.x << ", "
                                      << offset.y;
    }
    EXPECT_EQ(TextAlign2().horizontal, 2);
    EXPECT_EQ(TextAlign2().vertical, 2);
}

TEST(TextAlign2Test, FlipMirrorsOneAxis) {
    TextAlign2 align{0, 1};
    // Flipping exchanges 0 and 2 and keeps the centred value 1, so two flips of one axis restore
    // it.
    align.flip(TextAlign2::Direction::Horizontal);
    EXPECT_EQ(align.horizontal, 2);
    EXPECT_EQ(align.vertical, 1);
    align.flip(TextAlign2::Direction::Vertical);
    EXPECT_EQ(align.vertical, 1);
    align.flip(TextAlign2::Direction::Horizontal);
    EXPECT_EQ(align.horizontal, 0);
    // A direction that is neither of the two named ones must leave both axes alone.
    align.flip(TextAlign2::Direction(5));
    EXPECT_EQ(align.horizontal, 0);
    EXPECT_EQ(align.vertical, 1);
}

TEST(ExperimentalFontRendererTest, KeepsColoursWithTheirAlphasAndTheFont) {
    Experimental::FontRenderer renderer(12, FontWeight::Bold, Float4(1.f, 0.5f, 0.25f, 1.f), Float4(0.f, 0.f, 0.f, 0.f));
    EXPECT_EQ(renderer.fontSize, 12);
    EXPECT_EQ(renderer.weight, FontWeight::Bold);
    EXPECT_EQ(renderer.antialiasing, FontAntialiasing::Default);
    EXPECT_EQ(renderer.align.horizontal, 2);
    EXPECT_EQ(renderer.align.vertical, 2);
    EXPECT_EQ(renderer.textColor[1], 0.5f);
    EXPECT_EQ(renderer.textColor[3], 1.f);
    EXPECT_EQ(renderer.backgroundColor[3], 0.f);

    // The separate alpha argument wins over the colour's own fourth component: 0.9 goes in with
    // the colour, 0.4 is kept.
    renderer.setTextColor(Float4(0.1f, 0.2f, 0.3f, 0.9f), 0.4f);
    renderer.setBackgroundColor(Float4(0.7f, 0.8f, 0.9f, 0.f), 1.f);
    EXPECT_EQ(renderer.textColor[2], 0.3f);
    EXPECT_EQ(renderer.textColor[3], 0.4f);
    EXPECT_EQ(renderer.backgroundColor[0], 0.7f);
    EXPECT_EQ(renderer.backgroundColor[3], 1.f);

    // A size of 0 is stored as given, without being raised to some minimum.
    renderer.setFont(0, FontWeight::Light, FontAntialiasing::None);
    EXPECT_EQ(renderer.fontSize, 0);
    EXPECT_EQ(renderer.weight, FontWeight::Light);
    EXPECT_EQ(renderer.antialiasing, FontAntialiasing::None);
}

TEST(ExperimentalFontRendererTest, ExtentsFollowTheFont) {
    REQUIRE_DISPLAY();
    Experimental::FontRenderer renderer(10, FontWeight::Normal, Float4(1.f), Float4(0.f));
    Pixel const small = renderer.getTextExtent("Render stamp");
    EXPECT_GT(small.x, 20);
    EXPECT_GT(small.y, 5);
    // Just the width is fixed for empty text; its height is left open.
    EXPECT_EQ(renderer.getTextExtent("").x, 0);

    renderer.setFont(30, FontWeight::Normal, FontAntialiasing::Default);
    Pixel const large = renderer.getTextExtent("Render stamp");
    // The font size triples from 10 to 30. Asking for more than double leaves room for rounding
    // and hinting.
    EXPECT_GT(large.x, 2 * small.x);
    EXPECT_GT(large.y, 2 * small.y);

    renderer.setFont(30, FontWeight::Bold, FontAntialiasing::Default);
    EXPECT_GE(renderer.getTextExtent("Render stamp").x, large.x);
}

TEST(ExperimentalFontRendererTest, DrawsBlackTextOnAWhiteBlockInsetByThePosition) {
    REQUIRE_DISPLAY();
    for (FontAntialiasing const mode : {FontAntialiasing::Default, FontAntialiasing::None}) {
        Experimental::FontRenderer renderer(10, FontWeight::Normal, Float4(1.f), Float4(0.f));
        renderer.setFont(14, FontWeight::Normal, mode);
        Pixel const margin(6, 3);
        wxBitmap bitmap = redBitmap(Pixel(200, 60));
        Pixel const extent = renderer.renderToWxBitmap("Hello", margin, bitmap);
        // The returned extent is that of the text alone, without the margins.
        EXPECT_EQ(extent, renderer.getTextExtent("Hello"));
        ASSERT_GT(extent.x, 10);
        wxImage const image = bitmap.ConvertToImage();
        // The margin applies on both sides: an extent of 40 by 16 with margins 6 and 3 makes a
        // block of 52 by 22.
        Pixel const block(extent.x + 2 * margin.x, extent.y + 2 * margin.y);

        // The margins are white, the text lies inside them, everything else is as it was.
        EXPECT_EQ(inkIn(image, Pixel(0, 0), Pixel(block.x, margin.y)), 0);
        EXPECT_EQ(inkIn(image, Pixel(0, 0), Pixel(margin.x, block.y)), 0);
        EXPECT_GT(inkIn(image, margin, margin + extent), 5);
        EXPECT_EQ(image.GetGreen(1, 1), 255);
        EXPECT_EQ(image.GetRed(block.x + 2, 1), 255);
        // Green 0 together with red 255 proves that the original fill survives beside the block;
        // red alone would also match white.
        EXPECT_EQ(image.GetGreen(block.x + 2, 1), 0);
        EXPECT_EQ(image.GetGreen(1, block.y + 2), 0);
    }
}

TEST(ExperimentalFontRendererTest, Latin1TextIsDrawnAndWiderCodePointsBecomeUnderscores) {
    REQUIRE_DISPLAY();
    Experimental::FontRenderer renderer(14, FontWeight::Normal, Float4(1.f), Float4(0.f));
    // Each call starts from a fresh red bitmap, so ink from one text cannot add to the count of
    // the next.
    auto const drawn = [&renderer](String const& text) {
        wxBitmap bitmap = redBitmap(Pixel(80, 40));
        renderer.renderToWxBitmap(text, Pixel(2, 2), bitmap);
        return bitmap.ConvertToImage();
    };
    // Numeric code points with a closing zero keep the test independent of the source file's
    // encoding. 0xE9 still fits in Latin-1, while 0x3A9 below does not.
    wchar_t const latin1[] = {0xE9, 0};
    EXPECT_GT(inkIn(drawn(String(latin1)), Pixel(2, 2), Pixel(30, 30)), 3);

    wchar_t const omega[] = {0x3A9, 0};
    wxImage const wide = drawn(String(omega));
    wxImage const underscore = drawn("_");
    int const ink = inkIn(underscore, Pixel(0, 0), Pixel(80, 40));
    // Guards the comparison that follows, which would also succeed if both drawings were blank.
    EXPECT_GT(ink, 0);
    EXPECT_EQ(inkIn(wide, Pixel(0, 0), Pixel(80, 40)), ink);
}

TEST(EmbeddedImagesTest, DecodeFromMemory) {
    int length = 0;
    std::vector<unsigned int> const png = pngWords(length);
    wxImage const image = _wxConvertMemoryToImage(png.data(), length, wxBITMAP_TYPE_ANY);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetWidth(), 4);
    EXPECT_EQ(image.GetGreen(2, 1), 200);

    std::vector<unsigned int> const garbage(16, 0x12345678u);
    // The 64 bytes are the full 16 words of 4 bytes, so the refusal comes from the content and not
    // from a wrong length.
    EXPECT_FALSE(_wxConvertMemoryToImage(garbage.data(), 64, wxBITMAP_TYPE_ANY).IsOk());
    EXPECT_FALSE(_wxConvertMemoryToImage(png.data(), length / 2, wxBITMAP_TYPE_ANY).IsOk());
    EXPECT_FALSE(_wxConvertMemoryToImage(nullptr, 100, wxBITMAP_TYPE_ANY).IsOk());
    EXPECT_FALSE(_wxConvertMemoryToImage(png.data(), -1, wxBITMAP_TYPE_ANY).IsOk());
    EXPECT_FALSE(_wxConvertMemoryToBitmap(garbage.data(), 64, wxBITMAP_TYPE_ANY).IsOk());

    // The refusals above hold with or without a display, but a valid bitmap needs one.
    if (displayExpected()) {
        wxBitmap const bitmap = _wxConvertMemoryToBitmap(png.data(), length, wxBITMAP_TYPE_ANY);
        ASSERT_TRUE(bitmap.IsOk());
        EXPECT_EQ(bitmap.GetWidth(), 4);
        EXPECT_EQ(bitmap.GetHeight(), 3);
    }
}

// Runs only in a child process started without a display by the test below.
TEST(FontRendererHeadlessTest, DISABLED_DrawsNothingWithoutADisplay) {
    EXPECT_FALSE(canRenderText());
    Bitmap<float, true> target = filledBitmap(Pixel(40, 20));
    // The unchanged position tells the caller that no block was drawn.
    EXPECT_EQ(FontRenderer().renderFont("text", target, Pixel(2, 3)), Pixel(2, 3));
    EXPECT_TRUE(untouchedOutside(target, Pixel(), Pixel()));

    Experimental::FontRenderer renderer(10, FontWeight::Normal, Float4(1.f), Float4(0.f));
    EXPECT_EQ(renderer.getTextExtent("text"), Pixel(0, 0));
    // A default-constructed wxBitmap holds no pixels, so the call has to return before it tries to
    // draw.
    wxBitmap none;
    EXPECT_EQ(renderer.renderToWxBitmap("text", Pixel(1, 1), none), Pixel(0, 0));

    int length = 0;
    std::vector<unsigned int> const png = pngWords(length);
    EXPECT_TRUE(_wxConvertMemoryToImage(png.data(), length, wxBITMAP_TYPE_ANY).IsOk());
    EXPECT_FALSE(_wxConvertMemoryToBitmap(png.data(), length, wxBITMAP_TYPE_ANY).IsOk());
}

TEST(FontRendererTest, WithoutADisplayTextIsSkipped) {
    // The DISABLED_ prefix keeps that test out of ordinary runs, where a display may exist. Its
    // failures reach this process through the exit code, and the child's error output is attached
    // to the message.
    Testing::ChildResult const child = Testing::runTestsInChild(
        "FontRendererHeadlessTest.DISABLED_DrawsNothingWithoutADisplay", {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(child.exitCode, 0) << child.standardError;
}
