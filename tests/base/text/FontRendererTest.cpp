/*
 * Draws short texts and checks the pixels, without comparing them with stored pictures, since the
 * fonts differ between machines. Targets are first filled with a marker value, so a pixel that was
 * written can be told from one left alone; the position that renderFont returns then bounds where
 * writing was allowed. Other tests compare two drawings made here, or measure an extent first and
 * derive the expected size from it. The last test runs the drawing tests again in a child process
 * without a display.
 */
#include "base/text/FontRenderer.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

using namespace Tessra;

// Every test here runs with the painter the library chose: the toolkit's under the test script's
// display, and Pango's in the child process started without one by the last test.

namespace {

// Runs before main, in time for the tests: the framework sets the environment up before the first
// test and tears it down after the last. It also owns the object and deletes it, so nothing here
// may.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// Exactly representable in a float, so comparing with != is reliable. It is neither blank nor full
// coverage, so a write of either shows.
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
            bool const inside = x >= begin.x && x < end.x && y >= begin.y && y < end.y;
            if (!inside && bitmap(x, y) != UNTOUCHED) {
                return false;
            }
        }
    }
    return true;
}

struct Coverage {
    int glyph = 0;
    int blank = 0;
    int outOfRange = 0;
};

// The rectangle is not cut to the bitmap, so the caller must pass one that lies inside it.
Coverage coverageIn(Bitmap<float, true> const& bitmap, Pixel const begin, Pixel const end) {
    Coverage result;
    for (int x = begin.x; x < end.x; ++x) {
        for (int y = begin.y; y < end.y; ++y) {
            float const value = bitmap(x, y);
            result.glyph += value > 0.9f;
            result.blank += value == 0.f;
            // Written as a negated range test so that NaN counts as out of range too; asking for
            // below 0 or above 1 would miss it.
            result.outOfRange += !(value >= 0.f && value <= 1.f);
        }
    }
    return result;
}

// The number of pixels of the mask darker than mid grey inside the rectangle.
int inkIn(Bitmap<float, false> const& mask, Pixel const begin, Pixel const end) {
    int count = 0;
    // Here the rectangle is cut to the mask, so it may reach over the edges.
    for (int y = std::max(begin.y, 0); y < std::min(end.y, mask.height()); ++y) {
        for (int x = std::max(begin.x, 0); x < std::min(end.x, mask.width()); ++x) {
            // Text is dark in a mask, the reverse of the coverage bitmaps, where 1 is a fully
            // covered pixel.
            count += mask(x, y) < 0.5f;
        }
    }
    return count;
}

} // namespace

TEST(TextCoverageRendererTest, AnEmptyTextLeavesTheTargetAndReturnsThePosition) {
    TextCoverageRenderer renderer;
    Bitmap<float, true> target = filledBitmap(Pixel(40, 20));
    EXPECT_EQ(renderer.renderFont("", target, Pixel(3, 4)), Pixel(3, 4));
    EXPECT_TRUE(untouchedOutside(target, Pixel(), Pixel()));
    // The size is taken from the target even when there is nothing to draw.
    EXPECT_EQ(renderer.size, Pixel(40, 20));

    Bitmap<float, true> empty;
    // A bitmap without pixels is accepted, and the position comes back as if the text were empty.
    EXPECT_EQ(renderer.renderFont("text", empty, Pixel(1, 2)), Pixel(1, 2));
    EXPECT_EQ(renderer.size, Pixel(0, 0));
}

TEST(TextCoverageRendererTest, WritesCoverageOfTheTextBlockOnly) {
    TextCoverageRenderer renderer;
    Bitmap<float, true> target = filledBitmap(Pixel(400, 50));
    Pixel const position(7, 5);
    // The result is the corner just past the block, in bitmap coordinates, so position and end
    // form a half-open rectangle.
    Pixel const end = renderer.renderFont("Tessra 42", target, position);
    ASSERT_GT(end.x, position.x + 10);
    ASSERT_GT(end.y, position.y + 5);
    EXPECT_LE(end.x, 400);
    EXPECT_LE(end.y, 50);

    EXPECT_TRUE(untouchedOutside(target, position, end));
    Coverage const coverage = coverageIn(target, position, end);
    EXPECT_GT(coverage.glyph, 10);
    // Pixels of the block between the letters are set to 0 and do not keep the marker value.
    EXPECT_GT(coverage.blank, 10);
    EXPECT_EQ(coverage.outOfRange, 0);
}

TEST(TextCoverageRendererTest, TextIsCutAtTheBitmapsEdges) {
    TextCoverageRenderer renderer;
    Bitmap<float, true> wide = filledBitmap(Pixel(400, 50));
    // Drawn at the origin with room to spare, this gives both the uncut extent and the reference
    // pixels.
    Pixel const full = renderer.renderFont("A rather long line of text", wide, Pixel(0, 0));
    ASSERT_GT(full.x, 60);

    Bitmap<float, true> target = filledBitmap(Pixel(60, 50));
    Pixel const end = renderer.renderFont("A rather long line of text", target, Pixel(20, 30));
    // The full text is wider than 60 and starts at 20, so it has to be cut at the right edge.
    // Downwards it is cut only if 30 plus its height exceeds 50.
    EXPECT_EQ(end.x, 60);
    EXPECT_EQ(end.y, std::min(50, 30 + full.y));
    EXPECT_TRUE(untouchedOutside(target, Pixel(20, 30), end));
    // The part that fits is the same drawing.
    for (int x = 20; x < end.x; ++x) {
        for (int y = 30; y < end.y; ++y) {
            // The values are compared exactly: cutting may not change how the letters are drawn.
            // Pixel (25, 33) here is pixel (5, 3) of the uncut drawing.
            EXPECT_EQ(target(x, y), wide(x - 20, y - 30)) << x << ", " << y;
        }
    }
}

TEST(TextCoverageRendererTest, PositionsOutsideTheBitmapWriteNothingOutsideIt) {
    TextCoverageRenderer renderer;
    struct Case {
        Pixel position;
    };
    // The positions are partly cut off at the top left, far to the left, past the right and bottom
    // edges, and far right but above the top.
    for (Case const& c : {Case{Pixel(-5, -3)}, Case{Pixel(-1000, 2)}, Case{Pixel(45, 60)}, Case{Pixel(500, -7)}}) {
        Bitmap<float, true> target = filledBitmap(Pixel(40, 20));
        Pixel const end = renderer.renderFont("Wg", target, c.position);
        // Pixels may be written only from the bitmap's own corner on. When the text lies wholly
        // outside, the end does not pass this corner in one direction and the allowed rectangle is
        // empty.
        Pixel const begin(std::max(0, c.position.x), std::max(0, c.position.y));
        EXPECT_TRUE(untouchedOutside(target, begin, end)) << c.position.x << ", " << c.position.y;
        // A start beyond the edge may be returned as it is: for x = 45 in a bitmap 40 wide the end
        // may be 45, but no more.
        EXPECT_LE(end.x, std::max(40, c.position.x));
        EXPECT_LE(end.y, std::max(20, c.position.y));
    }
}

TEST(TextCoverageRendererTest, ALineBreakMakesTheBlockCoverEveryLine) {
    TextCoverageRenderer renderer;
    Bitmap<float, true> one = filledBitmap(Pixel(400, 50));
    Bitmap<float, true> two = filledBitmap(Pixel(400, 50));
    Pixel const single = renderer.renderFont("Ag", one, Pixel(0, 0));
    Pixel const doubled = renderer.renderFont("Ag\nAg", two, Pixel(0, 0));
    // Both lines hold the same text, so the block gets taller but not wider.
    EXPECT_EQ(doubled.x, single.x);
    // Two pixels are allowed for rounding of the line height.
    EXPECT_GE(doubled.y, 2 * single.y - 2);
    // The second line is drawn too.
    EXPECT_GT(coverageIn(two, Pixel(0, single.y), doubled).glyph, 5);
}

TEST(TextCoverageRendererTest, RenderersOnManyThreadsDrawTheSame) {
    Bitmap<float, true> reference = filledBitmap(Pixel(120, 30));
    TextCoverageRenderer().renderFont("Threads", reference, Pixel(1, 1));

    constexpr int THREADS = 6;
    // Filled completely before the first thread starts, since growing the vector would move the
    // bitmaps. Each thread then writes to its own element only, so no lock is needed here.
    std::vector<Bitmap<float, true>> results;
    for (int i = 0; i < THREADS; ++i) {
        results.push_back(filledBitmap(Pixel(120, 30)));
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&results, i] {
            TextCoverageRenderer renderer;
            for (int round = 0; round < 5; ++round) {
                // Drawing five times over the same place must give what drawing once gives, so
                // coverage is replaced and not added up.
                renderer.renderFont("Threads", results[std::size_t(i)], Pixel(1, 1));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (Bitmap<float, true> const& result : results) {
        // Compares the bytes of the whole bitmap, including the pixels around the text that still
        // hold the marker value.
        EXPECT_EQ(std::memcmp(result.data(), reference.data(), sizeof(float) * std::size_t(reference.pixelCount())), 0);
    }
}

TEST(TextAlign2Test, OffsetsPerAxis) {
    struct Case {
        TextAlign2 align;
        Pixel size;
        Pixel expected;
    };
    // Alignment 0 moves by the whole size, 1 by half and 2, like values outside 0 to 2, not at
    // all. The half is rounded down before the sign changes: 7 gives 3 and so -3, while -5 gives
    // -3 and so 3.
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
    // A flip turns 0 into 2 and back, on the given axis only. The middle value 1 is its own mirror
    // image, so the vertical flip below changes nothing.
    align.flip(TextAlign2::Direction::Horizontal);
    EXPECT_EQ(align.horizontal, 2);
    EXPECT_EQ(align.vertical, 1);
    align.flip(TextAlign2::Direction::Vertical);
    EXPECT_EQ(align.vertical, 1);
    align.flip(TextAlign2::Direction::Horizontal);
    EXPECT_EQ(align.horizontal, 0);
    // A direction that is neither of the two leaves both axes alone.
    align.flip(TextAlign2::Direction(5));
    EXPECT_EQ(align.horizontal, 0);
    EXPECT_EQ(align.vertical, 1);
}

TEST(FontRendererTest, KeepsColoursWithTheirAlphasAndTheFont) {
    FontRenderer renderer(12, FontWeight::Bold, Float4(1.f, 0.5f, 0.25f, 1.f), Float4(0.f, 0.f, 0.f, 0.f));
    EXPECT_EQ(renderer.fontSize, 12);
    EXPECT_EQ(renderer.weight, FontWeight::Bold);
    EXPECT_EQ(renderer.antialiasing, FontAntialiasing::Default);
    EXPECT_EQ(renderer.align.horizontal, 2);
    EXPECT_EQ(renderer.align.vertical, 2);
    EXPECT_EQ(renderer.textColor[1], 0.5f);
    EXPECT_EQ(renderer.textColor[3], 1.f);
    EXPECT_EQ(renderer.backgroundColor[3], 0.f);

    // The separate alpha wins over the colour's fourth component: 0.9 is passed in the colour, but
    // 0.4 is kept.
    renderer.setTextColor(Float4(0.1f, 0.2f, 0.3f, 0.9f), 0.4f);
    renderer.setBackgroundColor(Float4(0.7f, 0.8f, 0.9f, 0.f), 1.f);
    EXPECT_EQ(renderer.textColor[2], 0.3f);
    EXPECT_EQ(renderer.textColor[3], 0.4f);
    EXPECT_EQ(renderer.backgroundColor[0], 0.7f);
    EXPECT_EQ(renderer.backgroundColor[3], 1.f);

    renderer.setFont(0, FontWeight::Light, FontAntialiasing::None);
    // A size of 0 is stored as given and not replaced by a default.
    EXPECT_EQ(renderer.fontSize, 0);
    EXPECT_EQ(renderer.weight, FontWeight::Light);
    EXPECT_EQ(renderer.antialiasing, FontAntialiasing::None);
}

TEST(FontRendererTest, ExtentsFollowTheFont) {
    FontRenderer renderer(10, FontWeight::Normal, Float4(1.f), Float4(0.f));
    Pixel const small = renderer.getTextExtent("Render stamp");
    EXPECT_GT(small.x, 20);
    EXPECT_GT(small.y, 5);
    EXPECT_EQ(renderer.getTextExtent(""), Pixel(0, 0));

    renderer.setFont(30, FontWeight::Normal, FontAntialiasing::Default);
    Pixel const large = renderer.getTextExtent("Render stamp");
    // The font is three times as large, but glyph sizes are rounded to pixels and do not grow
    // exactly in step, so only more than double is asked for.
    EXPECT_GT(large.x, 2 * small.x);
    EXPECT_GT(large.y, 2 * small.y);

    renderer.setFont(30, FontWeight::Bold, FontAntialiasing::Default);
    // Equal widths are allowed, as a font may have no wider bold face.
    EXPECT_GE(renderer.getTextExtent("Render stamp").x, large.x);
}

TEST(FontRendererTest, TheMaskIsBlackTextOnWhiteInsetByTheMargin) {
    for (FontAntialiasing const mode : {FontAntialiasing::Default, FontAntialiasing::None}) {
        SCOPED_TRACE(int(mode));
        FontRenderer renderer(14, FontWeight::Normal, Float4(1.f), Float4(0.f));
        renderer.setFont(14, FontWeight::Normal, mode);
        Pixel const margin(6, 3);
        Pixel const extent = renderer.getTextExtent("Hello");
        ASSERT_GT(extent.x, 10);
        Bitmap<float, false> const mask = renderer.renderMask("Hello", margin);
        // The margin is added on both sides: the mask is 12 pixels wider and 6 higher than the
        // measured text.
        ASSERT_EQ(mask.size(), Pixel(extent.x + 2 * margin.x, extent.y + 2 * margin.y));

        // The margins are white, the text lies inside them.
        EXPECT_EQ(inkIn(mask, Pixel(0, 0), Pixel(mask.width(), margin.y)), 0);
        EXPECT_EQ(inkIn(mask, Pixel(0, 0), Pixel(margin.x, mask.height())), 0);
        EXPECT_EQ(inkIn(mask, Pixel(0, mask.height() - margin.y), mask.size()), 0);
        EXPECT_GT(inkIn(mask, margin, margin + extent), 5);
        int grey = 0;
        for (std::int64_t i = 0; i < mask.pixelCount(); ++i) {
            // Stops at the first bad pixel, where an EXPECT would repeat the failure for the rest
            // of the mask.
            ASSERT_GE(mask[i], 0.f);
            ASSERT_LE(mask[i], 1.f);
            grey += mask[i] > 0.f && mask[i] < 1.f;
        }
        // Antialiased edges are grey; without antialiasing every pixel is black or white.
        if (mode == FontAntialiasing::None) {
            EXPECT_EQ(grey, 0);
        } else {
            EXPECT_GT(grey, 0);
        }
    }
    // An empty text leaves the margins alone, blank.
    FontRenderer renderer(10, FontWeight::Normal, Float4(1.f), Float4(0.f));
    Bitmap<float, false> const empty = renderer.renderMask("", Pixel(4, 2));
    // The text adds nothing, so twice the margin (4, 2) is left: 8 by 4.
    EXPECT_EQ(empty.size(), Pixel(8, 4));
    EXPECT_EQ(inkIn(empty, Pixel(0, 0), empty.size()), 0);
    // Without text and margin the mask has no pixels at all, and this must not fail.
    EXPECT_EQ(renderer.renderMask("", Pixel(0, 0)).size(), Pixel(0, 0));
}

TEST(FontRendererTest, Latin1TextIsDrawnAndWiderCodePointsBecomeUnderscores) {
    FontRenderer renderer(14, FontWeight::Normal, Float4(1.f), Float4(0.f));
    auto const ink = [&renderer](String const& text) {
        Bitmap<float, false> const mask = renderer.renderMask(text, Pixel(2, 2));
        return inkIn(mask, Pixel(0, 0), mask.size());
    };
    // Given as a number so that the test does not depend on the encoding of the source text.
    wchar_t const latin1[] = {0xE9, 0};
    EXPECT_GT(ink(String(latin1)), 3);

    // A capital omega, well past 0xFF, the last Latin-1 code.
    wchar_t const omega[] = {0x3A9, 0};
    int const underscore = ink("_");
    // Makes sure that the comparison below is not just one of two blank masks.
    EXPECT_GT(underscore, 0);
    Bitmap<float, false> const wide = renderer.renderMask(String(omega), Pixel(2, 2));
    Bitmap<float, false> const drawn = renderer.renderMask("_", Pixel(2, 2));
    // The omega's box is measured as an omega, but its ink is the underscore's.
    EXPECT_EQ(inkIn(wide, Pixel(0, 0), wide.size()), underscore);
    // The height follows the font's line and not the character, so both masks are equally high.
    EXPECT_EQ(wide.height(), drawn.height());
}

TEST(FontRendererTest, EveryTestPassesWithoutADisplay) {
    // The filter takes in the drawing suites; the part after the minus sign leaves out this test,
    // which would otherwise start another child from within the child, without end. The variables
    // named last are kept from the child, so it finds neither an X nor a Wayland display.
    Testing::ChildResult const child = Testing::runTestsInChild(
        "TextCoverageRendererTest.*:FontRendererTest.*-FontRendererTest.EveryTest*", {"DISPLAY", "WAYLAND_DISPLAY"});
    // The child's error output is added to the message, since its failures are otherwise seen here
    // only as an exit code.
    EXPECT_EQ(child.exitCode, 0) << child.standardError;
}
